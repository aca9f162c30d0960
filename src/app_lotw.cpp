// The download button: choosing the mode and starting the worker.
#include <system_error>
#include <thread>

#include "app.hpp"
#include "lang.hpp"
#include "net/workers.hpp"
#include "text.hpp"

void run_lotw_download(const Channel<Msg>::Sender& sender, const net::LotwRequest& request, bool incremental,
                       const net::Config& config) {
    // Each progress text goes out as its own message, so this thread never touches App.
    auto result = net::download_lotw(
        request, [&sender](std::string text) { sender.send(Msg{Msg::LotwProgress{std::move(text)}}); }, config);
    // The result is passed on unexamined, whatever the outcome, and the mode travels with it
    // because the message does not carry the request.
    sender.send(Msg{Msg::LotwDone{std::move(result), incremental}});
}

void App::start_lotw_download() {
    if (text::trim(settings.lotw_user).empty() || settings.lotw_password.empty()) {
        set_status(std::string(lang::t("Inserisci utente e password del sito LoTW.",
                                       "Enter your LoTW website username and password.")),
                   true);
        return;
    }
    net::LotwRequest request;
    request.login = settings.lotw_user;
    request.password = settings.lotw_password;
    request.only_confirmed = settings.only_confirmed;
    bool incremental = false;
    // With full_download set the lookup is skipped, and the else branch below then stays silent,
    // as a full download is what the user asked for.
    const auto latest = settings.full_download ? std::nullopt : latest_known_confirmation();
    if (latest && latest->size() == 8) {
        // Puts the dashes in: 20240315 becomes 2024-03-15.
        request.qsl_since = latest->substr(0, 4) + "-" + latest->substr(4, 2) + "-" + latest->substr(6, 2);
        incremental = true;
    } else {
        if (!settings.full_download)
            set_status(
                std::string(lang::t("Il log non contiene ancora date di conferma LoTW: faccio il download completo.",
                                    "The log has no LoTW confirmation dates yet: doing a full download.")),
                false);
        request.since = settings.since;
    }

    // Raised before the thread exists, so the flag is already up when the worker's first message
    // arrives; the catch lowers it again.
    downloading = true;
    try {
        // std::thread copies or moves its arguments, so the detached worker keeps its own sender
        // and request. The config is spelled out because default arguments do not apply here.
        std::thread(run_lotw_download, sender, std::move(request), incremental, net::Config{}).detach();
    } catch (const std::system_error& e) {
        downloading = false;
        set_status(lang::f("Impossibile avviare il download: {}", "Cannot start the download: {}", e.what()), true);
        return;
    }
    save_settings();
}
