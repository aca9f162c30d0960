#pragma once
// The command line and the window options it chooses.
#include <span>
#include <string_view>

#include "app.hpp"
#include "platform/window_shell.hpp"

/// Reads the arguments after the program name; unknown ones are ignored.
LaunchOptions parse_command_line(std::span<const std::string_view> args);
/// The window options of a normal, a screenshot or a banner run.
platform::WindowOptions window_options(const LaunchOptions& options);
/// The window-state file; computing it creates the data directory (and migrates the old one).
std::filesystem::path window_state_file();
