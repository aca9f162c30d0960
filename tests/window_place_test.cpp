// Where the main window opens, for the screens users have: the first start within 90 % of the
// work area, a saved place brought back onto a display that is still there.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/window_place.hpp"

namespace {

using platform::Box;
using platform::Placement;

constexpr int kW = 1360, kH = 840, kMinW = 980, kMinH = 620;

TEST(WindowPlace, FirstStartFitsTheWorkArea) {
    const struct {
        Box work;
        int title;
        Placement want;
    } cases[] = {
        // Room enough: the default size, centred.
        {{0, 0, 1920, 1040}, 0, {{280, 100, kW, kH}, kMinW, kMinH}},
        // A common laptop: 90 % of 1366 x 768, and the minimum never above the size.
        {{0, 0, 1366, 768}, 0, {{68, 38, 1229, 691}, kMinW, kMinH}},
        {{0, 0, 1024, 700}, 0, {{51, 35, 921, 630}, 921, kMinH}},
        // 1920 x 1080 at 150 %: 1280 x 693 points above the task bar.
        {{0, 0, 1280, 693}, 0, {{64, 35, 1152, 623}, kMinW, kMinH}},
        // The title bar is part of what is centred.
        {{0, 0, 1920, 1040}, 30, {{280, 115, kW, kH}, kMinW, kMinH}},
        // A work area that does not start at the origin (a panel on the left or at the top).
        {{64, 27, 1302, 741}, 0, {{129, 64, 1171, 666}, kMinW, kMinH}},
    };
    for (const auto& c : cases) {
        const std::vector<Box> work = {c.work};
        EXPECT_EQ(platform::place_window(work, std::nullopt, kW, kH, kMinW, kMinH, c.title), c.want)
            << c.work.w << "x" << c.work.h;
    }
}

TEST(WindowPlace, SavedPlaceStaysOnAConnectedDisplay) {
    // A laptop at the origin and a bigger display to its right.
    const std::vector<Box> two = {{0, 0, 1366, 738}, {1366, 0, 1920, 1050}};
    const struct {
        const char* what;
        Box saved;
        int title;
        Box want;
    } cases[] = {
        {"on the laptop, kept", {100, 50, 1000, 650}, 0, {100, 50, 1000, 650}},
        {"on the second display, kept", {1500, 100, 1360, 840}, 0, {1500, 100, 1360, 840}},
        {"title bar above the top edge, moved down", {100, 10, 1000, 650}, 30, {100, 30, 1000, 650}},
        {"hanging off the right edge, moved in", {3000, 100, 1360, 840}, 0, {1926, 100, 1360, 840}},
        {"bigger than its display, made smaller", {10, 10, 1900, 1000}, 0, {0, 0, 1366, 738}},
        {"on a display that is gone, centred on the primary one", {5000, 5000, 1000, 650}, 0, {183, 44, 1000, 650}},
        {"far above every display", {200, -3000, 1000, 650}, 0, {183, 44, 1000, 650}},
        {"smaller than the minimum, made the minimum", {100, 50, 400, 300}, 0, {100, 50, kMinW, kMinH}},
    };
    for (const auto& c : cases) {
        const Placement p = platform::place_window(two, c.saved, kW, kH, kMinW, kMinH, c.title);
        EXPECT_EQ(p.client, c.want) << c.what;
        EXPECT_LE(p.min_w, p.client.w) << c.what;
        EXPECT_LE(p.min_h, p.client.h) << c.what;
    }
}

// What a first start chose on a small screen, below the minimum, comes back as it was.
TEST(WindowPlace, ASmallScreensOwnSizeIsKept) {
    const std::vector<Box> small = {{0, 0, 1024, 700}};
    const Placement first = platform::place_window(small, std::nullopt, kW, kH, kMinW, kMinH, 0);
    EXPECT_EQ(platform::place_window(small, first.client, kW, kH, kMinW, kMinH, 0), first);
}

TEST(WindowPlace, NothingKnownAboutTheScreen) {
    const std::vector<Box> none;
    EXPECT_EQ(platform::place_window(none, std::nullopt, kW, kH, kMinW, kMinH, 0),
              (Placement{{0, 0, kW, kH}, kMinW, kMinH}));
    EXPECT_EQ(platform::place_window(none, Box{5, 6, 1000, 700}, kW, kH, kMinW, kMinH, 0),
              (Placement{{5, 6, 1000, 700}, kMinW, kMinH}));
}

}  // namespace
