// The download and photo workers end to end: from the loopback servers through the
// message channel into App, and the photo cache rules.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <atomic>
#include <thread>

#include "core/adif.hpp"
#include "core/lang.hpp"
#include "app/workers.hpp"
#include "drawn_text.hpp"
#include "net_support.hpp"
#include "odd_files.hpp"
#include "platform/files.hpp"
#include "test_shell.hpp"
#include "ui_driver.hpp"

namespace {

using net_test::Server;
using net_test::TestConfig;

// The number in an ADIF tag is the length of its value, so CALL and QSLRDATE are measured, as in
// <CALL:4>K1AA. The other tags have fixed lengths, which makes one character the rule for qsl.
// Without a date the QSLRDATE tag is left out altogether.
std::string record(std::string_view call, std::string_view qsl, std::string_view qslrdate = "") {
    std::string r = fmt::format("<CALL:{}>{}<QSO_DATE:8>20240101<TIME_ON:4>1200<BAND:3>20m<MODE:2>CW<QSL_RCVD:1>{}",
                                call.size(), call, qsl);
    if (!qslrdate.empty()) r += fmt::format("<QSLRDATE:{}>{}", qslrdate.size(), qslrdate);
    return r + "<eor>\n";
}

// An account that asks for the full report.
Settings full_download_account() {
    Settings settings;
    settings.lotw_user = "IK1ABC";
    settings.lotw_password = "pw";
    // With this set the plan carries no qsl_since and no notice, so the button sends a request for
    // the whole report even when there are no confirmation dates yet.
    settings.full_download = true;
    return settings;
}

// The surface borrows the pixels of rgba, so the vector must live until the surface is freed. The
// output buffer is generous, twice the raw pixels plus 4096 bytes: 4288 for a 6 by 4 picture with
// 96 bytes of pixels. It is cut to the length written at the end.
std::string png(int w, int h) {
    std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4, 200);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    std::string buf(rgba.size() * 2 + 4096, '\0');
    SDL_RWops* rw = SDL_RWFromMem(buf.data(), static_cast<int>(buf.size()));
    // The 0 leaves the stream open after saving. Its position is then the size of the PNG, and it
    // has to be read before the stream is closed.
    IMG_SavePNG_RW(s, rw, 0);
    buf.resize(static_cast<std::size_t>(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    return buf;
}

// A picture padded (after its end chunk, where decoders stop) to an exact file size.
std::string png_of_size(int w, int h, std::size_t size) {
    std::string bytes = png(w, h);
    // This pads only if size is larger than the PNG; a smaller one would cut the picture.
    bytes.resize(size, '\0');
    return bytes;
}

// The language is one setting for the whole process, so each test takes English for its expected
// texts and gives Italian back at the end.
class NetApp : public ::testing::Test {
protected:
    void SetUp() override { lang::set_english(true); }
    void TearDown() override { lang::set_english(false); }
    TempHome home;
    TestShell shell;
};

// ---------------------------------------------------------------- starting a download

TEST_F(NetApp, PlanOfTheDownloadButton) {
    const std::string notice = "The log has no LoTW confirmation dates yet: doing a full download.";
    // latest is the newest confirmation date in the log or report, in the compact form 20240305;
    // the plan sends it as 2024-03-05. An incremental plan drops the user's own since date, while
    // a full one passes it on untouched, even with its leading blank. The notice appears when the
    // full download was not asked for but forced by the lack of dates.
    struct Case {
        const char* name;
        std::string user, password, since;
        bool full, only_confirmed;
        std::optional<std::string> latest;
        bool planned;
        std::optional<std::string> qsl_since;
        std::string sent_since;
        std::optional<std::string> notice;
    } cases[] = {
        {"no user", "", "pw", "", false, false, "20240305", false, {}, "", {}},
        {"blank user", " \t", "pw", "", false, false, "20240305", false, {}, "", {}},
        {"no password", "IK1ABC", "", "", false, false, "20240305", false, {}, "", {}},
        {"incremental", "IK1ABC", "pw", "2015-01-01", false, false, "20240305", true, "2024-03-05", "", {}},
        {"full by setting", "IK1ABC", "pw", "2015-01-01", true, true, "20240305", true, {}, "2015-01-01", {}},
        {"full for lack of dates",
         "IK1ABC",
         "pw",
         " 2015-01-01",
         false,
         true,
         std::nullopt,
         true,
         {},
         " 2015-01-01",
         notice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.lotw_user = c.user;
        s.lotw_password = c.password;
        s.since = c.since;
        s.full_download = c.full;
        s.only_confirmed = c.only_confirmed;
        const auto plan = plan_lotw_download(s, c.latest);
        ASSERT_EQ(plan.has_value(), c.planned);
        // A refused plan has no request to look at, so the remaining checks would dereference an
        // empty optional.
        if (!plan) continue;
        EXPECT_EQ(plan->request.login, c.user);
        EXPECT_EQ(plan->request.password, c.password);
        EXPECT_EQ(plan->request.only_confirmed, c.only_confirmed);
        EXPECT_EQ(plan->request.qsl_since, c.qsl_since);
        EXPECT_EQ(plan->request.qsorx_since, c.qsl_since) << "without a known upload, from the same date";
        EXPECT_EQ(plan->incremental, c.qsl_since.has_value());
        EXPECT_EQ(plan->request.since, c.sent_since);
        EXPECT_EQ(plan->notice, c.notice);
        // The latest upload LoTW is known to have received, when there is one.
        const auto with_upload = plan_lotw_download(s, c.latest, "2024-03-01 10:00:00");
        // A known upload time gives qsorx_since a start of its own, but in an incremental plan
        // alone. A full plan leaves it empty even when the time is passed in.
        EXPECT_EQ(with_upload->request.qsorx_since,
                  c.qsl_since ? std::optional<std::string>("2024-03-01 10:00:00") : std::nullopt);
    }
}

TEST_F(NetApp, MissingPasswordChangesOnlyTheStatusLine) {
    for (bool english : {true, false}) {
        lang::set_english(english);
        App app(shell, Settings{});
        app.settings.lotw_user = "IK1ABC";
        app.set_lotw("<eoh>\n" + record("K1AA", "Y", "20240301"), "x");
        // The copy is taken after the user name is set and just before the attempt, so any setting
        // changed by the refused download shows in the comparison.
        const Settings before = app.settings;
        app.start_lotw_download();
        EXPECT_EQ(app.status_text, english ? "Enter your LoTW website username and password."
                                           : "Inserisci utente e password del sito LoTW.");
        EXPECT_TRUE(app.status_is_error);
        EXPECT_FALSE(app.downloading);
        EXPECT_EQ(app.settings, before);
        EXPECT_FALSE(std::filesystem::exists(settings_file()));
        // A worker started by mistake gets 20 ms to send something. The channel is then read
        // directly, because drain_messages would consume a message without showing that there was
        // one.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(app.receiver.try_recv());
    }
}

// ---------------------------------------------------------------- the download worker into App

class DownloadFlow : public NetApp {
protected:
    // qsl_since is written on the server's thread without a lock; the tests read it after the
    // worker has finished. A request without that parameter stores an empty string.
    DownloadFlow() : server(true), tc(server) {
        server.http().Get("/lotwuser/lotwreport.adi", [this](const httplib::Request& req, httplib::Response& res) {
            qsl_since = req.get_param_value("qso_qslsince");
            res.status = status;
            res.set_content(body, "application/octet-stream");
        });
    }
    // This goes past plan_lotw_download, so a test chooses the start date itself and must pass a
    // matching incremental flag to run_lotw_download.
    net::LotwRequest request(std::optional<std::string> since = std::nullopt) {
        net::LotwRequest r;
        r.login = "IK1ABC";
        r.password = "pw";
        r.qsl_since = std::move(since);
        return r;
    }
    Server server;
    TestConfig tc;
    int status = 200;
    std::string body, qsl_since;
};

TEST_F(DownloadFlow, FullDownloadWritesTheCacheAndInstallsIt) {
    body = "LoTW\n<eoh>\n" + record("K1AA", "Y", "20240301") + record("K2BB", "N") + record("K3CC", "Y", "20240302");
    App app(shell, Settings{});
    // The worker is called directly, without start_lotw_download, so the flag that it raises has
    // to be raised by hand. App drops progress texts while it is down, as the end of this test
    // shows.
    app.downloading = true;
    run_lotw_download(app.sender, request(), false, tc.config);
    app.drain_messages();
    app.recompute();
    EXPECT_FALSE(app.downloading);
    EXPECT_EQ(app.status_text, "LoTW: 3 records (2 confirmed) — just downloaded from LoTW");
    EXPECT_FALSE(app.status_is_error);
    EXPECT_EQ(app.lotw.size(), 3u);
    // A full download is kept byte for byte, unlike a merged one, which the incremental tests
    // parse and count.
    EXPECT_EQ(files::read(lotw_cache_file()).value(), body);
    EXPECT_EQ(app.latest_confirmation, "20240302");

    // A progress text arriving after the end is dropped.
    app.sender.send(Msg{Msg::LotwProgress{"late"}});
    app.drain_messages();
    EXPECT_EQ(app.status_text, "LoTW: 3 records (2 confirmed) — just downloaded from LoTW");
}

TEST_F(DownloadFlow, DownloadButtonRunsTheWorker) {
    body = "LoTW\n<eoh>\n" + record("K1AA", "Y", "20240301");
    App app(shell, full_download_account());
    app.net_config = tc.config;
    app.start_lotw_download();
    EXPECT_TRUE(app.downloading);
    // Here the worker has a thread of its own, so its end is awaited by draining, for at most 500
    // rounds of 10 ms, about five seconds.
    for (int i = 0; i < 500 && app.downloading; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app.drain_messages();
    }
    EXPECT_FALSE(app.downloading);
    EXPECT_EQ(app.status_text, "LoTW: 1 records (1 confirmed) — just downloaded from LoTW");
    EXPECT_EQ(app.lotw.size(), 1u);
}

TEST_F(DownloadFlow, IncrementalDownloadMerges) {
    App app(shell, Settings{});
    app.set_lotw("<eoh>\n" + record("K1AA", "Y", "20240301") + record("K2BB", "N"), "cache");
    app.refresh();
    // The answer holds a callsign not yet known, so the merge must give 2 + 1 = 3 records.
    // Replacing the report instead of merging would leave 1.
    body = "LoTW\n<eoh>\n" + record("K9ZZ", "Y", "20240410");
    app.downloading = true;
    run_lotw_download(app.sender, request("2024-03-01"), true, tc.config);
    app.drain_messages();
    EXPECT_EQ(qsl_since, "2024-03-01");
    EXPECT_FALSE(app.downloading);
    EXPECT_FALSE(app.status_is_error);
    EXPECT_EQ(app.lotw.size(), 3u);
    EXPECT_EQ(adif::parse(files::read(lotw_cache_file()).value()).size(), 3u);
    EXPECT_EQ(app.latest_confirmation, "20240410");
}

// LoTW answers a confirmations query that matched nothing with no end-of-header tag at all.
TEST_F(DownloadFlow, IncrementalDownloadWithNothingNew) {
    App app(shell, Settings{});
    app.set_lotw("<eoh>\n" + record("K1AA", "Y", "20240301") + record("K2BB", "N"), "cache");
    app.refresh();
    // A real header with no records and no <eoh>. Taken for a damaged report it would raise an
    // error; it has to count as zero confirmations and leave the two known records in place.
    body =
        "ARRL Logbook of the World Status Report\nGenerated at 2022-12-05 12:20:18\nfor g8jft\nQuery:\n"
        "    QSL ONLY: YES\nQSL RX SINCE: 2022-12-05 02:27:12 (system supplied default)\n\n"
        "<PROGRAMID:4>LoTW\n<APP_LoTW_EOF>\n\n";
    app.downloading = true;
    run_lotw_download(app.sender, request("2024-03-01"), true, tc.config);
    app.drain_messages();
    EXPECT_FALSE(app.downloading);
    EXPECT_FALSE(app.status_is_error);
    EXPECT_EQ(app.status_text, "LoTW: 0 confirmations since the latest known date — 0 new ones to add to your log");
    EXPECT_EQ(app.lotw.size(), 2u);
    EXPECT_EQ(adif::parse(files::read(lotw_cache_file()).value()).size(), 2u);
}

TEST_F(DownloadFlow, FailureChangesOnlyTheStatusLine) {
    const std::string cached = "<eoh>\n" + record("K1AA", "Y", "20240301");
    // The cache and the report in memory hold the same record, so the test can tell afterwards
    // that a refusal touched neither of them.
    ASSERT_TRUE(files::write(lotw_cache_file(), cached));
    App app(shell, Settings{});
    app.set_lotw(cached, "cache");
    status = 401;
    app.downloading = true;
    run_lotw_download(app.sender, request(), false, tc.config);
    app.drain_messages();
    EXPECT_FALSE(app.downloading);
    EXPECT_EQ(app.status_text, "LoTW refused the request (error 401)");
    EXPECT_TRUE(app.status_is_error);
    EXPECT_EQ(app.lotw.size(), 1u);
    EXPECT_EQ(files::read(lotw_cache_file()).value(), cached);
}

// ---------------------------------------------------------------- the uploads of an incremental download

// LoTW answering both requests of an incremental download: the confirmations (qso_qsl=yes)
// and the QSOs it received since a date-time (qso_qsl=no), each with its own scripted statuses.
class Uploads : public NetApp {
protected:
    Uploads() : server(true), tc(server) {
        server.http().Get("/lotwuser/lotwreport.adi", [this](const httplib::Request& req, httplib::Response& res) {
            // Requests can be handled on different server threads, and they share the lists and
            // the scripts. The tests read those without the lock, so they must do it when no
            // download is running.
            std::lock_guard lock(mutex);
            // Whatever does not ask for qso_qsl=yes is counted in asked_rx, and that includes a
            // whole download, which shows up there with an empty date.
            const bool confirmations = req.get_param_value("qso_qsl") == "yes";
            (confirmations ? asked_qsl : asked_rx)
                .push_back(req.get_param_value(confirmations ? "qso_qslsince" : "qso_qsorxsince"));
            EXPECT_FALSE(req.has_param("qso_startdate"));
            if (!confirmations) {
                EXPECT_FALSE(req.has_param("qso_qslsince"));
            }
            // Each request takes the first status off its script, and an empty script means 200.
            // With {503} the first request fails and its retry succeeds. Any other status than 200
            // goes out without a body.
            std::vector<int>& script = confirmations ? qsl_statuses : rx_statuses;
            if (!script.empty()) {
                res.status = script.front();
                script.erase(script.begin());
                if (res.status != 200) return;
            }
            res.set_content(confirmations ? qsl_body : rx_body, "application/octet-stream");
        });
    }

    // The fixed lengths bind the arguments: six digits for time, one character for qsl, 19 for rx
    // as in "2024-03-06 18:30:00" and eight for the date. The owner is the user that start stores
    // in the settings.
    static std::string rec(std::string_view call, std::string_view time, std::string_view qsl, std::string_view rx,
                           std::string_view qslrdate = "") {
        std::string r = fmt::format(
            "<APP_LoTW_OWNCALL:6>IK1ABC<CALL:{}>{}<BAND:3>20M<MODE:3>FT8<QSO_DATE:8>20240305<TIME_ON:6>{}"
            "<QSL_RCVD:1>{}<APP_LoTW_RXQSO:19>{}",
            call.size(), call, time, qsl, rx);
        if (!qslrdate.empty()) r += fmt::format("<QSLRDATE:8>{}", qslrdate);
        return r + "<eor>\n";
    }
    // The log's side of the same contact is written differently on purpose of the comparison: 20m
    // against 20M, and a time of four digits against six. The two must still be paired.
    static std::string contact(std::string_view call, std::string_view time, std::string_view extra = "") {
        return fmt::format("<CALL:{}>{}<BAND:3>20m<MODE:3>FT8<QSO_DATE:8>20240305<TIME_ON:4>{}{}<EOR>\n", call.size(),
                           call, time, extra);
    }

    // A run's start, the first time with the station log and the last full download's cache.
    App& start(bool first = true) {
        const std::filesystem::path log = home.dir / "log.adi";
        // With first false the log and the cache stay as the previous run left them, which is what
        // makes the call a restart.
        if (first) {
            EXPECT_TRUE(files::write(log, kLog));
            EXPECT_TRUE(files::write(lotw_cache_file(), kFull));
        }
        Settings s;
        s.log_path = log;
        s.english = true;
        s.lotw_user = "IK1ABC";
        // App::create is given no settings, so they have to be on disk before it runs.
        store_settings(s);
        // The new App is created before the assignment destroys the old one. References into the
        // earlier App end here.
        app = App::create(shell, LaunchOptions{});
        // The password is not among the settings stored above, so it is put in again after each
        // start; without it no download would begin.
        app->settings.lotw_password = "pw";
        app->net_config = tc.config;
        return *app;
    }
    void download() {
        app->start_lotw_download();
        EXPECT_TRUE(app->downloading);
        for (int i = 0; i < 1000 && app->downloading; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            app->drain_messages();
        }
        ASSERT_FALSE(app->downloading);
        // The end of the download does not mean the files are complete, so pending writes are
        // awaited before a test reads the cache.
        files::wait_for_writes();
    }
    // Clicks a button of the window and draws frames until the download it started is over.
    void download_by(std::string_view label) {
        // The driver needs frames already drawn to find the button by its label.
        driver.frames(*app, 2);
        // A lowered downloading flag could also mean that the click started nothing. The count
        // taken before the click and compared at the end tells the two apart.
        const std::size_t requests = asked_qsl.size() + asked_rx.size();
        ASSERT_TRUE(driver.click(*app, label)) << label << " not among " << driver.labels();
        // The loopback server may have answered within the click's own frames.
        for (int i = 0; i < 1000 && app->downloading; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Drawing a frame stands in for drain_messages here: App takes in the worker's
            // messages as it would in the running window.
            driver.frame(*app);
        }
        ASSERT_FALSE(app->downloading);
        EXPECT_GT(asked_qsl.size() + asked_rx.size(), requests) << "no download: " << app->status_text.value_or("");
        files::wait_for_writes();
        driver.frames(*app, 2);
    }
    compare::Status status_of(std::string_view call) const {
        // Rows without a log record are passed over. The value returned at the end is a filler:
        // ADD_FAILURE has failed the test by then, and a function that returns a value cannot use
        // ASSERT or FAIL.
        for (const compare::Row& r : app->outcome.rows)
            if (r.log && app->log[*r.log].call() == call) return r.status;
        ADD_FAILURE() << call << " not in the log";
        return compare::Status::OnlyOnLotw;
    }

    // K1AA confirmed long ago (the log knows), K2BB uploaded on 6 March and still waiting,
    // K3CC never uploaded; the logging program keeps no upload flag.
    const std::string kLog = "<eoh>\n" + contact("K1AA", "0900", "<LOTW_QSL_RCVD:1>Y<LOTW_QSLRDATE:8>20240301") +
                             contact("K2BB", "1000") + contact("K3CC", "1100");
    // The full download made on 1 March, before K2BB was uploaded.
    const std::string kFull =
        "ARRL Logbook of the World Status Report\n<PROGRAMID:4>LoTW\n<APP_LoTW_LASTQSORX:19>2024-03-01 "
        "12:00:00\n<eoh>\n" +
        rec("K1AA", "090000", "Y", "2024-03-01 12:00:00", "20240301");

    UiDriver driver;
    Server server;
    TestConfig tc;
    std::unique_ptr<App> app;
    std::mutex mutex;
    // The start dates of the requests in order of arrival, retries included.
    std::vector<std::string> asked_qsl, asked_rx;
    std::vector<int> qsl_statuses, rx_statuses;
    // By default there is a header and no record, so the confirmations request finds nothing new
    // unless a test appends to this.
    std::string qsl_body =
        "ARRL Logbook of the World Status Report\n<PROGRAMID:4>LoTW\n"
        "<APP_LoTW_LASTQSL:19>2024-03-01 12:00:00\n<eoh>\n";
    std::string rx_body =
        "ARRL Logbook of the World Status Report\n<PROGRAMID:4>LoTW\n"
        "<APP_LoTW_LASTQSORX:19>2024-03-06 18:30:00\n<eoh>\n" +
        rec("K2BB", "100000", "N", "2024-03-06 18:30:00");
};

TEST_F(Uploads, AFreshUploadBecomesPending) {
    start();
    EXPECT_EQ(status_of("K2BB"), compare::Status::NotOnLotw);
    EXPECT_FALSE(app->lotw_confirmations_only);
    download();
    // This date is K1AA's confirmation, 20240301, while the other request starts from the header's
    // date and time. The two requests move forward independently.
    EXPECT_EQ(asked_qsl, (std::vector<std::string>{"2024-03-01"}));
    EXPECT_EQ(asked_rx, (std::vector<std::string>{"2024-03-01 12:00:00"})) << "the full report's latest QSO received";
    // K1AA is in neither answer, so it stays confirmed only because the answers are merged into
    // the known report.
    EXPECT_EQ(status_of("K1AA"), compare::Status::Confirmed);
    EXPECT_EQ(status_of("K2BB"), compare::Status::Pending);
    EXPECT_EQ(status_of("K3CC"), compare::Status::NotOnLotw);
    EXPECT_EQ(app->status_text,
              "LoTW: 0 confirmations since the latest known date and 1 QSOs received by LoTW since the last download — "
              "0 new ones to add to your log");
    EXPECT_FALSE(app->status_is_error);
    EXPECT_FALSE(app->lotw_confirmations_only);

    // Only K3CC is left to upload.
    const std::filesystem::path out = home.dir / "upload.adi";
    // The export goes by status: K2BB, pending since the download, must no longer be in it.
    app->export_not_on_lotw(out);
    const auto exported = adif::parse(files::read(out).value());
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].call(), "K3CC");

    // The cache keeps the upload and the date to ask from next time, across a restart.
    const std::string cache = files::read(lotw_cache_file()).value();
    // A merged report gets a header of the program's own in place of LoTW's. The LASTQSORX tag has
    // to be carried over into it, since the next request starts from there.
    EXPECT_TRUE(cache.starts_with("MOTA-LOTW: LoTW report kept from the downloads\n")) << cache;
    EXPECT_NE(cache.find("<APP_LoTW_LASTQSORX:19>2024-03-06 18:30:00"), std::string::npos) << cache;
    start(false);
    EXPECT_EQ(status_of("K2BB"), compare::Status::Pending);
    EXPECT_EQ(app->lotw_dates.last_qsorx, "2024-03-06 18:30:00");
}

// What the user sees: the download button of the side panel brings the QSO uploaded since the
// last full download as pending, in the chips and in the table, and out of the upload export.
TEST_F(Uploads, DownloadButtonShowsAFreshUploadAsPending) {
    start();
    driver.frames(*app, 2);
    // The chip's label includes its count, so the search by label checks the number too.
    EXPECT_NE(driver.find("Pending  0"), nullptr) << driver.labels();
    EXPECT_NE(driver.find("Not on LoTW  2"), nullptr);
    download_by("⬇ Download from LoTW");
    EXPECT_EQ(asked_rx, (std::vector<std::string>{"2024-03-01 12:00:00"}));
    EXPECT_NE(driver.find("Pending  1"), nullptr) << driver.labels();
    EXPECT_NE(driver.find("Not on LoTW  1"), nullptr);
    EXPECT_EQ(status_of("K2BB"), compare::Status::Pending);
    ASSERT_TRUE(driver.click(*app, "Pending  1"));
    // The chip works as a filter. visible holds positions in outcome.rows, not in the log, hence
    // the two steps from the row to the callsign.
    ASSERT_EQ(app->visible.size(), 1u);
    const compare::Row& row = app->outcome.rows[app->visible[0]];
    ASSERT_TRUE(row.log);
    EXPECT_EQ(app->log[*row.log].call(), "K2BB");
    // The cache in use came from a whole report, so the hint must not appear.
    EXPECT_FALSE(Drawn().shows("holds confirmations only"));
}

// A cache of confirmations only says so under the chips and offers the whole download; once it
// is done the hint goes and the QSO uploaded but not confirmed is pending.
TEST_F(Uploads, ConfirmationsOnlyHintAndItsDownloadThroughTheWindow) {
    start();
    // The single record is the same as in kFull; the difference is the header, with LASTQSL
    // instead of LASTQSORX. That alone marks the report as holding confirmations only.
    ASSERT_TRUE(files::write(lotw_cache_file(),
                             "ARRL Logbook of the World Status Report\n<PROGRAMID:4>LoTW\n<APP_LoTW_LASTQSL:19>"
                             "2024-03-01 12:00:00\n<eoh>\n" +
                                 rec("K1AA", "090000", "Y", "2024-03-01 12:00:00", "20240301")));
    // A start with first true would write kFull over the cache just prepared.
    start(false);
    driver.frames(*app, 2);
    const std::string hint =
        "The LoTW report in use holds confirmations only: here \"Not on LoTW\" means \"not confirmed\" and it is "
        "unknown whether the QSO was uploaded.";
    EXPECT_TRUE(Drawn().in_window("###central").shows_wrapped(hint)) << Drawn().dump();
    // The whole download replaces the report instead of merging into it, so K1AA has to be in the
    // answer to remain confirmed.
    rx_body += rec("K1AA", "090000", "Y", "2024-03-01 12:00:00", "20240301");
    download_by("⬇ Download the whole LoTW report");
    // There is one request in all, without qso_qsl=yes and without a start date, which the handler
    // records as an empty string.
    EXPECT_TRUE(asked_qsl.empty());
    EXPECT_EQ(asked_rx, (std::vector<std::string>{""}));
    EXPECT_FALSE(app->lotw_confirmations_only);
    EXPECT_FALSE(Drawn().in_window("###central").shows_wrapped(hint));
    EXPECT_EQ(driver.find("⬇ Download the whole LoTW report"), nullptr);
    EXPECT_NE(driver.find("Pending  1"), nullptr) << driver.labels();
    EXPECT_EQ(status_of("K2BB"), compare::Status::Pending);
}

TEST_F(Uploads, TheNextDownloadAsksFromTheLatestQsoReceived) {
    start();
    download();
    // K3CC uploaded and confirmed at once; the records' own date is later than the header's.
    qsl_body += rec("K3CC", "110000", "Y", "2024-03-08 07:00:00", "20240308");
    // This header has no LASTQSORX, so the next start date can come from the record's own
    // 2024-03-08 07:00:00 and nowhere else.
    rx_body = "LoTW\n<eoh>\n" + rec("K3CC", "110000", "Y", "2024-03-08 07:00:00", "20240308");
    download();
    EXPECT_EQ(asked_rx, (std::vector<std::string>{"2024-03-01 12:00:00", "2024-03-06 18:30:00"}));
    EXPECT_EQ(status_of("K3CC"), compare::Status::Confirmed);
    // The third download shows what the second one stored: both dates have moved on to K3CC's.
    download();
    EXPECT_EQ(asked_qsl.back(), "2024-03-08");
    EXPECT_EQ(asked_rx.back(), "2024-03-08 07:00:00");
}

// A cache of confirmations only says so, and the whole download offered for it asks for every
// QSO, whatever the settings ask for, and replaces it (kept as the backup).
TEST_F(Uploads, ConfirmationsOnlyReportAndTheWholeDownload) {
    // Kept in a variable because the backup is compared with it byte for byte at the end.
    const std::string confirmations =
        "ARRL Logbook of the World Status Report\n<PROGRAMID:4>LoTW\n<APP_LoTW_LASTQSL:19>2024-03-01 "
        "12:00:00\n<eoh>\n" +
        rec("K1AA", "090000", "Y", "2024-03-01 12:00:00", "20240301");
    start();
    EXPECT_FALSE(app->lotw_confirmations_only);
    ASSERT_TRUE(files::write(lotw_cache_file(), confirmations));
    start(false);
    EXPECT_TRUE(app->lotw_confirmations_only);
    // These settings ask for an incremental download of confirmations. The whole download must
    // override both for its one request and leave them as they are.
    app->settings.only_confirmed = true;
    app->settings.full_download = false;
    rx_body =
        "ARRL Logbook of the World Status Report\n<PROGRAMID:4>LoTW\n"
        "<APP_LoTW_LASTQSORX:19>2024-03-06 18:30:00\n<eoh>\n" +
        rec("K1AA", "090000", "Y", "2024-03-01 12:00:00", "20240301") +
        rec("K2BB", "100000", "N", "2024-03-06 18:30:00");
    app->start_whole_lotw_download();
    ASSERT_TRUE(app->downloading);
    for (int i = 0; i < 1000 && app->downloading; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        app->drain_messages();
    }
    app->recompute();
    EXPECT_TRUE(asked_qsl.empty());
    EXPECT_EQ(asked_rx, (std::vector<std::string>{""})) << "one whole request, from no date";
    EXPECT_FALSE(app->lotw_confirmations_only);
    EXPECT_EQ(status_of("K2BB"), compare::Status::Pending);
    EXPECT_EQ(files::read(lotw_backup_file()).value(), confirmations);
    EXPECT_TRUE(app->settings.only_confirmed) << "the settings stay as they were";
    EXPECT_FALSE(app->settings.full_download);
}

TEST_F(Uploads, SecondRequestRetriedThenFailing) {
    // Busy once: retried after the usual pause.
    start();
    rx_statuses = {503};
    download();
    // The refused attempt and its retry both count, so one 503 gives two requests and one recorded
    // pause.
    EXPECT_EQ(asked_rx.size(), 2u);
    EXPECT_EQ(tc.pauses, (std::vector<long long>{5}));
    EXPECT_EQ(status_of("K2BB"), compare::Status::Pending);

    // Refused: the confirmations are merged all the same, and the status line says what is missing.
    rx_statuses = {401};
    // A new confirmation is added so that the first request brings something to merge while the
    // second is refused.
    qsl_body += rec("K3CC", "110000", "Y", "2024-03-08 07:00:00", "20240308");
    download();
    EXPECT_EQ(asked_rx.size(), 3u) << "a refusal is not retried";
    EXPECT_EQ(status_of("K3CC"), compare::Status::Confirmed);
    EXPECT_TRUE(app->status_is_error);
    EXPECT_EQ(app->status_text,
              "LoTW: 1 confirmations since the latest known date — 1 new ones to add to your log; the recently "
              "uploaded QSOs did not arrive: LoTW refused the request (error 401)");

    // When the confirmations fail nothing more is asked and nothing changes.
    const std::string cache = files::read(lotw_cache_file()).value();
    // The confirmations are asked for first. When that fails the second request is not sent, so
    // asked_rx stays at three and the cache keeps its bytes.
    qsl_statuses = {401};
    download();
    EXPECT_EQ(asked_rx.size(), 3u);
    EXPECT_EQ(app->status_text, "LoTW refused the request (error 401)");
    EXPECT_EQ(files::read(lotw_cache_file()).value(), cache);
}

// ---------------------------------------------------------------- cancelling a download

// A report that never ends: a first piece, then nothing until the client goes away.
class SlowDownload : public NetApp {
protected:
    SlowDownload() : server(true), tc(server) {
        // A minute is longer than the trickle can last, so within this test a time-out cannot be
        // what ends the transfer.
        tc.config.total_timeout = std::chrono::milliseconds(60'000);
        server.http().Get("/lotwuser/lotwreport.adi", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                // The exchange lets the first call alone send the piece with the record and return
                // true to be called again. The same flag tells the test that the body is flowing.
                if (!started.exchange(true)) {
                    const std::string head = "LoTW\n<eoh>\n" + record("K1AA", "Y", "20240301");
                    sink.write(head.data(), head.size());
                    return true;
                }
                // A trickle of blanks until the client hangs up (a write then fails).
                for (int i = 0; i < 600; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    if (!sink.write(" ", 1)) break;
                }
                // This is set after a full trickle too, but that takes 30 seconds and the test
                // waits ten at most. When the test sees it, a write has failed.
                hung_up = true;
                return false;
            });
        });
    }
    Server server;
    TestConfig tc;
    std::atomic<int> requests{0};
    std::atomic<bool> started{false}, hung_up{false};
};

TEST_F(SlowDownload, CancelStopsTheWorkerAndIgnoresItsMessages) {
    App app(shell, full_download_account());
    app.net_config = tc.config;
    app.start_lotw_download();
    ASSERT_TRUE(app.downloading);
    // The cancel has to fall in the middle of the transfer, so the test waits for the first piece,
    // up to five seconds.
    for (int i = 0; i < 500 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(started) << "the body is flowing";

    app.cancel_lotw_download();
    // Checked before any message is drained, so it is the cancel itself that lowers the flag.
    EXPECT_FALSE(app.downloading) << "at once, not when the worker ends";
    EXPECT_EQ(app.status_text, "Download cancelled");
    EXPECT_FALSE(app.status_is_error);

    // The worker learns it through the transfer and hangs up, long before any time-out.
    for (int i = 0; i < 1000 && !hung_up; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(hung_up);
    // The worker still sends its own end after hanging up. Draining for 300 ms gives it time to
    // arrive and be ignored.
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app.drain_messages();
    }
    EXPECT_EQ(app.status_text, "Download cancelled") << "the worker's own end is ignored";
    EXPECT_FALSE(app.downloading);
    EXPECT_TRUE(app.lotw.empty());
    EXPECT_FALSE(std::filesystem::exists(lotw_cache_file())) << "the cache is not touched";
    EXPECT_EQ(requests, 1) << "no retry after a cancel";

    // Cancelling when nothing runs changes nothing.
    app.set_status("kept", true);
    app.cancel_lotw_download();
    EXPECT_EQ(app.status_text, "kept");
}

// A server that trickles keeps the download alive for long: the bytes received and the time
// spent show that it is, and both move while it runs.
TEST_F(SlowDownload, BytesReceivedAndTimeSpentShowWhileItRuns) {
    lang::set_english(true);
    App app(shell, full_download_account());
    app.net_config = tc.config;
    EXPECT_FALSE(app.download_progress());
    app.start_lotw_download();
    const auto first = app.download_progress();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "0 bytes received in 0:00");
    // The blanks arrive one by one after the first piece, and each is counted.
    const std::uint64_t head = 11 + record("K1AA", "Y", "20240301").size();
    std::uint64_t seen = 0;
    for (int i = 0; i < 500 && seen < head + 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = app.lotw_received->load();
    }
    EXPECT_GE(seen, head + 3);
    const auto later = app.download_progress();
    ASSERT_TRUE(later);
    EXPECT_NE(later, first);
    // The pattern fits any time below ten seconds, so a slow machine does not break it; the wait
    // above lasts about five at most.
    EXPECT_NE(later->find(" bytes received in 0:0"), std::string::npos) << *later;
    app.cancel_lotw_download();
    EXPECT_FALSE(app.download_progress()) << "nothing to show once it has ended";
    lang::set_english(false);
}

TEST(DownloadProgress, Texts) {
    using std::chrono::seconds;
    // The rows sit on the edges. Bytes are shown up to 10239 and KB from 10240; one byte short of
    // 10 MB is still 10239 KB, because the division rounds down. At 3600 seconds the hours appear,
    // and 36061 is 10 hours, 1 minute and 1 second. English has a singular for 1, Italian uses the
    // same word.
    const struct {
        std::uint64_t bytes;
        seconds elapsed;
        const char* it;
        const char* en;
    } cases[] = {
        {0, seconds(0), "0 byte ricevuti in 0:00", "0 bytes received in 0:00"},
        {1, seconds(59), "1 byte ricevuti in 0:59", "1 byte received in 0:59"},
        {10239, seconds(60), "10239 byte ricevuti in 1:00", "10239 bytes received in 1:00"},
        {10240, seconds(3599), "10 KB ricevuti in 59:59", "10 KB received in 59:59"},
        {10 * 1048576ULL - 1, seconds(3600), "10239 KB ricevuti in 1:00:00", "10239 KB received in 1:00:00"},
        {300 * 1048576ULL, seconds(36061), "300 MB ricevuti in 10:01:01", "300 MB received in 10:01:01"},
    };
    for (const auto& c : cases) {
        lang::set_english(false);
        EXPECT_EQ(download_progress_text(c.bytes, c.elapsed), c.it);
        lang::set_english(true);
        EXPECT_EQ(download_progress_text(c.bytes, c.elapsed), c.en);
    }
    lang::set_english(false);
}

TEST_F(NetApp, MessagesOfAnEarlierDownloadAreIgnored) {
    App app(shell, Settings{});
    app.downloading = true;
    // The number after each text or result says which download sent it. Those marked 1 belong to
    // an earlier one: its end must neither install a report nor lower the flag of download 2.
    app.lotw_download_id = 2;
    app.sender.send(Msg{Msg::LotwProgress{"old", 1}});
    app.sender.send(Msg{Msg::LotwDone{Expected<std::string>(std::string("<eoh>\n") + record("K1AA", "Y")), false, 1}});
    app.drain_messages();
    EXPECT_TRUE(app.downloading);
    EXPECT_TRUE(app.lotw.empty());
    EXPECT_FALSE(app.status_text);
    app.sender.send(Msg{Msg::LotwProgress{"current", 2}});
    app.drain_messages();
    EXPECT_EQ(app.status_text, "current");
}

// Between attempts and between year pieces the worker looks at the flag too.
TEST_F(NetApp, CancelDuringARetryPauseEndsTheDownload) {
    Server server(true);
    TestConfig tc(server);
    std::atomic<int> requests{0};
    server.http().Get("/lotwuser/lotwreport.adi", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.status = 503;
    });
    auto flag = std::make_shared<std::atomic<bool>>(false);
    tc.config.cancel = flag;
    // This hook takes the place of the real pause and raises the flag within it. The cancel then
    // falls exactly between the first 503 and the retry, with no timing involved.
    tc.config.sleep = [&](std::chrono::seconds) { flag->store(true); };
    net::LotwRequest r;
    r.login = "IK1ABC";
    r.password = "pw";
    const auto result = net::download_lotw(r, {}, tc.config);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Download cancelled");
    EXPECT_EQ(requests, 1) << "neither a second attempt nor the year-by-year fallback";
}

// ---------------------------------------------------------------- the photo cache

class PhotoCache : public NetApp {
protected:
    // The page names a picture on the same loopback server, so one photo takes two requests;
    // page_hits counts the first. A count of 0 means that the cache answered.
    PhotoCache() : server(true), tc(server) {
        server.http().Get("/db/.*", [this](const httplib::Request&, httplib::Response& res) {
            ++page_hits;
            res.set_content(page, "text/html");
        });
        server.http().Get("/photo.png", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(served, "image/png");
        });
        std::filesystem::create_directories(dir);
    }
    Server server;
    TestConfig tc;
    // dir needs home from the base class and page needs server's address, so both depend on what
    // is built before them.
    std::filesystem::path dir = home.dir / "cache";
    std::string page = R"(<img id="mypic" src=")" + server.base() + R"(/photo.png">)";
    // The served picture is 6 wide and the cached ones are 3, so the width tells where a photo
    // came from.
    std::string served = png(6, 4);
    int page_hits = 0;
};

TEST_F(PhotoCache, CacheRules) {
    // A cached file of exactly 28,153 bytes is not used, while one byte less is. A damaged one
    // gives an error and is not fetched again. Slashes become underscores in the file name, so
    // "../../EVIL" ends up as ".._.._EVIL.img" inside the folder. page_hits covers both rounds
    // together.
    struct Case {
        const char* name;
        const char* call;
        std::optional<std::string> cached;
        const char* file;
        int page_hits;
        std::string error;  // empty: a picture of `width`
        int width;
        bool file_is_served;  // the file ends up holding the downloaded bytes
    } cases[] = {
        {"prefix", "EA8/IK1ABC", std::nullopt, "EA8_IK1ABC.img", 1, "", 6, true},
        {"suffix", "IK1ABC/P", std::nullopt, "IK1ABC_P.img", 1, "", 6, true},
        {"28,153 bytes are fetched again", "IK2AAA", png_of_size(3, 3, 28'153), "IK2AAA.img", 1, "", 6, true},
        {"28,152 bytes come from the cache", "IK2BBB", png_of_size(3, 3, 28'152), "IK2BBB.img", 0, "", 3, false},
        {"corrupt cached file stays", "IK2CCC", "not a picture", "IK2CCC.img", 0, "Invalid image: unrecognised format",
         0, false},
        {"hostile callsign stays in the folder", "../../EVIL", std::nullopt, ".._.._EVIL.img", 1, "", 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page_hits = 0;
        if (c.cached) {
            ASSERT_TRUE(files::write(dir / c.file, *c.cached));
        }
        for (int round = 0; round < 2; ++round) {
            auto result = load_photo(c.call, dir, tc.config);
            if (c.error.empty()) {
                ASSERT_TRUE(result.ok()) << result.error();
                EXPECT_EQ(result->width, round == 0 ? c.width : (c.file_is_served ? 6 : c.width));
            } else {
                ASSERT_FALSE(result.ok());
                EXPECT_EQ(result.error(), c.error);
            }
        }
        // The second round is always served from the cache.
        EXPECT_EQ(page_hits, c.page_hits);
        auto file = files::read(dir / c.file);
        ASSERT_TRUE(file.ok());
        // The rows with false here all have a cached file, which the comparison below
        // dereferences; a new row must keep to that.
        if (c.file_is_served)
            EXPECT_EQ(file.value(), served);
        else
            EXPECT_EQ(file.value(), *c.cached);
    }
    // Nothing was written beside the cache folder.
    for (const auto& entry : std::filesystem::directory_iterator(home.dir))
        EXPECT_TRUE(entry.path().filename() == "cache" || entry.path().filename() == "MOTA-LOTW") << entry.path();
}

// A cache entry that is a folder, a FIFO or a huge file is passed over (on the worker
// thread, where an exception would end the program): the photo comes from the network.
TEST_F(PhotoCache, OddCacheEntriesAreFetchedAgain) {
    for (const auto kind : odd_files::all) {
        SCOPED_TRACE(odd_files::name(kind));
        const auto file = dir / "IK1ABC.img";
        // The entry left by the previous round can be a folder, which a plain remove would not
        // delete if it had contents.
        std::filesystem::remove_all(file);
        odd_files::make(file, kind);
        page_hits = 0;
        auto result = load_photo("IK1ABC", dir, tc.config);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value().width, 6);
        EXPECT_EQ(page_hits, 1);
        // With a folder in the way no cached file is expected, so the photo alone is checked.
        if (kind != odd_files::Kind::Folder) {
            EXPECT_EQ(files::read(file).value(), served) << "replaced";
        }
    }
}

TEST_F(PhotoCache, OnlyPicturesAreCached) {
    // The first row serves a good picture, so its error can come only from the page without one.
    // The 60 bytes of the last row begin as a PNG and then stop: the format is recognised and the
    // decoder fails later. Errors are compared by their beginning, as the rest is the decoder's
    // own text.
    const struct {
        const char* name;
        std::string page, served, error;
    } cases[] = {
        {"no photo", "<html>nothing</html>", png(2, 2), "No public QRZ photo for IK1ABC"},
        {"not a picture", page, "<html>error</html>", "Invalid image: unrecognised format"},
        {"cut picture", page, png(40, 40).substr(0, 60), "Invalid image: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table copied the member page when it was built, so overwriting it here does not
        // disturb the later rows.
        page = c.page;
        served = c.served;
        page_hits = 0;
        for (int round = 0; round < 2; ++round) {
            auto result = load_photo("IK1ABC", dir, tc.config);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
        }
        // Two hits for two rounds: a failure leaves nothing in the cache, so the next request
        // tries the network again.
        EXPECT_EQ(page_hits, 2);
        EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
}

// ---------------------------------------------------------------- the photo request in App

// Drains until the callsign's state is no longer Loading.
void wait_for_photo(App& app, const std::string& call) {
    // The photo must have been requested before, since at() throws for an unknown callsign. The
    // wait lasts 500 rounds of 5 ms, about two and a half seconds.
    for (int i = 0; i < 500; ++i) {
        app.drain_messages();
        if (!std::holds_alternative<PhotoState::Loading>(app.photos.at(call).value)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "no photo result";
}

TEST_F(NetApp, PhotoRequestFromTheCache) {
    const std::string call = "EA8/IK1ABC";
    EXPECT_EQ(photo_cache_dir(), home.data() / "foto_qrz");
    EXPECT_TRUE(std::filesystem::is_directory(home.data() / "foto_qrz"));
    // The file name has an underscore for the slash, while App and the texture name keep the
    // callsign as it is. With the picture already there, no server is needed.
    ASSERT_TRUE(files::write(photo_cache_dir() / "EA8_IK1ABC.img", png(3400, 100)));

    App app(shell, Settings{});
    app.request_photo(call);
    EXPECT_TRUE(std::holds_alternative<PhotoState::Loading>(app.photos.at(call).value));
    wait_for_photo(app, call);
    auto* ready = std::get_if<PhotoState::Ready>(&app.photos.at(call).value);
    ASSERT_TRUE(ready);
    // The wide picture is reduced to 1600 across with its proportions kept: 100 * 1600 / 3400 is
    // 47.06, hence a height of 47.
    EXPECT_EQ(ready->texture->width, 1600);
    EXPECT_EQ(ready->texture->height, 47);
    EXPECT_EQ(shell.uploaded, std::vector<std::string>{"qrz-EA8/IK1ABC"});

    // A held photo is not requested again; a failed one is.
    app.request_photo(call);
    // Looked at without draining: a new request would have put the state back to Loading at once,
    // as it does for the failed photo below.
    EXPECT_TRUE(std::holds_alternative<PhotoState::Ready>(app.photos.at(call).value));
    app.photos[call] = PhotoState{PhotoState::Failed{"earlier"}};
    app.request_photo(call);
    EXPECT_TRUE(std::holds_alternative<PhotoState::Loading>(app.photos.at(call).value));
    wait_for_photo(app, call);
    EXPECT_TRUE(std::holds_alternative<PhotoState::Ready>(app.photos.at(call).value));
    // One upload for the first request and one for the retry after the failure; asking for the
    // held photo added none.
    EXPECT_EQ(shell.uploaded.size(), 2u);
}

}  // namespace
