#pragma once
// The promotional banner, drawn in design units of its width / 1500.
#include <string_view>

#include <imgui.h>

#include "core/rect.hpp"

namespace banner {

/// Paints the banner into the rectangle; the own callsign goes on its sample card.
void paint(ImDrawList* draw, const Rect& rect, std::string_view my_call);

}  // namespace banner
