/*
 * Picks a font bake for a text, measures the text and draws it on a draw list. text() gets the
 * bake from face(), then passes that font and size to both text_size() and AddText, so the anchor
 * offset fits what is drawn. Nothing is kept between calls.
 */
#include "paint/pen.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>

#include <imgui_internal.h>

namespace paint {

namespace {

// The lookup without fallback returns null for a missing glyph; the plain one would hand back a
// substitute and hide the gap.
bool covers(const ImFont* font, std::string_view s) {
    const char* p = s.data();
    const char* end = s.data() + s.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        if (c >= 0x80 && !font->FindGlyphNoFallback(static_cast<ImWchar>(c))) return false;
    }
    return true;
}

bool ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

ImFont* face(ImDrawList* draw, fonts::Family family, float size, std::string_view s) {
    ImFont* f = fonts::get(family, size);
    if (!f) return draw->_Data ? draw->_Data->Font : nullptr;
    if (ascii(s) || covers(f, s)) return f;
    const std::span<const float> sizes = fonts::baked_sizes(family);
    // Sizes ascend, so the reverse walk meets the largest bake below the size first.
    for (auto it = sizes.rbegin(); it != sizes.rend(); ++it) {
        if (*it >= size) continue;
        ImFont* smaller = fonts::get(family, *it);
        if (smaller && covers(smaller, s)) return smaller;
    }
    return f;
}

ImVec2 text_size(ImFont* font, float size, std::string_view s) {
    if (!font || s.empty()) return ImVec2(0, 0);
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size());
}

void text(ImDrawList* draw, fonts::Family family, float size, ImVec2 at, Anchor anchor, ImU32 colour,
          std::string_view s) {
    if (s.empty()) return;
    ImFont* font = face(draw, family, size, s);
    if (!font) return;
    const ImVec2 box = text_size(font, size, s);
    ImVec2 pos = at;
    if (anchor == Anchor::LeftCentre) pos.y -= box.y * 0.5f;
    // A 40 by 10 box centred at (100, 50) starts at (80, 45).
    if (anchor == Anchor::CentreCentre) pos = ImVec2(at.x - box.x * 0.5f, at.y - box.y * 0.5f);
    draw->AddText(font, size, pos, colour, s.data(), s.data() + s.size());
}

// 7.6 gives 8, and 300 gives 255.
float whole_radius(float radius) { return std::clamp(std::round(radius), 0.0f, 255.0f); }

}  // namespace paint
