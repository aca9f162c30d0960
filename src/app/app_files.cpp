// Opening station logs and LoTW reports, leaving the sample data, the language switch and
// the table's search, filter and tolerance.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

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

constexpr std::size_t kPiece = std::size_t{1} << 20;

// The file holds exactly the size bytes that other(at, n) gives, compared a piece at a time.
template <class Other>
bool holds(const std::filesystem::path& path, std::uint64_t size, Other other) {
    auto file = files::PieceFile::open(path, std::numeric_limits<std::uint64_t>::max());
    if (!file || file.value().size() != size) return false;
    std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, kPiece)));
    for (std::uint64_t at = 0; at < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
        if (!file.value().read_at(piece.data(), at, n)) return false;
        const std::optional<std::string_view> theirs = other(at, n);
        if (!theirs || *theirs != std::string_view(piece.data(), n)) return false;
        at += n;
    }
    return file.value().ends_at_size();
}

bool holds(const std::filesystem::path& path, std::string_view bytes) {
    return holds(path, bytes.size(),
                 [bytes](std::uint64_t at, std::size_t n) { return std::optional(bytes.substr(at, n)); });
}

bool same_files(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto file = files::PieceFile::open(b, std::numeric_limits<std::uint64_t>::max());
    if (!file) return false;
    std::vector<char> piece;
    return holds(a, file.value().size(), [&](std::uint64_t at, std::size_t n) -> std::optional<std::string_view> {
        piece.resize(n);
        if (!file.value().read_at(piece.data(), at, n)) return std::nullopt;
        return std::string_view(piece.data(), n);
    });
}

std::string cannot_open_file(const std::filesystem::path& path, std::string_view why) {
    return lang::f("Impossibile aprire il file: {}", "Cannot open the file: {}", files::about(path, why));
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

// Installs LoTW records read from a file, with the outcome of saving them: the status line
// as a download's or an opened report's.
void stage_lotw_records(Staging& s, LoadedLotw loaded, const Expected<void>& saved) {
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

// A report chosen by the user on its way into the cache: its bytes copied first to a
// temporary file beside the cache, the records read from that copy, so that the cache ends up
// holding exactly the bytes shown whatever happens to the file meanwhile. Dropped without
// install(), it leaves the cache and the backup as they were.
class ReportCopy {
public:
    // Nothing, with "Cannot open the file: {}" on the status line, when from cannot be read.
    static std::optional<ReportCopy> make(Staging& s, const std::filesystem::path& from) {
        auto file = files::PieceFile::open(from);
        if (!file) {
            s.status(cannot_open_file(from, file.error()), true);
            return std::nullopt;
        }
        ReportCopy copy(from);
        const files::PieceFile& f = file.value();
        std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(f.size(), kPiece)));
        for (std::uint64_t at = 0; at < f.size();) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), f.size() - at));
            if (!f.read_at(piece.data(), at, n)) {
                s.status(cannot_open_file(from, files::os_error(EIO)), true);
                return std::nullopt;
            }
            if (!copy.writer_.write({piece.data(), n})) break;  // flush reports it
            at += n;
        }
        copy.copied_ = copy.writer_.flush();
        return std::optional<ReportCopy>(std::move(copy));
    }

    // The records, from the copy; from the file itself when the copy could not be written or
    // read (the cache then stays as it is, and install() says why).
    Expected<LoadedLotw> read(std::string_view label) {
        adif::StreamBuffer buffer;
        if (copied_) {
            auto loaded = read_lotw_file(writer_.temporary(), label, buffer);
            if (loaded) return loaded;
            copied_ = false;
            unsaved_ = files::os_error(EIO);
        }
        return read_lotw_file(from_, label, buffer);
    }

    // The copy put in the cache's place, the report there before kept as the backup unless
    // it holds the same bytes (keep_backup false: the caller has made the backup).
    Expected<void> install(bool keep_backup) {
        const std::filesystem::path cache = lotw_cache_file(), backup = lotw_backup_file();
        if (!copied_) {
            if (unsaved_.empty()) unsaved_ = writer_.commit().error();  // the write's own error
            return fail(cannot_save_text(cache, unsaved_));
        }
        std::error_code ec;
        if (keep_backup && std::filesystem::is_regular_file(cache, ec) && !same_files(cache, writer_.temporary()))
            if (auto kept = files::copy_atomic(cache, backup); !kept)
                return fail(cannot_save_text(backup, kept.error()));
        if (auto moved = writer_.commit(); !moved) return fail(cannot_save_text(cache, moved.error()));
        return {};
    }

    bool copied() const { return copied_; }

private:
    explicit ReportCopy(std::filesystem::path from) : from_(std::move(from)), writer_(lotw_cache_file()) {}

    std::filesystem::path from_;
    files::AtomicWriter writer_;
    bool copied_ = false;
    std::string unsaved_;
};

// A report chosen by the user installed through its copy; refused, with "This file is not a
// LoTW report: {}", unless it is one or is_report is not asked.
void stage_report_file(Staging& s, const std::filesystem::path& path, bool check_report) {
    auto copy = ReportCopy::make(s, path);
    if (!copy) return;
    auto loaded = copy->read(lang::t("da file", "from file"));
    if (!loaded) {
        s.status(loaded.error(), true);
        return;
    }
    // A station log picked by mistake must not take the place of the report.
    if (check_report && !loaded.value().is_report) {
        s.status(
            lang::f("Questo file non è un report LoTW: {}", "This file is not a LoTW report: {}", file_name_text(path)),
            true);
        return;
    }
    const auto saved = copy->install(true);
    stage_lotw_records(s, std::move(loaded.value()), saved);
}

}  // namespace

void App::open_lotw_report(const std::filesystem::path& path) {
    change([path](Staging& s) { stage_open_lotw_report(s, path); });
}

void stage_open_lotw_report(Staging& s, const std::filesystem::path& path) { stage_report_file(s, path, true); }

void App::restore_lotw_backup() {
    change([](Staging& s) { stage_restore_lotw_backup(s); });
}

void stage_restore_lotw_backup(Staging& s) {
    const std::filesystem::path cache = lotw_cache_file(), backup = lotw_backup_file();
    auto copy = ReportCopy::make(s, backup);
    if (!copy) return;
    auto loaded = copy->read(lang::t("report precedente ripristinato", "previous report restored"));
    if (!loaded) {
        s.status(loaded.error(), true);
        return;
    }
    // The report in use becomes the backup in turn, so that a restore can be undone; not when
    // the restored one cannot take its place, which would lose the backup.
    std::error_code ec;
    if (copy->copied() && std::filesystem::is_regular_file(cache, ec))
        if (auto kept = files::copy_atomic(cache, backup); !kept) {
            s.status(cannot_save_text(backup, kept.error()), true);
            return;
        }
    const auto written = copy->install(false);
    show_data_folder(s);
    s.held.use_demo = false;
    stage_lotw(s, std::move(loaded.value()));
    s.status(fmt::format("LoTW: {}", s.held.lotw_summary), false);
    if (!written) s.status(written.error(), true);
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
    adif::StreamBuffer buffer;
    if (auto cached = read_lotw_cache(lotw_cache_file(), saved_download_label(), buffer))
        stage_lotw(s, std::move(*cached));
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

namespace {

// Only LoTW's marks in the header make a dropped file a report: loggers keep LoTW's field names
// among their own records. The header is looked for at the file's start, in pieces growing up to
// the size of the reader's first window, where the reader looks for it too. Nothing, with "Cannot open the
// file: {}" on the status line, when the file cannot be read.
std::optional<bool> has_lotw_header(Staging& s, const std::filesystem::path& path) {
    auto file = files::PieceFile::open(path);
    if (!file) {
        s.status(cannot_open_file(path, file.error()), true);
        return std::nullopt;
    }
    constexpr std::uint64_t kMost = std::uint64_t{64} << 20;  // the reader's window
    const std::uint64_t size = file.value().size();
    std::string head;
    for (std::uint64_t n = std::min<std::uint64_t>(size, kPiece);; n = std::min({size, kMost, n * 8})) {
        const std::size_t had = head.size();
        head.resize(static_cast<std::size_t>(n));
        if (!file.value().read_at(head.data() + had, had, head.size() - had)) {
            s.status(cannot_open_file(path, files::os_error(EIO)), true);
            return std::nullopt;
        }
        const bool marked = lotw_report::has_lotw_header(head);
        if (marked || n == size || n == kMost || adif::has_header_end(head)) return marked;
    }
}

}  // namespace

void stage_drop(Staging& s, const std::filesystem::path& path) {
    const auto report = has_lotw_header(s, path);
    if (!report) return;
    if (*report)
        stage_report_file(s, path, false);
    else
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
