// The Windows program itself, started as Windows starts it: a UTF-16 command line naming a
// folder whose name no ANSI code page holds, a window on the display, a PNG of that window;
// and the same beyond the old 260-character limit on paths, which its manifest lifts.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/expected.hpp"
#include "platform/files.hpp"
#include "platform/image_io.hpp"
#include "test_shell.hpp"
#include "window_fills.hpp"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status = -1;  // -1: it could not start or did not end in time
    std::string err, out;
};

// The program started with these arguments, its standard error and output caught in files
// of `dir`.
class Started {
public:
    Started(const fs::path& dir, const std::wstring& args)
        : err_file_(dir / "stderr.txt"), out_file_(dir / "stdout.txt") {
        const std::wstring exe = fs::absolute(MOTA_EXE).wstring();
        std::wstring command = L"\"" + exe + L"\" " + args;
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE err = CreateFileW(err_file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE out = CreateFileW(out_file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = err;
        startup.hStdOutput = out;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process)) {
            CloseHandle(process.hThread);
            process_ = process.hProcess;
            pid_ = process.dwProcessId;
        }
        if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    }
    ~Started() {
        if (process_) {
            TerminateProcess(process_, 1);
            CloseHandle(process_);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    DWORD pid() const { return pid_; }
    /// Waits until the program waits for input, as it does once a window of it is up.
    void wait_for_input_idle() const {
        if (process_) WaitForInputIdle(process_, 60000);
    }
    RunResult wait(DWORD ms = 120000) {
        RunResult r;
        DWORD code = 0;
        if (process_ && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0 && GetExitCodeProcess(process_, &code))
            r.status = static_cast<int>(code);
        if (auto text = files::read(err_file_)) r.err = text.value();
        if (auto text = files::read(out_file_)) r.out = text.value();
        return r;
    }

private:
    fs::path err_file_, out_file_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// Runs the program with these arguments to its end.
RunResult run(const fs::path& dir, const std::wstring& args) { return Started(dir, args).wait(); }

// An environment variable set for the programs started while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) { test_env::set(name, value); }
    ~ScopedEnv() { test_env::unset(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
};

std::array<int, 3> at(const Image& img, int x, int y) {
    const std::uint8_t* p = img.rgba.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
    return {p[0], p[1], p[2]};
}

// The sample data's screenshot run into `out` (its standard streams caught in `dir`): the
// picture it wrote, or why there is none.
Expected<Image> screenshot(const fs::path& dir, const fs::path& out) {
    const RunResult r = run(dir, L"--demo --screenshot \"" + out.wstring() + L"\"");
    if (r.status != 0) return fail("status " + std::to_string(r.status) + ": " + r.err);
    const auto bytes = files::read(out);
    if (!bytes) return fail(bytes.error());
    return decode_image(bytes.value(), 4096);  // whole, also when scaled past a photo's size
}

TEST(WindowsProgram, ScreenshotIntoAFolderWithoutAsciiName) {
    const TempHome home;
    const fs::path dir = home.dir / files::from_utf8("J\u00fcrgen \u03a9\u03bb \u65e5\u672c");
    fs::create_directories(dir);
    const auto img = screenshot(home.dir, dir / files::from_utf8("schermata \u00e8.png"));
    ASSERT_TRUE(img) << img.error();
    ASSERT_EQ(img->width, kWindowWidth);
    ASSERT_EQ(img->height, kWindowHeight);
    for (const WindowFill& f : kWindowFills) EXPECT_EQ(at(img.value(), f.x, f.y), f.rgb) << f.what;
    // A rendering run writes no settings.
    EXPECT_FALSE(fs::exists(home.data() / "impostazioni.json"));
}

// The check of a program built for the window writes to the streams a script gives it and
// ends with its own status; lines end as Windows text files do.
TEST(WindowsProgram, CheckWritesToTheStreamsItIsGiven) {
    const TempHome home;
    const fs::path data = test_data_dir();
    const std::wstring log = (data / "wsjtx_log.adi").wstring(), report = (data / "wsjtx_lotw_report.adi").wstring();
    RunResult r = run(home.dir, L"check \"" + log + L"\" \"" + report + L"\" --en");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "wsjtx_log.adi: 12 QSOs \u00b7 LoTW: 6 records (5 confirmed) \u2014 from file\r\n"
              "All: 13\r\nConfirmed: 4\r\nPending: 1\r\nNot on LoTW: 7\r\nOnly on LoTW: 1\r\n");
    EXPECT_EQ(r.err, "");
    r = run(home.dir, L"check \"" + log + L"\" --en --tolerance 500");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Error: the tolerance is 0 to 120 minutes: 500\r\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(home.data()));
}

// The program started from a console of this process's own, as from a command prompt: its
// standard streams left to it, run to its end.
int run_in_console(const std::wstring& args) {
    const std::wstring exe = fs::absolute(MOTA_EXE).wstring();
    std::wstring command = L"\"" + exe + L"\" " + args;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    DWORD code = 0;
    const bool ended = WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return ended ? static_cast<int>(code) : -1;
}

// What a console shows, line after line, trailing blanks left out.
std::wstring console_text(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console, &info)) return {};
    std::wstring out;
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, line.data(), info.dwSize.X, COORD{0, y}, &read);
        const std::size_t end = line.find_last_not_of(L' ', read ? read - 1 : 0);
        out += line.substr(0, end == std::wstring::npos ? 0 : end + 1) + L"\n";
    }
    return out;
}

// Run from a command prompt, whose console shows bytes in an OEM code page, the check's texts
// show as written ("·", "—", "è"), on its standard output and its error stream; the console's
// code page stays as the user had it.
TEST(WindowsProgram, CheckShowsItsTextsInAConsole) {
    const TempHome home;
    const fs::path data = test_data_dir();
    const std::wstring log = (data / "wsjtx_log.adi").wstring(), report = (data / "wsjtx_lotw_report.adi").wstring();
    const HANDLE before[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                             GetStdHandle(STD_ERROR_HANDLE)};
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetConsoleOutputCP(850));
    const int counted = run_in_console(L"check \"" + log + L"\" \"" + report + L"\" --en");
    // The station log where a LoTW report belongs: refused, in Italian.
    const int refused = run_in_console(L"check \"" + log + L"\" \"" + log + L"\"");
    const std::wstring shown = console_text(console);
    const UINT page = GetConsoleOutputCP();
    CloseHandle(console);
    FreeConsole();
    SetStdHandle(STD_INPUT_HANDLE, before[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, before[1]);
    SetStdHandle(STD_ERROR_HANDLE, before[2]);

    const std::string text = files::utf8(fs::path(shown));
    EXPECT_EQ(counted, 0) << text;
    EXPECT_NE(shown.find(L"wsjtx_log.adi: 12 QSOs \u00b7 LoTW: 6 records (5 confirmed) \u2014 from file"),
              std::wstring::npos)
        << text;
    EXPECT_NE(shown.find(L"Not on LoTW: 7"), std::wstring::npos) << text;
    EXPECT_EQ(refused, 2) << text;
    EXPECT_NE(shown.find(L"Questo file non \u00e8 un report LoTW"), std::wstring::npos) << text;
    EXPECT_EQ(page, 850u);
}

// The share of pixels whose channels all lie within `tolerance` of the other picture's.
double share_alike(const Image& a, const Image& b, int tolerance) {
    if (a.width != b.width || a.height != b.height) return 0;
    std::size_t alike = 0;
    for (std::size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
        bool same = true;
        for (std::size_t k = 0; k < 3; ++k) same = same && std::abs(a.rgba[i + k] - b.rgba[i + k]) <= tolerance;
        alike += same;
    }
    return static_cast<double>(alike) / (static_cast<double>(a.width) * a.height);
}

// SDL reads this in the program's own environment, where Mesa's settings set here would not
// reach it under Wine: no OpenGL library, so no OpenGL at all, and SDL's other renderers draw.
constexpr const char* kNoOpenGl[] = {"SDL_OPENGL_LIBRARY", "missing-opengl32.dll"};

// A machine without OpenGL (its library missing here) gets the same window from SDL's renderer.
TEST(WindowsProgram, WithoutOpenGl32TheFallbackDrawsTheSameWindow) {
    const TempHome home;
    const auto gl = screenshot(home.dir, home.dir / "gl.png");
    ASSERT_TRUE(gl) << gl.error();
    ASSERT_EQ(gl->width, kWindowWidth);
    const auto fallback = [&] {
        const ScopedEnv no_gl(kNoOpenGl[0], kNoOpenGl[1]);
        return screenshot(home.dir, home.dir / "fallback.png");
    }();
    ASSERT_TRUE(fallback) << fallback.error();
    ASSERT_EQ(fallback->width, kWindowWidth);
    ASSERT_EQ(fallback->height, kWindowHeight);
    for (const WindowFill& f : kWindowFills) EXPECT_EQ(at(fallback.value(), f.x, f.y), f.rgb) << f.what;
    EXPECT_GE(share_alike(fallback.value(), gl.value(), 8), 0.995);
}

// On a display Windows scales to 125 % (this test runs in a Wine prefix set so), the window has
// 125 % of its points in pixels, its panels where they belong, from either renderer alike.
TEST(WindowsProgramScaled, ScreenshotAt125PercentFromEitherRenderer) {
    constexpr double scale = 1.25;
    const TempHome home;
    const auto gl = screenshot(home.dir, home.dir / "gl.png");
    ASSERT_TRUE(gl) << gl.error();
    const auto fallback = [&] {
        const ScopedEnv no_gl(kNoOpenGl[0], kNoOpenGl[1]);
        return screenshot(home.dir, home.dir / "fallback.png");
    }();
    ASSERT_TRUE(fallback) << fallback.error();
    for (const Image* img : {&gl.value(), &fallback.value()}) {
        ASSERT_EQ(img->width, static_cast<int>(kWindowWidth * scale));
        ASSERT_EQ(img->height, static_cast<int>(kWindowHeight * scale));
        for (const WindowFill& f : kWindowFills)
            EXPECT_EQ(at(*img, static_cast<int>(f.x * scale), static_cast<int>(f.y * scale)), f.rgb) << f.what;
    }
    EXPECT_GE(share_alike(fallback.value(), gl.value(), 8), 0.99);
}

// What a top-level window of the process says: its title and the texts of its controls.
struct Box {
    HWND window = nullptr;
    std::wstring texts;
    HWND button = nullptr;
};

Box find_box(DWORD pid) {
    Box box;
    struct Search {
        DWORD pid;
        Box* box;
    } search{pid, &box};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner != s->pid || !IsWindowVisible(w)) return TRUE;
            s->box->window = w;
            EnumChildWindows(
                w,
                [](HWND c, LPARAM q) -> BOOL {
                    auto* b = reinterpret_cast<Box*>(q);
                    wchar_t text[512] = {}, cls[64] = {};
                    GetWindowTextW(c, text, 512);
                    GetClassNameW(c, cls, 64);
                    b->texts += std::wstring(text) + L"\n";
                    if (std::wstring(cls) == L"Button") b->button = c;
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(s->box));
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return box;
}

// A program that cannot open its window at all says why in a message box, in the interface
// language, besides the standard error stream; dismissing the box ends it with status 1.
TEST(WindowsProgram, NoWindowAtAllShowsTheErrorInABox) {
    const struct {
        const wchar_t* args;
        const wchar_t* text;
    } cases[] = {{L"", L"Errore: "}, {L"--en", L"Error: "}};
    for (const auto& c : cases) {
        const TempHome home;
        // A video driver that does not exist: SDL cannot start.
        const ScopedEnv no_video("SDL_VIDEODRIVER", "nonexistent");
        Started program(home.dir, c.args);
        ASSERT_NE(program.pid(), 0u);
        Box box;
        program.wait_for_input_idle();
        for (int i = 0; i < 100 && !box.button; ++i) {
            box = find_box(program.pid());
            if (!box.button) Sleep(100);
        }
        ASSERT_NE(box.button, nullptr) << "no message box";
        EXPECT_NE(box.texts.find(c.text), std::wstring::npos) << files::utf8(fs::path(box.texts));
        SendMessageW(box.button, BM_CLICK, 0, 0);
        const RunResult r = program.wait();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    }
}

// The manifest built into the program, as Windows reads it when the program starts.
std::string manifest_of(const fs::path& exe) {
    std::string out;
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return out;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {  // RT_MANIFEST
        const HGLOBAL loaded = LoadResource(module, found);
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        if (bytes) out.assign(static_cast<const char*>(bytes), SizeofResource(module, found));
    }
    FreeLibrary(module);
    return out;
}

TEST(WindowsProgram, LongPathAwareAndSavesBeyond260Characters) {
    const std::string manifest = manifest_of(fs::absolute(MOTA_EXE));
    ASSERT_NE(manifest.find("<longPathAware"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos) << manifest;

    // The system-wide switch a user sets to let such programs use long paths.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD on = 1;
    RegSetValueExW(key, L"LongPathsEnabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    RegCloseKey(key);

    const TempHome home;
    fs::path dir = home.dir;
    for (wchar_t c : std::wstring(L"abcde")) dir /= std::wstring(60, c) + L" \u00e8";
    ASSERT_GT(dir.wstring().size(), 300u);
    fs::create_directories(dir);
    const auto img = screenshot(home.dir, dir / L"schermata.png");
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, kWindowWidth);
    EXPECT_EQ(img->height, kWindowHeight);
}

}  // namespace
