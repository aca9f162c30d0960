#include "paint/pen.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui_internal.h>

namespace paint {

ImFont* face(ImDrawList* draw, fonts::Family family, float size) {
    if (ImFont* f = fonts::get(family, size)) return f;
    return draw->_Data ? draw->_Data->Font : nullptr;
}

ImVec2 text_size(ImFont* font, float size, std::string_view s) {
    if (!font || s.empty()) return ImVec2(0, 0);
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size());
}

void text(ImDrawList* draw, fonts::Family family, float size, ImVec2 at, Anchor anchor, ImU32 colour,
          std::string_view s) {
    ImFont* font = face(draw, family, size);
    if (!font || s.empty()) return;
    const ImVec2 box = text_size(font, size, s);
    ImVec2 pos = at;
    if (anchor == Anchor::LeftCentre) pos.y -= box.y * 0.5f;
    if (anchor == Anchor::CentreCentre) pos = ImVec2(at.x - box.x * 0.5f, at.y - box.y * 0.5f);
    draw->AddText(font, size, pos, colour, s.data(), s.data() + s.size());
}

float whole_radius(float radius) { return std::clamp(std::round(radius), 0.0f, 255.0f); }

}  // namespace paint
