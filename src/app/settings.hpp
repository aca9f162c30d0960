#pragma once
// The persisted settings and the per-user data directory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/card.hpp"
#include "core/expected.hpp"

/// The time tolerance of the log check, in minutes, from 0 to 120.
inline constexpr std::int64_t min_tolerance = 0, max_tolerance = 120;
constexpr std::int64_t clamp_tolerance(std::int64_t minutes) {
    return minutes < min_tolerance ? min_tolerance : minutes > max_tolerance ? max_tolerance : minutes;
}

struct Settings {
    std::string my_call;
    std::string my_name;
    std::string my_qth;
    std::string my_grid;
    std::string lotw_user;
    std::string lotw_password;
    bool remember_password = false;
    std::string since;
    bool only_confirmed = false;
    std::int64_t tolerance = 30;
    std::optional<std::filesystem::path> log_path;
    card::Theme theme = card::Theme::Notte;
    std::optional<std::filesystem::path> background_path;
    bool use_demo = false;
    bool full_download = false;
    bool english = false;
    bool card_english = false;

    friend bool operator==(const Settings&, const Settings&) = default;
};

/// The data directory "MOTA-LOTW", created when missing, after the one-time legacy copy.
std::filesystem::path data_dir();
/// Where the data directory is, for a reader that must change nothing: neither made nor
/// migrated; nothing without a per-user configuration directory.
std::optional<std::filesystem::path> existing_data_dir();
/// The settings file of that directory, read and nothing else (defaults when missing or
/// invalid; no copy kept, no password asked for).
Settings peek_settings(const std::filesystem::path& dir);
/// The settings file inside the data directory.
std::filesystem::path settings_file();
/// The cached LoTW report in the data directory.
std::filesystem::path lotw_cache_file();
/// The same in a data directory given (which is neither made nor migrated).
std::filesystem::path lotw_cache_file(const std::filesystem::path& data_dir);
/// The cached report as it was before it was last replaced.
std::filesystem::path lotw_backup_file();
/// The saved LoTW activity list in the data directory.
std::filesystem::path activity_file();
/// The same in a data directory given (which is neither made nor migrated).
std::filesystem::path activity_file(const std::filesystem::path& data_dir);
/// The status line's text for a file of the data directory that could not be written.
std::string cannot_save_text(const std::filesystem::path& file, std::string_view why);
/// Copies a directory tree, replacing files of the same name; reports nothing.
void copy_dir(const std::filesystem::path& from, const std::filesystem::path& to);

/// The file's JSON text: every key in order, two-space indent, no final line feed,
/// the password always empty, paths in files::lossless_text form. The error says why a
/// text could not be written (one that is not UTF-8).
Expected<std::string> settings_to_json(const Settings& s);
/// The settings of a JSON text; nothing when the text must be rejected as a whole.
std::optional<Settings> settings_from_json(std::string_view json);

/// What a run knows about its settings file and password entry beyond the values.
struct SettingsState {
    /// A file that was there but rejected was kept here: the defaults are in use.
    std::optional<std::filesystem::path> kept;
    /// The bytes of a rejected file not yet kept: no save may write over it before.
    std::optional<std::string> unkept;
    /// The credential store answered at start, or took the password in this run: an empty
    /// password then means "forget it".
    bool store_known = false;
    /// The password the run started with; an empty field that differs was cleared by the user.
    std::string start_password;
    /// The failed save's text last put on the status line, until a save works again.
    std::optional<std::string> failure_shown;
};

/// Reads the settings file (defaults when missing or invalid) and the password from
/// the credential store (or from an old file's non-empty value). A file that is there
/// but rejected is kept beside it as "impostazioni.json.non-valido-N", numbered from 1 up;
/// the last three such copies are kept.
Settings load_settings(SettingsState* state = nullptr);
/// Writes the file atomically and keeps the password in the credential store only.
/// A failed file write (of the file or of a rejected file's copy) gives the status line's
/// "Cannot save {}: {}" text.
Expected<void> store_settings(const Settings& s, SettingsState* state = nullptr);
