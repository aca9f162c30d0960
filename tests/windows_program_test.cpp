// The Windows program itself, started as Windows starts it: a UTF-16 command line naming a
// folder whose name no ANSI code page holds, a window on the display, a PNG of that window.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/files.hpp"
#include "platform/image_io.hpp"
#include "test_shell.hpp"
#include "window_fills.hpp"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status = -1;  // -1: it could not start or did not end in time
    std::string err;
};

// Runs the program with these arguments, its standard error caught in a file of `dir`.
RunResult run(const fs::path& dir, const std::wstring& args) {
    const std::wstring exe = fs::absolute(MOTA_EXE).wstring();
    std::wstring command = L"\"" + exe + L"\" " + args;
    const fs::path err_file = dir / "stderr.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE err = CreateFileW(err_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    RunResult r;
    const bool started =
        CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    if (!started) return r;
    CloseHandle(process.hThread);
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &code))
        r.status = static_cast<int>(code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    if (auto text = files::read(err_file)) r.err = text.value();
    return r;
}

std::array<int, 3> at(const Image& img, int x, int y) {
    const std::uint8_t* p = img.rgba.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
    return {p[0], p[1], p[2]};
}

TEST(WindowsProgram, ScreenshotIntoAFolderWithoutAsciiName) {
    const TempHome home;
    const fs::path dir = home.dir / files::from_utf8("J\u00fcrgen \u03a9\u03bb \u65e5\u672c");
    fs::create_directories(dir);
    const fs::path out = dir / files::from_utf8("schermata \u00e8.png");
    const RunResult r = run(home.dir, L"--demo --screenshot \"" + out.wstring() + L"\"");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto bytes = files::read(out);
    ASSERT_TRUE(bytes) << bytes.error();
    const auto img = decode_image(bytes.value());
    ASSERT_TRUE(img) << img.error();
    ASSERT_EQ(img.value().width, kWindowWidth);
    ASSERT_EQ(img.value().height, kWindowHeight);
    for (const WindowFill& f : kWindowFills) EXPECT_EQ(at(img.value(), f.x, f.y), f.rgb) << f.what;
    // A rendering run writes no settings.
    EXPECT_FALSE(fs::exists(home.data() / "impostazioni.json"));
}

}  // namespace
