// The QRZ lookup: attributes, the photo address on a profile page, names and the fetch
// against loopback servers.
#include <gtest/gtest.h>

#include <atomic>

#include "core/lang.hpp"
#include "net_support.hpp"

namespace {

using net_test::Server;
using net_test::TestConfig;

// The table tests call the helpers directly, one row at a time. The other tests run
// fetch_qrz_photo end to end: a TestConfig points qrz_base at a loopback server, its handler under
// /db/ answers with a page whose image tag names the photo, and the result is either the photo's
// bytes or an error text. Those texts depend on the interface language, a process-wide switch, so
// it has to be set before the fetch that builds them. QrzTest holds the two servers and the
// replies its tests vary, and every test on it runs twice, once for each way of writing the photo
// address.
TEST(Html, Attr) {
    // The optional keeps a present but empty attribute ("") apart from one that is not found
    // (nullopt). Entities are decoded in a single pass: "&amp;amp;" becomes "&amp;" and is not
    // decoded again to "&".
    const struct {
        const char* html;
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {R"(<img src="a.jpg">)", "src", "a.jpg"},
        {R"(<img alt="x" src="">)", "src", ""},
        {R"(<img src="/p?x=1&amp;y=2&amp;amp;">)", "src", "/p?x=1&y=2&amp;"},
        {R"(<img data-src="lazy.jpg" src="real.jpg">)", "src", "lazy.jpg"},  // first occurrence, any prefix
        {R"(<img SRC="upper.jpg">)", "src", std::nullopt},                   // exact case
        {R"(<img src = "spaced.jpg">)", "src", std::nullopt},
        {R"(<img src='single.jpg'>)", "src", std::nullopt},
        {R"(<img src="unclosed.jpg>)", "src", std::nullopt},
        {R"(<meta property="og:image" content="https://x/y.jpg">)", "content", "https://x/y.jpg"},
        {"", "src", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(net::attr(c.html, c.name), c.value) << c.html;
}

TEST(Html, Placeholder) {
    // Either the /static/qrz/ folder or a known file name marks a placeholder, whatever the letter
    // case; a /static/ folder alone does not.
    const struct {
        const char* url;
        bool placeholder;
    } cases[] = {
        {"https://s3.amazonaws.com/files.qrz.com/c/ik1abc/photo.jpg", false},
        {"https://www.qrz.com/static/qrz/qrz_com200x150.jpg", true},
        {"https://www.qrz.com/STATIC/QRZ/x.png", true},
        {"https://cdn.example/QRZ_COM200X150.gif", true},
        {"https://cdn.example/img/NoPhoto.png", true},
        {"https://cdn.example/static/other.png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(net::is_placeholder(c.url), c.placeholder) << c.url;
}

TEST(Html, PhotoUrlOfAPage) {
    // Appended to several pages below as a usable second choice. A row that still expects nullopt
    // shows that the search stopped at mypic; a row that expects this address shows that it went
    // on.
    const std::string og = R"(<meta property="og:image" content="https://cdn.example/og/ik1abc.jpg" />)";
    // A placeholder in mypic is a final answer, "no photo", while a relative or absent src there
    // only moves the search on to og:image. The og:image address passes a filter of its own:
    // logos, anything under /images/, placeholders and relative addresses all give nullopt.
    const struct {
        const char* name;
        std::string page;
        std::optional<std::string> url;
    } cases[] = {
        {"mypic", R"(<html><img id="mypic" class="p" src="https://cdn.example/ik1abc.jpg?a=1&amp;b=2"></html>)",
         "https://cdn.example/ik1abc.jpg?a=1&b=2"},
        {"src before id", R"(<img src="https://cdn.example/p.jpg" id="mypic">)", "https://cdn.example/p.jpg"},
        {"mypic placeholder wins over og:image",
         R"(<img id="mypic" src="https://www.qrz.com/static/qrz/qrz_com200x150.jpg">)" + og, std::nullopt},
        {"relative mypic falls back", R"(<img id="mypic" src="/pics/ik1abc.jpg">)" + og,
         "https://cdn.example/og/ik1abc.jpg"},
        {"mypic without src falls back", R"(<img id="mypic"><img src="https://cdn.example/other.jpg">)" + og,
         "https://cdn.example/og/ik1abc.jpg"},
        {"og:image only", "<head>" + og + "</head>", "https://cdn.example/og/ik1abc.jpg"},
        {"og:image logo", R"(<meta property="og:image" content="https://www.qrz.com/QRZ-Logo.png">)", std::nullopt},
        {"og:image in /images/", R"(<meta property="og:image" content="https://www.qrz.com/images/x.jpg">)",
         std::nullopt},
        {"og:image placeholder", R"(<meta property="og:image" content="https://x/nophoto.jpg">)", std::nullopt},
        {"og:image relative", R"(<meta property="og:image" content="/x.jpg">)", std::nullopt},
        {"content before og:image", R"(<meta content="https://cdn.example/c.jpg" property="og:image">)",
         "https://cdn.example/c.jpg"},
        {"nothing", "<html><body>Not found</body></html>", std::nullopt},
        {"no tag close", R"(<img id="mypic" src="https://cdn.example/t.jpg")", "https://cdn.example/t.jpg"},
        {"occurrence at the start", R"(id="mypic" src="https://cdn.example/s.jpg">)", "https://cdn.example/s.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(net::photo_url(c.page), c.url) << c.name;
}

TEST(Html, NamesOfACallsign) {
    // The lookup name is the longest part between slashes, in upper case: "EA8/IK1ABC" has parts
    // of 3 and 6 characters, so IK1ABC is asked for. The file name is built from the whole call
    // with its case kept, so IK1ABC and IK1ABC/P get separate files. Windows device names get an
    // underscore after the stem, before any extension: "LPT9.X" gives "LPT9_.X.img".
    const struct {
        const char* call;
        const char* lookup;
        const char* file;
    } cases[] = {
        {"IK1ABC", "IK1ABC", "IK1ABC.img"},
        {"EA8/IK1ABC", "IK1ABC", "EA8_IK1ABC.img"},
        {"IK1ABC/P", "IK1ABC", "IK1ABC_P.img"},
        {"ab/cd", "CD", "ab_cd.img"},  // a tie takes the last part
        {"../../etc/passwd", "PASSWD", ".._.._etc_passwd.img"},
        {"..\\..\\WIN", "..\\..\\WIN", ".._.._WIN.img"},
        {"A:B*C?D\"E<F>G|H\x01I\x7f", "A:B*C?D\"E<F>G|H\x01I\x7f", "A_B_C_D_E_F_G_H_I_.img"},
        {"CON", "CON", "CON_.img"},
        {"com1", "COM1", "com1_.img"},
        {"LPT9.X", "LPT9.X", "LPT9_.X.img"},
        {"CONX", "CONX", "CONX.img"},
        {"", "", ".img"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(net::lookup_name(c.call), c.lookup) << c.call;
        const std::string file = net::cache_file_name(c.call);
        EXPECT_EQ(file, c.file) << c.call;
        // Holds for every row, whatever the expected name says: no separator and no character that
        // Windows forbids may remain.
        EXPECT_EQ(file.find_first_of("/\\:*?\"<>|"), std::string::npos);
        // A name with a folder part would come back shortened from filename(), so equality proves
        // that the file stays directly in the folder it is joined to.
        EXPECT_EQ(std::filesystem::path(file).filename().string(), file);
    }
}

TEST(Address, HttpsOnly) {
    // Plain http is rewritten to https with port, path and query kept. Any other scheme, or an
    // address without a host, gives nullopt rather than a guess.
    const struct {
        const char* address;
        std::optional<std::string> https;
    } cases[] = {
        {"https://a.example/p.jpg", "https://a.example/p.jpg"},
        {"http://a.example/p.jpg?x=1", "https://a.example/p.jpg?x=1"},
        {"http:/a.example:8443/p.jpg", "https://a.example:8443/p.jpg"},  // read as libcurl reads it
        {"HTTP://a.example/p.jpg", "https://a.example/p.jpg"},
        {"ftp://a.example/p.jpg", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"httpx://a.example/p.jpg", std::nullopt},
        {"http://", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(net::https_address(c.address), c.https) << c.address;
}

TEST(Address, PublicOrNot) {
    const struct {
        const char* ip;
        bool is_public;
    } cases[] = {
        {"93.184.216.34", true},
        {"8.8.8.8", true},
        {"172.15.255.255", true},
        {"172.32.0.1", true},
        {"100.63.255.255", true},
        {"100.128.0.1", true},
        {"169.253.1.1", true},
        {"2a00:1450:4001::1", true},
        {"127.0.0.1", false},
        {"127.200.1.1", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.31.255.254", false},
        {"192.168.1.1", false},
        {"169.254.169.254", false},
        {"100.64.0.1", false},
        {"0.0.0.0", false},
        {"224.0.0.1", false},
        {"255.255.255.255", false},
        {"::", false},
        {"::1", false},
        {"fe80::1", false},
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"ff02::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:10.0.0.1", false},
        {"::ffff:8.8.8.8", true},
        {"localhost", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(net::is_public_address(c.ip), c.is_public) << c.ip;
}

TEST(Html, PercentEncode) {
    EXPECT_EQ(net::percent_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(net::percent_encode("a b/c?d#e&f=g+h%"), "a%20b%2Fc%3Fd%23e%26f%3Dg%2Bh%25");
    // Encoding works on bytes, not characters: the two UTF-8 bytes of the accented letter give two
    // escapes, and a control byte keeps its leading zero.
    EXPECT_EQ(net::percent_encode("à\x01"), "%C3%A0%01");
}

// A profile page on a loopback HTTPS server, and its photo on another, whose address the
// page gives with "https://", or with "http://" in the HTTP case: the photo is fetched over
// HTTPS either way.
class QrzTest : public ::testing::TestWithParam<bool> {
protected:
    // Both servers are already listening when the handlers are added; this works because no
    // request comes before the test body calls the fetch. The handlers read page, photo and the
    // status fields at request time, so a test can change them between fetches.
    QrzTest() : server(true), photos(true), tc(server) {
        lang::set_english(true);
        server.http().Get("/db/.*", [this](const httplib::Request& req, httplib::Response& res) {
            // Handlers run on the server's own threads, while the test body reads what they
            // record.
            std::lock_guard lock(mutex);
            // The target is the request line's raw text, still percent-encoded; a decoded path
            // would hide the difference LookupNameIsOnePathSegment checks.
            pages.push_back(req.target);
            res.status = page_status;
            res.set_content(page, "text/html");
        });
        photos.http().Get("/photo.jpg", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            referer = req.get_header_value("Referer");
            res.status = photo_status;
            res.set_content(photo, "image/jpeg");
        });
    }
    ~QrzTest() override { lang::set_english(false); }
    std::string photo_base() const {
        // The "http" variant still carries the port of the TLS server, so the download can succeed
        // only if the scheme is changed to https before connecting.
        return GetParam() ? photos.base() : "http://127.0.0.1:" + std::to_string(photos.port());
    }
    std::string mypic() const { return R"(<img id="mypic" src=")" + photo_base() + R"(/photo.jpg">)"; }

    Server server;
    Server photos;
    // Must stay declared after server: members are built in declaration order, and this one reads
    // the server's address and port.
    TestConfig tc;
    std::mutex mutex;
    std::vector<std::string> pages;
    std::string referer;
    int page_status = 200, photo_status = 200;
    // The explicit length keeps the zero byte in the body; built from the bare literal, the string
    // would end before it, and a fetch that cut the photo there would go unnoticed.
    std::string page, photo = std::string("\xFF\xD8\xFF photo bytes\0\x01", 16);
};

TEST_P(QrzTest, FetchesThePhotoWithTheProfileAsReferer) {
    page = "<html>" + mypic() + "</html>";
    auto result = net::fetch_qrz_photo("EA8/IK1ABC", tc.config);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), photo);
    // Comparing the whole list also proves that the page was requested exactly once, and without
    // the EA8 prefix.
    EXPECT_EQ(pages, std::vector<std::string>{"/db/IK1ABC"});
    EXPECT_EQ(referer, server.base() + "/db/IK1ABC");
}

// A photo address given as "http://" where only plain HTTP answers: fetched as "https://",
// it fails with the usual text, and the plain server never sees the request.
TEST(Qrz, PlainPhotoAddressIsFetchedOverHttps) {
    lang::set_english(true);
    // The second server speaks no TLS, so a handshake on its port fails, hence the "(tls)"
    // expected below.
    Server pages(true), plain(false);
    TestConfig tc(pages);
    int plain_requests = 0;
    pages.http().Get("/db/.*", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"(<img id="mypic" src=")" + plain.base() + R"(/p.jpg">)", "text/html");
    });
    plain.http().Get("/p.jpg", [&](const httplib::Request&, httplib::Response& res) {
        ++plain_requests;
        res.set_content("\xFF\xD8\xFF", "image/jpeg");
    });
    auto result = net::fetch_qrz_photo("IK1ABC", tc.config);
    ASSERT_FALSE(result.ok());
    // rfind with position 0 can match only at the start, so this is a "starts with" check. The
    // rest of the message comes from the network layer and is left open.
    EXPECT_EQ(result.error().rfind("Photo cannot be downloaded: (tls) ", 0), 0u) << result.error();
    EXPECT_EQ(plain_requests, 0);
}

// However the page writes a plain-text address, the photo never travels in clear: the
// plain server never sees a request, and nothing is returned.
TEST(Qrz, PhotoAddressIsNeverFetchedInClear) {
    lang::set_english(true);
    Server pages(true), plain(false);
    TestConfig tc(pages);
    // Atomic because the handler counts on a server thread while the test reads the value on its
    // own.
    std::atomic<int> plain_requests{0};
    plain.http().Get("/p.jpg", [&](const httplib::Request&, httplib::Response& res) {
        ++plain_requests;
        res.set_content("\xFF\xD8\xFF", "image/jpeg");
    });
    const std::string hostport = "127.0.0.1:" + std::to_string(plain.port());
    const std::string forms[] = {
        "http:/" + hostport + "/p.jpg",
        "http:" + hostport + "/p.jpg",
        "http:///" + hostport + "/p.jpg",
        "httpx://" + hostport + "/p.jpg",
    };
    for (const std::string& src : forms) {
        SCOPED_TRACE(src);
        pages.http().Get("/db/.*", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"(<img id="mypic" src=")" + src + R"(">)", "text/html");
        });
        auto result = net::fetch_qrz_photo("IK1ABC", tc.config);
        ASSERT_FALSE(result.ok()) << "fetched";
        EXPECT_EQ(result.error().rfind("Photo cannot be downloaded: ", 0), 0u) << result.error();
    }
    EXPECT_EQ(plain_requests, 0);
    lang::set_english(false);
}

// A public page names the photo: an address on the user's own machine or network is refused,
// also when a public name leads there. The configuration tests use relaxes only this.
TEST(Qrz, PhotoOnAPrivateAddressIsRefused) {
    lang::set_english(true);
    Server server(true);
    std::atomic<int> photo_requests{0};
    server.http().Get("/db/.*", [&](const httplib::Request&, httplib::Response& res) {
        // The address uses a name, not a number, so it can be refused only by looking at where the
        // name leads. The test certificate also covers localhost and is trusted here, so TLS would
        // not be what stops the download.
        res.set_content(R"(<img id="mypic" src="https://localhost:)" + std::to_string(server.port()) + R"(/p.jpg">)",
                        "text/html");
    });
    server.http().Get("/p.jpg", [&](const httplib::Request&, httplib::Response& res) {
        ++photo_requests;
        res.set_content("\xFF\xD8\xFF", "image/jpeg");
    });
    // TestConfig is not used because it turns photo_public_only off, the very rule under test.
    net::Config config;  // the production rules, aimed at the loopback server
    config.qrz_base = server.base();
    config.ca_bundle = net_test::cert().bundle;
    auto result = net::fetch_qrz_photo("IK1ABC", config);
    ASSERT_FALSE(result.ok());
    // The "Photo" prefix, not "QRZ not reachable", shows that the page itself was fetched from
    // loopback: the rule applies to the photo's address, not to qrz_base.
    EXPECT_EQ(result.error().rfind("Photo cannot be downloaded: ", 0), 0u) << result.error();
    EXPECT_EQ(photo_requests, 0);
    lang::set_english(false);
}

TEST_P(QrzTest, LookupNameIsOnePathSegment) {
    page = mypic();
    // The parts are ".." and "..?x=1#y"; the longer one wins and becomes "..?X=1#Y". With "?", "="
    // and "#" escaped it can open neither a query nor a fragment, and the slash is already gone.
    auto result = net::fetch_qrz_photo("../..?x=1#y", tc.config);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(pages, std::vector<std::string>{"/db/..%3FX%3D1%23Y"});
}

TEST_P(QrzTest, Failures) {
    const std::string placeholder = R"(<img id="mypic" src="https://www.qrz.com/static/qrz/qrz_com200x150.jpg">)";
    struct Case {
        const char* name;
        std::string page;
        int page_status, photo_status;
        std::size_t page_limit;
        std::string error;
        bool english;
    } cases[] = {
        {"placeholder", placeholder, 200, 200, 1000, "No public QRZ photo for IK1ABC", true},
        {"placeholder, Italian", placeholder, 200, 200, 1000, "Nessuna foto pubblica su QRZ per IK1ABC", false},
        {"no photo", "<html>nothing</html>", 200, 200, 1000, "No public QRZ photo for IK1ABC", true},
        {"page 404", "", 404, 200, 1000, "QRZ not reachable: HTTP 404", true},
        {"page 503, Italian", "", 503, 200, 1000, "QRZ non raggiungibile: HTTP 503", false},
        {"page too long", std::string(2000, 'x'), 200, 200, 1000, "QRZ page not readable: more than 1000 bytes", true},
        {"photo 500", "", 200, 500, 1000, "Photo cannot be downloaded: HTTP 500", true},
        {"photo 403, Italian", "", 200, 403, 1000, "Foto non scaricabile: HTTP 403", false},
    };
    // The fixture is shared by all rows, so each pass sets every field again and nothing carries
    // over from the row before.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        lang::set_english(c.english);
        // An empty page in a row stands for the normal page with a photo, so in the 404 and 503
        // rows it is the status alone that causes the failure.
        page = c.page.empty() ? mypic() : c.page;
        page_status = c.page_status;
        photo_status = c.photo_status;
        tc.config.page_limit = c.page_limit;
        // The call has a suffix, yet the expected messages name IK1ABC: they quote the name looked
        // up, not the one passed in.
        auto result = net::fetch_qrz_photo("IK1ABC/P", tc.config);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
}

// A photo cut at the limit is no photo.
TEST_P(QrzTest, PhotoOverTheLimitFails) {
    page = mypic();
    photo = std::string(5000, 'p');
    tc.config.photo_limit = 1234;
    auto result = net::fetch_qrz_photo("IK1ABC", tc.config);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Photo cannot be downloaded: photo larger than 1234 bytes");
    // The limit is inclusive: 5000 bytes pass with a limit of 5000.
    tc.config.photo_limit = 5000;
    ASSERT_TRUE(net::fetch_qrz_photo("IK1ABC", tc.config));
    // 3 MiB against a limit of 2 MiB (2 << 20 = 2097152 bytes). A limit of whole mebibytes is
    // worded in MiB, while 1234 above is given in bytes.
    photo = std::string(3 << 20, 'p');
    tc.config.photo_limit = 2 << 20;
    lang::set_english(false);
    EXPECT_EQ(net::fetch_qrz_photo("IK1ABC", tc.config).error(), "Foto non scaricabile: foto più grande di 2 MiB");
}

TEST_P(QrzTest, UnreachableServer) {
    // A copy, so that only the address changes; its sleep callback still refers to tc, which
    // outlives it.
    net::Config config = tc.config;
    // Nothing is expected to listen on port 1, so the connection is refused at once and no
    // time-out has to pass.
    config.qrz_base = "https://127.0.0.1:1";
    auto result = net::fetch_qrz_photo("IK1ABC", config);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("QRZ not reachable: (connection) ", 0), 0u) << result.error();
}

// Bool() supplies false and true; the lambda turns them into the test name suffixes "http" and
// "https".
INSTANTIATE_TEST_SUITE_P(PhotoAddress, QrzTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "https" : "http"; });

TEST(Qrz, UntrustedCertificate) {
    lang::set_english(true);
    Server server(true);
    // With false the bundle is not set, so the self-signed certificate has no trusted issuer. No
    // handler is needed, because the handshake fails before any request is sent.
    TestConfig tc(server, false);
    auto result = net::fetch_qrz_photo("IK1ABC", tc.config);
    // Reset before the assertions, since a failing ASSERT returns from the test at once. The error
    // text was already built in English during the fetch, so the check below still matches.
    lang::set_english(false);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("QRZ not reachable: (tls) ", 0), 0u) << result.error();
}

}  // namespace
