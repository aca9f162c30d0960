#pragma once
// Where the main window opens: a size that fits the screen at the first start, and a saved
// place and size that still lie on a connected display. Sizes are the window system's own
// units, the ones window positions and display work areas are given in.
#include <optional>
#include <span>

namespace platform {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Box&, const Box&) = default;
};

/// The window's client area and the smallest size it may be given.
struct Placement {
    Box client;
    int min_w = 0, min_h = 0;
    friend bool operator==(const Placement&, const Placement&) = default;
};

/// The part of the default size a first start may take of the work area, at most.
inline constexpr double first_share = 0.9;

/// Where the window goes. `work` are the displays' work areas, the primary one first;
/// `title` is the height of the title bar above the client area (0 while it is not known).
/// Without a saved box: the default size, at most 90 % of the primary work area, centred
/// there. With one: its size, never above the work area of the display it lies on most,
/// moved so that the window, title bar included, lies on that display; a box on no display
/// is centred on the primary one. The minimum size never exceeds the size given.
Placement place_window(std::span<const Box> work, std::optional<Box> saved, int width, int height, int min_width,
                       int min_height, int title);

}  // namespace platform
