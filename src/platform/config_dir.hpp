#pragma once
// The operating system's per-user configuration directory.
#include <filesystem>
#include <optional>

namespace platform {

/// The user's configuration directory (Linux: XDG_CONFIG_HOME, else ~/.config;
/// Windows: the roaming application data folder); nothing when the system gives none.
std::optional<std::filesystem::path> config_dir();

}  // namespace platform
