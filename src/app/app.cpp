/*
 * Takes a run from its first file reads to the handling of worker messages. Startup loads the
 * settings on the calling thread and the records on a thread of its own; App::create waits for it,
 * moves the results in and makes the first refresh. A change of the records is a step handed to
 * change(), where the stage_ functions put new lists, names and status texts into a Staging
 * instead of writing to App. Whatever is derived from the records is marked stale and rebuilt by
 * recompute(). Running out of memory while reading a log becomes an ordinary error text, which
 * is_out_of_memory recognises later.
 */
#include "app/app.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include <imgui.h>

#include "core/lang.hpp"
#include "core/pool.hpp"
#include "core/text.hpp"
#include "app/staging.hpp"
#include "app/style.hpp"
#include "platform/files.hpp"
#include "platform/image_io.hpp"
#include "platform/process.hpp"

// Members are initialised in the order the class declares them, not the order written here: sender
// and receiver are taken from channel, so it must stay declared before both.
App::App(platform::Shell& shell_, Settings settings_)
    : shell(shell_),
      settings(std::move(settings_)),
      // A worker's message wakes the frame loop, which otherwise waits for input.
      channel(shell_.waker()),
      sender(channel.sender()),
      receiver(channel.receiver()) {
    refresh_data_folder();
}

// The thread starts last because load() reads the settings and builds texts in the chosen
// language; both must be settled before it runs.
Startup::Startup(LaunchOptions options_) : options(std::move(options_)) {
    platform::set_up_for_big_jobs();
    settings = load_settings(&state);
    // "--en" takes effect before the data are loaded, so that the texts built while loading
    // (the LoTW summary, the sample log's name) are English as well.
    if (options.opt_en) {
        settings.english = true;
        settings.card_english = true;
    }
    lang::set_english(settings.english);
    // With no thread started, log and lotw stay empty and wait() returns at once.
    if (options.opt_demo || settings.use_demo) return;  // the sample data are built in
    try {
        worker = std::thread([this] { load(); });
    } catch (const std::system_error&) {
        // When the system gives no thread, the files are read here instead: the start takes longer
        // but ends with the same members filled.
        load();
    }
}

// Destroying a std::thread that is still joinable ends the program, and the worker writes into
// this object's members, so it has to finish first.
Startup::~Startup() { wait(); }

void Startup::wait() {
    // After a join the thread is no longer joinable, so waiting in App::create and again in the
    // destructor does no harm.
    if (worker.joinable()) worker.join();
}

// The log first, then the report, both read a window at a time into the same memory; one
// read whole has its text freed before the next file is read. What the readers leave on the
// heap is little (the texts never are there), so nothing is given back to the system here:
// that took longer than it saved, with the window waiting.
void Startup::load() {
    adif::StreamBuffer buffer;
    // read_station_log turns a lack of memory into an error value, while the cache read below
    // needs its own catch: an exception leaving load() on the worker thread would end the program.
    if (settings.log_path) log = read_station_log(*settings.log_path, &buffer);
    // A cached report too big for the memory is as good as none (the next download rewrites it).
    try {
        lotw = read_lotw_cache(lotw_cache_file(), lang::t("ultimo download salvato", "last saved download"), buffer);
    } catch (const std::bad_alloc&) {
        lotw.reset();
    }
}

std::unique_ptr<App> App::create(platform::Shell& shell, LaunchOptions options) {
    Startup startup(std::move(options));
    return create(shell, startup);
}

std::unique_ptr<App> App::create(platform::Shell& shell, Startup& startup) {
    setup_style(ImGui::GetStyle());
    // The worker may still be filling log and lotw; moving them out before this wait would be a
    // data race.
    startup.wait();
    LaunchOptions& options = startup.options;
    auto app = std::make_unique<App>(shell, std::move(startup.settings));
    app->settings_state = std::move(startup.state);
    app->report_rejected_settings();
    // Set before any log is applied, because forget_log below saves the settings and a capture or
    // "--demo" run must leave the settings file alone. Sample data chosen in the saved settings do
    // not block saving.
    app->no_save = options.capture_path.has_value() || options.opt_demo;
    app->rendering_run = options.capture_path.has_value();
    app->capture_path = std::move(options.capture_path);

    if (options.opt_demo || app->settings.use_demo) {
        app->load_demo();
    } else {
        if (startup.log) {
            // Asked before the move on the next line empties the error text it compares. The path
            // can be dereferenced because Startup fills log only when log_path was set, and it is
            // forgotten only after apply_log has used it.
            const bool memory = is_out_of_memory(*startup.log);
            app->apply_log(std::move(*startup.log), *app->settings.log_path, false);
            if (memory) app->forget_log();
        }
        if (startup.lotw) app->apply_lotw(std::move(*startup.lotw));
        startup.log.reset();
        startup.lotw.reset();
    }
    // The card shows without its background until the picture is decoded.
    if (app->settings.background_path) app->set_card_background(*app->settings.background_path, false);
    // One refresh for whatever was loaded ("--en" took effect in Startup, before the loading).
    app->mark_outcome_stale();
    // refresh_in_background is still at its default of false here, so the comparison is made at
    // once and its rows are there for the selection below.
    app->recompute();
    if (options.opt_demo) {
        const auto& rows = app->outcome.rows;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].status == compare::Status::Confirmed) {
                // The selection is an index into outcome.rows, not a position among the visible
                // lines.
                app->selected = i;
                break;
            }
        }
    }
    app->show_awards = options.opt_award;
    app->banner_mode = options.opt_banner;
    if (options.opt_award_was) {
        app->award_kind = awards::Kind::Was;
        app->award_band = "6m";
    }
    return app;
}

void App::on_exit() { save_settings(); }

void App::save_settings() {
    if (no_save) return;
    auto saved = store_settings(settings, &settings_state);
    if (!saved) {
        set_status(saved.error(), true);
        // The exact text is kept so that a later successful save replaces this message and leaves
        // an unrelated one alone.
        settings_state.failure_shown = saved.error();
        return;
    }
    // The earlier failure still on the status line is over.
    if (settings_state.failure_shown && status_is_error && status_text == settings_state.failure_shown)
        set_status(std::string(lang::t("Impostazioni salvate", "Settings saved")), false);
    settings_state.failure_shown.reset();
}

// When the copy could not be made, the first save says so instead (and writes nothing).
void App::report_rejected_settings() {
    if (!settings_state.kept) return;
    // u8string() yields char8_t characters, so they are copied one by one into a plain string
    // before the text is cleaned for display.
    const std::u8string where = settings_state.kept->u8string();
    set_status(lang::f("Impostazioni illeggibili: uso i valori predefiniti (copia in {})",
                       "Settings unreadable: using defaults (copy kept in {})",
                       text::sanitize_utf8(std::string(where.begin(), where.end()))),
               true);
}

// ---------------------------------------------------------------- core operations

std::string cannot_open_log(std::string_view why) {
    // is_out_of_memory rebuilds this text to compare with it, so the wording has to come from here
    // in both places.
    return lang::f("Impossibile aprire il log: {}", "Cannot open the log: {}", why);
}

// Only a new tolerance or language may go to the worker here. Once the records changed, the rows
// shown point into the old ones, so the refresh cannot wait. A stale outcome is tested before
// stale lines because a refresh rebuilds the visible lines too.
void App::recompute() {
    if (stale.outcome && refresh_in_background && !stale.records)
        start_refresh();
    else if (stale.outcome)
        refresh_holding_log();
    else if (stale.visible)
        update_visible();
}

void App::mark_outcome_stale() {
    stale.outcome = true;
    shell.request_repaint(0);
}

void App::mark_visible_stale() {
    stale.visible = true;
    shell.request_repaint(0);
}

std::optional<std::vector<adif::Qso>> read_adif_in_windows(const std::filesystem::path& path,
                                                           adif::StreamBuffer& buffer, adif::ReadNotes& notes,
                                                           const std::function<void(std::string_view)>& head) {
    auto file = files::PieceFile::open(path);
    if (!file) return std::nullopt;  // the whole read says why
    // The reading callback below holds this reference, which is good for as long as file lives,
    // past the end of the parse.
    const files::PieceFile& f = file.value();
    auto records = adif::parse_streamed(
        f.size(), [&f](char* out, std::uint64_t at, std::size_t n) { return f.read_at(out, at, n); }, buffer, notes,
        head);
    // A file that grew while it was read is read again whole.
    if (records && !f.ends_at_size()) return std::nullopt;
    return records;
}

// Tries the windowed read first and falls back to the whole file, which also supplies the reason
// when the file cannot be opened. The try block spans both ways, so memory running out in either
// gives the same error.
Expected<LoadedLog> read_station_log(const std::filesystem::path& path, adif::StreamBuffer* buffer) {
    try {
        LoadedLog out;
        adif::ReadNotes notes;
        adif::StreamBuffer own;
        if (auto records = read_adif_in_windows(path, buffer ? *buffer : own, notes)) {
            out.records = std::move(*records);
        } else {
            // The windowed attempt may have left notes behind before it gave up, so they are reset
            // before the whole text is parsed.
            auto bytes = files::read_bytes(path);
            if (!bytes) return fail(cannot_open_log(files::about(path, bytes.error())));
            // Its records' array is made while its text is read.
            notes = {};
            out.records = adif::parse(bytes.value().view(), notes);
        }
        // Made before the check for an empty log, whose error names the file. A path ending in a
        // separator has no file name and gives an empty string.
        out.name = path.has_filename() ? text::sanitize_utf8(files::utf8(path.filename())) : std::string();
        // A picture or an empty file picked by mistake is no log; a header alone is.
        if (out.records.empty() && !notes.end_tag)
            return fail(lang::f("Nessun QSO ADIF in {}", "No ADIF contacts in {}", out.name));
        out.windows_1252 = notes.windows_1252;
        return out;
    } catch (const std::bad_alloc&) {
        return fail(cannot_open_log(files::out_of_memory_text()));
    }
}

bool is_out_of_memory(const Expected<LoadedLog>& loaded) {
    // An error carries nothing but its text, so the text is the test. It matches only while the
    // interface language is the one the error was written in.
    return !loaded && loaded.error() == cannot_open_log(files::out_of_memory_text());
}

void App::forget_log() {
    settings.log_path.reset();
    save_settings();
}

void App::refresh_holding_log() {
    try {
        refresh();
        return;
    } catch (const std::bad_alloc&) {
    }
    // The worker may be reading the log, so it must be stopped before the records are released.
    before_records_change();
    // Swapping with an empty temporary frees the array itself; clear() would keep its capacity,
    // and the refresh below needs that memory.
    std::vector<adif::Qso>().swap(log);
    log_name.clear();
    // The index belonged to the old comparison's rows.
    selected.reset();
    set_status(cannot_open_log(files::out_of_memory_text()), true);
    forget_log();
    refresh();
}

namespace {

// A report's records and what its header says, read a window at a time when it can be.
struct ReadReport {
    std::vector<adif::Qso> records;
    adif::ReadNotes notes;
    lotw_report::Dates dates;
    bool lotw_header = false;
};

Expected<ReadReport> read_report_file(const std::filesystem::path& path, adif::StreamBuffer& buffer) {
    ReadReport out;
    // The windowed read does not keep the whole text, so the header's facts are taken when it
    // passes by. If that read gives up afterwards, the whole read below sets both again.
    auto records = read_adif_in_windows(path, buffer, out.notes, [&out](std::string_view head) {
        out.dates = lotw_report::dates(head);
        out.lotw_header = lotw_report::has_lotw_header(head);
    });
    if (!records) {
        auto bytes = files::read_bytes(path);
        if (!bytes) return fail(bytes.error());
        // Both header lookups come before the parse, since the callback given to it drops the
        // file's bytes.
        out.dates = lotw_report::dates(bytes.value().view());
        out.lotw_header = lotw_report::has_lotw_header(bytes.value().view());
        out.notes = {};
        records = adif::parse(bytes.value().view(), out.notes, [&bytes] { bytes.value() = files::Bytes(); });
    }
    out.records = std::move(*records);
    return out;
}

LoadedLotw loaded_lotw(ReadReport read, std::string_view label) {
    LoadedLotw out = summarise_lotw(std::move(read.records), label, std::move(read.dates));
    out.windows_1252 = read.notes.windows_1252;
    out.lotw_header = read.lotw_header;
    return out;
}

}  // namespace

std::optional<LoadedLotw> read_lotw_cache(const std::filesystem::path& path, std::string_view label,
                                          adif::StreamBuffer& buffer) {
    auto read = read_report_file(path, buffer);
    // Released before the summary is built, and also when the read failed.
    buffer = {};
    if (!read) return std::nullopt;
    return loaded_lotw(std::move(read.value()), label);
}

Expected<LoadedLotw> read_lotw_file(const std::filesystem::path& path, std::string_view label,
                                    adif::StreamBuffer& buffer) {
    auto read = read_report_file(path, buffer);
    if (!read)
        return fail(
            lang::f("Impossibile aprire il file: {}", "Cannot open the file: {}", files::about(path, read.error())));
    LoadedLotw out = loaded_lotw(std::move(read.value()), label);
    // Without LoTW's marks in the header, LoTW's own fields in the records make it a report.
    out.is_report = out.lotw_header || lotw_report::is_lotw_report({}, out.records);
    return out;
}

// For a report already in memory. It leaves lotw_header and is_report false, so a caller cannot
// use them to judge what kind of file this was.
LoadedLotw parse_lotw(std::string_view bytes, std::string_view label) {
    adif::ReadNotes notes;
    auto records = adif::parse(bytes, notes);
    LoadedLotw out = summarise_lotw(std::move(records), label, lotw_report::dates(bytes));
    out.windows_1252 = notes.windows_1252;
    return out;
}

std::string_view read_as_windows_1252_text() {
    return lang::t("Log letto come Windows-1252", "Log read as Windows-1252");
}

std::string lotw_counts(const std::vector<adif::Qso>& records) {
    const auto confirmed = static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), [](const adif::Qso& q) { return compare::is_confirmed(q); }));
    return lang::f("{} record ({} confermati)", "{} records ({} confirmed)", records.size(), confirmed);
}

LoadedLotw summarise_lotw(std::vector<adif::Qso> records, std::string_view label, lotw_report::Dates dates) {
    LoadedLotw out;
    out.records = std::move(records);
    out.dates = std::move(dates);
    // Counts out.records because the parameter has been moved from. With 120 records, 45 of them
    // confirmed, and the label "last saved download", the English text is "120 records (45
    // confirmed) — last saved download".
    out.summary = fmt::format("{} — {}", lotw_counts(out.records), label);
    return out;
}

bool App::load_log(const std::filesystem::path& path, bool announce) { return apply_log(std::nullopt, path, announce); }

bool App::apply_log(std::optional<Expected<LoadedLog>> loaded, const std::filesystem::path& path, bool announce) {
    // A std::function must be copyable, so the records sit behind a shared pointer and copies of
    // the step share them. The step moves them out, so it can run just once.
    auto taken = std::make_shared<std::optional<Expected<LoadedLog>>>(std::move(loaded));
    // Read by the step where it runs: on the worker, whose answer comes later.
    auto read = std::make_shared<bool>(true);
    // Copied now, so that the step knows how it was asked for without reading App from the worker.
    // In the background case it leaves *read alone and the function returns true, meaning asked,
    // not loaded.
    const bool background = refresh_in_background;
    change([taken, read, path, announce, background](Staging& s) {
        const bool ok = stage_log(s, *taken ? std::move(**taken) : read_station_log(path), path, announce);
        if (!background) *read = ok;
    });
    return *read;
}

// On failure only the status is staged and s.log is left unset, so the log in use stays. On
// success the records are moved out first, and the later texts take their count from s.log.
bool stage_log(Staging& s, Expected<LoadedLog> loaded, const std::filesystem::path& path, bool announce) {
    if (!loaded) {
        s.status(loaded.error(), true);
        return false;
    }
    s.log = std::move(loaded.value().records);
    s.held.log_name = std::move(loaded.value().name);
    s.held.log_path = path;
    s.changed = true;
    const bool windows_1252 = loaded.value().windows_1252;
    if (announce) {
        std::string text = lang::f("Log di stazione caricato: {} QSO", "Station log loaded: {} QSOs", s.log->size());
        if (windows_1252) text += fmt::format(" — {}", read_as_windows_1252_text());
        s.status(std::move(text), false);
    } else if (windows_1252) {
        // Whether the status line is free is known only when the change is taken in, so the test
        // runs there. The encoding note then does not cover a message such as the one about
        // rejected settings.
        s.then([](App& app) {
            if (!app.status_text) app.set_status(std::string(read_as_windows_1252_text()), false);
        });
    }
    return true;
}

void App::set_lotw(std::string_view bytes, std::string_view label) {
    // The views may be gone by the time the step runs on the worker, so it owns copies of both
    // texts.
    change([bytes = std::string(bytes), label = std::string(label)](Staging& s) {
        stage_lotw(s, parse_lotw(bytes, label));
    });
}

void App::apply_lotw(LoadedLotw loaded) {
    auto taken = std::make_shared<LoadedLotw>(std::move(loaded));
    change([taken](Staging& s) { stage_lotw(s, std::move(*taken)); });
}

void stage_lotw(Staging& s, LoadedLotw loaded) {
    s.lotw = std::move(loaded.records);
    s.held.lotw_summary = std::move(loaded.summary);
    s.held.lotw_dates = std::move(loaded.dates);
    s.changed = true;
}

void App::clear_lotw() {
    change([](Staging& s) { stage_clear_lotw(s); });
}

void stage_clear_lotw(Staging& s) {
    // Puts in an empty list, which replaces the records by none; leaving the list unset would mean
    // no change.
    s.lotw.emplace();
    s.held.lotw_summary.clear();
    s.held.lotw_dates = {};
    s.changed = true;
}

void App::step_confirmed(int delta) {
    std::vector<std::size_t> confirmed;
    for (std::size_t i : visible)
        if (outcome.rows[i].status == compare::Status::Confirmed) confirmed.push_back(i);
    // Also keeps the remainder below from dividing by zero.
    if (confirmed.empty()) return;
    // Without a selection, or with one that is not among the visible confirmed rows, the first of
    // them is chosen whatever delta says.
    std::size_t pos = 0;
    if (selected) {
        auto it = std::find(confirmed.begin(), confirmed.end(), *selected);
        if (it != confirmed.end()) {
            const auto n = static_cast<long long>(confirmed.size());
            const long long p = (it - confirmed.begin()) + delta;
            // C++ remainders keep the sign of the dividend, hence the second step. With 5 rows,
            // position 0 and delta -1: -1 % 5 is -1, plus 5 is 4, and 4 % 5 is 4, the last row.
            // From 4 with delta 1, 5 % 5 is 0, the first.
            pos = static_cast<std::size_t>(((p % n) + n) % n);
        }
    }
    selected = confirmed[pos];
}

// ---------------------------------------------------------------- messages

void stage_download(Staging& s, const Msg::LotwDone& done, const std::string& asked_since) {
    const std::string& report = done.result.value();
    // The download must not be combined with sample records, so they are dropped and the user's
    // own log is staged first.
    if (s.held.use_demo) {
        stage_drop_sample_data(s);
        if (s.held.log_path) stage_log(s, read_station_log(*s.held.log_path), *s.held.log_path, false);
    }
    // A partial report goes through the merge and returns here; falling through would replace the
    // whole cache with just the new records.
    if (done.incremental) {
        stage_merge_lotw(s, report, done.uploads ? &*done.uploads : nullptr, asked_since);
        return;
    }
    // The outcome is kept for the end: the records are installed even when the cache could not be
    // written.
    const auto saved = replace_lotw_cache(report);
    // Queued to run on App, since a step that may be on the worker works on the Staging alone.
    s.then([](App& app) { app.refresh_data_folder(); });
    stage_lotw(s, parse_lotw(report, lang::t("scaricato ora da LoTW", "just downloaded from LoTW")));
    s.status(fmt::format("LoTW: {}", s.held.lotw_summary), false);
    // The next start would lose this download: that matters more than the summary.
    if (!saved) s.status(saved.error(), true);
}

void App::drain_messages() {
    while (auto msg = receiver.try_recv()) apply(std::move(*msg));
}

void App::apply(Msg msg) {
    if (auto* p = std::get_if<Msg::LotwProgress>(&msg.value)) {
        // A late progress text must never overwrite the final result.
        if (downloading && p->download == lotw_download_id) set_status(std::move(p->text), false);
    } else if (auto* d = std::get_if<Msg::LotwDone>(&msg.value)) {
        if (d->download != lotw_download_id) return;  // a cancelled download's end
        // Cleared before the result is looked at, so a failed download also ends the busy state
        // and progress texts arriving later are ignored.
        downloading = false;
        lotw_cancel.reset();
        if (!d->result) {
            set_status(d->result.error(), true);
            return;
        }
        // The date is copied with the step because another download may set a new one before this
        // step runs.
        change([done = std::make_shared<Msg::LotwDone>(std::move(*d)), since = lotw_asked_since](Staging& s) {
            stage_download(s, *done, since);
        });
    } else if (auto* a = std::get_if<Msg::Activity>(&msg.value)) {
        apply_activity(std::move(*a));
    } else if (auto* background = std::get_if<Msg::Background>(&msg.value)) {
        apply_background(*background);
    } else if (auto* failed = std::get_if<Msg::SaveFailed>(&msg.value)) {
        set_status(std::move(failed->text), true);
    } else if (auto* refreshed = std::get_if<Msg::Refresh>(&msg.value)) {
        apply_refresh(*refreshed);
    } else if (std::holds_alternative<Msg::CacheSaved>(msg.value)) {
        refresh_data_folder();
    } else if (auto* ph = std::get_if<Msg::Photo>(&msg.value)) {
        if (ph->result) {
            auto texture = shell.upload_texture(fmt::format("qrz-{}", ph->call), ph->result.value(), true);
            photos[ph->call] = PhotoState{PhotoState::Ready{std::move(texture)}};
        } else {
            // The failure is stored under the callsign like a picture would be, replacing its
            // earlier state, so the reason stays available to the views.
            photos[ph->call] = PhotoState{PhotoState::Failed{ph->result.error()}};
        }
    }
}
