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
    /// True while a dialog is open.
    virtual bool busy() const = 0;
    /// True while the open dialog gets its events from poll(), so the frame loop must keep
    /// polling; a dialog that runs on its own thread wakes the loop when answered instead.
    virtual bool needs_polling() const { return busy(); }
};

/// The operating system's own dialogs; `wake`, callable from any thread, brings the next
/// frame (and its poll) when an answer arrives between frames.
std::unique_ptr<FileDialog> native_file_dialog(std::function<void()> wake);

}  // namespace platform
