#pragma once
// Drawing helpers shared by the painters: colours with alpha and anchored text from a face
// baked at or above the size asked for, so that large text stays sharp.
#include <string_view>

#include <imgui.h>

#include "paint/fonts.hpp"

namespace paint {

constexpr ImU32 rgba(int r, int g, int b, int a = 255) {
    return IM_COL32(static_cast<unsigned>(r), static_cast<unsigned>(g), static_cast<unsigned>(b),
                    static_cast<unsigned>(a));
}

enum class Anchor { LeftTop, LeftCentre, CentreCentre };

/// The face for a text at a size: the family's smallest bake not below it (else the list's own
/// font). The largest bakes hold Basic Latin only; a text with other characters then comes
/// from the largest bake that has them all, scaled up, rather than with missing glyphs.
ImFont* face(ImDrawList* draw, fonts::Family family, float size, std::string_view text = {});

/// Width and height of a single-line text at a size.
ImVec2 text_size(ImFont* font, float size, std::string_view text);

/// Draws a single-line text with its anchor point at `at`.
void text(ImDrawList* draw, fonts::Family family, float size, ImVec2 at, Anchor anchor, ImU32 colour,
          std::string_view text);

/// The corner radius of a rounded shape, as a whole number of points (0 to 255).
float whole_radius(float radius);

}  // namespace paint
