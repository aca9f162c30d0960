#include "paint/banner.hpp"

namespace banner {

void paint(ImDrawList* draw, const Rect& r, std::string_view) {
    // Background gradient; the rest of the banner comes with the painters.
    draw->AddRectFilledMultiColor(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y), IM_COL32(8, 16, 40, 255),
                                  IM_COL32(10, 50, 80, 255), IM_COL32(6, 96, 110, 255), IM_COL32(12, 30, 62, 255));
}

}  // namespace banner
