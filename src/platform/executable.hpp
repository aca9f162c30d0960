#pragma once
// Where the running program's file is.
#include <filesystem>
#include <optional>

namespace platform {

/// The running executable's path; nothing when the system does not tell.
std::optional<std::filesystem::path> executable_path();

}  // namespace platform
