#pragma once
// A window shell for tests: records what the application asks of it, and a temporary
// per-user configuration directory so every test has its own data directory.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "platform/executable.hpp"
#include "platform/window_shell.hpp"

class TestShell : public platform::Shell {
public:
    std::vector<std::string> uploaded;  // texture names, in upload order
    std::function<void(std::shared_ptr<Image>)> pending_screenshot;
    int screenshot_requests = 0;
    bool close_requested = false;
    std::vector<int> repaints;
    float ppp = 1.0f;

    void request_screenshot(std::function<void(std::shared_ptr<Image>)> cb) override {
        pending_screenshot = std::move(cb);
        ++screenshot_requests;
    }
    /// Hands an image to the last screenshot request, as the window would a frame later.
    void deliver_screenshot(std::shared_ptr<Image> image) {
        auto cb = std::move(pending_screenshot);
        pending_screenshot = nullptr;
        if (cb) cb(std::move(image));
    }
    float pixels_per_point() const override { return ppp; }
    void request_close() override { close_requested = true; }
    /// Counts the wake-ups asked for, from any thread (the count outlives the shell).
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
    std::function<void()> waker() override {
        return [w = wakes] { ++*w; };
    }
    void request_repaint(int ms) override { repaints.push_back(ms); }
    platform::TexturePtr upload_texture(std::string_view name, const Image& image, bool) override {
        uploaded.emplace_back(name);
        auto t = std::make_shared<platform::Texture>();
        t->id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(uploaded.size()));
        t->width = image.width;
        t->height = image.height;
        t->name = std::string(name);
        return t;
    }
};

// Environment variables in UTF-8, on every system (Windows keeps its environment in UTF-16).
namespace test_env {

/// The variable that names the per-user configuration folder.
#ifdef _WIN32
inline constexpr const char* config_var = "APPDATA";
#else
inline constexpr const char* config_var = "XDG_CONFIG_HOME";
#endif

#ifdef _WIN32
inline std::wstring wide(std::string_view s) {
    const std::u8string u(s.begin(), s.end());
    return std::filesystem::path(u).wstring();
}
inline std::optional<std::string> get(const char* name) {
    const wchar_t* v = ::_wgetenv(wide(name).c_str());
    if (!v) return std::nullopt;
    const std::u8string u = std::filesystem::path(v).u8string();
    return std::string(u.begin(), u.end());
}
inline void set(const char* name, std::string_view value) { ::_wputenv_s(wide(name).c_str(), wide(value).c_str()); }
inline void unset(const char* name) { ::_wputenv_s(wide(name).c_str(), L""); }
#else
inline std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}
inline void set(const char* name, std::string_view value) { ::setenv(name, std::string(value).c_str(), 1); }
inline void unset(const char* name) { ::unsetenv(name); }
#endif

inline void set_path(const char* name, const std::filesystem::path& value) {
    const std::u8string u = value.u8string();
    set(name, std::string_view(reinterpret_cast<const char*>(u.data()), u.size()));
}

}  // namespace test_env

/// The folder of the test files: MOTA_TEST_DATA as CTest sets it; in a run by hand without
/// it, the tests/data folder of the source tree that the executable (or the current folder)
/// lies in. With none the run ends with a message that says so: every test that reads a file
/// would fail on it anyway, far less clearly.
inline std::filesystem::path test_data_dir() {
    namespace fs = std::filesystem;
    if (const auto set = test_env::get("MOTA_TEST_DATA"); set && !set->empty())
        return fs::path(std::u8string(set->begin(), set->end()));
    std::vector<fs::path> starts;
    if (auto exe = platform::executable_path()) starts.push_back(exe->parent_path());
    std::error_code ec;
    if (fs::path here = fs::current_path(ec); !ec) starts.push_back(here);
    for (fs::path at : starts) {
        for (;; at = at.parent_path()) {
            const fs::path data = at / "tests" / "data";
            if (fs::is_regular_file(data / "wsjtx_log.adi", ec)) return data;
            if (at == at.parent_path()) break;
        }
    }
    std::fprintf(stderr,
                 "The test files were not found: set MOTA_TEST_DATA to the tests/data folder of the "
                 "source tree (ctest sets it).\n");
    std::exit(1);
}

/// Points the configuration folder (XDG_CONFIG_HOME, APPDATA on Windows) at a fresh
/// temporary folder for the lifetime of the object; `stem` (UTF-8) starts its name.
class TempHome {
public:
    explicit TempHome(std::string_view stem = "mota-test") {
        std::random_device seed;
        std::mt19937_64 random(seed() ^
                               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        const std::filesystem::path tmp = std::filesystem::temp_directory_path();
        for (int i = 0; i < 100 && dir.empty(); ++i) {
            const std::string name = std::string(stem) + "-" + std::to_string(random() % 1000000000);
            const std::filesystem::path candidate =
                tmp / std::filesystem::path(std::u8string(name.begin(), name.end()));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) dir = candidate;
        }
        previous = test_env::get(test_env::config_var);
        test_env::set_path(test_env::config_var, dir);
    }
    ~TempHome() {
        if (previous)
            test_env::set(test_env::config_var, *previous);
        else
            test_env::unset(test_env::config_var);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    /// The program's data directory inside this home.
    std::filesystem::path data() const { return dir / "MOTA-LOTW"; }

    std::filesystem::path dir;

private:
    std::optional<std::string> previous;
};
