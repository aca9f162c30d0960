#pragma once
// The command line and the window options it chooses.
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/window_shell.hpp"

/// The command-line options of a run.
struct LaunchOptions {
    std::optional<std::filesystem::path> capture_path;
    bool opt_demo = false;
    bool opt_award = false;
    bool opt_banner = false;
    bool opt_en = false;
    bool opt_award_was = false;
    /// Arguments that are not options: files opened as if dropped on the window, in order
    /// (what Windows passes for "Open with" or a file dropped on the program's icon).
    std::vector<std::filesystem::path> files;
};

/// Reads the arguments after the program name; unknown options are ignored.
LaunchOptions parse_command_line(std::span<const std::string_view> args);
/// The window options of a normal, a screenshot or a banner run.
platform::WindowOptions window_options(const LaunchOptions& options);
/// The window-state file; computing it creates the data directory (and migrates the old one).
std::filesystem::path window_state_file();
/// Removes what writes killed in an earlier run left in the data directory.
void remove_stale_temporaries();
/// Ends the process once the window has closed: the cache writes still running are
/// finished, then the process leaves without exit handlers or static destructors, which
/// would pull the TLS library and shared state from under workers still in a request.
[[noreturn]] void end_process(int status);
