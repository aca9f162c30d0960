// The download button: choosing the mode and starting the worker.
#include <system_error>
#include <thread>

#include "app/app.hpp"
#include "core/lang.hpp"
#include "core/lotw_report.hpp"
#include "core/text.hpp"
#include "app/workers.hpp"

// The worker thread's whole run. It reaches the App only through messages, each tagged with the
// download's number so that those of a cancelled download can be told apart.
void run_lotw_download(const Channel<Msg>::Sender& sender, const net::LotwRequest& request, bool incremental,
                       const net::Config& config, std::uint64_t download) {
    const net::Progress progress = [&sender, download](std::string text) {
        sender.send(Msg{Msg::LotwProgress{std::move(text), download}});
    };
    auto result = net::download_lotw(request, progress, config);
    std::optional<Expected<std::string>> uploads;
    // The second query asks for uploads since qsorx_since, and only after an incremental first one
    // succeeded. Otherwise uploads stays empty, which is distinct from a query that was made and
    // failed.
    if (incremental && result && request.qsorx_since) uploads = net::download_uploads(request, progress, config);
    // Sent on failure too, with the error inside result, so the receiver learns of the end either
    // way.
    sender.send(Msg{Msg::LotwDone{std::move(result), incremental, download, std::move(uploads)}});
}

// Chooses between an incremental and a full download without touching any App state. Nothing is
// returned when the user name is blank or the password empty, which start_download turns into a
// message.
std::optional<LotwPlan> plan_lotw_download(const Settings& settings, const std::optional<std::string>& latest,
                                           const std::optional<std::string>& latest_upload) {
    if (text::trim(settings.lotw_user).empty() || settings.lotw_password.empty()) return std::nullopt;
    LotwPlan plan;
    plan.request.login = settings.lotw_user;
    plan.request.password = settings.lotw_password;
    plan.request.only_confirmed = settings.only_confirmed;
    // Only an eight-character date can be cut into year, month and day: "20240315" becomes
    // "2024-03-15". Any other length leads to the full download below.
    if (!settings.full_download && latest && latest->size() == 8) {
        plan.request.qsl_since = latest->substr(0, 4) + "-" + latest->substr(4, 2) + "-" + latest->substr(6, 2);
        // With no upload date known, the uploads are asked from the same day as the confirmations.
        plan.request.qsorx_since = latest_upload ? *latest_upload : *plan.request.qsl_since;
        plan.incremental = true;
        return plan;
    }
    // The notice is for a user who wanted an incremental download and gets a full one; whoever
    // chose the full one needs no explanation.
    if (!settings.full_download)
        plan.notice = lang::t("Il log non contiene ancora date di conferma LoTW: faccio il download completo.",
                              "The log has no LoTW confirmation dates yet: doing a full download.");
    plan.request.since = settings.since;
    return plan;
}

void App::start_lotw_download() {
    start_download(settings.full_download
                       ? plan_lotw_download(settings, std::nullopt)
                       : plan_lotw_download(settings, latest_known_confirmation(), latest_known_upload()));
}

// Works on a copy of the settings, so the user's own choices stay as they were.
void App::start_whole_lotw_download() {
    // Every QSO, confirmed or not: what a report of confirmations only lacks.
    Settings whole = settings;
    whole.full_download = true;
    whole.only_confirmed = false;
    start_download(plan_lotw_download(whole, std::nullopt));
}

void App::start_download(std::optional<LotwPlan> plan) {
    if (downloading) return;  // one at a time
    if (!plan) {
        set_status(std::string(lang::t("Inserisci utente e password del sito LoTW.",
                                       "Enter your LoTW website username and password.")),
                   true);
        return;
    }
    if (plan->notice) set_status(*plan->notice, false);
    // Left empty for a full download, which has no qsl_since.
    lotw_asked_since = plan->request.qsl_since.value_or("");
    downloading = true;
    ++lotw_download_id;
    // A new flag and a new counter for each download: a cancelled worker that is still running
    // keeps its own pair and cannot disturb this one.
    lotw_cancel = std::make_shared<std::atomic<bool>>(false);
    lotw_received = std::make_shared<std::atomic<std::uint64_t>>(0);
    lotw_started = std::chrono::steady_clock::now();
    net::Config config = net_config;
    config.cancel = lotw_cancel;
    config.received = lotw_received;
    try {
        std::thread(run_lotw_download, sender, std::move(plan->request), plan->incremental, std::move(config),
                    lotw_download_id)
            .detach();
    } catch (const std::system_error& e) {
        // Undone by hand because no worker exists to report an end; otherwise the check at the top
        // would refuse every later download.
        downloading = false;
        lotw_cancel.reset();
        set_status(lang::f("Impossibile avviare il download: {}", "Cannot start the download: {}", e.what()), true);
        return;
    }
    save_settings();
}

// Takes the later of the remembered date and the newest one among the loaded records. The sample
// data gives nothing, since its dates say nothing about the user's account.
std::optional<std::string> App::latest_known_upload() const {
    if (settings.use_demo) return std::nullopt;
    const std::string latest =
        lotw_report::later(lotw_dates.last_qsorx, lotw_report::latest_received(lotw).value_or(""));
    if (latest.empty()) return std::nullopt;
    return latest;
}

void App::cancel_lotw_download() {
    if (!downloading) return;
    // The flag is set before this pointer is dropped; the worker's config shares ownership, so it
    // can still read it.
    if (lotw_cancel) lotw_cancel->store(true);
    lotw_cancel.reset();
    downloading = false;
    // Whatever the worker still sends belongs to a download that no longer exists.
    ++lotw_download_id;
    set_status(std::string(lang::t("Download annullato", "Download cancelled")), false);
}

std::optional<std::string> App::download_progress() const {
    if (!downloading || !lotw_received) return std::nullopt;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - lotw_started);
    // Relaxed order is enough: the number is only displayed, and no other data is read on the
    // strength of it.
    return download_progress_text(lotw_received->load(std::memory_order_relaxed), elapsed);
}

// Units change at ten of the next one, and divisions round down: 10239 stays in bytes, 10240 reads
// "10 KB".
std::string download_progress_text(std::uint64_t bytes, std::chrono::seconds elapsed) {
    std::string size;
    if (bytes < 10 * 1024)
        size = bytes == 1 ? std::string("1 byte") : lang::f("{} byte", "{} bytes", bytes);
    else if (bytes < 10 * 1024 * 1024)
        size = fmt::format("{} KB", bytes / 1024);
    else
        size = fmt::format("{} MB", bytes / (1024 * 1024));
    // Hours appear only from 3600 seconds on: 75 gives "1:15" and 3725 gives "1:02:05".
    const auto s = elapsed.count();
    const std::string time = s < 3600 ? fmt::format("{}:{:02}", s / 60, s % 60)
                                      : fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    return lang::f("{} ricevuti in {}", "{} received in {}", size, time);
}
