// How long the program takes to close: starts it RUNS times in a home of its own, waits until
// its window is up and has had a second to settle, closes it as the window's close button does,
// and times each run from that request to the end of the process.
//   bench_close [--home DIR] [--click X Y MS] PROGRAM RUNS [ARGUMENTS...]
// --home: the per-user folder to run in (kept), e.g. one that `bench_startup make` filled.
// --click: first clicks the window at (X, Y) (its own pixels) and waits MS milliseconds, so that
// the close comes while what the click started is under way: on the tolerance slider, a new
// check of the whole log (runs alternate between X and X + 40, so each click changes the value).
// On Linux it needs an X display (xvfb-run), and xdotool for --click; the Windows build runs it
// under Wine, without --click.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Long enough for the first frames, the start-up reading and the demo data to be done.
constexpr auto kSettle = std::chrono::milliseconds(1000);
constexpr auto kGiveUp = std::chrono::seconds(60);

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Where to click before closing (x < 0: no click) and how long to wait after it.
struct Click {
    int x = -1, y = 0, ms = 0;
};

#ifdef _WIN32

struct Find {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK match(HWND w, LPARAM data) {
    auto* f = reinterpret_cast<Find*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == f->pid && IsWindowVisible(w) && !GetWindow(w, GW_OWNER)) {
        f->found = w;
        return FALSE;
    }
    return TRUE;
}

// One run; a negative time when the program could not be started, shown or closed.
double close_once(const fs::path& program, const std::vector<std::wstring>& args, const fs::path& home) {
    std::wstring command = L"\"" + program.wstring() + L"\"";
    for (const std::wstring& a : args) command += L" \"" + a + L"\"";
    SetEnvironmentVariableW(L"APPDATA", home.wstring().c_str());
    // The program's error output goes to the benchmark's own.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    Find f{process.dwProcessId, nullptr};
    const auto start = Clock::now();
    while (!f.found && Clock::now() - start < kGiveUp) {
        EnumWindows(match, reinterpret_cast<LPARAM>(&f));
        if (!f.found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    double ms = -1;
    if (f.found) {
        std::this_thread::sleep_for(kSettle);
        const auto asked = Clock::now();
        PostMessageW(f.found, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) ms = ms_since(asked);
    }
    if (ms < 0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    return ms;
}

#else

// The top-level window that process `pid` has mapped, or 0.
Window window_of(Display* d, Window w, long pid, int depth) {
    const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (depth > 0 &&
        XGetWindowProperty(d, w, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
        const long owner = count == 1 ? *reinterpret_cast<long*>(data) : 0;
        XFree(data);
        XWindowAttributes attrs{};
        if (owner == pid && XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable) return w;
    }
    if (depth > 2) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = window_of(d, children[i], pid, depth + 1);
    if (children) XFree(children);
    return found;
}

// A click of the first button at (x, y) by xdotool, which moves the real pointer (through the
// server's test extension): the window ignores pointer events sent by another client.
bool click_at(Window w, int x, int y) {
    const std::string window = std::to_string(w), xs = std::to_string(x), ys = std::to_string(y);
    const char* argv[] = {"xdotool", "mousemove", "--window", window.c_str(), xs.c_str(), ys.c_str(), "sleep",
                          "0.05",    "click",     "1",        nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a window manager's close button sends.
void ask_to_close(Display* d, Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
}

bool ended(pid_t pid, bool wait) {
    int status = 0;
    return waitpid(pid, &status, wait ? 0 : WNOHANG) == pid;
}

// Windows come and go while the tree is walked: a window gone meanwhile is no error.
int ignore_error(Display*, XErrorEvent*) { return 0; }

double close_once(const fs::path& program, const std::vector<std::string>& args, const fs::path& home,
                  const Click& click) {
    XSetErrorHandler(ignore_error);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Window w = 0;
    const auto start = Clock::now();
    while (pid > 0 && !w && Clock::now() - start < kGiveUp && !ended(pid, false)) {
        w = window_of(d, DefaultRootWindow(d), pid, 0);
        if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    double ms = -1;
    if (w) {
        std::this_thread::sleep_for(kSettle);
        if (click.x >= 0) {
            if (!click_at(w, click.x, click.y)) std::fprintf(stderr, "xdotool could not click the window\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(click.ms));
        }
        const auto asked = Clock::now();
        ask_to_close(d, w);
        ended(pid, true);
        ms = ms_since(asked);
    } else if (pid > 0) {
        kill(pid, SIGKILL);
        ended(pid, true);
    }
    XCloseDisplay(d);
    return ms;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    fs::path given_home;
    if (argc > first + 1 && std::string(argv[first]) == "--home") {
        given_home = fs::absolute(argv[first + 1]);
        first += 2;
    }
    Click click;
    if (argc > first + 3 && std::string(argv[first]) == "--click") {
        click = {std::atoi(argv[first + 1]), std::atoi(argv[first + 2]), std::atoi(argv[first + 3])};
        first += 4;
    }
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: bench_close [--home DIR] [--click X Y MS] PROGRAM RUNS [ARGUMENTS...]\n");
        return 2;
    }
#ifdef _WIN32
    if (click.x >= 0) {
        std::fprintf(stderr, "bench_close: --click is for X displays only\n");
        return 2;
    }
#endif
    const fs::path program = fs::absolute(argv[first]);
    const int runs = std::max(1, std::atoi(argv[first + 1]));
#ifdef _WIN32
    std::vector<std::wstring> args;
    for (int i = first + 2; i < argc; ++i) args.push_back(fs::path(argv[i]).wstring());
#else
    std::vector<std::string> args(argv + first + 2, argv + argc);
#endif
    // A home of its own unless one is given, kept from run to run as a user's is: the later
    // runs find the settings the first one saved.
    const bool own_home = given_home.empty();
    const fs::path home = own_home ? fs::temp_directory_path() /
                                         ("mota-close-bench-" + std::to_string(Clock::now().time_since_epoch().count()))
                                   : given_home;
    fs::create_directories(home);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
#ifdef _WIN32
        const double ms = close_once(program, args, home);
#else
        Click at = click;
        if (i % 2) at.x += 40;
        const double ms = close_once(program, args, home, at);
#endif
        if (ms < 0) {
            std::fprintf(stderr, "run %d: the program did not start, show its window or end\n", i + 1);
            if (own_home) fs::remove_all(home);
            return 1;
        }
        times.push_back(ms);
        std::printf("run %d: closed in %.0f ms\n", i + 1, ms);
        std::fflush(stdout);
    }
    if (own_home) fs::remove_all(home);
    std::sort(times.begin(), times.end());
    std::printf("close, %d runs: median %.0f ms, slowest %.0f ms\n", runs, times[times.size() / 2], times.back());
    return 0;
}
