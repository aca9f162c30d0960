#pragma once
// What a screenshot run's window shows at a few points: the fills of its panels. Shared by
// the tests of the Linux and of the Windows program, which must draw the same window.
#include <array>

struct WindowFill {
    const char* what;
    int x, y;
    std::array<int, 3> rgb;
};

inline constexpr int kWindowWidth = 1360, kWindowHeight = 840;
inline constexpr WindowFill kWindowFills[] = {
    {"top bar", 3, 3, {16, 22, 34}},        {"status line", 3, 836, {16, 22, 34}},
    {"side panel", 6, 500, {22, 28, 42}},   {"central view", 600, 780, {28, 34, 48}},
    {"card panel", 863, 500, {22, 28, 42}},
};
