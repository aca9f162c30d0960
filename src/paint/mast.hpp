#pragma once
// The program's mark, the banner's Yagi on its mast, and the icon made of it. Drawn with the
// toolkit's shapes only (no text), so that a build step can render the icon without fonts.
#include <imgui.h>

namespace paint {

/// The antenna in gold, in design units of `n` pixels around `centre`: 140 units wide, from 26
/// units above the centre to 90 below. Strokes are at least `min_width` pixels thick.
void antenna(ImDrawList* draw, ImVec2 centre, float n, float min_width = 0);

/// The program's icon filling the square of side `size` at `at`: the antenna and its waves on
/// the banner's night blue, in a square with rounded corners.
void icon(ImDrawList* draw, ImVec2 at, float size);

}  // namespace paint
