// The LoTW report request, its classification and retries, and the download strategy,
// against loopback servers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

#include "core/adif.hpp"
#include "core/lang.hpp"
#include "net_support.hpp"

namespace {

using net_test::Server;
using net_test::TestConfig;

// Drives the LoTW client against servers on the loopback address and checks what it sends, how it
// judges each reply, when it tries again and what it tells the user. Handlers record the requests
// and return prepared answers, while the test configuration points the client at the server and
// collects the retry pauses. Most tests call fetch_with_retry for one kind of request; others run
// the full download, the uploads request or the fallback by years. Progress lines gather in the
// fixture, and the language is global state, so each test must leave it as Italian.
constexpr std::string_view kPath = "/lotwuser/lotwreport.adi";
// Chosen to need encoding: a bare & would end the value inside a query, and the space, the slash
// and the two-byte ä must be escaped too.
constexpr std::string_view kPassword = "s3cr&t pass/ä";

// In ADIF each tag gives the length of its value. Only the call's length is computed, so the date
// must have exactly eight characters.
std::string record(std::string_view call, std::string_view date) {
    return fmt::format("<CALL:{}>{}<QSO_DATE:8>{}<TIME_ON:4>1200<BAND:3>20m<MODE:2>CW<QSL_RCVD:1>Y<eor>\n", call.size(),
                       call, date);
}

// What LoTW answers when no confirmation matched: no end-of-header tag, only its end mark.
const std::string kNothingMatched =
    "ARRL Logbook of the World Status Report\nGenerated at 2022-12-05 12:20:18\nfor g8jft\nQuery:\n"
    "    QSL ONLY: YES\nQSL RX SINCE: 2022-12-05 02:27:12 (system supplied default)\n\n"
    "<PROGRAMID:4>LoTW\n<APP_LoTW_EOF>\n\n";

// The declared count is independent of the records really written: report(2, 3) announces three
// and holds two, like a download cut short. The count goes before the end of the header, the place
// where it is looked for.
std::string report(int records, std::optional<int> declared = std::nullopt) {
    std::string out = "ARRL Logbook of the World Status Report\n";
    if (declared) out += fmt::format("<APP_LoTW_NUMREC:{}>{}\n", std::to_string(*declared).size(), *declared);
    out += "<eoh>\n";
    for (int i = 0; i < records; ++i) out += record("IK1ABC", "20240101");
    return out;
}

// The plain full download. Tests then change the fields they are about.
net::LotwRequest request() {
    net::LotwRequest r;
    r.login = "IK1ABC";
    r.password = std::string(kPassword);
    return r;
}

// Relies on the order of the alternatives in the outcome: Ok, Fatal, Transient. Reordering them
// would change the names given here.
const char* kind_of(const net::FetchOutcome& o) {
    switch (o.value.index()) {
        case 0: return "ok";
        case 1: return "fatal";
        default: return "transient";
    }
}

// Gives the body of a success and the message of either failure, so that one table column can hold
// the expected text for all three kinds.
std::string text_of(const net::FetchOutcome& o) {
    if (auto* ok = std::get_if<net::FetchOutcome::Ok>(&o.value)) return ok->body;
    if (auto* f = std::get_if<net::FetchOutcome::Fatal>(&o.value)) return f->text;
    return std::get<net::FetchOutcome::Transient>(o.value).text;
}

// Nothing the user sees may carry the password or the request address.
void expect_no_secret(std::string_view text) {
    // The password is looked for both as typed and as it appears in the address, since an error
    // text that quoted the URL would hold the encoded form.
    EXPECT_EQ(text.find(kPassword), std::string_view::npos) << text;
    EXPECT_EQ(text.find(net::percent_encode(kPassword)), std::string_view::npos) << text;
    EXPECT_EQ(text.find("lotwreport"), std::string_view::npos) << text;
}

// Collects the progress lines in a member shared by the whole test, so a test that loops over
// cases has to clear it before each one.
class LotwTest : public ::testing::Test {
protected:
    void SetUp() override { lang::set_english(true); }
    void TearDown() override { lang::set_english(false); }
    std::vector<std::string> progress;
    // The returned function writes into this fixture, so it must not be used after the test ends.
    net::Progress sink() {
        return [this](std::string t) { progress.push_back(std::move(t)); };
    }
};

// ---------------------------------------------------------------- the query

struct QueryCase {
    const char* name;
    std::string login, since;
    // When set, this asks for an incremental download of confirmations instead of the full report.
    std::optional<std::string> qsl_since;
    bool only_confirmed;
    std::string query;  // after the password
    std::string first_progress;
};

TEST_F(LotwTest, QueryKeysInOrderAndEncoded) {
    // The placeholder is qso_qsl, the one key of the common part that changes: "yes" restricts the
    // reply to confirmed QSOs. An incremental request sends "yes" even when only_confirmed is
    // false.
    const std::string common = "&qso_query=1&qso_qsl={}&qso_qsldetail=yes&qso_mydetail=yes&qso_withown=yes";
    const QueryCase cases[] = {
        {"full, no start", "IK1ABC", "", std::nullopt, false, fmt::format(fmt::runtime(common), "no"),
         "Downloading from LoTW… (big logs can take a few minutes)"},
        {"full, blank start", "IK1ABC", "   ", std::nullopt, false, fmt::format(fmt::runtime(common), "no"),
         "Downloading from LoTW… (big logs can take a few minutes)"},
        {"full, start, confirmed only", "IK1ABC", " 2015-06-01 ", std::nullopt, true,
         fmt::format(fmt::runtime(common), "yes") + "&qso_startdate=2015-06-01",
         "Downloading from LoTW… (big logs can take a few minutes)"},
        {"incremental", " IK1ABC\t", "", "2024-03-05", false,
         fmt::format(fmt::runtime(common), "yes") + "&qso_qslsince=2024-03-05",
         "Downloading from LoTW only the confirmations received since 2024-03-05…"},
    };
    Server server(true);
    std::string target;
    server.http().Get(std::string(kPath), [&](const httplib::Request& req, httplib::Response& res) {
        // The raw target, still encoded, is kept, so that the comparison covers the escaping and
        // the order of the keys as well as their values.
        target = req.target;
        res.set_content(report(1), "application/octet-stream");
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        progress.clear();
        TestConfig tc(server);
        auto r = request();
        // The table includes a login with a space and a tab around it and start dates with spaces.
        // The query must show them trimmed, and a blank date must count as none.
        r.login = c.login;
        r.since = c.since;
        r.qsl_since = c.qsl_since;
        r.only_confirmed = c.only_confirmed;
        auto result = net::download_lotw(r, sink(), tc.config);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value(), report(1));
        EXPECT_EQ(target, std::string(kPath) + "?login=IK1ABC&password=s3cr%26t%20pass%2F%C3%A4" + c.query);
        // A first attempt that succeeds leaves just the opening line, with no word of retries.
        ASSERT_EQ(progress.size(), 1u);
        EXPECT_EQ(progress[0], c.first_progress);
    }
}

// The second request of an incremental download asks for every QSO LoTW received since the
// kept date-time, confirmed or not, whatever the first request asked; the first never sends it.
TEST_F(LotwTest, UploadsRequest) {
    const std::string common =
        "?login=IK1ABC&password=s3cr%26t%20pass%2F%C3%A4&qso_query=1&qso_qsl={}&qso_qsldetail=yes&qso_mydetail=yes"
        "&qso_withown=yes";
    Server server(true);
    std::vector<std::string> targets;
    server.http().Get(std::string(kPath), [&](const httplib::Request& req, httplib::Response& res) {
        // The list keeps the order of the requests, so index 0 is the confirmations request and
        // index 1 the uploads one.
        targets.push_back(req.target);
        res.set_content(report(1), "application/octet-stream");
    });
    TestConfig tc(server);
    auto r = request();
    r.since = "2015-06-01";
    r.only_confirmed = true;
    r.qsl_since = "2024-03-05";
    // Set before the first call on purpose: the first target compared below must not contain it.
    r.qsorx_since = "2024-03-04 10:00:00";
    ASSERT_TRUE(net::download_lotw(r, sink(), tc.config).ok());
    ASSERT_TRUE(net::download_uploads(r, sink(), tc.config).ok());
    ASSERT_EQ(targets.size(), 2u);
    // With both dates given, the confirmations date comes first and the start date after it.
    EXPECT_EQ(targets[0], std::string(kPath) + fmt::format(fmt::runtime(common), "yes") +
                              "&qso_qslsince=2024-03-05&qso_startdate=2015-06-01");
    // Here qso_qsl is "no" although only_confirmed is true, and the start date is left out: both
    // would hide uploads that the user should see. The space and the colons of the date-time are
    // escaped.
    EXPECT_EQ(targets[1], std::string(kPath) + fmt::format(fmt::runtime(common), "no") +
                              "&qso_qsorxsince=2024-03-04%2010%3A00%3A00");
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Downloading from LoTW only the confirmations received since 2024-03-05…",
                                        "Downloading from LoTW the QSOs it received since 2024-03-04 10:00:00…"}));
    // Without a date there is nothing to ask.
    r.qsorx_since.reset();
    // The call fails before anything is sent, which the unchanged count of targets confirms.
    EXPECT_FALSE(net::download_uploads(r, sink(), tc.config).ok());
    EXPECT_EQ(targets.size(), 2u);
}

TEST_F(LotwTest, SendsTheUserAgentAndIgnoresProxyVariables) {
    Server server(true);
    std::string agent;
    server.http().Get(std::string(kPath), [&](const httplib::Request& req, httplib::Response& res) {
        agent = req.get_header_value("User-Agent");
        res.set_content(report(1), "application/octet-stream");
    });
    // A proxy the client must not use: it does not exist.
    for (const char* var : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY"})
        ::setenv(var, "http://127.0.0.1:1", 1);
    TestConfig tc(server);
    auto outcome = net::fetch_with_retry(request(), std::nullopt, std::nullopt, 1, sink(), "x", tc.config);
    // The environment belongs to the whole process, so the variables are removed before the
    // checks, where a failure might otherwise leave them set for later tests.
    for (const char* var : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY"}) ::unsetenv(var);
    // Nothing answers at the proxy's address, so a client that obeyed the variables would fail to
    // connect. Success means it went straight to the server.
    EXPECT_STREQ(kind_of(outcome), "ok") << text_of(outcome);
    EXPECT_EQ(agent, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) MOTA-LOTW/0.2");
}

// ---------------------------------------------------------------- one request and its retries

struct ClassCase {
    const char* name;
    int status;
    std::string body;
    const char* kind;
    std::string text;  // the body for "ok", else the message
    int requests;      // with 3 attempts
};

// Transient failures use up all three attempts, while a success or a permanent failure ends after
// the first, since asking again would bring the same answer.
TEST_F(LotwTest, BodiesAndStatuses) {
    // A login form sent with status 200: the status alone cannot tell it from a report, so the
    // body has to be examined.
    const std::string login_page =
        "<html><body><form action=\"/lotwuser/login\">Username <input name=\"login\"> Password</form></body></html>";
    // The message names the host that was asked, here the loopback address, but not the path or
    // the query.
    const std::string not_adif =
        "LoTW did not return an ADIF file: check your LoTW website username and password (the ones you use at "
        "127.0.0.1).";
    // A body counts as a report if it has an end of header in either case, or is the full "nothing
    // matched" text; the end mark alone is not enough. Words such as "busy", "limit" and "try
    // again" are found whatever their case and lead to a retry. Any other page is blamed on the
    // login.
    const ClassCase cases[] = {
        {"report", 200, report(2), "ok", report(2), 1},
        {"header end alone", 200, "<EOH>", "ok", "<EOH>", 1},
        {"nothing matched", 200, kNothingMatched, "ok", kNothingMatched, 1},
        {"end mark alone", 200, "<APP_LoTW_EOF>", "fatal", not_adif, 1},
        {"declared records all there", 200, report(2, 2), "ok", report(2, 2), 1},
        {"declared records missing", 200, report(2, 3), "transient", "download interrupted (2 of 3 declared records)",
         3},
        {"four bytes, busy", 200, "busy", "transient", "LoTW asks to try again later", 3},
        {"four bytes, header start", 200, "<eoh", "fatal", not_adif, 1},
        {"busy page", 200, "<html><h1>Server BUSY</h1></html>", "transient", "LoTW asks to try again later", 3},
        {"limit page", 200, "Query limit reached", "transient", "LoTW asks to try again later", 3},
        {"try again page", 200, "Please Try Again later", "transient", "LoTW asks to try again later", 3},
        {"login page", 200, login_page, "fatal", not_adif, 1},
        {"empty body", 200, "", "fatal", not_adif, 1},
        {"429", 429, "slow down", "transient", "LoTW is busy (error 429)", 3},
        {"503", 503, "", "transient", "LoTW is busy (error 503)", 3},
        {"500", 500, "", "transient", "LoTW is busy (error 500)", 3},
        {"401", 401, "", "fatal", "LoTW refused the request (error 401)", 1},
        {"403", 403, "", "fatal", "LoTW refused the request (error 403)", 1},
        {"404", 404, "", "fatal", "LoTW refused the request (error 404)", 1},
    };
    Server server(true);
    int status = 200;
    std::string body;
    std::atomic<int> requests{0};
    // The handler refers to the variables above, so each case changes the answer by assigning to
    // them before its request. The counter is atomic because the handler runs on a server thread.
    server.http().Get(std::string(kPath), [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.status = status;
        res.set_content(body, "application/octet-stream");
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        status = c.status;
        body = c.body;
        // The counter and the progress lines run on from case to case, so they are reset here; the
        // pauses start empty with each new TestConfig.
        requests = 0;
        progress.clear();
        TestConfig tc(server);
        auto outcome =
            net::fetch_with_retry(request(), std::nullopt, std::nullopt, 3, sink(), "the full download", tc.config);
        EXPECT_STREQ(kind_of(outcome), c.kind);
        EXPECT_EQ(text_of(outcome), c.text);
        EXPECT_EQ(requests, c.requests);
        if (c.requests == 3) {
            // Three attempts have two pauses between them, 5 s and then 20 s. There is none after
            // the last failure, because nothing follows it.
            EXPECT_EQ(tc.pauses, (std::vector<long long>{5, 20}));
            ASSERT_EQ(progress.size(), 2u);
            // The numbering counts attempts, not retries: the first retry is attempt 2 of 3.
            EXPECT_EQ(progress[0], c.text + " — retry 2/3 for the full download in 5 s…");
            EXPECT_EQ(progress[1], c.text + " — retry 3/3 for the full download in 20 s…");
        } else {
            EXPECT_TRUE(tc.pauses.empty());
            EXPECT_TRUE(progress.empty());
        }
        // The text of a success is the report itself, so the search for secrets applies to failure
        // messages.
        if (std::string_view(c.kind) != "ok") expect_no_secret(text_of(outcome));
    }
}

// One way for a server to fail halfway, with the number of attempts allowed and the pauses this
// should produce. The reply function also receives the server, so that it can wait at its gate.
struct StallCase {
    const char* name;
    int attempts;
    std::function<void(Server&, httplib::Response&)> reply;
    std::string prefix;  // of the failure text
    std::vector<long long> pauses;
};

TEST_F(LotwTest, TimeOutsAndCutBodiesAreRetried) {
    // Sends nothing at all until the gate opens, so the client runs out of time while still
    // waiting for the status line.
    const auto hold_headers = [](Server& s, httplib::Response& res) {
        s.gate.wait();
        res.set_content(report(1), "application/octet-stream");
    };
    // Announces 5000 bytes, sends 11 and then holds the connection open. Those 11 bytes contain an
    // end of header, so a client that ignored the announced length would take the fragment for a
    // report.
    const auto hold_body = [](Server& s, httplib::Response& res) {
        res.set_content_provider(5000, "application/octet-stream",
                                 [&s](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     sink.write("ARRL\n<eoh>\n", 11);
                                     s.gate.wait();
                                     return false;
                                 });
    };
    const auto cut_body = [](Server&, httplib::Response& res) {
        res.set_content_provider(5000, "application/octet-stream",
                                 [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     sink.write("ARRL\n<eoh>\n", 11);
                                     return false;  // closes the connection mid-body
                                 });
    };
    const StallCase cases[] = {
        {"no answer, 4 attempts", 4, hold_headers, "LoTW is not answering in time", {5, 20, 45}},
        {"no answer, 2 attempts", 2, hold_headers, "LoTW is not answering in time", {5}},
        {"body stalls", 2, hold_body, "download interrupted (", {5}},
        {"body cut", 3, cut_body, "download interrupted (", {5, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        progress.clear();
        // A new server for each case, so that a handler still held at the gate of the last one
        // cannot disturb the next.
        Server server(true);
        int requests = 0;
        server.http().Get(std::string(kPath), [&](const httplib::Request&, httplib::Response& res) {
            ++requests;
            c.reply(server, res);
        });
        TestConfig tc(server);
        // Short enough to keep the test quick. It ends the cases where the server holds back; the
        // cut body fails on its own when the connection closes.
        tc.config.total_timeout = std::chrono::milliseconds(100);
        auto outcome = net::fetch_with_retry(request(), std::nullopt, std::nullopt, c.attempts, sink(),
                                             "the new confirmations", tc.config);
        EXPECT_STREQ(kind_of(outcome), "transient");
        const std::string text = text_of(outcome);
        EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
        expect_no_secret(text);
        EXPECT_EQ(requests, c.attempts);
        EXPECT_EQ(tc.pauses, c.pauses);
        ASSERT_EQ(progress.size(), c.pauses.size());
        for (std::size_t i = 0; i < progress.size(); ++i) {
            // The attempt shown is i + 2, because the first entry announces the second attempt.
            // With 4 attempts the lines read 2/4, 3/4 and 4/4, with pauses of 5, 20 and 45 s.
            EXPECT_NE(progress[i].find(fmt::format(" — retry {}/{} for the new confirmations in {} s…", i + 2,
                                                   c.attempts, c.pauses[i])),
                      std::string::npos)
                << progress[i];
            expect_no_secret(progress[i]);
        }
    }
}

// A body that reaches the limit is never passed off as the whole report, with or without a
// declared record count, and asking again would bring the same: one request, a fatal text.
TEST_F(LotwTest, BodyOverTheLimitIsAPermanentFailure) {
    Server server(true);
    std::string body;
    int requests = 0;
    server.http().Get(std::string(kPath), [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(body, "application/octet-stream");
    });
    TestConfig tc(server);
    for (const auto& [name, declared] : {std::pair{"no count", std::optional<int>()}, {"count", 50}}) {
        SCOPED_TRACE(name);
        // Fifty records of 89 bytes are 4450 bytes, far above the limit of 100. When the count is
        // declared, it agrees with the records, so size is the sole reason to refuse.
        body = report(50, declared);
        requests = 0;
        // Set inside the loop, since the end of each pass raises the limit to the size of the
        // body.
        tc.config.report_limit = 100;
        auto outcome = net::fetch_with_retry(request(), std::nullopt, std::nullopt, 4, sink(), "x", tc.config);
        EXPECT_STREQ(kind_of(outcome), "fatal");
        EXPECT_EQ(text_of(outcome), "LoTW: report larger than 100 bytes");
        EXPECT_EQ(requests, 1);
        // A full download neither installs it nor falls back to pieces.
        requests = 0;
        const auto full = net::download_lotw(request(), sink(), tc.config);
        ASSERT_FALSE(full);
        EXPECT_EQ(full.error(), "LoTW: report larger than 100 bytes");
        // A single request shows that a report that is too large is neither retried nor fetched
        // year by year, unlike one refused because the server is busy.
        EXPECT_EQ(requests, 1);
        // Exactly at the limit is still whole.
        tc.config.report_limit = body.size();
        EXPECT_STREQ(kind_of(net::fetch_with_retry(request(), std::nullopt, std::nullopt, 1, sink(), "x", tc.config)),
                     "ok");
    }
    // 300 × 1024 × 1024 = 314,572,800, so the default limit is shown as a round figure.
    EXPECT_EQ(net::size_text(314'572'800), "300 MiB");
    EXPECT_EQ(net::Config().report_limit, 314'572'800u);
}

// A server that stops sending is given up after the stall time, not the overall time-out,
// and the text says why.
TEST_F(LotwTest, StalledTransferIsATimeOut) {
    Server server(true);
    server.http().Get(std::string(kPath), [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(5000, "application/octet-stream",
                                 [&server](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     sink.write("ARRL\n<eoh>\n", 11);
                                     // Holds the transfer for up to 20 s: longer than the stall
                                     // time of 1 s and shorter than the overall 30 s, so the limit
                                     // that fires first is the stall one.
                                     server.gate.wait(std::chrono::seconds(20));
                                     return false;
                                 });
    });
    TestConfig tc(server);
    tc.config.total_timeout = std::chrono::milliseconds(30'000);
    tc.config.stall_timeout = std::chrono::seconds(1);
    auto outcome = net::fetch_with_retry(request(), std::nullopt, std::nullopt, 1, sink(), "x", tc.config);
    // Lets the waiting handler return now, so the server does not have to sit out the rest of the
    // 20 s when it is destroyed.
    server.gate.open();
    EXPECT_STREQ(kind_of(outcome), "transient");
    // The wording differs from that of a transfer stopped by the overall time-out, which speaks of
    // an interrupted download. The default stall time is checked below, as the test uses a shorter
    // one.
    EXPECT_EQ(text_of(outcome), "LoTW sent no data for 1 s");
    EXPECT_EQ(net::Config().stall_timeout, std::chrono::seconds(60));
}

// The count is of end tags, each value skipped by its length.
TEST(LotwCount, RecordsAreCountedByTheirEndTags) {
    // Counting starts after the end of the header if there is one, and at the beginning if not.
    // Case and spaces inside a tag do not matter, but the name must match whole, so EORX is not an
    // end. A length that runs past the text, like 99 here, stops the count and keeps the records
    // already found.
    const struct {
        std::string text;
        std::uint64_t count;
    } cases[] = {
        {"", 0},
        {"<eoh>", 0},
        {report(3), 3},
        {"<CALL:3>K1A<EOR><call:3>K2B<eor>< Eor >", 3},
        {"<COMMENT:5><eor><CALL:3>K1A<EOR>", 1},  // "<eor>" as a value is no end tag
        {"header <EOR> text<eoh><CALL:3>K1A<eor>", 1},
        {"<CALL:3:S>K1A<EOR><NOTE:99>cut", 1},
        {"<CALL:3>K1A<EOR><CALL:3>K2", 1},
        {"<EORX>", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(net::count_records(c.text), c.count) << c.text;
}

// ---------------------------------------------------------------- TLS, redirects, transport failures

TEST_F(LotwTest, UntrustedCertificateIsAConnectionFailure) {
    Server server(true);
    int requests = 0;
    server.http().Get(std::string(kPath), [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(report(1), "application/octet-stream");
    });
    // The false leaves the test certificate out of what the client accepts; the server itself is
    // the same in both halves of the test.
    TestConfig untrusted(server, false);
    auto outcome = net::fetch_with_retry(request(), std::nullopt, std::nullopt, 3, sink(), "x", untrusted.config);
    EXPECT_STREQ(kind_of(outcome), "fatal");
    EXPECT_EQ(text_of(outcome).rfind("Could not connect to LoTW (tls) ", 0), 0u) << text_of(outcome);
    expect_no_secret(text_of(outcome));
    // The connection fails during the TLS handshake, before the request is sent, so the password
    // never reaches the server.
    EXPECT_EQ(requests, 0);

    // With the certificate accepted, the same server and request succeed, which shows that the
    // certificate alone caused the failure above.
    TestConfig trusted(server, true);
    outcome = net::fetch_with_retry(request(), std::nullopt, std::nullopt, 3, sink(), "x", trusted.config);
    EXPECT_STREQ(kind_of(outcome), "ok") << text_of(outcome);
    EXPECT_EQ(requests, 1);
}

TEST_F(LotwTest, RedirectsAreFollowedToHttpsOnly) {
    Server secure(true), plain(false);
    // Counts what reaches the server without TLS. Its catch-all route would answer any path with a
    // valid report, so a client that followed the redirect would seem to succeed.
    int plain_requests = 0;
    plain.http().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++plain_requests;
        res.set_content(report(1), "application/octet-stream");
    });
    secure.http().Get(
        "/moved", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/lotwuser/final.adi"); });
    secure.http().Get("/lotwuser/final.adi", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(report(1), "application/octet-stream");
    });
    secure.http().Get("/to-plain", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(plain.base() + req.target);
    });
    secure.http().Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/loop/lotwuser/lotwreport.adi");
    });
    // The client adds the report path to its base address, so each base path leads to its own
    // redirect: to another HTTPS page, to plain HTTP, or back to itself without end.
    struct Case {
        const char* base_path;
        const char* kind;
        const char* prefix;
    } cases[] = {
        {"/moved", "ok", ""},
        {"/to-plain", "fatal", "Could not connect to LoTW (protocol) "},
        {"/loop", "fatal", "Could not connect to LoTW (redirect) "},
    };
    // A redirect path that ignores the report path: every request under the base redirects.
    secure.http().Get("/moved/lotwuser/lotwreport.adi", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/lotwuser/final.adi");
    });
    secure.http().Get("/to-plain/lotwuser/lotwreport.adi", [&](const httplib::Request& req, httplib::Response& res) {
        // Repeats the whole target, password included, in the plain address, the very case in
        // which following the redirect would reveal it.
        res.set_redirect(plain.base() + req.target);
    });
    secure.http().Get("/loop/lotwuser/lotwreport.adi", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/loop/lotwuser/lotwreport.adi");
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base_path);
        TestConfig tc(secure);
        // Replaces the address that TestConfig chose, keeping its other settings.
        tc.config.lotw_base = secure.base() + c.base_path;
        auto outcome = net::fetch_with_retry(request(), std::nullopt, std::nullopt, 2, sink(), "x", tc.config);
        EXPECT_STREQ(kind_of(outcome), c.kind) << text_of(outcome);
        // An empty prefix marks the case that should succeed, which has no failure text to check.
        if (*c.prefix) {
            EXPECT_EQ(text_of(outcome).rfind(c.prefix, 0), 0u) << text_of(outcome);
            expect_no_secret(text_of(outcome));
        }
    }
    // The refusal comes before the plain server is contacted, not after it has replied.
    EXPECT_EQ(plain_requests, 0);
}

// The query carries the password: a base address that is not HTTPS is never used.
TEST_F(LotwTest, PlainBaseIsNeverUsed) {
    Server plain(false);
    std::atomic<int> requests{0};
    plain.http().Get(std::string(kPath), [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(report(1), "application/octet-stream");
    });
    net::Config config;
    // A pause that does nothing, so a wrong decision to retry would show up in the result and not
    // as a slow test.
    config.sleep = [](std::chrono::seconds) {};
    for (const std::string& base : {plain.base(), "http:/127.0.0.1:" + std::to_string(plain.port()),
                                    "HTTP://127.0.0.1:" + std::to_string(plain.port())}) {
        SCOPED_TRACE(base);
        config.lotw_base = base;
        auto outcome = net::fetch_with_retry(request(), std::nullopt, std::nullopt, 2, sink(), "x", config);
        EXPECT_STREQ(kind_of(outcome), "fatal");
        EXPECT_EQ(text_of(outcome).rfind("Could not connect to LoTW (protocol) ", 0), 0u) << text_of(outcome);
        expect_no_secret(text_of(outcome));
    }
    // Checked after the loop, so it covers all three addresses together.
    EXPECT_EQ(requests, 0);
}

TEST_F(LotwTest, RefusedConnectionIsFatal) {
    int port = 0;
    {
        // Started just to obtain a free port; it is destroyed at the end of the block, so
        // connections to that port are then refused.
        Server gone(true);
        port = gone.port();
    }
    net::Config config;
    config.lotw_base = fmt::format("https://127.0.0.1:{}", port);
    int pauses = 0;
    config.sleep = [&](std::chrono::seconds) { ++pauses; };
    auto outcome = net::fetch_with_retry(request(), std::nullopt, std::nullopt, 3, sink(), "x", config);
    EXPECT_STREQ(kind_of(outcome), "fatal");
    EXPECT_EQ(text_of(outcome).rfind("Could not connect to LoTW (connection) ", 0), 0u) << text_of(outcome);
    expect_no_secret(text_of(outcome));
    // A refused connection is permanent, so there is no pause even though three attempts were
    // allowed.
    EXPECT_EQ(pauses, 0);
}

TEST_F(LotwTest, TextsFollowTheLanguage) {
    // Overrides the English that the fixture has set, so that the other set of texts is compared.
    lang::set_english(false);
    Server server(true);
    server.http().Get(std::string(kPath), [&](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    TestConfig tc(server);
    auto r = request();
    // This date makes the download incremental: four attempts and no fallback by years, so the
    // error ends with advice to wait.
    r.qsl_since = "2024-01-02";
    auto result = net::download_lotw(r, sink(), tc.config);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "LoTW è occupato (errore 503): LoTW è sovraccarico in questo momento, riprova tra un po'.");
    // The opening line and one line for each of the three retries; the final failure is returned,
    // not announced.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0], "Scarico da LoTW solo le conferme arrivate dal 2024-01-02…");
    EXPECT_EQ(progress[1], "LoTW è occupato (errore 503) — nuovo tentativo 2/4 per le nuove conferme tra 5 s…");
    EXPECT_EQ(tc.pauses, (std::vector<long long>{5, 20, 45}));
}

// ---------------------------------------------------------------- the year-by-year fallback

TEST(YearPieces, CurrentYear) {
    using namespace std::chrono;
    // The expected years fit a division by the mean Gregorian year, 365.2425 days or 31,556,952 s,
    // added to 1970. At 55 such years it is 2025, and one second short of 56 it still is. The day
    // before 1970 gives 1970, as the division truncates towards zero.
    const struct {
        long long seconds;
        int year;
    } cases[] = {
        {0, 1970}, {-86400, 1970}, {31'556'952LL * 55, 2025}, {31'556'952LL * 56 - 1, 2025}, {1'748'736'000, 2025},
    };
    for (const auto& c : cases)
        EXPECT_EQ(net::current_year(system_clock::time_point(seconds(c.seconds))), c.year) << c.seconds;
}

TEST(YearPieces, PiecesOfAStartDate) {
    struct Case {
        const char* start;
        bool english;
        std::size_t count;
        net::YearPiece first, last;
    };
    // Counts for the year 2025. Without a start there is one piece for all years before 1990 and
    // 36 for 1990 to 2025, so 37. From 2015 there are 11. Years before 1900 are raised to it,
    // giving 126; "-201" and "+202" are read as numbers and end up there too.
    const Case cases[] = {
        {"", true, 37, {"1900-01-01", "1989-12-31", "before 1990"}, {"2025-01-01", "2025-12-31", "2025"}},
        {"", false, 37, {"1900-01-01", "1989-12-31", "prima del 1990"}, {"2025-01-01", "2025-12-31", "il 2025"}},
        {"2015-06-01", true, 11, {"2015-06-01", "2015-12-31", "2015"}, {"2025-01-01", "2025-12-31", "2025"}},
        {"2025-12-01", true, 1, {"2025-12-01", "2025-12-31", "2025"}, {"2025-12-01", "2025-12-31", "2025"}},
        {"1850-03-04", true, 126, {"1900-01-01", "1900-12-31", "1900"}, {"2025-01-01", "2025-12-31", "2025"}},
        {"-201", true, 126, {"1900-01-01", "1900-12-31", "1900"}, {"2025-01-01", "2025-12-31", "2025"}},
        {"2020", true, 6, {"2020", "2020-12-31", "2020"}, {"2025-01-01", "2025-12-31", "2025"}},
        {"+202", true, 126, {"1900-01-01", "1900-12-31", "1900"}, {"2025-01-01", "2025-12-31", "2025"}},
        // Without a readable year the pieces begin in 1990, the first one on the start text.
        {"x2015", true, 36, {"x2015", "1990-12-31", "1990"}, {"2025-01-01", "2025-12-31", "2025"}},
        {"201", true, 36, {"201", "1990-12-31", "1990"}, {"2025-01-01", "2025-12-31", "2025"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        lang::set_english(c.english);
        const auto pieces = net::year_pieces(c.start, 2025);
        ASSERT_EQ(pieces.size(), c.count);
        // A start date in mid-year is kept as the beginning of the first piece, which still ends
        // on 31 December, so nothing earlier than the user's date is asked for.
        EXPECT_EQ(pieces.front().start, c.first.start);
        EXPECT_EQ(pieces.front().end, c.first.end);
        EXPECT_EQ(pieces.front().label, c.first.label);
        EXPECT_EQ(pieces.back().start, c.last.start);
        EXPECT_EQ(pieces.back().end, c.last.end);
        EXPECT_EQ(pieces.back().label, c.last.label);
        // The pieces between the first and the last start on 1 January. The bound i + 1 also keeps
        // the loop from running when there is just one piece.
        for (std::size_t i = 1; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i].start.substr(4), "-01-01");
    }
    // These tests have no fixture, so the language is put back by hand.
    lang::set_english(false);
    // A start after the current year leaves nothing to ask, and the full download then returns a
    // report without records.
    EXPECT_TRUE(net::year_pieces("2030-01-01", 2025).empty());
}

TEST(YearPieces, DeclaredRecordCount) {
    // The count is accepted only inside a finished header, with a length that fits and a value
    // that is a whole number. The tag may be in any case and carry a type, and spaces in the value
    // are ignored: the four characters of " 7 \n" give 7.
    const struct {
        std::string text;
        std::optional<std::uint64_t> count;
    } cases[] = {
        {"<APP_LoTW_NUMREC:2>12\n<eoh>", 12},         {"<app_lotw_numrec:4:N> 7 \n<EOH>", 7},
        {"<eoh><APP_LoTW_NUMREC:2>12", std::nullopt}, {"<APP_LoTW_NUMREC:2>1x<eoh>", std::nullopt},
        {"<APP_LoTW_NUMREC:9>12<eoh>", std::nullopt}, {"<APP_LoTW_NUMREC:2>12", std::nullopt},
        {"<APP_LoTW_NUMREC>12<eoh>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(net::declared_record_count(c.text), c.count) << c.text;
}

// A LoTW that is too busy for the full report but answers year by year.
class Fallback : public LotwTest {
protected:
    // The configuration is built from the server, so the server has to be declared first among the
    // members: they are initialised in the order of declaration, not in the order written here.
    Fallback() : server(true), tc(server) {
        // A fixed clock: 1,748,736,000 s is about 55.4 years after 1970, so the current year is
        // 2025 and the number of pieces does not depend on the day the test runs.
        tc.config.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'748'736'000)); };
        server.http().Get(std::string(kPath), [this](const httplib::Request& req, httplib::Response& res) {
            // Handlers may run on different server threads, and they share the lists of this
            // fixture.
            std::lock_guard lock(mutex);
            targets.push_back(req.target);
            // An end date is sent only for a piece, so its absence marks the full report, or an
            // incremental request, and brings the busy answer.
            if (!req.has_param("qso_enddate")) {
                res.status = 503;
                return;
            }
            const std::string start = req.get_param_value("qso_startdate");
            // A status set by a test for this start date comes before the normal answers, which
            // lets one chosen piece fail.
            if (auto it = replies.find(start); it != replies.end()) {
                res.status = it->second;
                return;
            }
            if (nothing.count(start)) {
                res.set_content(kNothingMatched, "application/octet-stream");
                return;
            }
            // One record per year, dated on the piece's first day.
            const std::string date = start.substr(0, 4) + start.substr(5, 2) + start.substr(8, 2);
            // The date 1990-01-01 becomes 19900101, which lets a test see which piece a record
            // came from. The words before the header end are there to be searched for in the
            // joined report, where they must not appear.
            res.set_content(fmt::format("LoTW piece\n<EOH>\n{}", record("IK1ABC", date)), "application/octet-stream");
        });
    }
    Server server;
    TestConfig tc;
    std::mutex mutex;
    std::vector<std::string> targets;
    std::map<std::string, int> replies;  // status by qso_startdate
    std::set<std::string> nothing;       // qso_startdate of the years with nothing to report
};

TEST_F(Fallback, JoinsTheYearsIntoOneReport) {
    auto result = net::download_lotw(request(), sink(), tc.config);
    ASSERT_TRUE(result.ok()) << result.error();
    const std::string& out = result.value();
    // The joined report has one header of its own, since a second header end in the middle would
    // confuse whoever parses it.
    EXPECT_EQ(out.rfind("MOTA-LOTW: LoTW report downloaded in parts\n<eoh>\n", 0), 0u);
    EXPECT_TRUE(adif::has_header_end(out));
    const auto records = adif::parse(out);
    ASSERT_EQ(records.size(), 37u);
    // The records follow the order of the pieces: first the one for all years before 1990, dated
    // on its first day, then 1990 and so on.
    EXPECT_EQ(records.front().date(), "19000101");
    EXPECT_EQ(records[1].date(), "19900101");
    EXPECT_EQ(records.back().date(), "20250101");
    EXPECT_EQ(out.find("LoTW piece"), std::string::npos);

    // Two failed attempts at the full report, then one request for each of the 37 pieces. That is
    // why the first piece is at index 2.
    ASSERT_EQ(targets.size(), 2u + 37u);
    EXPECT_NE(targets[2].find("&qso_startdate=1900-01-01&qso_enddate=1989-12-31"), std::string::npos);
    EXPECT_NE(targets.back().find("&qso_startdate=2025-01-01&qso_enddate=2025-12-31"), std::string::npos);
    // The full report gets two attempts here, not the four of an incremental download, because the
    // fallback can take over sooner. The pieces all succeed at once and add no pauses.
    EXPECT_EQ(tc.pauses, (std::vector<long long>{5}));
    // The opening line, one retry and one line for each piece.
    ASSERT_EQ(progress.size(), 2u + 37u);
    EXPECT_EQ(progress[1], "LoTW is busy (error 503) — retry 2/2 for the full download in 5 s…");
    // The line is shown before the piece is fetched, so its count covers the pieces already done:
    // 0 for the first and 36 for the last of 37.
    EXPECT_EQ(progress[2], "LoTW was busy: downloading one year at a time — before 1990 (1/37), 0 QSOs so far…");
    EXPECT_EQ(progress[3], "LoTW was busy: downloading one year at a time — 1990 (2/37), 1 QSOs so far…");
    EXPECT_EQ(progress.back(), "LoTW was busy: downloading one year at a time — 2025 (37/37), 36 QSOs so far…");
}

TEST_F(Fallback, AYearWithNothingToReportAddsNothing) {
    nothing = {"1900-01-01", "2000-01-01"};
    auto result = net::download_lotw(request(), sink(), tc.config);
    ASSERT_TRUE(result.ok()) << result.error();
    const auto records = adif::parse(result.value());
    // Two of the 37 pieces answer that nothing matched; they are skipped without being treated as
    // failures.
    ASSERT_EQ(records.size(), 35u);
    EXPECT_EQ(records.front().date(), "19900101");
    // The "nothing matched" text has a PROGRAMID tag and no end of header. Joined in as it is,
    // that tag would become a field of the record after it.
    for (const auto& q : records) EXPECT_TRUE(q.get("PROGRAMID").empty()) << q.date();
    EXPECT_EQ(result.value().find("ARRL Logbook"), std::string::npos);
}

TEST_F(Fallback, StartDateLimitsThePieces) {
    struct Case {
        const char* since;
        std::size_t pieces;
        const char* first;
    } cases[] = {
        {" 2015-06-01", 11, "&qso_startdate=2015-06-01&qso_enddate=2015-12-31"},
        {"1850-01-01", 126, "&qso_startdate=1900-01-01&qso_enddate=1900-12-31"},
        {"2030-01-01", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since);
        // The requests of earlier cases are dropped, so that index 2 is again the first piece.
        targets.clear();
        auto r = request();
        r.since = c.since;
        auto result = net::download_lotw(r, sink(), tc.config);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(adif::parse(result.value()).size(), c.pieces);
        // The two attempts at the full report are made even when no piece follows, as with the
        // start in 2030.
        ASSERT_EQ(targets.size(), 2u + c.pieces);
        if (c.first) {
            EXPECT_NE(targets[2].find(c.first), std::string::npos) << targets[2];
        }
    }
    // No pieces at all: the header alone, a report without records.
    EXPECT_EQ(net::download_lotw(
                  [] {
                      auto r = request();
                      r.since = "2030-01-01";
                      return r;
                  }(),
                  sink(), tc.config)
                  .value(),
              "MOTA-LOTW: LoTW report downloaded in parts\n<eoh>\n");
}

TEST_F(Fallback, FailureOfAPiece) {
    // What happens when a piece fails: a busy server uses up the retries and the error tells how
    // far the download came, while a refusal ends it at once with its own text.
    struct Case {
        int status;
        std::string error;
        std::vector<long long> pauses;
    } cases[] = {
        {503,
         "LoTW is busy (error 503): LoTW is overloaded right now (4 of 37 parts downloaded). Try again later, or set "
         "a date in «QSOs from».",
         {5, 5, 20, 45}},
        {401, "LoTW refused the request (error 401)", {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        tc.pauses.clear();
        targets.clear();
        progress.clear();
        // The clean-up above must come first, since the fixture's lists are shared by both cases;
        // assigning here replaces the whole map, so each case has a single failing piece.
        replies = {{"1993-01-01", c.status}};  // piece 5: before 1990, 1990, 1991, 1992, 1993
        auto result = net::download_lotw(request(), sink(), tc.config);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        // The first 5 belongs to the retry of the full report. The busy piece then adds 5, 20 and
        // 45 for its own four attempts, while the refused one adds nothing.
        EXPECT_EQ(tc.pauses, c.pauses);
        // The failed piece is the last request made. The years after it are not asked for, and the
        // parts already downloaded are not returned as a success.
        EXPECT_NE(targets.back().find("qso_startdate=1993-01-01"), std::string::npos);
    }
}

TEST_F(Fallback, IncrementalModeHasNoFallback) {
    auto r = request();
    // This date selects the incremental mode, in which requests carry no end date, so the server
    // answers each with 503.
    r.qsl_since = "2024-05-06";
    auto result = net::download_lotw(r, sink(), tc.config);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "LoTW is busy (error 503): LoTW is overloaded right now, try again in a while.");
    // Four attempts and then the failure; any request for a piece would have raised this count.
    EXPECT_EQ(targets.size(), 4u);
    EXPECT_EQ(tc.pauses, (std::vector<long long>{5, 20, 45}));

    // Nor has its second request, which is retried the same way.
    targets.clear();
    tc.pauses.clear();
    progress.clear();
    // Needed by download_uploads, which fails without sending anything when the date-time is
    // absent.
    r.qsorx_since = "2024-05-01 08:00:00";
    result = net::download_uploads(r, sink(), tc.config);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "LoTW is busy (error 503): LoTW is overloaded right now, try again in a while.");
    EXPECT_EQ(targets.size(), 4u);
    EXPECT_EQ(tc.pauses, (std::vector<long long>{5, 20, 45}));
    // The opening line and three retries, whose text names the uploaded QSOs and not the
    // confirmations.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[1], "LoTW is busy (error 503) — retry 2/4 for the uploaded QSOs in 5 s…");
}

// A reply that is not HTTP is a protocol failure, not an address problem.
TEST(LotwProtocol, GarbageReplyIsAProtocolFailure) {
    lang::set_english(true);
    // A bare socket is used because the HTTP server of the other tests could not send a reply that
    // breaks the protocol.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays 0, so the system picks a free one, and getsockname below reads it back for
    // the address given to the client.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // The reply comes over TLS with the test certificate: only the HTTP inside is wrong.
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_TRUE(ctx);
    ASSERT_EQ(SSL_CTX_use_certificate(ctx, net_test::cert().cert), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey(ctx, net_test::cert().key), 1);
    // Serves exactly one connection, which is enough because the client is allowed one attempt.
    std::thread answer([listener, ctx] {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) return;
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) == 1) {
            // The request is read before the reply is sent. Closing a socket with unread data can
            // reset the connection, and the client might then see a network error in place of the
            // bad reply.
            char buf[4096];
            (void)SSL_read(ssl, buf, sizeof buf);
            // The size less one leaves out the terminating zero. The shutdown that follows ends
            // the TLS session in order, so the content of the reply is the only thing wrong.
            const char reply[] = "hello, this is not HTTP\r\n\r\n";
            (void)SSL_write(ssl, reply, sizeof reply - 1);
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(client);
    });
    net::Config config;
    config.lotw_base = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    // The certificate is accepted here, so the failure cannot come from TLS.
    config.ca_bundle = net_test::cert().bundle;
    config.sleep = [](std::chrono::seconds) {};
    // The empty braces pass no progress function, and with one attempt there is no retry to
    // announce.
    auto outcome = net::fetch_with_retry(request(), std::nullopt, std::nullopt, 1, {}, "x", config);
    // The thread uses both the listener and the TLS context, so it must finish before they are
    // closed and freed.
    answer.join();
    ::close(listener);
    SSL_CTX_free(ctx);
    EXPECT_STREQ(kind_of(outcome), "fatal");
    EXPECT_EQ(text_of(outcome).rfind("Could not connect to LoTW (protocol) ", 0), 0u) << text_of(outcome);
    // There is no fixture to restore the language, so it is done here, after the last text has
    // been compared.
    lang::set_english(false);
}

}  // namespace
