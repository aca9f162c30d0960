// LoTW's activity list from the loopback LoTW server into App: the weekly rule at start, the
// button, and a cut or damaged list that never replaces the saved one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/lang.hpp"
#include "app/workers.hpp"
#include "net_support.hpp"
#include "platform/files.hpp"
#include "test_shell.hpp"

namespace {

using net_test::Server;
using net_test::TestConfig;

// Each callsign becomes one finished line, so list({"K1AA"}, "2024-01-01") gives
// "K1AA,2024-01-01,12:00:00" and a newline. The tests damage a list by appending an unfinished
// line to it.
std::string list(std::initializer_list<const char*> calls, const char* date = "2024-03-01") {
    std::string out;
    for (const char* c : calls) out += fmt::format("{},{},12:00:00\n", c, date);
    return out;
}

// The two lists differ in length and in date: K1AA is dated 2024-01-01 here and 2024-03-01 in the
// served one, which also has K3CC. A size of 2 or 3, or one date, is then enough to tell which
// list is installed.
const std::string kSaved = list({"K1AA", "K2BB"}, "2024-01-01");
const std::string kServed = list({"K1AA", "K2BB", "K3CC"}, "2024-03-01");

// The route answers on a server thread from status, body and promise_more, which are plain
// members. A test must set them before it starts a download and leave them alone until that
// download has ended.
class ActivityFlow : public ::testing::Test {
protected:
    ActivityFlow() : server(true), tc(server) {
        server.http().Get("/lotw-user-activity.csv", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.status = status;
            if (promise_more) {
                // Promises more than it sends, then drops the connection.
                const std::string sent = body;
                // The announced length is 100 bytes more than the body. The first call, at offset
                // 0, writes everything; the next one comes at a later offset and returns false,
                // which makes the server give up the transfer. The provider runs after the handler
                // has returned, so it holds its own copy of the body.
                res.set_content_provider(sent.size() + 100, "text/csv",
                                         [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             if (offset == 0) sink.write(sent.data(), sent.size());
                                             return offset == 0;
                                         });
                // Without this return the set_content below would replace the provider with a
                // complete answer.
                return;
            }
            res.set_content(body, "text/csv");
        });
    }
    void SetUp() override { lang::set_english(true); }
    void TearDown() override { lang::set_english(false); }

    // The order matters: writing the file sets its time to now, so the age is put on afterwards.
    // Six days become 144 hours before the present.
    void save(const std::string& bytes, int days_old) {
        ASSERT_TRUE(files::write(activity_file(), bytes));
        std::filesystem::last_write_time(
            activity_file(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * days_old));
    }
    // Drains until the worker says it is done.
    void finish(App& app) {
        // The worker's answer takes effect in drain_messages, so sleeping alone would never end
        // the wait. It gives up after 1000 rounds of 5 ms, about five seconds. A failed ASSERT
        // leaves this helper, not the test that called it.
        for (int i = 0; i < 1000 && app.activity_busy; ++i) {
            app.drain_messages();
            if (app.activity_busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(app.activity_busy) << "the worker did not finish";
    }
    // The data folder holds nothing but what the program keeps there (no temporary file).
    static void only_kept_files() {
        // Either file may be missing; what fails is an extra name, such as one left behind by an
        // unfinished write.
        for (const auto& e : std::filesystem::directory_iterator(data_dir())) {
            const std::string name = files::utf8(e.path().filename());
            EXPECT_TRUE(name == "attivita_lotw.csv" || name == "impostazioni.json") << name;
        }
    }

    // Members are built in this order and destroyed in reverse: tc is made from server and so must
    // follow it, and home outlives them both.
    TempHome home;
    TestShell shell;
    Server server;
    TestConfig tc;
    // Atomic because the server's thread counts while the test's thread reads.
    std::atomic<int> requests{0};
    int status = 200;
    bool promise_more = false;
    std::string body = kServed;
};

TEST_F(ActivityFlow, WeeklyRuleAtStart) {
    // The ages of six and eight days sit on either side of the week. A damaged list counts as none
    // at all, so it is fetched again even at age 0; without a user it stays on disk as it was and
    // is reported. days_old has no effect where nothing is saved.
    struct Case {
        const char* name;
        std::optional<std::string> saved;
        int days_old;
        bool user;
        int requests;
        std::size_t calls;                  // in the table afterwards
        std::optional<std::string> file;    // the saved file afterwards
        std::optional<std::string> status;  // the status line afterwards
    } cases[] = {
        {"six days old", kSaved, 6, true, 0, 2, kSaved, std::nullopt},
        {"eight days old", kSaved, 8, true, 1, 3, kServed, "LoTW activity updated: 3 callsigns"},
        {"old but no LoTW user", kSaved, 30, false, 0, 2, kSaved, std::nullopt},
        {"none saved", std::nullopt, 0, true, 1, 3, kServed, "LoTW activity updated: 3 callsigns"},
        {"none saved, no LoTW user", std::nullopt, 0, false, 0, 0, std::nullopt, std::nullopt},
        {"saved one damaged", "K1AA,2024-0", 0, true, 1, 3, kServed, "LoTW activity updated: 3 callsigns"},
        {"saved one damaged, no LoTW user", "K1AA,2024-0", 0, false, 0, 0, "K1AA,2024-0",
         "Saved LoTW activity list not valid, ignored: the file is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts without a saved list, whatever the row before it left. The error_code
        // form keeps a failed removal from throwing.
        std::error_code ec;
        std::filesystem::remove(activity_file(), ec);
        if (c.saved) save(*c.saved, c.days_old);
        requests = 0;
        Settings settings;
        if (c.user) settings.lotw_user = "IK1ABC";
        App app(shell, settings);
        app.net_config = tc.config;
        // finish returns at once when activity_busy is down, so in the rows that expect a request
        // this call must have raised the flag before it returns.
        app.start_activity_at_launch();
        finish(app);
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(app.lotw_activity.size(), c.calls);
        if (c.file)
            EXPECT_EQ(files::read(activity_file()).value(), *c.file);
        else
            EXPECT_FALSE(std::filesystem::exists(activity_file()));
        EXPECT_EQ(app.status_text, c.status);
        only_kept_files();
    }
}

// The sample data from the command line and the picture runs save nothing, and fetch nothing.
TEST_F(ActivityFlow, NoneForARunThatSavesNothing) {
    // The list is old and a user is set, so the weekly rule alone would fetch it.
    save(kSaved, 30);
    Settings settings;
    settings.lotw_user = "IK1ABC";
    for (const bool banner : {false, true}) {
        App app(shell, settings);
        app.net_config = tc.config;
        // Each round raises one flag and leaves the other down: first no_save, then banner_mode.
        // Either must be enough by itself to stop the fetch.
        app.no_save = !banner;
        app.banner_mode = banner;
        app.start_activity_at_launch();
        EXPECT_FALSE(app.activity_busy);
    }
    EXPECT_EQ(requests, 0);
}

// Sample data left on from the last run: the real list is read (and fetched) all the same,
// for when they are closed; meanwhile the sample data's own list is the one in use.
TEST_F(ActivityFlow, SampleDataUseTheirOwnList) {
    save(kSaved, 30);
    Settings settings;
    settings.lotw_user = "IK1ABC";
    App app(shell, settings);
    app.net_config = tc.config;
    app.load_demo();
    app.start_activity_at_launch();
    finish(app);
    EXPECT_EQ(requests, 1);
    // lotw_activity is the real list, here the three served callsigns, while activity_list()
    // returns the one in use. K1AA is in the real list alone, so not finding it shows that the
    // sample list answers.
    EXPECT_EQ(app.lotw_activity.size(), 3u);
    EXPECT_EQ(app.activity_list().find("K1AA"), std::nullopt);
    EXPECT_EQ(app.activity_list().find("DL3MBE"), app.today() - 5);
    app.leave_demo();
    EXPECT_EQ(app.activity_list().size(), 3u);
}

TEST_F(ActivityFlow, ButtonDownloadsWhateverTheAge) {
    // A list saved today is not due, so the one request below can come from the button alone.
    save(kSaved, 0);
    App app(shell, Settings{});  // no LoTW user needed: the list is public
    app.net_config = tc.config;
    app.update_activity();
    EXPECT_TRUE(app.activity_busy);
    EXPECT_EQ(app.status_text, "Downloading the LoTW activity list…");
    finish(app);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(app.status_text, "LoTW activity updated: 3 callsigns");
    EXPECT_FALSE(app.status_is_error);
    EXPECT_EQ(app.lotw_activity.find("K3CC"), activity::day_number("2024-03-01"));
    EXPECT_EQ(files::read(activity_file()).value(), kServed);
}

// A background list never hides an error on the status line; the button's result does.
TEST_F(ActivityFlow, BackgroundTextsKeepAnErrorShown) {
    Settings settings;
    settings.lotw_user = "IK1ABC";
    App app(shell, settings);
    app.net_config = tc.config;
    // The error is put up before the start, so the background result has something it could
    // overwrite. The size of 3 further down shows that the list was installed even though its text
    // was held back.
    app.set_status("Cannot open the log: gone", true);
    app.start_activity_at_launch();
    finish(app);
    EXPECT_EQ(app.status_text, "Cannot open the log: gone");
    EXPECT_EQ(app.lotw_activity.size(), 3u);
    app.update_activity();
    finish(app);
    EXPECT_EQ(app.status_text, "LoTW activity updated: 3 callsigns");
}

TEST_F(ActivityFlow, CutOrDamagedDownloadsAreNeverInstalled) {
    // Texts with "not updated" come from the transfer, those with "not valid" from reading the
    // bytes. The dropped connection sends a list that would read well, so the missing bytes alone
    // give it away. A limit of 0 keeps the configured one; with 40, the served list of three
    // 25-byte lines, 75 bytes, is too large.
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool promise_more;
        std::size_t limit;
        std::string text;  // the status line starts with it
    } cases[] = {
        {"connection dropped", 200, kServed, true, 0, "LoTW activity not updated: download interrupted"},
        {"cut inside a line", 200, kServed + "K4DD,2024-0", false, 0,
         "Downloaded LoTW activity list not valid, ignored: the file is cut short"},
        {"a web page", 200, "<html><body>Down for maintenance</body></html>\n", false, 0,
         "Downloaded LoTW activity list not valid, ignored: no callsigns in it"},
        {"server busy", 503, "busy", false, 0, "LoTW activity not updated: LoTW not reachable: HTTP 503"},
        {"larger than the limit", 200, kServed, false, 40, "LoTW activity not updated: list larger than 40 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight days old, so the list is due. A failed download must leave the file's time alone,
        // or the check at the end of the round would find it no longer due.
        save(kSaved, 8);
        status = c.status;
        body = c.body;
        promise_more = c.promise_more;
        net::Config config = tc.config;
        if (c.limit) config.activity_limit = c.limit;
        App app(shell, Settings{});
        app.lotw_activity = activity::read(kSaved).value();
        // Called directly, the worker has sent its messages by the time it returns, so a single
        // drain is enough and no waiting is needed.
        run_activity(app.sender, ActivityJob{false, true, false}, activity_file(), config);
        app.drain_messages();
        ASSERT_TRUE(app.status_text);
        EXPECT_EQ(app.status_text->substr(0, c.text.size()), c.text) << *app.status_text;
        EXPECT_TRUE(app.status_is_error);
        EXPECT_EQ(app.lotw_activity.size(), 2u);
        EXPECT_EQ(app.lotw_activity.find("K1AA"), activity::day_number("2024-01-01"));
        EXPECT_EQ(files::read(activity_file()).value(), kSaved);
        EXPECT_TRUE(activity_due(activity_file()));  // still due: the next start tries again
        only_kept_files();
    }
}

// The saved list is written whole or not at all, and read back as it was served.
TEST_F(ActivityFlow, SavedListIsTheServedBytes) {
    // A byte order mark, a lower-case callsign and CRLF line ends: the file must keep them all,
    // while reading must still find K1AA.
    body =
        "\xEF\xBB\xBF"
        "k1aa,2024-03-01,12:00:00\r\nEA8/IU1KQ/P,2024-02-01,00:00:00\r\n";
    App app(shell, Settings{});
    run_activity(app.sender, ActivityJob{false, true, false}, activity_file(), tc.config);
    app.drain_messages();
    EXPECT_EQ(files::read(activity_file()).value(), body);
    EXPECT_FALSE(activity_due(activity_file()));
    only_kept_files();

    // A second App starts with an empty table, so what it finds below was read from the saved
    // file.
    App next(shell, Settings{});
    run_activity(next.sender, ActivityJob{true, false, true}, activity_file(), tc.config);
    next.drain_messages();
    EXPECT_EQ(next.lotw_activity.find("K1AA"), activity::day_number("2024-03-01"));
    // A callsign is looked up whole: neither the part without /P nor the bare call matches
    // EA8/IU1KQ/P.
    EXPECT_EQ(next.lotw_activity.find("EA8/IU1KQ"), std::nullopt);
    EXPECT_EQ(next.lotw_activity.find("IU1KQ"), std::nullopt);
    EXPECT_EQ(next.lotw_activity.find("EA8/IU1KQ/P"), activity::day_number("2024-02-01"));
    EXPECT_FALSE(next.status_text);
}

}  // namespace
