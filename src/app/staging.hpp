#pragma once
// A change of the station log or the LoTW records while it is being made, and the steps the
// user's actions make it of. In the window it is made on the refresh worker (the files read
// and parsed there, then the new lists checked), while the window goes on showing the old
// lists, rows and status line; App takes it in all at once. Otherwise it is made at once.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/messages.hpp"
#include "core/adif.hpp"
#include "core/expected.hpp"
#include "core/lotw_report.hpp"
#include "platform/files.hpp"

struct Staging {
    Staging(RecordsHeld held_, const std::vector<adif::Qso>* log_shown, const std::vector<adif::Qso>* lotw_shown)
        : held(held_), base(std::move(held_)), shown_log(log_shown), shown_lotw(lotw_shown) {}

    /// The new lists; none: the App's own, unchanged.
    std::optional<std::vector<adif::Qso>> log, lotw;
    RecordsHeld held;
    /// What held was at the start: App takes in only what the steps changed.
    RecordsHeld base;
    /// Something the comparison depends on changed.
    bool changed = false;
    /// What App does as it takes the change in, in order: the status line, the settings saved...
    std::vector<std::function<void(App&)>> effects;
    /// Where the worker sends what it writes on threads of its own (the merged cache).
    const Channel<Msg>::Sender* sender = nullptr;

    const std::vector<adif::Qso>& log_now() const { return log ? *log : *shown_log; }
    const std::vector<adif::Qso>& lotw_now() const { return lotw ? *lotw : *shown_lotw; }
    /// The LoTW records to change in place: the shown ones copied first (they stay as they are).
    std::vector<adif::Qso>& lotw_to_change() {
        if (!lotw) lotw = *shown_lotw;
        return *lotw;
    }
    void then(std::function<void(App&)> effect) { effects.push_back(std::move(effect)); }
    void status(std::string text, bool error) {
        then([text = std::move(text), error](App& app) { app.set_status(text, error); });
    }
    void clear_error() {
        then([](App& app) { app.clear_error(); });
    }

    const std::vector<adif::Qso>* shown_log;
    const std::vector<adif::Qso>* shown_lotw;
};

// The steps, as the actions of the same names do them (app_files.cpp, app.cpp, app_adif.cpp,
// app_demo.cpp). None touches App: what must happen there is an effect.

/// A station log read: false, with the error on the status line, when it could not be.
bool stage_log(Staging& s, Expected<LoadedLog> loaded, const std::filesystem::path& path, bool announce);
void stage_lotw(Staging& s, LoadedLotw loaded);
void stage_clear_lotw(Staging& s);
/// The sample data's flag off, the log and the LoTW records emptied.
void stage_drop_sample_data(Staging& s);
/// The cached LoTW report installed again; nothing when it cannot be read.
void stage_cached_report(Staging& s);
void stage_open_station_log(Staging& s, const std::filesystem::path& path);
void stage_open_lotw_report(Staging& s, const std::filesystem::path& path);
void stage_drop(Staging& s, const std::filesystem::path& path);
void stage_restore_lotw_backup(Staging& s);
void stage_leave_demo(Staging& s);
void stage_demo(Staging& s);
/// A finished download's report (the sample data left first), merged or installed.
void stage_download(Staging& s, const Msg::LotwDone& done, const std::string& asked_since);
void stage_merge_lotw(Staging& s, std::string_view report, const Expected<std::string>* uploads,
                      const std::string& asked_since);
/// The LoTW summary without its source, in the language of the moment.
void stage_summary_language(Staging& s);

/// "Cannot open the log: {}".
std::string cannot_open_log(std::string_view why);
/// Replaces the cached report with these bytes, the one before kept as the backup; when the
/// backup cannot be made the cache is left as it was. The error is the status line's.
Expected<void> replace_lotw_cache(std::string_view bytes);
