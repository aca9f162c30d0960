// The real executable in a real window under Xvfb.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL.h>
#include <SDL_image.h>

#include "test_shell.hpp"

namespace {

struct RunResult {
    int status = -1;
    std::string err;
};

// Runs the program with the given arguments under a virtual X server and a temporary home.
RunResult run_program(const TempHome& home, const std::string& args, bool with_display = true) {
    const std::string err_file = (home.dir / "stderr.txt").string();
    // No session bus: the system libraries must not start one through X11 and leave it behind.
    std::string cmd = "XDG_CONFIG_HOME='" + home.dir.string() + "' DBUS_SESSION_BUS_ADDRESS=disabled: ";
    if (with_display)
        cmd += "xvfb-run -a -s '-screen 0 1600x1000x24' ";
    else
        cmd += "env -u DISPLAY -u WAYLAND_DISPLAY ";
    cmd += std::string("'") + MOTA_EXE + "' " + args + " 2>'" + err_file + "'";
    RunResult r;
    const int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    if (FILE* f = std::fopen(err_file.c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.err.append(buf, n);
        std::fclose(f);
    }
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
    const RunResult r = run_program(home, "--screenshot '" + out.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    Png png(out.string());
    ASSERT_NE(png.s, nullptr);
    EXPECT_EQ(png.s->w, 1360);
    EXPECT_EQ(png.s->h, 840);
    using C = std::array<int, 3>;
    EXPECT_EQ(png.at(3, 3), (C{16, 22, 34}));       // top bar
    EXPECT_EQ(png.at(3, 836), (C{16, 22, 34}));     // status line
    EXPECT_EQ(png.at(6, 500), (C{22, 28, 42}));     // side panel
    EXPECT_EQ(png.at(600, 780), (C{28, 34, 48}));   // central view
    EXPECT_EQ(png.at(1350, 500), (C{22, 28, 42}));  // card panel
    // A rendering run never writes the settings.
    EXPECT_FALSE(std::filesystem::exists(home.data() / "impostazioni.json"));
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

TEST(Window, NormalRunSavesSettingsAndGeometryAtExit) {
    TempHome home;
    // Closing by signal takes the same path as closing the window.
    const std::string cmd =
        "XDG_CONFIG_HOME='" + home.dir.string() +
        "' DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s '-screen 0 1600x1000x24' sh -c '\"$0\" "
        "2>/dev/null & pid=$!; sleep 2; kill -TERM $pid; wait $pid' '" +
        std::string(MOTA_EXE) + "'";
    const int rc = std::system(cmd.c_str());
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
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.rfind("screenshot: ", 0) == 0 || r.err.find("\nscreenshot: ") != std::string::npos) << r.err;
}

}  // namespace
