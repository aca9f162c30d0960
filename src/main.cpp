#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/check.hpp"
#include "app/launch.hpp"
#include "core/lang.hpp"
#include "net/net.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include "platform/windows_text.hpp"

namespace {

// The arguments after the program name, in UTF-8: argv holds them in the ANSI code page,
// where a path such as "Jürgen\shot.png" cannot be written.
std::vector<std::string> arguments(int, char**) {
    std::vector<std::string> out;
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return out;
    for (int i = 1; i < n; ++i) {
        out.push_back(platform::win::narrow(wide[i], static_cast<int>(std::wcslen(wide[i]))));
    }
    LocalFree(wide);
    return out;
}

}  // namespace

#else

namespace {

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace

#endif

int main(int argc, char** argv) {
    // Before any thread exists.
    net::init();
    files::fail_writes_past_size_limit();
    const std::vector<std::string> text = arguments(argc, argv);
    const std::vector<std::string_view> args(text.begin(), text.end());
    // The check opens no window and leaves the data folder as it is.
    if (!args.empty() && args[0] == "check") {
        platform::use_parent_console();
        platform::set_up_for_big_jobs();
        end_process(run_check(std::span(args).subspan(1), stdout, stderr));
    }
    LaunchOptions options = parse_command_line(args);
    platform::WindowOptions window = window_options(options);
    window.state_file = window_state_file();
    remove_stale_temporaries();

    // A rendering run draws what is kept and changes nothing, so it opens no file named with it.
    const std::vector<std::filesystem::path> files =
        options.capture_path ? std::vector<std::filesystem::path>{} : options.files;
    // The files are read while the window opens.
    Startup startup(std::move(options));
    bool capture_failed = false;
    // Once everything is saved the process ends; freeing memory and taking the window down would
    // only make closing slower.
    window.on_closed = [&capture_failed] { end_process(capture_failed ? 1 : 0); };
    auto result = platform::run_window(window, [&](platform::Shell& shell) -> std::unique_ptr<platform::Application> {
        auto app = App::create(shell, startup);
        app->capture_failed = &capture_failed;
        // Later refreshes run on a worker: a frame never waits for a comparison.
        app->refresh_in_background = true;
        for (const auto& file : files) app->on_drop(file);
        app->start_activity_at_launch();
        return app;
    });
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().c_str());
        std::fflush(stderr);
        // Started from a desktop, nobody sees the standard error stream.
        platform::show_error_box(window.title, lang::f("Errore: {}", "Error: {}", result.error()));
        end_process(1);
    }
    end_process(capture_failed ? 1 : 0);
}
