// Opening station logs and LoTW reports, leaving the sample data, and the language switch.
#include <algorithm>

#include "app/app.hpp"
#include "core/adif.hpp"
#include "core/lang.hpp"
#include "platform/files.hpp"

namespace {

// LoTW writes its own APP_LoTW_ fields into the header of the reports it sends.
bool is_lotw_report(std::string_view bytes) {
    const auto end = adif::find_ci(bytes, "<eoh>");
    return end && adif::find_ci(bytes.substr(0, *end), "<APP_LoTW_").has_value();
}

std::string_view saved_download_label() { return lang::t("ultimo download salvato", "last saved download"); }

}  // namespace

std::optional<std::string> saved_download_line() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(lotw_cache_file(), ec);
    if (ec) return std::nullopt;
    return lang::f("Ultimo download LoTW salvato: {} KB", "Last saved LoTW download: {} KB", size / 1024);
}

void App::install_lotw_report(std::string_view bytes) {
    (void)files::write_atomic(lotw_cache_file(), bytes);
    settings.use_demo = false;
    set_lotw(bytes, lang::t("da file", "from file"));
    refresh();
    clear_error();
}

void App::open_lotw_report(const std::filesystem::path& path) {
    auto bytes = files::read_bytes(path);
    if (!bytes) {
        set_status(lang::f("Impossibile aprire il file: {}", "Cannot open the file: {}", bytes.error()), true);
        return;
    }
    install_lotw_report(bytes.value().view());
}

void App::open_station_log(const std::filesystem::path& path) {
    // A log that cannot be read changes nothing: leaving the sample data first would show the
    // sample contacts as the station's own, beside the real LoTW records.
    if (!load_log(path, true)) return;
    if (settings.use_demo) {
        settings.use_demo = false;
        lotw.clear();
        lotw_summary.clear();
        if (auto cached = files::read_bytes(lotw_cache_file())) set_lotw(cached.value().view(), saved_download_label());
    }
    refresh();
    save_settings();
}

void App::close_demo() {
    clear_error();  // before the station log is read again, which may fail
    settings.use_demo = false;
    log.clear();
    log_name.clear();
    lotw.clear();
    lotw_summary.clear();
    if (settings.log_path) load_log(*settings.log_path, false);
    if (auto cached = files::read_bytes(lotw_cache_file())) set_lotw(cached.value().view(), saved_download_label());
    selected.reset();
    refresh();
}

void App::on_drop(const std::filesystem::path& path) {
    auto bytes = files::read_bytes(path);
    if (!bytes) {
        set_status(lang::f("Impossibile aprire il file: {}", "Cannot open the file: {}", bytes.error()), true);
        return;
    }
    if (is_lotw_report(bytes.value().view()))
        install_lotw_report(bytes.value().view());
    else
        open_station_log(path);
}

void App::set_language(bool english) {
    settings.english = english;
    lang::set_english(english);
    refresh();
    if (!lotw.empty()) {
        const auto confirmed = static_cast<std::size_t>(
            std::count_if(lotw.begin(), lotw.end(), [](const adif::Qso& q) { return compare::is_confirmed(q); }));
        lotw_summary = lang::f("{} record ({} confermati)", "{} records ({} confirmed)", lotw.size(), confirmed);
    }
    status_text.reset();
    status_is_error = false;
    save_settings();
}
