// A program that ends the way the application does while its workers are inside requests,
// run many times over by net_exit_test. Its home comes from XDG_CONFIG_HOME and TMPDIR.
//   exit_helper close <ms>   photo requests and a download in flight, closed after <ms>
//   exit_helper keylog       one HTTPS request, with SSLKEYLOGFILE set by the caller
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/launch.hpp"
#include "net/net.hpp"
#include "net_support.hpp"
#include "test_shell.hpp"

namespace {

net::Config config_for(const net_test::Server& server) {
    net::Config config;
    config.lotw_base = server.base();
    config.qrz_base = server.base();
    config.ca_bundle = net_test::cert().bundle;
    config.connect_timeout = std::chrono::milliseconds(2000);
    config.total_timeout = std::chrono::milliseconds(5000);
    config.sleep = [](std::chrono::seconds) {};
    config.photo_public_only = false;
    return config;
}

int close_during_requests(int delay_ms) {
    net::init();  // as main does, first of all
    // Never destroyed: the process ends with the server still serving, as a remote one would.
    net_test::Server& server = *new net_test::Server(true);
    server.http().Get("/db/.*", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"(<img id="mypic" src=")" + server.base() + R"(/p.png">)", "text/html");
    });
    server.http().Get("/p.png", [&](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res.set_content("not a picture", "image/png");
    });
    server.http().Get("/lotwuser/lotwreport.adi",
                      [&](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    TestShell shell;
    Settings settings;
    settings.lotw_user = "IK1ABC";
    settings.lotw_password = "pw";
    settings.full_download = true;
    App app(shell, settings);
    app.net_config = config_for(server);
    app.start_lotw_download();
    // Requests keep starting until the close, so that some are always setting up TLS.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
    int n = 0;
    do {
        app.request_photo("IK" + std::to_string(n++) + "ABC");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until && n < 64);
    app.drain_messages();
    app.on_exit();
    end_process(0);
}

int one_request() {
    net_test::Server server(true);
    server.http().Get("/db/.*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>no photo</html>", "text/html");
    });
    const auto result = net::fetch_qrz_photo("IK1ABC", config_for(server));
    // The page was read: "no public photo" is the answer expected.
    return !result && result.error().find("IK1ABC") != std::string::npos ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) return close_during_requests(std::atoi(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], "keylog") == 0) return one_request();
    return 2;
}
