// The real window on Windows: where it comes back when a run saved it on a bigger screen.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/files.hpp"
#include "platform/window_shell.hpp"
#include "test_shell.hpp"

namespace {

struct Seen {
    RECT frame{}, client{};  // on the screen
};

// Takes the window's rectangles once it is up, then closes it.
class Probe final : public platform::Application {
public:
    explicit Probe(Seen& seen) : seen_(seen) {}
    void ui(platform::Shell& shell) override {
        if (++frames_ == 3) {
            const HWND w = FindWindowW(nullptr, L"mota-window-test");
            GetWindowRect(w, &seen_.frame);
            GetClientRect(w, &seen_.client);
            MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(&seen_.client), 2);
            shell.request_close();
        }
        shell.request_repaint(0);
    }
    void on_exit() override {}

private:
    Seen& seen_;
    int frames_ = 0;
};

// The work area lower than the least height plus the title bar, as a laptop's 1366 x 768 at
// 125 % (614 points high) is for the program's 620: the window, title bar included, comes back
// inside the screen, not held at its least height with its bottom below the screen's edge.
TEST(WindowsWindow, SavedOnABiggerScreenComesBackInsideASmallOne) {
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const int wide = work.right - work.left, high = work.bottom - work.top;
    const TempHome home;
    const std::filesystem::path state = home.dir / "finestra.ini";
    ASSERT_TRUE(files::write_atomic(state, "[Shell][Main]\nPos=40,40\nSize=" + std::to_string(wide + 400) + "," +
                                               std::to_string(high + 300) + "\n"));
    platform::WindowOptions options;
    options.title = "mota-window-test";
    options.state_file = state;
    options.activate = false;
    options.width = 800;
    options.height = static_cast<float>(high - 100);
    options.min_width = 400;
    options.min_height = static_cast<float>(high - 10);
    Seen seen;
    const auto result = platform::run_window(options, [&](platform::Shell&) -> std::unique_ptr<platform::Application> {
        return std::make_unique<Probe>(seen);
    });
    ASSERT_TRUE(result) << result.error();
    ASSERT_GT(seen.client.bottom, seen.client.top) << "no window seen";
    // The title bar and everything drawn; the thin resizing borders may lie beyond the edges,
    // as they do for a window Windows itself fits to the screen.
    EXPECT_GE(seen.frame.top, work.top);
    EXPECT_LT(seen.frame.top, seen.client.top);
    EXPECT_GE(seen.client.left, work.left);
    EXPECT_LE(seen.client.right, work.right);
    EXPECT_LE(seen.client.bottom, work.bottom);
}

}  // namespace
