// The real executable in a real window under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <SDL.h>
#include <SDL_image.h>

#include "odd_files.hpp"
#include "test_shell.hpp"
#include "window_fills.hpp"

namespace {

struct RunResult {
    int status = -1;
    std::string err;
    std::string out;
};

std::string slurp(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// Runs a shell command that starts the program under a virtual X server. When the program found no
// server to connect to (it says so on the standard error it wrote to err_file), the run is the
// machine's, not the program's: Xvfb is started afresh a few times before the result counts.
int system_with_display(const std::string& cmd, const std::string& err_file) {
    int rc = std::system(cmd.c_str());
    for (int retry = 0; retry < 3 && slurp(err_file).find("no display to open the window on") != std::string::npos;
         ++retry) {
        std::fprintf(stderr, "no X display for the program; started again: %s\n", slurp(err_file).c_str());
        rc = std::system(cmd.c_str());
    }
    return rc;
}

// Runs the program with the given arguments under a virtual X server and a temporary home.
// `env`: more variables for the program, "NAME=value ...".
RunResult run_program(const TempHome& home, const std::string& args, bool with_display = true,
                      const std::string& exe = MOTA_EXE, const std::string& env = "") {
    const std::string err_file = (home.dir / "stderr.txt").string();
    // No session bus: the system libraries must not start one through X11 and leave it behind.
    std::string cmd = "XDG_CONFIG_HOME='" + home.dir.string() + "' DBUS_SESSION_BUS_ADDRESS=disabled: " + env + " ";
    if (with_display)
        cmd += std::string(MOTA_XVFB) + " -s '-screen 0 1600x1000x24' ";
    else
        cmd += "env -u DISPLAY -u WAYLAND_DISPLAY ";
    const std::string out_file = (home.dir / "stdout.txt").string();
    cmd += "'" + exe + "' " + args + " >'" + out_file + "' 2>'" + err_file + "'";
    RunResult r;
    const int rc = with_display ? system_with_display(cmd, err_file) : std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.err = slurp(err_file);
    r.out = slurp(out_file);
    return r;
}

struct Png {
    SDL_Surface* s = nullptr;
    explicit Png(const std::string& path) {
        SDL_Surface* raw = IMG_Load(path.c_str());
        if (raw) {
            s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
            SDL_FreeSurface(raw);
        }
    }
    ~Png() {
        if (s) SDL_FreeSurface(s);
    }
    std::array<int, 3> at(int x, int y) const {
        const auto* p = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
        return {p[0], p[1], p[2]};
    }
};

TEST(Window, ScreenshotRun) {
    TempHome home;
    const auto out = home.dir / "out.png";
    // A report named too is not opened: the run changes nothing.
    const RunResult r = run_program(
        home, "--screenshot '" + out.string() + "' '" + (test_data_dir() / "wsjtx_lotw_report.adi").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    Png png(out.string());
    ASSERT_NE(png.s, nullptr);
    ASSERT_EQ(png.s->w, kWindowWidth);
    ASSERT_EQ(png.s->h, kWindowHeight);
    for (const WindowFill& f : kWindowFills) EXPECT_EQ(png.at(f.x, f.y), f.rgb) << f.what;
    // A rendering run never writes the settings.
    EXPECT_FALSE(std::filesystem::exists(home.data() / "impostazioni.json"));
    EXPECT_FALSE(std::filesystem::exists(home.data() / "lotw_ultimo_download.adi"));
    EXPECT_TRUE(std::filesystem::is_directory(home.data()));
}

bool near(std::array<int, 3> a, std::array<int, 3> b, int tolerance) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(a[k] - b[k]) > tolerance) return false;
    return true;
}

// Whether some pixel of the box has that colour.
bool any_pixel(const Png& png, int x0, int y0, int x1, int y1, std::array<int, 3> c, int tolerance) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (near(png.at(x, y), c, tolerance)) return true;
    return false;
}

TEST(Window, BannerRun) {
    TempHome home;
    const auto out = home.dir / "out.png";
    const RunResult r = run_program(home, "--banner '" + out.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    Png png(out.string());
    ASSERT_NE(png.s, nullptr);
    ASSERT_EQ(png.s->w, 1500);
    ASSERT_EQ(png.s->h, 500);
    using C = std::array<int, 3>;
    // The four gradient corners, up to the last pixel (no window border).
    EXPECT_TRUE(near(png.at(0, 0), C{8, 16, 40}, 3));
    EXPECT_TRUE(near(png.at(1499, 0), C{10, 50, 80}, 3));
    EXPECT_TRUE(near(png.at(1499, 499), C{6, 96, 110}, 3));
    EXPECT_TRUE(near(png.at(0, 499), C{12, 30, 62}, 3));
    // The gold title, and nothing gold where it ends.
    EXPECT_TRUE(any_pixel(png, 230, 78, 700, 170, C{255, 200, 80}, 6));
    EXPECT_FALSE(any_pixel(png, 760, 78, 1000, 170, C{255, 200, 80}, 30));
    // The sample card on paper: 440 wide, 50 inside the right edge, centred 10 lower, with
    // its shadow beyond its bottom-right corner.
    EXPECT_TRUE(near(png.at(1012, 121), C{250, 244, 226}, 4));
    EXPECT_TRUE(near(png.at(1447, 398), C{228, 214, 180}, 4));
    const C left_of_card = png.at(1006, 121);  // still the banner's dark blue
    EXPECT_LT(left_of_card[0] + left_of_card[1] + left_of_card[2], 200);
    const C shadow = png.at(1455, 405);
    EXPECT_LT(shadow[0] + shadow[1] + shadow[2], 120);
    // The red stamp of a confirmed card near its bottom-right corner.
    EXPECT_TRUE(any_pixel(png, 1360, 300, 1430, 370, C{220, 40, 40}, 10));
}

// The card saved from the sample data in its large form, in each theme: its size, the
// theme's gradient corners, the frame, the two callsigns and the stamp where they belong.
TEST(Window, CardSavedFromDemo) {
    using C = std::array<int, 3>;
    const struct {
        std::string_view theme;
        C a, b, ink, accent;
    } themes[] = {
        {"Notte", {10, 22, 52}, {8, 92, 110}, {240, 246, 255}, {255, 196, 64}},
        {"Tramonto", {70, 20, 90}, {236, 110, 60}, {255, 248, 240}, {255, 230, 120}},
        {"Bosco", {14, 48, 30}, {70, 130, 70}, {242, 250, 236}, {250, 210, 90}},
        {"Carta", {250, 244, 226}, {228, 214, 180}, {40, 36, 30}, {176, 40, 40}},
    };
    for (const auto& t : themes) {
        SCOPED_TRACE(std::string(t.theme));
        TempHome home;
        // The folder does not exist yet: saving creates it.
        const auto out = home.dir / "cards" / "new" / "qsl.png";
        const RunResult r =
            run_program(home, "--demo --en --theme " + std::string(t.theme) + " --save '" + out.string() + "'", true,
                        MOTA_CARD_WINDOW);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Card saved: " + out.string() + "\n");
        Png png(out.string());
        ASSERT_NE(png.s, nullptr);
        const int w = png.s->w, h = png.s->h;
        // The large form of the 1360 x 840 window: limited by the height, at 14:9.
        EXPECT_GT(w, 800);
        EXPECT_LT(w, 1000);
        EXPECT_NEAR(h, w * 9.0 / 14.0, 1.5);
        const double u = w / 700.0;
        auto px = [&](double x, double y) { return png.at(static_cast<int>(x), static_cast<int>(y)); };
        EXPECT_TRUE(near(px(1, 1), t.a, 4));
        EXPECT_TRUE(near(px(w - 2, h - 2), t.b, 6));
        // The inner frame, 10 units in: ink over the gradient, unlike the gradient just outside it.
        const C frame = px(10 * u + 0.6 * u, h / 2.0), outside = px(5 * u, h / 2.0);
        int d_frame = 0, d_outside = 0;
        for (int k = 0; k < 3; ++k) {
            d_frame += std::abs(frame[k] - t.ink[k]);
            d_outside += std::abs(outside[k] - t.ink[k]);
        }
        EXPECT_LT(d_frame + 40, d_outside);
        // Own callsign in ink at the top left, the other station's in the accent colour.
        EXPECT_TRUE(any_pixel(png, static_cast<int>(30 * u), static_cast<int>(24 * u), static_cast<int>(300 * u),
                              static_cast<int>(90 * u), t.ink, 8));
        EXPECT_TRUE(any_pixel(png, static_cast<int>(28 * u), static_cast<int>(160 * u), static_cast<int>(300 * u),
                              static_cast<int>(210 * u), t.accent, 8));
        EXPECT_FALSE(any_pixel(png, static_cast<int>(28 * u), static_cast<int>(24 * u), static_cast<int>(300 * u),
                               static_cast<int>(90 * u), t.accent, 8));
        // The stamp: a white disc, its outer ring red, 92 and 100 units from the bottom-right corner.
        const double cx = w - 92 * u, cy = h - 100 * u;
        EXPECT_TRUE(near(px(cx - 30 * u, cy + 30 * u), C{255, 255, 255}, 40));
        EXPECT_TRUE(any_pixel(png, static_cast<int>(cx + 52 * u), static_cast<int>(cy - u),
                              static_cast<int>(cx + 56 * u), static_cast<int>(cy + u), C{220, 40, 40}, 24));
        EXPECT_TRUE(any_pixel(png, static_cast<int>(cx - u), static_cast<int>(cy - 56 * u), static_cast<int>(cx + u),
                              static_cast<int>(cy - 52 * u), C{220, 40, 40}, 24));
        // The photo box's mount, 266 to 30 units from the right edge.
        EXPECT_TRUE(near(px(w - 268 * u, 150 * u), C{250, 250, 250}, 3));
    }
}

TEST(Window, CardSaveThatCannotBeWritten) {
    TempHome home;
    // A file stands where the folder should be.
    const auto blocker = home.dir / "taken";
    std::fclose(std::fopen(blocker.c_str(), "wb"));
    const auto out = blocker / "qsl.png";
    const RunResult r = run_program(home, "--demo --en --save '" + out.string() + "'", true, MOTA_CARD_WINDOW);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Save error: ", 0), 0u) << r.out;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Window, NormalRunSavesSettingsAndGeometryAtExit) {
    TempHome home;
    // Closing by signal takes the same path as closing the window.
    const std::string cmd = "XDG_CONFIG_HOME='" + home.dir.string() +
                            "' DBUS_SESSION_BUS_ADDRESS=disabled: " MOTA_XVFB
                            " -s '-screen 0 1600x1000x24' sh -c '\"$0\" "
                            "2>\"$1\" & pid=$!; sleep 2; kill -TERM $pid; wait $pid' '" +
                            std::string(MOTA_EXE) + "' '" + (home.dir / "stderr.txt").string() + "'";
    const int rc = system_with_display(cmd, (home.dir / "stderr.txt").string());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
    EXPECT_TRUE(std::filesystem::exists(home.data() / "impostazioni.json"));
    std::string ini;
    if (FILE* f = std::fopen((home.data() / "finestra.ini").c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) ini.append(buf, n);
        std::fclose(f);
    }
    EXPECT_NE(ini.find("[Shell][Main]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Size=1360,840"), std::string::npos) << ini;
}

// Shell words that start the program ($0, its standard error into $1, its further arguments
// after those) and wait until its window shows, a second more so that its frames run, or until
// the program has ended.
constexpr const char* start_until_shown =
    "exe=$0; err=$1; shift; \"$exe\" \"$@\" 2>\"$err\" & pid=$!; "
    "for i in $(seq 1200); do kill -0 $pid 2>/dev/null || break; "
    "xwininfo -name MOTA-LOTW 2>/dev/null | grep -q IsViewable && break; sleep 0.05; done; sleep 1; ";

// A log and a LoTW report named on the command line, as Windows' "Open with" passes them, are
// opened as if dropped on the window: the log becomes the station log, the report the saved one.
TEST(Window, FilesNamedOnTheCommandLineAreOpened) {
    TempHome home;
    const auto log = test_data_dir() / "wsjtx_log.adi", report = test_data_dir() / "wsjtx_lotw_report.adi";
    const std::string cmd = "XDG_CONFIG_HOME='" + home.dir.string() +
                            "' DBUS_SESSION_BUS_ADDRESS=disabled: " MOTA_XVFB " -s '-screen 0 1600x1000x24' sh -c '" +
                            start_until_shown + "kill -TERM $pid; wait $pid' '" + std::string(MOTA_EXE) + "' '" +
                            (home.dir / "stderr.txt").string() + "' '" + log.string() + "' '" + report.string() + "'";
    const int rc = system_with_display(cmd, (home.dir / "stderr.txt").string());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc << " " << slurp((home.dir / "stderr.txt").string());
    const std::string settings = slurp((home.data() / "impostazioni.json").string());
    EXPECT_NE(settings.find("\"log_path\": \"" + log.string() + "\""), std::string::npos) << settings;
    EXPECT_EQ(slurp((home.data() / "lotw_ultimo_download.adi").string()), slurp(report.string()));
}

// The window-state file after a normal run on a virtual screen of that size, closed (by signal,
// the same path as closing the window) a second after the window shows, when its frames run.
std::string run_until_shown(const TempHome& home, std::string_view screen) {
    const std::string cmd = "XDG_CONFIG_HOME='" + home.dir.string() +
                            "' DBUS_SESSION_BUS_ADDRESS=disabled: " MOTA_XVFB " -s '-screen 0 " + std::string(screen) +
                            "x24' sh -c '" + start_until_shown + "kill -TERM $pid; wait $pid' '" +
                            std::string(MOTA_EXE) + "' '" + (home.dir / "stderr.txt").string() + "'";
    const int rc = system_with_display(cmd, (home.dir / "stderr.txt").string());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc << " " << slurp((home.dir / "stderr.txt").string());
    // The shell's own entry, not the toolkit's memory of its panels.
    const std::string ini = slurp((home.data() / "finestra.ini").string());
    const std::size_t at = ini.find("[Shell][Main]");
    return at == std::string::npos ? std::string() : ini.substr(at, ini.find("\n\n", at) - at);
}

// The first start fits the screen; a saved place on no display comes back onto the screen;
// a place that fits is kept, run after run.
TEST(Window, WindowFitsTheScreen) {
    const struct {
        std::string_view screen;
        std::string_view saved;  // the window-state file before the run; empty for none
        std::string_view pos, size;
    } cases[] = {
        {"1366x768", "", "Pos=68,38", "Size=1229,691"},
        {"1024x700", "", "Pos=51,35", "Size=921,630"},
        {"1920x1080", "", "Pos=280,120", "Size=1360,840"},
        {"1600x1000", "[Shell][Main]\nPos=5000,5000\nSize=1360,840\n", "Pos=120,80", "Size=1360,840"},
        {"1600x1000", "[Shell][Main]\nPos=-3000,200\nSize=2400,1400\n", "Pos=0,0", "Size=1600,1000"},
        {"1366x768", "[Shell][Main]\nPos=100,60\nSize=1100,650\n", "Pos=100,60", "Size=1100,650"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + std::string(c.saved));
        TempHome home;
        if (!c.saved.empty()) {
            std::filesystem::create_directories(home.data());
            std::FILE* f = std::fopen((home.data() / "finestra.ini").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(c.saved.data(), 1, c.saved.size(), f);
            std::fclose(f);
        }
        const std::string ini = run_until_shown(home, c.screen);
        EXPECT_NE(ini.find(c.pos), std::string::npos) << ini;
        EXPECT_NE(ini.find(c.size), std::string::npos) << ini;
        // Started again, the window opens where it was left: it does not creep.
        const std::string again = run_until_shown(home, c.screen);
        EXPECT_NE(again.find(c.pos), std::string::npos) << again;
        EXPECT_NE(again.find(c.size), std::string::npos) << again;
    }
}

// The program's window as a user opens it on a screen of that size (window_run, with the window
// file the test left in the data directory): what it prints.
RunResult run_fitted(const TempHome& home, std::string_view screen, const std::string& args,
                     std::string_view window_file = {}) {
    if (!window_file.empty()) {
        std::filesystem::create_directories(home.data());
        std::FILE* f = std::fopen((home.data() / "finestra.ini").c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(window_file.data(), 1, window_file.size(), f);
            std::fclose(f);
        }
    }
    const std::string err_file = (home.dir / "stderr.txt").string(), out_file = (home.dir / "stdout.txt").string();
    const std::string cmd = "XDG_CONFIG_HOME='" + home.dir.string() +
                            "' DBUS_SESSION_BUS_ADDRESS=disabled: " MOTA_XVFB " -s '-screen 0 " + std::string(screen) +
                            "x24' '" + MOTA_WINDOW_RUN + "' " + args + " >'" + out_file + "' 2>'" + err_file + "'";
    const int rc = system_with_display(cmd, err_file);
    RunResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.err = slurp(err_file);
    r.out = slurp(out_file);
    return r;
}

// The notes are always reachable: where the central area is narrower than the columns, the
// table scrolls sideways with the notes at least 320 points wide; in a window 1920 wide
// nothing scrolls and the notes column is in view whole.
TEST(Window, NotesReachableAtEveryScreenSize) {
    const struct {
        std::string_view screen, window_file;
        bool scrolls;
    } cases[] = {
        {"1366x768", "", true},
        {"1024x700", "", true},
        {"1920x1080", "[Shell][Main]\nPos=0,0\nSize=1920,1080\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen));
        TempHome home;
        const RunResult r = run_fitted(home, c.screen, "--demo --en --facts", c.window_file);
        ASSERT_EQ(r.status, 0) << r.err;
        float area = 0, scroll = 0, notes = 0, in_view = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "area %f scroll %f notes %f in_view %f", &area, &scroll, &notes, &in_view),
                  4)
            << r.out;
        EXPECT_GE(notes, 320.0f) << r.out;
        if (c.scrolls) {
            EXPECT_GT(scroll, 0.0f) << r.out;
        } else {
            EXPECT_EQ(scroll, 0.0f) << r.out;
            EXPECT_GE(in_view, 320.0f) << r.out;
        }
    }
}

// A message that arrives with no input is shown all the same: the card is saved, nothing is
// touched for 2 s, and by then the status line shows the result, on each of three screens.
TEST(Window, StatusLineShowsAResultWithNoInput) {
    for (const std::string_view screen : {"1366x768", "1024x700", "1920x1080"}) {
        SCOPED_TRACE(std::string(screen));
        TempHome home;
        const auto card = home.dir / "qsl.png";
        const RunResult r = run_fitted(home, screen, "--demo --en --save-card '" + card.string() + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("status: Card saved: " + card.string() + "\n", 0), 0u) << r.out;
        EXPECT_TRUE(std::filesystem::exists(card));
    }
}

// The width the window file keeps for a panel ("[Window][###side]" ... "Size=W,H"), or -1.
int panel_width(std::string_view ini, std::string_view panel) {
    const std::size_t at = ini.find("[Window][" + std::string(panel) + "]");
    if (at == std::string_view::npos) return -1;
    const std::size_t size = ini.find("\nSize=", at);
    if (size == std::string_view::npos) return -1;
    return std::atoi(std::string(ini.substr(size + 6, 8)).c_str());
}

// The side panels' edges drag with the mouse (real pointer events through the X server): the
// side panel's right edge 100 px to the right, the card panel's left edge 100 px to the left;
// both panels are wider and the window file keeps the widths.
TEST(Window, PanelEdgesDrag) {
    TempHome home;
    std::filesystem::create_directories(home.data());
    {
        std::FILE* f = std::fopen((home.data() / "finestra.ini").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string_view ini =
            "[Window][###side]\nPos=0,0\nSize=300,700\nCollapsed=0\n\n"
            "[Window][###card]\nPos=860,0\nSize=500,700\nCollapsed=0\n";
        std::fwrite(ini.data(), 1, ini.size(), f);
        std::fclose(f);
    }
    // The pointer a pixel inside each edge, pressed, moved in two steps, released.
    const std::string drag =
        "drag() { xdotool mousemove $1 $3; sleep 0.3; xdotool mousedown 1; sleep 0.2; "
        "xdotool mousemove $(( ($1 + $2) / 2 )) $3; sleep 0.2; xdotool mousemove $2 $3; sleep 0.3; "
        "xdotool mouseup 1; sleep 0.3; }; ";
    const std::string cmd =
        "XDG_CONFIG_HOME='" + home.dir.string() +
        "' DBUS_SESSION_BUS_ADDRESS=disabled: " MOTA_XVFB " -s '-screen 0 1600x1000x24' sh -c '" + drag +
        start_until_shown +
        "eval $(xdotool search --onlyvisible --name \"^MOTA-LOTW$\" getwindowgeometry --shell | grep -v SCREEN); "
        "y=$((Y + 400)); "
        "drag $((X + 299)) $((X + 399)) $y; "
        "drag $((X + WIDTH - 499)) $((X + WIDTH - 599)) $y; "
        "kill -TERM $pid; wait $pid' '" +
        std::string(MOTA_EXE) + "' '" + (home.dir / "stderr.txt").string() + "'";
    const int rc = system_with_display(cmd, (home.dir / "stderr.txt").string());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc << " " << slurp((home.dir / "stderr.txt").string());
    const std::string ini = slurp((home.data() / "finestra.ini").string());
    EXPECT_NEAR(panel_width(ini, "###side"), 400, 2) << ini;
    EXPECT_NEAR(panel_width(ini, "###card"), 600, 2) << ini;
}

// Small cards keep their thin marks: the footer's em dash and the minus of "-08 / -12" stand
// out from the card behind them at 300, 400 and 476 points wide (they vanished at 300 and 476
// when the text came from an 11-point face scaled down).
// Every card width from 200 to 1400 in steps of 4: whether a one-texel mark drawn scaled down
// lands on a row of pixel centres depends on the width and the card's place.
TEST(Window, ThinMarksOfCardsAtEveryWidth) {
    TempHome home;
    const RunResult r = run_program(home, "", true, MOTA_CARD_PIXELS);
    ASSERT_EQ(r.status, 0) << r.err;
    int expected = 200;
    std::istringstream in(r.out);
    for (int width = 0, dash = 0, minus = 0, point = 0; in >> width >> dash >> minus >> point; expected += 4) {
        ASSERT_EQ(width, expected) << r.out;
        EXPECT_GE(dash, 60) << "em dash at width " << width;
        EXPECT_GE(minus, 60) << "minus at width " << width;
        EXPECT_GE(point, 60) << "decimal point at width " << width;
    }
    EXPECT_EQ(expected, 1404) << r.out;
}

TEST(Window, NoDisplayFails) {
    TempHome home;
    const RunResult r = run_program(home, "--screenshot '" + (home.dir / "x.png").string() + "'", false);
    EXPECT_EQ(r.status, 1);
    // System libraries may print their own lines first; ours is a line of its own.
    EXPECT_TRUE(r.err.rfind("Error: ", 0) == 0 || r.err.find("\nError: ") != std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(home.dir / "x.png"));
}

TEST(Window, ScreenshotWriteFailure) {
    TempHome home;
    const RunResult r = run_program(home, "--screenshot '" + (home.dir / "shot.unknown").string() + "'");
    // Said on standard error, and by the exit status for the script that ran it.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.rfind("screenshot: ", 0) == 0 || r.err.find("\nscreenshot: ") != std::string::npos) << r.err;
}

// A write past the process's file size limit is a failed write like any other: reported,
// not the end of the program (the system would otherwise end it with SIGXFSZ).
TEST(Window, FileSizeLimitIsAFailedWrite) {
    TempHome home;
    const auto out = home.dir / "shot.png";
    RunResult r = run_program(home, "--screenshot '" + out.string() + "'", true,
                              std::string("/bin/sh' -c 'ulimit -f 16; exec \"$0\" \"$@\"' '") + MOTA_EXE);
    EXPECT_EQ(r.status, 1) << r.err;
    // The file named, the reason in the interface language (Italian here).
    EXPECT_NE(r.err.find("screenshot: shot.png: file troppo grande"), std::string::npos) << r.err;
}

// The sample data in a screenshot run: the table's lines, the chips and the side panel's headings.
struct MainView {
    int lines = 0;          // status pills down the table's first column
    int chip_fill = 0;      // pixels of the selected "all" chip
    int headings = 0;       // bands of rows with heading-coloured text in the side panel
    int selected_lang = 0;  // leftmost x of the selected language label
};

MainView look_at(const Png& png) {
    using C = std::array<int, 3>;
    const C pills[] = {{60, 170, 90}, {210, 160, 40}, {200, 80, 70}, {150, 100, 210}};
    MainView v;
    // The central area begins where its fill does (the side panel is as wide as its labels).
    int central = 300;
    for (int x = 200; x < 500; ++x)
        if (png.at(x, 300) == C{28, 34, 48}) {
            central = x;
            break;
        }
    // A pill's left end, a few pixels in from the column's edge.
    bool inside = false;
    for (int y = 100; y < 820; ++y) {
        const C c = png.at(central + 14, y);
        const bool pill = std::find(std::begin(pills), std::end(pills), c) != std::end(pills);
        if (pill && !inside) ++v.lines;
        inside = pill;
    }
    for (int y = 40; y < 90; ++y)
        for (int x = 10; x < 140; ++x) v.chip_fill += png.at(x, y) == C{110, 130, 160};
    inside = false;
    for (int y = 100; y < 820; ++y) {
        bool heading = false;
        for (int x = 10; x < 260 && !heading; ++x) heading = png.at(x, y) == C{150, 200, 255};
        if (heading && !inside) ++v.headings;
        inside = heading;
    }
    v.selected_lang = -1;
    for (int x = 1000; x < 1360 && v.selected_lang < 0; ++x)
        if (png.at(x, 20) == C{40, 90, 150}) v.selected_lang = x;
    return v;
}

TEST(Window, ScreenshotOfTheSampleData) {
    TempHome home;
    MainView seen[2];
    for (int en = 0; en < 2; ++en) {
        const auto out = home.dir / (en ? "demo_en.png" : "demo.png");
        const RunResult r =
            run_program(home, std::string(en ? "--en " : "") + "--demo --screenshot '" + out.string() + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        Png png(out.string());
        ASSERT_NE(png.s, nullptr);
        seen[en] = look_at(png);
        EXPECT_EQ(seen[en].lines, 13);
        EXPECT_GT(seen[en].chip_fill, 2000);  // the selected chip: filled with its colour
        EXPECT_GE(seen[en].headings, 5);      // station, LoTW, log, matching, export
        EXPECT_GT(seen[en].selected_lang, 0);
    }
    // EN stands right of IT: the selected label moves right in the English run.
    EXPECT_GT(seen[1].selected_lang, seen[0].selected_lang);
}

// The share of pixels whose channels all lie within `tolerance` of the other picture's.
double share_alike(const Png& a, const Png& b, int tolerance) {
    if (a.s->w != b.s->w || a.s->h != b.s->h) return 0;
    long alike = 0;
    for (int y = 0; y < a.s->h; ++y)
        for (int x = 0; x < a.s->w; ++x) alike += near(a.at(x, y), b.at(x, y), tolerance);
    return static_cast<double>(alike) / (static_cast<double>(a.s->w) * a.s->h);
}

// Without OpenGL 3.2 the window opens all the same, drawn by SDL's renderer, and looks as it
// does with OpenGL. SDL's software renderer samples scaled text without filtering, so thin
// strokes of the card's small texts may go: it is allowed more.
TEST(Window, WithoutOpenGl32TheFallbackDrawsTheSameWindow) {
    TempHome home;
    const auto gl = home.dir / "gl.png";
    ASSERT_EQ(run_program(home, "--demo --screenshot '" + gl.string() + "'").status, 0);
    const Png want(gl.string());
    ASSERT_NE(want.s, nullptr);
    const struct {
        const char* env;
        double share;
    } cases[] = {
        {"MESA_GL_VERSION_OVERRIDE=2.1", 0.995},
        {"MESA_GL_VERSION_OVERRIDE=2.1 SDL_RENDER_DRIVER=software", 0.95},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        const auto out = home.dir / "fallback.png";
        const RunResult r = run_program(home, "--demo --screenshot '" + out.string() + "'", true, MOTA_EXE, c.env);
        ASSERT_EQ(r.status, 0) << r.err;
        const Png got(out.string());
        ASSERT_NE(got.s, nullptr);
        EXPECT_GE(share_alike(got, want, 8), c.share);
    }
}

// The awards view on the sample data: the four cards in their accents, the matrix with the
// chosen cell outlined; WAS shows its state tiles and the missing lists' frame.
TEST(Window, AwardsViewScreenshots) {
    using C = std::array<int, 3>;
    TempHome home;
    const auto dxcc = home.dir / "dxcc.png";
    RunResult r = run_program(home, "--demo --award --screenshot '" + dxcc.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    Png a(dxcc.string());
    ASSERT_NE(a.s, nullptr);
    // The central area lies between the side panel and the card panel.
    for (const C accent : {C{60, 170, 90}, C{70, 140, 220}, C{170, 100, 210}, C{220, 120, 60}})
        EXPECT_TRUE(any_pixel(a, 290, 110, 860, 360, accent, 4)) << accent[0] << "," << accent[1];
    EXPECT_TRUE(any_pixel(a, 290, 420, 860, 700, C{69, 62, 40}, 2));    // 8 of 340 confirmed
    EXPECT_TRUE(any_pixel(a, 290, 420, 860, 700, C{34, 40, 54}, 2));    // a cell never worked
    EXPECT_TRUE(any_pixel(a, 290, 420, 860, 520, C{255, 200, 80}, 4));  // the chosen cell

    const auto was = home.dir / "was.png";
    r = run_program(home, "--demo --award-was --screenshot '" + was.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    Png b(was.string());
    ASSERT_NE(b.s, nullptr);
    EXPECT_TRUE(any_pixel(b, 290, 500, 860, 700, C{60, 70, 90}, 2));   // states never worked
    EXPECT_TRUE(any_pixel(b, 290, 500, 860, 720, C{60, 170, 90}, 2));  // the legend
    EXPECT_TRUE(any_pixel(b, 290, 500, 860, 720, C{210, 160, 40}, 2));
    // The DXCC matrix has a line for every band the sample calls were worked on, which puts
    // its missing lists below the fold; the WAS ones show under the tiles.
    EXPECT_TRUE(any_pixel(b, 290, 700, 860, 810, C{255, 200, 80}, 4));
}

// A window-state file that is a folder, a FIFO or a huge file: the window opens and
// draws all the same.
TEST(Window, OddWindowStateFile) {
    for (const auto kind : odd_files::all) {
        SCOPED_TRACE(odd_files::name(kind));
        TempHome home;
        odd_files::make(home.data() / "finestra.ini", kind);
        const auto out = home.dir / "out.png";
        const RunResult r = run_program(home, "--screenshot '" + out.string() + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::exists(out));
    }
}

}  // namespace
