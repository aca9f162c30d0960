// LoTW's activity list: read from the data folder at start, downloaded once a week (or by
// the button), kept only when it reads as a whole list.
#include <chrono>
#include <system_error>
#include <thread>

#include "app/app.hpp"
#include "core/lang.hpp"
#include "core/text.hpp"
#include "app/workers.hpp"
#include "platform/files.hpp"

namespace {

constexpr auto kWeek = std::chrono::hours(24 * 7);

// A download that reads as a whole list replaces the file; anything else leaves it alone.
Msg::Activity download(const std::filesystem::path& file, const net::Config& config) {
    Msg::Activity m;
    m.error = true;
    auto body = net::fetch_activity(config);
    if (!body) {
        m.text = lang::f("Attività LoTW non aggiornata: {}", "LoTW activity not updated: {}", body.error());
        return m;
    }
    auto table = activity::read(body.value());
    if (!table) {
        m.text = lang::f("Elenco attività LoTW scaricato non valido, ignorato: {}",
                         "Downloaded LoTW activity list not valid, ignored: {}", table.error());
        return m;
    }
    m.text =
        lang::f("Attività LoTW aggiornata: {} nominativi", "LoTW activity updated: {} callsigns", table.value().size());
    m.error = false;
    m.table = std::move(table.value());
    // The list is used all the same; the next start would download it again.
    if (auto saved = files::write_atomic(file, body.value()); !saved) {
        m.text = cannot_save_text(file, saved.error());
        m.error = true;
    }
    return m;
}

}  // namespace

Expected<activity::Table> read_saved_activity(const std::filesystem::path& file, std::uint64_t limit) {
    auto bytes = files::read(file, limit);
    if (!bytes) return fail(bytes.error());
    return activity::read(bytes.value());
}

std::string saved_activity_ignored_text(std::string_view why) {
    return lang::f("Elenco attività LoTW salvato non valido, ignorato: {}",
                   "Saved LoTW activity list not valid, ignored: {}", why);
}

bool activity_due(const std::filesystem::path& file) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    if (ec) return true;
    const auto age = std::filesystem::file_time_type::clock::now() - written;
    // Written "in the future": a clock put back; better once too often than never.
    return age >= kWeek || age < -std::chrono::hours(1);
}

void run_activity(const Channel<Msg>::Sender& sender, const ActivityJob& job, const std::filesystem::path& file,
                  const net::Config& config) {
    bool due = job.download && (!job.only_when_due || activity_due(file));
    bool sent = false;
    std::error_code ec;
    if (job.read_saved && std::filesystem::exists(file, ec)) {
        Msg::Activity m;
        auto saved = read_saved_activity(file, config.activity_limit);
        if (saved) {
            m.table = std::move(saved.value());
        } else {
            // A download now mends it (or says why it could not): then there is nothing to add.
            due = job.download;
            if (!due) {
                m.text = saved_activity_ignored_text(saved.error());
                m.error = true;
            }
        }
        m.done = !due;
        if (m.table || m.text || m.done) {
            sender.send(Msg{std::move(m)});
            sent = true;
        }
    }
    if (due) {
        sender.send(Msg{download(file, config)});
    } else if (!sent) {
        sender.send(Msg{Msg::Activity{}});
    }
}

std::int32_t App::today() const {
    const auto now = net_config.now ? net_config.now() : std::chrono::system_clock::now();
    return activity::day_of(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

std::optional<App::CallActivity> App::call_activity(std::string_view call, std::int32_t on_day) const {
    const activity::Table& list = activity_list();
    if (list.empty()) return std::nullopt;
    const auto day = list.find(call);
    return CallActivity{day, activity::age(day, on_day)};
}

void App::start_activity_at_launch() {
    if (no_save || banner_mode) return;
    start_activity({true, !text::trim(settings.lotw_user).empty(), true}, false);
}

void App::update_activity() {
    if (activity_busy) return;
    set_status(std::string(lang::t("Scarico l'elenco attività LoTW…", "Downloading the LoTW activity list…")), false);
    start_activity({false, true, false}, true);
}

void App::start_activity(const ActivityJob& job, bool asked) {
    activity_busy = true;
    activity_asked = asked;
    try {
        std::thread(run_activity, sender, job, activity_file(), net_config).detach();
    } catch (const std::system_error& e) {
        activity_busy = false;
        if (asked)
            set_status(lang::f("Attività LoTW non aggiornata: {}", "LoTW activity not updated: {}", e.what()), true);
    }
}

void App::apply_activity(Msg::Activity msg) {
    if (msg.table) {
        lotw_activity = std::move(*msg.table);
        ++activity_generation;
    }
    // A list read or fetched in the background never hides an error already shown.
    if (msg.text && (activity_asked || !(status_text && status_is_error))) set_status(std::move(*msg.text), msg.error);
    if (msg.done) {
        activity_busy = false;
        activity_asked = false;
    }
}
