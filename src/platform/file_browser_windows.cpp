// Opens a folder or a file with the Windows file explorer: explorer.exe from the Windows
// folder (never one found beside the program), the path its one quoted argument, no shell.
#include "platform/file_browser.hpp"
#include "platform/windows_text.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace platform {
namespace {

using win::error_text;

// The path as one argument in double quotes. Windows paths hold no quotes; a trailing
// backslash would escape the closing quote, so the folder is named without it.
std::wstring quoted(std::wstring path) {
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    if (!path.empty() && path.back() == L':') path += L"\\.";  // a drive's root
    return L"\"" + path + L"\"";
}

class Explorer final : public FileBrowser {
public:
    Expected<void> open(const std::filesystem::path& target) override {
        wchar_t windows[MAX_PATH];
        const UINT len = GetWindowsDirectoryW(windows, MAX_PATH);
        if (len == 0 || len >= MAX_PATH) return fail(error_text(GetLastError()));
        const std::wstring program = std::wstring(windows, len) + L"\\explorer.exe";
        std::wstring command = L"explorer " + quoted(target.wstring());

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return fail(error_text(GetLastError()));
        // Not waited for: the handles are all we hold of it.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return {};
    }
};

}  // namespace

std::unique_ptr<FileBrowser> native_file_browser() { return std::make_unique<Explorer>(); }

}  // namespace platform
