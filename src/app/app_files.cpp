// Opening station logs and LoTW reports, leaving the sample data, the language switch and
// the table's search, filter and tolerance.
#include <algorithm>

#include "app/app.hpp"
#include "app/staging.hpp"
#include "core/adif.hpp"
#include "core/lang.hpp"
#include "core/lotw_report.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"

namespace {

std::string_view saved_download_label() { return lang::t("ultimo download salvato", "last saved download"); }

std::string file_name_text(const std::filesystem::path& path) {
    return text::sanitize_utf8(files::utf8(path.filename()));
}

// The file holds exactly these bytes (read only when the sizes agree).
bool holds(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) != bytes.size() || ec) return false;
    const auto held = files::read_bytes(path);
    return held && held.value().view() == bytes;
}

}  // namespace

std::optional<std::string> saved_download_line(std::optional<std::uintmax_t> size) {
    if (!size) return std::nullopt;
    return lang::f("Ultimo download LoTW salvato: {} KB", "Last saved LoTW download: {} KB", *size / 1024);
}

void App::refresh_data_folder() {
    data_folder.dir = data_dir();
    std::error_code ec;
    const auto size = std::filesystem::file_size(lotw_cache_file(), ec);
    data_folder.saved_report_size = ec ? std::nullopt : std::optional<std::uintmax_t>(size);
    data_folder.has_backup = std::filesystem::is_regular_file(lotw_backup_file(), ec);
}

Expected<void> replace_lotw_cache(std::string_view bytes) {
    const std::filesystem::path cache = lotw_cache_file(), backup = lotw_backup_file();
    std::error_code ec;
    // The same bytes again replace nothing: the backup keeps the report before them.
    if (std::filesystem::is_regular_file(cache, ec) && !holds(cache, bytes))
        if (auto kept = files::copy_atomic(cache, backup); !kept) return fail(cannot_save_text(backup, kept.error()));
    if (auto written = files::write_atomic(cache, bytes); !written)
        return fail(cannot_save_text(cache, written.error()));
    return {};
}

namespace {

// The side panel shows the cache's size, whatever the outcome.
void show_data_folder(Staging& s) {
    s.then([](App& app) { app.refresh_data_folder(); });
}

// Installs a LoTW report read from those bytes: copied to the cache (the cache before it kept
// as the backup), replacing the LoTW records.
void stage_lotw_report(Staging& s, std::string_view bytes, LoadedLotw loaded) {
    const auto saved = replace_lotw_cache(bytes);
    show_data_folder(s);
    s.held.use_demo = false;
    const bool windows_1252 = loaded.windows_1252;
    stage_lotw(s, std::move(loaded));
    if (!saved)
        s.status(saved.error(), true);
    else if (windows_1252)
        s.status(std::string(read_as_windows_1252_text()), false);
    else
        s.clear_error();
}

// A file's bytes, or nothing with "Cannot open the file: {}" on the status line.
std::optional<files::Bytes> read_or_report(Staging& s, const std::filesystem::path& path) {
    auto bytes = files::read_bytes(path);
    if (!bytes) {
        s.status(
            lang::f("Impossibile aprire il file: {}", "Cannot open the file: {}", files::about(path, bytes.error())),
            true);
        return std::nullopt;
    }
    return std::move(bytes.value());
}

}  // namespace

void App::open_lotw_report(const std::filesystem::path& path) {
    change([path](Staging& s) { stage_open_lotw_report(s, path); });
}

void stage_open_lotw_report(Staging& s, const std::filesystem::path& path) {
    auto bytes = read_or_report(s, path);
    if (!bytes) return;
    LoadedLotw loaded = parse_lotw(bytes.value().view(), lang::t("da file", "from file"));
    // A station log picked by mistake must not take the place of the report.
    if (!lotw_report::is_lotw_report(bytes.value().view(), loaded.records)) {
        s.status(
            lang::f("Questo file non è un report LoTW: {}", "This file is not a LoTW report: {}", file_name_text(path)),
            true);
        return;
    }
    stage_lotw_report(s, bytes.value().view(), std::move(loaded));
}

void App::restore_lotw_backup() {
    change([](Staging& s) { stage_restore_lotw_backup(s); });
}

void stage_restore_lotw_backup(Staging& s) {
    const std::filesystem::path cache = lotw_cache_file(), backup = lotw_backup_file();
    auto bytes = read_or_report(s, backup);
    if (!bytes) return;
    // The report in use becomes the backup in turn, so that a restore can be undone.
    std::error_code ec;
    if (std::filesystem::is_regular_file(cache, ec))
        if (auto kept = files::copy_atomic(cache, backup); !kept) {
            s.status(cannot_save_text(backup, kept.error()), true);
            return;
        }
    const auto written = files::write_atomic(cache, bytes.value().view());
    show_data_folder(s);
    s.held.use_demo = false;
    stage_lotw(s,
               parse_lotw(bytes.value().view(), lang::t("report precedente ripristinato", "previous report restored")));
    s.status(fmt::format("LoTW: {}", s.held.lotw_summary), false);
    if (!written) s.status(cannot_save_text(cache, written.error()), true);
}

void App::open_station_log(const std::filesystem::path& path) {
    change([path](Staging& s) { stage_open_station_log(s, path); });
}

void stage_open_station_log(Staging& s, const std::filesystem::path& path) {
    // A log that cannot be read changes nothing: leaving the sample data first would show the
    // sample contacts as the station's own, beside the real LoTW records.
    auto loaded = read_station_log(path);
    if (loaded && s.held.use_demo) {
        stage_drop_sample_data(s);
        stage_cached_report(s);
    }
    if (!stage_log(s, std::move(loaded), path, true)) return;
    s.then([](App& app) { app.save_settings(); });
}

void App::drop_sample_data() {
    change([](Staging& s) { stage_drop_sample_data(s); });
}

void stage_drop_sample_data(Staging& s) {
    s.held.use_demo = false;
    s.log.emplace();
    s.held.log_name.clear();
    stage_clear_lotw(s);
}

void App::reload_cached_report() {
    change([](Staging& s) { stage_cached_report(s); });
}

void stage_cached_report(Staging& s) {
    if (auto cached = files::read_bytes(lotw_cache_file()))
        stage_lotw(s, parse_lotw(cached.value().view(), saved_download_label()));
}

void App::leave_demo() {
    change([](Staging& s) { stage_leave_demo(s); });
}

void stage_leave_demo(Staging& s) {
    s.clear_error();  // before the station log is read again, which may fail
    stage_drop_sample_data(s);
    if (s.held.log_path) stage_log(s, read_station_log(*s.held.log_path), *s.held.log_path, false);
    stage_cached_report(s);
    s.then([](App& app) { app.selected.reset(); });
}

void App::on_drop(const std::filesystem::path& path) {
    change([path](Staging& s) { stage_drop(s, path); });
}

void stage_drop(Staging& s, const std::filesystem::path& path) {
    auto bytes = read_or_report(s, path);
    if (!bytes) return;
    // Only LoTW's marks in the header make a dropped file a report: loggers keep LoTW's
    // field names among their own records.
    if (lotw_report::has_lotw_header(bytes.value().view())) {
        stage_lotw_report(s, bytes.value().view(), parse_lotw(bytes.value().view(), lang::t("da file", "from file")));
        return;
    }
    bytes.reset();
    stage_open_station_log(s, path);
}

void stage_summary_language(Staging& s) {
    if (!s.lotw_now().empty()) s.held.lotw_summary = lotw_counts(s.lotw_now());
}

void App::set_language(bool english) {
    settings.english = english;
    lang::set_english(english);
    // The notes of the rows are rebuilt in the new language.
    mark_outcome_stale();
    // After the changes asked before, which may bring other records.
    change([](Staging& s) { stage_summary_language(s); });
    status_text.reset();
    status_is_error = false;
    save_settings();
}

void App::set_search(std::string text) {
    if (text == search) return;
    search = std::move(text);
    mark_visible_stale();
}

void App::set_status_filter(std::optional<compare::Status> filter) {
    status_filter = filter;
    mark_visible_stale();
}

void App::set_table_order(row_index::Order order) {
    if (order == table_order) return;
    table_order = order;
    mark_visible_stale();
}

void App::set_tolerance(std::int64_t minutes) {
    minutes = clamp_tolerance(minutes);
    if (minutes == settings.tolerance) return;
    settings.tolerance = minutes;
    mark_outcome_stale();
}
