#include "paint/mast.hpp"

#include <algorithm>

namespace paint {

namespace {

constexpr ImU32 colour(int r, int g, int b, int a = 255) {
    return IM_COL32(static_cast<unsigned>(r), static_cast<unsigned>(g), static_cast<unsigned>(b),
                    static_cast<unsigned>(a));
}

}  // namespace

void antenna(ImDrawList* draw, ImVec2 c, float n, float min_width) {
    const ImU32 gold = colour(255, 200, 80);
    auto line = [&](float ax, float ay, float bx, float by, float t) {
        draw->AddLine(ImVec2(c.x + ax * n, c.y + ay * n), ImVec2(c.x + bx * n, c.y + by * n), gold,
                      std::max(t * n, min_width));
    };
    line(-30, 90, 0, 0, 4);
    line(30, 90, 0, 0, 4);
    line(-20, 60, 20, 60, 2.5f);
    line(-12, 30, 12, 30, 2.5f);
    line(-70, -6, 70, -6, 4);
    const float elements[5][2] = {{-60, 14}, {-30, 17}, {0, 20}, {30, 17}, {60, 14}};
    for (const auto& [x, half] : elements) line(x, -6 - half, x, -6 + half, 3);
}

void icon(ImDrawList* draw, ImVec2 at, float size) {
    const ImVec2 end(at.x + size, at.y + size);
    draw->AddRectFilled(at, end, colour(10, 38, 70), size * 0.18f);
    // The antenna fills four fifths of the width, its drawing centred in the square.
    const float n = size * 0.8f / 140.0f;
    const ImVec2 c(at.x + size / 2, at.y + size / 2 - 32 * n);
    // Waves from the boom's centre, as on the banner; too fine to show below 48 pixels.
    if (size >= 48) {
        draw->PushClipRect(at, end, true);
        for (int k = 0; k < 3; ++k)
            draw->AddCircle(ImVec2(c.x, c.y - 6 * n), 40.0f * (k + 1) * n, colour(120, 200, 255, 110 - 30 * k), 0,
                            3 * n);
        draw->PopClipRect();
    }
    // At least a pixel and a quarter wide, so that the smallest sizes keep every stroke.
    antenna(draw, c, n, 1.25f);
}

}  // namespace paint
