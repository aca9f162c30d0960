#pragma once
// Native open and save dialogs. They run without freezing the frame loop: `show` returns at
// once and the answer arrives through `done` on the UI thread, from `poll` in a later frame.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// A named file type: "ADIF" with {"adi", "adif"}.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct DialogRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    std::string title;
    std::vector<FileFilter> filters;
    std::string proposed_name;  // save dialogs only
};

/// The chosen path, or nothing when the dialog was cancelled.
using DialogDone = std::function<void(std::optional<std::filesystem::path>)>;

class FileDialog {
public:
    virtual ~FileDialog() = default;
    /// Opens a dialog; ignored while another one is open.
    virtual void show(DialogRequest request, DialogDone done) = 0;
    /// Gives the dialog its turn once per frame; calls `done` when the user has answered.
    virtual void poll() = 0;
    /// True while a dialog is open (the frame loop keeps repainting meanwhile).
    virtual bool busy() const = 0;
};

/// The operating system's own dialogs.
std::unique_ptr<FileDialog> native_file_dialog();

}  // namespace platform
