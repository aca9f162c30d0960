#pragma once
// The promotional banner, drawn in design units of its width / 1500 (a 1500 × 500 design).
#include <string_view>

#include <imgui.h>

#include "core/rect.hpp"

namespace banner {

/// Where the banner's sample card goes: 440 units wide, 50 inside the right edge, centred
/// vertically and 10 units lower.
Rect card_rect(const Rect& banner);

/// Paints the banner into the rectangle; the own callsign goes on its sample card (a sample
/// callsign when blank).
void paint(ImDrawList* draw, const Rect& rect, std::string_view my_call);

}  // namespace banner
