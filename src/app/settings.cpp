#include "app/settings.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <set>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lang.hpp"
#include "core/text.hpp"
#include "platform/config_dir.hpp"
#include "platform/credential_store.hpp"
#include "platform/files.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* settings_name = "impostazioni.json";

using Member = std::variant<std::string Settings::*, bool Settings::*, std::int64_t Settings::*,
                            std::optional<fs::path> Settings::*, card::Theme Settings::*>;

struct Key {
    const char* name;
    Member member;
};

// The file's keys, in the order they are written.
const std::array<Key, 17> keys = {{
    {"my_call", &Settings::my_call},
    {"my_name", &Settings::my_name},
    {"my_qth", &Settings::my_qth},
    {"my_grid", &Settings::my_grid},
    {"lotw_user", &Settings::lotw_user},
    {"lotw_password", &Settings::lotw_password},
    {"remember_password", &Settings::remember_password},
    {"since", &Settings::since},
    {"only_confirmed", &Settings::only_confirmed},
    {"tolerance", &Settings::tolerance},
    {"log_path", &Settings::log_path},
    {"theme", &Settings::theme},
    {"background_path", &Settings::background_path},
    {"use_demo", &Settings::use_demo},
    {"full_download", &Settings::full_download},
    {"english", &Settings::english},
    {"card_english", &Settings::card_english},
}};

struct Writer {
    nlohmann::ordered_json& out;
    const Settings& s;
    const char* name;
    void operator()(std::string Settings::*m) const { out[name] = s.*m; }
    void operator()(bool Settings::*m) const { out[name] = s.*m; }
    void operator()(std::int64_t Settings::*m) const { out[name] = s.*m; }
    void operator()(std::optional<fs::path> Settings::*m) const {
        if (s.*m)
            out[name] = files::lossless_text(*(s.*m));
        else
            out[name] = nullptr;
    }
    void operator()(card::Theme Settings::*m) const { out[name] = std::string((s.*m).name()); }
};

// Each returns false when the value has the wrong type, which rejects the whole file.
struct Reader {
    const nlohmann::json& v;
    Settings& s;
    bool operator()(std::string Settings::*m) const {
        if (!v.is_string()) return false;
        s.*m = v.get<std::string>();
        return true;
    }
    bool operator()(bool Settings::*m) const {
        if (!v.is_boolean()) return false;
        s.*m = v.get<bool>();
        return true;
    }
    // Only integer literals: 30.5 and also 30.0 or 3e1 are written as numbers with a
    // fraction or exponent, and so are refused like any other wrong type.
    bool operator()(std::int64_t Settings::*m) const {
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
            s.*m = static_cast<std::int64_t>(u);
            return true;
        }
        if (!v.is_number_integer()) return false;
        s.*m = v.get<std::int64_t>();
        return true;
    }
    bool operator()(std::optional<fs::path> Settings::*m) const {
        if (v.is_null()) {
            s.*m = std::nullopt;
            return true;
        }
        if (!v.is_string()) return false;
        auto path = files::from_lossless_text(v.get<std::string>());
        if (!path) return false;
        s.*m = std::move(*path);
        return true;
    }
    bool operator()(card::Theme Settings::*m) const {
        if (!v.is_string()) return false;
        const auto theme = card::Theme::from_name(v.get<std::string>());
        if (!theme) return false;
        s.*m = *theme;
        return true;
    }
};

// A temporary copy beside the target, renamed over it: an interrupted migration never
// leaves a half-copied file that would later pass for a complete one.
// The copy keeps the file's permissions (an old settings file may hold a password).
void copy_file_whole(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) return;
    const fs::path tmp = files::temporary_name(to, ".copy-");
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, to, ec);
    if (ec) fs::remove(tmp, ec);
}

// Moves the password between the settings and the credential store; the file never holds it.
// With "remember" on but no password typed, the store keeps what it has when the password
// may simply not have been readable at start; once the store is known to have answered, or
// the user has emptied the field, an empty password removes the entry. Removing forgets the
// passwords of every user name ever saved, not only the current one.
void keep_password(const Settings& s, SettingsState* state) {
    if (!s.remember_password) {
        (void)credential_store::clear();
    } else if (!s.lotw_password.empty()) {
        if (credential_store::save(s.lotw_user, s.lotw_password) && state) state->store_known = true;
    } else if (state && (state->store_known || !state->start_password.empty())) {
        (void)credential_store::clear();
    }
}

std::string cannot_save(const fs::path& file, const std::string& why) { return cannot_save_text(file, why); }

constexpr std::string_view rejected_suffix = ".non-valido";
constexpr unsigned kept_copies = 3;

// The number of a kept copy "impostazioni.json.non-valido-N"; 0 for the unnumbered copy
// earlier versions kept.
std::optional<unsigned long> copy_number(const std::string& name) {
    const std::string stem = std::string(settings_name) + std::string(rejected_suffix);
    if (name == stem) return 0;
    if (name.size() <= stem.size() + 1 || name.compare(0, stem.size() + 1, stem + "-") != 0) return std::nullopt;
    const std::string digits = name.substr(stem.size() + 1);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoul(digits);
}

// The kept copies in the data directory (regular files only), by number.
std::vector<std::pair<unsigned long, fs::path>> kept_copies_in(const fs::path& dir) {
    std::vector<std::pair<unsigned long, fs::path>> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        if (auto n = copy_number(files::utf8(it->path().filename()))) out.emplace_back(*n, it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

fs::path copy_path(const fs::path& dir, unsigned long n) {
    return dir / (std::string(settings_name) + std::string(rejected_suffix) + "-" + std::to_string(n));
}

// A rejected file is copied beside it before anything may replace it: each under a number
// of its own, the newest highest, and only the last few kept.
Expected<void> keep_rejected(SettingsState& state) {
    if (!state.unkept) return {};
    const fs::path dir = data_dir();
    auto copies = kept_copies_in(dir);
    const unsigned long n = copies.empty() ? 1 : copies.back().first + 1;
    const fs::path target = copy_path(dir, n);
    if (auto written = files::write_atomic(target, *state.unkept); !written)
        return fail(cannot_save(target, written.error()));
    state.unkept.reset();
    state.kept = target;
    for (const auto& [number, path] : copies) {
        std::error_code ec;
        if (number + kept_copies <= n) fs::remove(path, ec);
    }
    return {};
}

}  // namespace

std::optional<fs::path> existing_data_dir() {
    const auto base = platform::config_dir();
    if (!base) return std::nullopt;
    return *base / "MOTA-LOTW";
}

Settings peek_settings(const fs::path& dir) {
    if (auto bytes = files::read(dir / settings_name))
        if (auto parsed = settings_from_json(bytes.value())) return std::move(*parsed);
    return {};
}

fs::path data_dir() {
    const fs::path base = platform::config_dir().value_or(fs::path("."));
    const fs::path dir = base / "MOTA-LOTW";
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Only a settings file that is surely absent triggers the copy: an unreadable
    // folder must not have its files replaced.
    const fs::path legacy = base / "LoTW-Kardel";
    const auto here = fs::status(dir / settings_name, ec).type();
    const auto there = fs::status(legacy / settings_name, ec).type();
    if (here == fs::file_type::not_found && there != fs::file_type::not_found && there != fs::file_type::none)
        copy_dir(legacy, dir);
    return dir;
}

fs::path settings_file() { return data_dir() / settings_name; }

fs::path lotw_cache_file() { return lotw_cache_file(data_dir()); }

fs::path lotw_cache_file(const fs::path& dir) { return dir / "lotw_ultimo_download.adi"; }

fs::path lotw_backup_file() { return data_dir() / "lotw_download_precedente.adi"; }

fs::path activity_file() { return activity_file(data_dir()); }

fs::path activity_file(const fs::path& dir) { return dir / "attivita_lotw.csv"; }

std::string cannot_save_text(const fs::path& file, std::string_view why) {
    const std::u8string name = file.filename().u8string();
    return lang::f("Impossibile salvare {}: {}", "Cannot save {}: {}",
                   text::sanitize_utf8(std::string(name.begin(), name.end())), why);
}

void copy_dir(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const fs::path source = it->path();
        const fs::path target = to / source.filename();
        std::error_code entry_ec;
        // Links to folders are not followed, so a link cycle cannot recurse for ever.
        const auto type = it->symlink_status(entry_ec).type();
        if (entry_ec) continue;
        if (type == fs::file_type::directory) {
            fs::create_directories(target, entry_ec);
            copy_dir(source, target);
        } else {
            copy_file_whole(source, target);
        }
    }
}

Expected<std::string> settings_to_json(const Settings& s) {
    try {
        Settings copy = s;
        copy.lotw_password.clear();
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (const Key& k : keys) std::visit(Writer{out, copy, k.name}, k.member);
        // Throws on text that is not UTF-8 (paths never are: they are written losslessly).
        return out.dump(2);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

std::optional<Settings> settings_from_json(std::string_view text) {
    using json = nlohmann::json;
    // The parser reads a NUL byte as the end of the text; JSON has no place for a raw one.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // The parser keeps the last of two equal keys; the file must be refused instead. Only the
    // settings object's own keys count: what an unknown key holds does not matter.
    std::set<std::string> seen;
    bool duplicate = false;
    const json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
            duplicate = true;
        return true;
    };
    try {
        const json doc = json::parse(text.begin(), text.end(), check, false);
        if (duplicate || doc.is_discarded() || !doc.is_object()) return std::nullopt;
        Settings s;
        for (const Key& k : keys) {
            const auto found = doc.find(k.name);
            if (found == doc.end()) continue;
            if (!std::visit(Reader{*found, s}, k.member)) return std::nullopt;
        }
        // A number out of the slider's range (typed into an older version, or by hand) is
        // brought into it, not used as it is.
        s.tolerance = clamp_tolerance(s.tolerance);
        return s;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Settings load_settings(SettingsState* state) {
    SettingsState local;
    SettingsState& st = state ? *state : local;
    Settings s;
    if (auto bytes = files::read(settings_file())) {
        if (auto parsed = settings_from_json(bytes.value())) {
            s = std::move(*parsed);
        } else {
            st.unkept = std::move(bytes.value());
            (void)keep_rejected(st);
        }
    }
    // An older file's own password wins; it moves to the store at the next save.
    if (s.lotw_password.empty() && s.remember_password) {
        if (auto stored = credential_store::load(s.lotw_user)) {
            st.store_known = true;
            if (stored.value()) s.lotw_password = std::move(*stored.value());
        }
    }
    st.start_password = s.lotw_password;
    return s;
}

Expected<void> store_settings(const Settings& s, SettingsState* state) {
    const Settings copy = s;
    Expected<void> result;
    if (auto kept = state ? keep_rejected(*state) : Expected<void>(); !kept) {
        result = kept;
    } else if (auto text = settings_to_json(copy); !text) {
        result = fail(cannot_save(settings_file(), text.error()));
    } else if (auto written = files::write_atomic(settings_file(), text.value()); !written) {
        result = fail(cannot_save(settings_file(), written.error()));
    }
    keep_password(copy, state);
    return result;
}
