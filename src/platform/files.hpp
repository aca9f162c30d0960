#pragma once
// Whole-file reads and writes with the operating system's error text on failure.
#include <filesystem>
#include <string>
#include <string_view>

#include "../expected.hpp"

namespace files {

/// The whole file's bytes.
Expected<std::string> read(const std::filesystem::path& path);
/// Creates or replaces the file in place.
Expected<void> write(const std::filesystem::path& path, std::string_view bytes);
/// Replaces the file atomically: a temporary file in the same folder, flushed, then
/// renamed over the old one, so a crash or a full disk never leaves a truncated file.
Expected<void> write_atomic(const std::filesystem::path& path, std::string_view bytes);
/// The operating system's text for an errno value.
std::string os_error(int err);

}  // namespace files
