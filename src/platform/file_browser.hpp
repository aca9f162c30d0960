#pragma once
// Opens a folder or a file in the system's file browser, without a shell and without waiting.
#include <filesystem>
#include <memory>

#include "core/expected.hpp"

namespace platform {

class FileBrowser {
public:
    virtual ~FileBrowser() = default;
    virtual Expected<void> open(const std::filesystem::path& target) = 0;
};

/// "explorer" on Windows, xdg-open on Linux.
std::unique_ptr<FileBrowser> native_file_browser();

}  // namespace platform
