#pragma once
// The QSL card, drawn in design units of its width / 700 (a 700 × 450 design). The painter
// draws into an ImDrawList and reads nothing but its arguments.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "core/card.hpp"
#include "core/rect.hpp"

namespace card {

/// A picture on the GPU with its size in pixels.
struct Picture {
    ImTextureID id{};
    float width = 0;
    float height = 0;
};

/// Texture coordinates, top-left (u0, v0) to bottom-right (u1, v1).
struct Uv {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

/// The part of a picture that covers a box without distortion: a picture relatively taller
/// than the box keeps its full width and a band starting a quarter of the excess from the
/// top (portraits keep their faces); a wider one keeps its full height, centred.
Uv cover_uv(float box_w, float box_h, float picture_w, float picture_h);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

/// The four colours of a theme: the gradient's two ends, the ink and the accent.
struct Palette {
    Rgb a, b, ink, accent;
};
Palette palette(Theme theme);

/// The stamp's colour: red for confirmed and sample cards, grey while pending.
Rgb stamp_colour(CardKind kind);

/// Where the card's main parts fall inside the card rectangle.
struct Layout {
    float unit = 0;  // the rectangle's width / 700
    Rect frame;      // the inner frame's outer edge
    Rect photo;      // the photo box, without its mount
    Rect details;    // the details panel
    ImVec2 stamp;    // the stamp's centre
};
Layout layout(const Rect& card);

/// The seven x-coordinates that bound the details panel's six columns, left to right.
std::array<float, 7> detail_columns(float left, float right);

/// The card's size in the card panel from the space available where it is drawn: the full
/// width, in the large form also bounded by the height (140 points kept for the rows below),
/// never narrower than 200; aspect 14:9.
ImVec2 panel_size(float avail_w, float avail_h, bool large);

/// Paints one card into `rect`, clipped to it (and to the list's clip rectangle).
/// `placeholder` is written in the photo box when there is no photo.
void paint(ImDrawList* draw, const Rect& rect, const CardData& data, Theme theme, CardKind kind,
           std::optional<Picture> photo, std::string_view placeholder, std::optional<Picture> background);

}  // namespace card
