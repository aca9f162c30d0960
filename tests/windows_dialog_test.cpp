// The real Windows dialogs, answered the way a user answers them: a name typed without an
// extension gets the chosen type's, and an open dialog costs the program no frames while the
// user looks at it.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <dlgs.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "paint/fonts.hpp"
#include "platform/file_dialog.hpp"
#include "platform/window_shell.hpp"
#include "test_shell.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::wstring unique_title(const wchar_t* what) {
    return std::wstring(what) + L" " + std::to_wstring(GetCurrentProcessId());
}

std::string narrow(const std::wstring& w) {
    const std::u8string u = fs::path(w).u8string();
    return std::string(u.begin(), u.end());
}

// The dialog's window once it is on screen, or null after `limit`.
HWND wait_for_dialog(const std::wstring& title, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        HWND w = FindWindowW(nullptr, title.c_str());
        if (w && IsWindowVisible(w)) return w;
        std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

// What a user does: picks a file type, types a name into the name field, presses Save.
void type_and_save(HWND dialog, const std::wstring& name, int type_index) {
    if (type_index > 0) {
        HWND types = GetDlgItem(dialog, cmb1);
        SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(type_index), 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
    }
    SetWindowTextW(GetDlgItem(dialog, edt1), name.c_str());
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

TEST(WindowsDialog, SavedNamesGetTheChosenTypesExtension) {
    const TempHome home;
    const struct {
        std::vector<platform::FileFilter> filters;
        std::string proposed;
        std::wstring typed;
        int type_index;  // the file type picked, counted from 0
        std::wstring saved;
    } cases[] = {
        {{{"ADIF", {"adi", "adif"}}}, "x.adi", L"nuove_senza_estensione", 0, L"nuove_senza_estensione.adi"},
        {{{"ADIF", {"adi", "adif"}}}, "x.adi", L"gia_con.adi", 0, L"gia_con.adi"},
        // No type to choose: the proposed name's extension is added.
        {{}, "nuove_conferme_lotw.adi", L"nuove_senza_estensione", 0, L"nuove_senza_estensione.adi"},
        {{}, "confronto_lotw.csv", L"tabella", 0, L"tabella.csv"},
        // Another type chosen in the dialog: its own extension.
        {{{"PNG", {"png"}}, {"CSV", {"csv"}}}, "x.png", L"scelto", 1, L"scelto.csv"},
    };
    auto dialogs = platform::native_file_dialog({});
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.saved));
        const std::wstring title = unique_title(L"Save");
        platform::DialogRequest request{platform::DialogRequest::Kind::Save, narrow(title), c.filters, c.proposed};
        std::optional<std::optional<fs::path>> answer;
        dialogs->show(request, [&](std::optional<fs::path> p) { answer = std::move(p); });
        HWND dialog = wait_for_dialog(title, 30s);
        ASSERT_NE(dialog, nullptr) << "the dialog never showed";
        type_and_save(dialog, (home.dir / c.typed).wstring(), c.type_index);
        for (int i = 0; i < 3000 && !answer; ++i) {
            dialogs->poll();
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(answer.has_value()) << "the dialog never answered";
        ASSERT_TRUE(answer->has_value()) << "answered as cancelled";
        EXPECT_EQ(**answer, home.dir / c.saved);
    }
}

// What the window's frames and the test's "user" share.
struct Seen {
    std::atomic<int> frames{0};
    std::atomic<bool> give_up{false};
    std::atomic<bool> answered{false};
    bool cancelled = false;
    std::function<void()> wake;  // set once the window exists
};

// The application in the real window, counting its frames; it opens the dialog at its first
// frame and closes the window once the dialog has answered.
class DialogProbe final : public platform::Application {
public:
    DialogProbe(platform::Shell& shell, std::wstring title, Seen& seen)
        : app(shell, Settings{}), title(std::move(title)), seen(seen) {
        app.no_save = true;
    }
    void ui(platform::Shell& shell) override {
        app.ui(shell);
        ++seen.frames;
        if (!opened) {
            opened = true;
            platform::DialogRequest request{
                platform::DialogRequest::Kind::Open, narrow(title), {{"ADIF", {"adi"}}}, {}};
            app.dialogs->show(request, [this](std::optional<fs::path> p) {
                seen.cancelled = !p.has_value();
                seen.answered = true;
            });
        }
        if (seen.answered || seen.give_up) shell.request_close();
    }
    void on_exit() override {}

    App app;
    std::wstring title;
    Seen& seen;
    bool opened = false;
};

double cpu_seconds() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto seconds = [](FILETIME t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

TEST(WindowsDialog, AnOpenDialogCostsTheProgramNoFrames) {
    const TempHome home;
    const std::wstring title = unique_title(L"Open ADIF");
    Seen seen;
    std::atomic<bool> created{false};
    int frames_open = -1;
    double cpu_share = -1;
    bool shown = false;
    std::thread user([&] {
        while (!created) std::this_thread::sleep_for(10ms);
        HWND dialog = wait_for_dialog(title, 60s);
        shown = dialog != nullptr;
        if (!shown) {
            seen.give_up = true;
            if (seen.wake) seen.wake();
            return;
        }
        // Left open for three seconds, as by a user reading the folder's files; the window's
        // own frames right after the dialog came up are not counted.
        std::this_thread::sleep_for(500ms);
        const int frames_before = seen.frames;
        const double cpu_before = cpu_seconds();
        const auto wall_before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(3s);
        cpu_share = (cpu_seconds() - cpu_before) /
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
        frames_open = seen.frames - frames_before;
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    platform::WindowOptions options;
    options.activate = false;
    options.save_geometry = false;
    options.state_file = home.dir / "finestra.ini";
    options.fonts = [](ImFontAtlas& atlas, float scale) { fonts::build(atlas, scale); };
    const auto result = platform::run_window(options, [&](platform::Shell& shell) {
        seen.wake = shell.waker();
        created = true;
        return std::make_unique<DialogProbe>(shell, title, seen);
    });
    if (!created) created = true;  // no window: the user thread must not wait for ever
    user.join();
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(shown) << "the dialog never showed";
    // The cancelled dialog's answer reached the program with no input to its window.
    EXPECT_TRUE(seen.answered);
    EXPECT_TRUE(seen.cancelled);
    // A window event now and then brings its few settling frames; drawing every 30 ms would
    // have made about a hundred.
    EXPECT_LE(frames_open, 10);
    // The CPU time is a figure to read, not a pass mark: it depends on the machine's load.
    std::printf("CPU time while the dialog was open: %.1f %%\n", cpu_share * 100);
}

}  // namespace
