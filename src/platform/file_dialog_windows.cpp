// Open and save dialogs through the shell's IFileDialog. Each dialog runs on a thread of its
// own (a single-threaded COM apartment) with its own message loop, so the program's window
// needs no frames meanwhile: the thread wakes the frame loop when the user has answered, and
// poll() hands the answer to the UI thread.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <cwctype>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_dialog.hpp"
#include "platform/windows_text.hpp"

namespace platform {
namespace {

using win::widen;

// Releases a COM interface when it goes out of scope.
template <class T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p) p->Release();
    }
};

// What the dialog thread and the UI thread share: the answer, once there is one.
struct Outcome {
    std::mutex mutex;
    bool finished = false;
    std::optional<std::filesystem::path> path;
};

// The filter texts in wide characters; COMDLG_FILTERSPEC points into them.
struct Filters {
    std::vector<std::wstring> names, specs;
    std::wstring default_extension;

    explicit Filters(const std::vector<FileFilter>& filters) {
        for (const FileFilter& f : filters) {
            std::wstring spec;
            std::set<std::wstring> seen;  // matching ignores case here: "adi" and "ADI" are one
            for (const std::string& ext : f.extensions) {
                std::wstring e = widen(ext);
                std::wstring key = e;
                for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
                if (!seen.insert(key).second) continue;
                if (!spec.empty()) spec += L';';
                spec += L"*." + e;
                if (default_extension.empty()) default_extension = e;
            }
            if (spec.empty()) spec = L"*.*";
            names.push_back(widen(f.name));
            specs.push_back(std::move(spec));
        }
    }
    std::vector<COMDLG_FILTERSPEC> table() const {
        std::vector<COMDLG_FILTERSPEC> out;
        for (std::size_t i = 0; i < names.size(); ++i) out.push_back({names[i].c_str(), specs[i].c_str()});
        return out;
    }
};

// Runs one dialog to its end on the calling thread, which must be in a COM apartment.
std::optional<std::filesystem::path> run_dialog(const DialogRequest& request, HWND owner) {
    const bool save = request.kind == DialogRequest::Kind::Save;
    Com<IFileDialog> dialog;
    const HRESULT made = save ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                                 reinterpret_cast<void**>(&dialog.p))
                              : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                                 reinterpret_cast<void**>(&dialog.p));
    if (FAILED(made) || !dialog.p) return std::nullopt;

    FILEOPENDIALOGOPTIONS options = 0;
    dialog.p->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
    options |= save ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST;
    dialog.p->SetOptions(options);

    if (!request.title.empty()) dialog.p->SetTitle(widen(request.title).c_str());
    const Filters filters(request.filters);
    const std::vector<COMDLG_FILTERSPEC> table = filters.table();
    if (!table.empty()) {
        dialog.p->SetFileTypes(static_cast<UINT>(table.size()), table.data());
        dialog.p->SetFileTypeIndex(1);
    }
    if (save) {
        // With a default extension the dialog adds the chosen type's own extension to a name typed
        // without one; with no type to choose, the proposed name's extension is the one to add.
        std::wstring extension = filters.default_extension;
        if (extension.empty()) extension = std::filesystem::path(widen(request.proposed_name)).extension().wstring();
        if (!extension.empty() && extension[0] == L'.') extension.erase(0, 1);
        if (!extension.empty()) dialog.p->SetDefaultExtension(extension.c_str());
        if (!request.proposed_name.empty()) dialog.p->SetFileName(widen(request.proposed_name).c_str());
    }

    if (FAILED(dialog.p->Show(owner))) return std::nullopt;  // cancelled, or the dialog failed
    Com<IShellItem> item;
    if (FAILED(dialog.p->GetResult(&item.p)) || !item.p) return std::nullopt;
    PWSTR name = nullptr;
    if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return std::nullopt;
    std::filesystem::path chosen(name);
    CoTaskMemFree(name);
    return chosen;
}

class WindowsDialogs final : public FileDialog {
public:
    explicit WindowsDialogs(std::function<void()> wake) : wake_(std::move(wake)) {}

    void show(DialogRequest request, DialogDone done) override {
        if (outcome_) return;
        done_ = std::move(done);
        outcome_ = std::make_shared<Outcome>();
        // The program's window owns the dialog, so the dialog stays in front of it.
        HWND owner = GetActiveWindow();
        std::thread([request = std::move(request), owner, outcome = outcome_, wake = wake_] {
            std::optional<std::filesystem::path> chosen;
            const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            if (SUCCEEDED(init)) {
                chosen = run_dialog(request, owner);
                CoUninitialize();
            }
            {
                std::lock_guard<std::mutex> lock(outcome->mutex);
                outcome->path = std::move(chosen);
                outcome->finished = true;
            }
            if (wake) wake();
        }).detach();
    }

    void poll() override {
        if (!outcome_) return;
        std::optional<std::filesystem::path> answer;
        {
            std::lock_guard<std::mutex> lock(outcome_->mutex);
            if (!outcome_->finished) return;
            answer = std::move(outcome_->path);
        }
        outcome_.reset();
        DialogDone done = std::move(done_);
        done_ = nullptr;
        if (done) done(std::move(answer));  // may open the next dialog
    }

    bool busy() const override { return outcome_ != nullptr; }
    bool needs_polling() const override { return false; }

private:
    std::function<void()> wake_;
    std::shared_ptr<Outcome> outcome_;
    DialogDone done_;
};

}  // namespace

std::unique_ptr<FileDialog> native_file_dialog(std::function<void()> wake) {
    return std::make_unique<WindowsDialogs>(std::move(wake));
}

}  // namespace platform
