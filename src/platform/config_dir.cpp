#include "platform/config_dir.hpp"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <wchar.h>
#else
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace platform {

#ifdef _WIN32

std::optional<std::filesystem::path> config_dir() {
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    if (!appdata || !*appdata) return std::nullopt;
    std::filesystem::path p(appdata);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

#else

namespace {

// A relative or empty value is invalid by the XDG rules and must be ignored.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    std::filesystem::path p(v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

// HOME can be missing in services and cron jobs; the password database still knows the home.
std::optional<std::filesystem::path> home_dir() {
    if (auto h = absolute_env("HOME")) return h;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
        return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> config_dir() {
    if (auto x = absolute_env("XDG_CONFIG_HOME")) return x;
    if (auto h = home_dir()) return *h / ".config";
    return std::nullopt;
}

#endif

}  // namespace platform
