/*
 * Computes the geometry and colours of a QSL card and paints it into an ImGui draw list. paint()
 * takes the part rectangles from layout(), puts the draw list, unit, palette and language into one
 * Pen, and hands that to a helper for each part. The helpers keep no state between calls and paint
 * over each other, so their order decides what is on top. The unit comes from the width alone;
 * parts are tied to the card's edges, so another aspect ratio moves them without stretching them.
 */
#include "paint/card.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "paint/pen.hpp"

namespace card {

// Compares the two aspect ratios and crops along one axis only. A box of 2:1 with a square picture
// gives band 0.5 and top 0.125, so v runs from 0.125 to 0.625; a square box with a 2:1 picture
// gives u from 0.25 to 0.75. A size that is zero, negative or NaN yields the default, the whole
// picture.
Uv cover_uv(float box_w, float box_h, float picture_w, float picture_h) {
    if (!(box_w > 0 && box_h > 0 && picture_w > 0 && picture_h > 0)) return Uv{};
    const float r = box_w / box_h;
    const float i = picture_w / picture_h;
    if (r >= i) {
        const float band = i / r;
        const float top = (1 - band) / 4;
        return Uv{0, top, 1, band + top};
    }
    const float band = r / i;
    return Uv{(1 - band) / 2, 0, (1 + band) / 2, 1};
}

// Carta is the one light theme with dark ink, which is why paint() tells details() about it. A
// value outside the four cases falls through to an all-black palette.
Palette palette(Theme theme) {
    switch (theme.value) {
        case Theme::Notte: return {{10, 22, 52}, {8, 92, 110}, {240, 246, 255}, {255, 196, 64}};
        case Theme::Tramonto: return {{70, 20, 90}, {236, 110, 60}, {255, 248, 240}, {255, 230, 120}};
        case Theme::Bosco: return {{14, 48, 30}, {70, 130, 70}, {242, 250, 236}, {250, 210, 90}};
        case Theme::Carta: return {{250, 244, 226}, {228, 214, 180}, {40, 36, 30}, {176, 40, 40}};
    }
    return {};
}

// stamp() tests the same two kinds to leave out the tick and the date, so a new unconfirmed kind
// has to be added in both places.
Rgb stamp_colour(CardKind kind) {
    return kind == CardKind::Pending || kind == CardKind::NotOnLotw ? Rgb{150, 150, 150} : Rgb{220, 40, 40};
}

// On a 700 × 450 card the photo box is 236 × 170, the details panel spans x 30 to 520 and y 312 to
// 386, and the stamp's centre is at (608, 350). The stamp's disc has radius 58 and so begins at x
// 550, which leaves 30 units between it and the panel.
Layout layout(const Rect& c) {
    const float u = (c.max_x - c.min_x) / 700.0f;
    Layout l;
    l.unit = u;
    l.frame = Rect{c.min_x + 10 * u, c.min_y + 10 * u, c.max_x - 10 * u, c.max_y - 10 * u};
    l.photo = Rect{c.max_x - 266 * u, c.min_y + 108 * u, c.max_x - 30 * u, c.min_y + 278 * u};
    l.details = Rect{c.min_x + 30 * u, c.max_y - 138 * u, c.max_x - 180 * u, c.max_y - 64 * u};
    l.stamp = ImVec2(c.max_x - 92 * u, c.max_y - 100 * u);
    return l;
}

std::array<float, 7> detail_columns(float left, float right) {
    // The weights add up to 6, the divisor below; changing one means balancing another. A panel
    // from 0 to 600 gets edges at 0, 125, 205, 290, 400, 485 and 600.
    static constexpr float kWeights[6] = {1.25f, 0.8f, 0.85f, 1.1f, 0.85f, 1.15f};
    const float w = right - left;
    std::array<float, 7> edges{};
    edges[0] = left;
    float sum = 0;
    for (int k = 0; k < 6; ++k) {
        sum += kWeights[k];
        edges[k + 1] = left + w * sum / 6.0f;
    }
    // Replaces the accumulated sum, so rounding can't leave the last edge off the panel's side.
    edges[6] = right;
    return edges;
}

ImVec2 panel_size(float avail_w, float avail_h, bool large) {
    float w = avail_w;
    // With 1000 × 590 available, the height allows (590 - 140) * 14 / 9 = 700, so the card is 700
    // × 450.
    if (large) w = std::min(w, (avail_h - 140.0f) * 14.0f / 9.0f);
    // Applied last, so it also catches a negative width from a height below 140. The result can
    // then be larger than the space available.
    w = std::max(w, 200.0f);
    return ImVec2(w, w * 9.0f / 14.0f);
}

namespace {

using fonts::Family;
using paint::Anchor;
using paint::rgba;

// Joined texts stay on the stack: a card costs no allocation beyond its title-cased country.
using Buffer = fmt::basic_memory_buffer<char, 256>;

// The view points into the buffer, so it is good only until the buffer grows or goes out of scope.
std::string_view view(const Buffer& b) { return std::string_view(b.data(), b.size()); }

ImU32 col(Rgb c, int alpha = 255) { return rgba(c.r, c.g, c.b, alpha); }

// The card's rectangle, its unit and colours, and the card-language choice of a text.
struct Pen {
    ImDrawList* draw;
    // A reference, so the rectangle must outlive the Pen; paint() keeps both for the length of one
    // call.
    const Rect& r;
    float u;
    Palette p;
    bool english;

    ImVec2 at(float dx, float dy) const { return ImVec2(r.min_x + dx * u, r.min_y + dy * u); }
    ImVec2 from_right(float dx, float dy) const { return ImVec2(r.max_x - dx * u, r.min_y + dy * u); }
    ImVec2 from_bottom(float dx, float dy) const { return ImVec2(r.min_x + dx * u, r.max_y - dy * u); }
    ImU32 ink(int alpha = 255) const { return col(p.ink, alpha); }
    std::string_view t(std::string_view it, std::string_view en) const { return english ? en : it; }
    // Only the size is in design units and scaled here. The position is already in draw-list
    // coordinates, as at(), from_right() and from_bottom() return it.
    void text(Family f, float size, ImVec2 pos, Anchor a, ImU32 c, std::string_view s) const {
        paint::text(draw, f, size * u, pos, a, c, s);
    }
};

void picture(ImDrawList* draw, const Rect& box, const Picture& pic) {
    const Uv uv = cover_uv(box.max_x - box.min_x, box.max_y - box.min_y, pic.width, pic.height);
    draw->AddImage(pic.id, ImVec2(box.min_x, box.min_y), ImVec2(box.max_x, box.max_y), ImVec2(uv.u0, uv.v0),
                   ImVec2(uv.u1, uv.v1));
}

void background(const Pen& pen, const std::optional<Picture>& bg) {
    const ImVec2 a(pen.r.min_x, pen.r.min_y), b(pen.r.max_x, pen.r.max_y);
    if (bg) {
        picture(pen.draw, pen.r, *bg);
        pen.draw->AddRectFilled(a, b, rgba(0, 0, 0, 90));
        return;
    }
    // The midpoint of the two theme colours goes to the top-right and bottom-left corners, which
    // makes the gradient run diagonally from a to b. The sums are made as int, so they don't wrap
    // at 255: for Notte the green is (22 + 92) / 2 = 57.
    const Rgb m{static_cast<std::uint8_t>((pen.p.a.r + pen.p.b.r) / 2),
                static_cast<std::uint8_t>((pen.p.a.g + pen.p.b.g) / 2),
                static_cast<std::uint8_t>((pen.p.a.b + pen.p.b.b) / 2)};
    pen.draw->AddRectFilledMultiColor(a, b, col(pen.p.a), col(m), col(pen.p.b), col(m));
}

// Radio waves spreading from the top-right corner, with a small mast at their centre.
void rings_and_mast(const Pen& pen) {
    const float u = pen.u;
    const ImVec2 c = pen.from_right(40, 40);
    for (int k = 1; k <= 8; ++k) pen.draw->AddCircle(c, 70.0f * k * u, pen.ink(22), 0, 1.5f * u);
    const ImU32 mast = pen.ink(120);
    pen.draw->AddLine(ImVec2(c.x, c.y - 18 * u), ImVec2(c.x, c.y + 26 * u), mast, 2.5f * u);
    // Each pair is an offset from the centre and a half length, so the crossbars get shorter going
    // down: 32, 24 and 16 units.
    const float elements[3][2] = {{-14, 16}, {-5, 12}, {4, 8}};
    for (const auto& [dy, half] : elements)
        pen.draw->AddLine(ImVec2(c.x - half * u, c.y + dy * u), ImVec2(c.x + half * u, c.y + dy * u), mast, 2.0f * u);
}

void frame(const Pen& pen, const Rect& f) {
    // The stroke lies inside the frame's edge.
    const float t = 1.2f * pen.u;
    pen.draw->AddRect(ImVec2(f.min_x + t / 2, f.min_y + t / 2), ImVec2(f.max_x - t / 2, f.max_y - t / 2), pen.ink(110),
                      paint::whole_radius(6 * pen.u), ImDrawFlags_RoundCornersAll, t);
}

void own_station(const Pen& pen, const CardData& d) {
    if (!d.my_call.empty())
        pen.text(Family::Sans, 62, pen.at(30, 24), Anchor::LeftTop, pen.ink(), d.my_call);
    else
        pen.text(Family::Sans, 34, pen.at(30, 24), Anchor::LeftTop, pen.ink(),
                 pen.t("IL TUO NOMINATIVO", "YOUR CALLSIGN"));

    Buffer line;
    // Empty parts are skipped and the separator is written only after earlier text, so a missing
    // name leaves no leading dot: "Torino" and "JN35" alone give "Torino  ·  Loc. JN35".
    auto add = [&line](std::string_view prefix, std::string_view part) {
        if (part.empty()) return;
        fmt::format_to(std::back_inserter(line), "{}{}{}", line.size() ? "  ·  " : "", prefix, part);
    };
    add("", d.my_name);
    add("", d.my_qth);
    add("Loc. ", d.my_grid);
    pen.text(Family::Sans, 15, pen.at(32, 100), Anchor::LeftTop, pen.ink(220), view(line));
    pen.draw->AddLine(pen.at(30, 126), pen.at(360, 126), col(pen.p.accent), 2 * pen.u);
}

void other_station(const Pen& pen, const CardData& d) {
    pen.text(Family::Sans, 13, pen.at(30, 142), Anchor::LeftTop, pen.ink(200),
             pen.t("CONFERMA DEL QSO CON", "CONFIRMING QSO WITH"));
    pen.text(Family::Sans, 46, pen.at(28, 160), Anchor::LeftTop, col(pen.p.accent), d.call);

    Buffer line;
    // Kept in a local because both the text and the choice of separator below need it.
    const std::string country = title_case(d.country);
    fmt::format_to(std::back_inserter(line), "{}", country);
    if (!d.grid.empty()) fmt::format_to(std::back_inserter(line), "{}Loc. {}", country.empty() ? "" : "  ·  ", d.grid);
    pen.text(Family::Sans, 15, pen.at(32, 214), Anchor::LeftTop, pen.ink(), view(line));
}

// A directional antenna on a mast, the drawing of an empty photo box.
void antenna(const Pen& pen, ImVec2 c) {
    const float u = pen.u;
    const ImU32 ink = rgba(90, 105, 130);
    auto line = [&](float ax, float ay, float bx, float by, float t) {
        pen.draw->AddLine(ImVec2(c.x + ax * u, c.y + ay * u), ImVec2(c.x + bx * u, c.y + by * u), ink, t * u);
    };
    line(-22, 40, 0, -40, 3);
    line(22, 40, 0, -40, 3);
    line(-50, -34, 50, -34, 3);
    for (float x : {-45.0f, -15.0f, 15.0f, 45.0f}) line(x, -42, x, -26, 2);
}

void photo_box(const Pen& pen, const Rect& box, const std::optional<Picture>& photo, std::string_view placeholder) {
    const float u = pen.u;
    ImDrawList* draw = pen.draw;
    // The white mount reaches 5 units beyond the box, so it has to be drawn before the clip is
    // narrowed to the box.
    draw->AddRectFilled(ImVec2(box.min_x - 5 * u, box.min_y - 5 * u), ImVec2(box.max_x + 5 * u, box.max_y + 5 * u),
                        rgba(250, 250, 250), paint::whole_radius(4 * u));
    draw->PushClipRect(ImVec2(box.min_x, box.min_y), ImVec2(box.max_x, box.max_y), true);
    if (photo) {
        picture(draw, box, *photo);
    } else {
        // The empty box keeps its own fixed greys and blues, whatever the theme.
        draw->AddRectFilledMultiColor(ImVec2(box.min_x, box.min_y), ImVec2(box.max_x, box.max_y), rgba(200, 210, 225),
                                      rgba(170, 185, 205), rgba(140, 160, 190), rgba(185, 198, 215));
        const ImVec2 c((box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2);
        antenna(pen, c);
        pen.text(Family::Sans, 11.5f, ImVec2(c.x, box.max_y - 16 * u), Anchor::CentreCentre, rgba(50, 60, 80),
                 placeholder);
    }
    draw->PopClipRect();
}

void details(const Pen& pen, const Rect& panel, const CardData& d, bool paper) {
    const float u = pen.u;
    ImDrawList* draw = pen.draw;
    draw->AddRectFilled(ImVec2(panel.min_x, panel.min_y), ImVec2(panel.max_x, panel.max_y),
                        rgba(0, 0, 0, paper ? 22 : 70), paint::whole_radius(6 * u));

    // Must stay in scope until the drawing loop ends, since the last entry of values is a view
    // into it.
    Buffer rst;
    if (!d.rst_sent.empty() || !d.rst_rcvd.empty())
        fmt::format_to(std::back_inserter(rst), "{} / {}", or_dash(d.rst_sent), or_dash(d.rst_rcvd));
    else
        fmt::format_to(std::back_inserter(rst), "—");
    const std::string_view labels[6] = {pen.t("DATA", "DATE"), "UTC",    pen.t("BANDA", "BAND"), "FREQ MHz",
                                        pen.t("MODO", "MODE"), "RST S/R"};
    const std::string_view values[6] = {or_dash(d.date), or_dash(d.time), or_dash(d.band),
                                        or_dash(d.freq), or_dash(d.mode), view(rst)};

    // Labels and values are centred between neighbouring edges, so labels, values and
    // detail_columns() must agree on six columns in the same order.
    const std::array<float, 7> edges = detail_columns(panel.min_x, panel.max_x);
    for (int k = 0; k < 6; ++k) {
        const float cx = (edges[k] + edges[k + 1]) / 2;
        pen.text(Family::Sans, 11, ImVec2(cx, panel.min_y + 18 * u), Anchor::CentreCentre, pen.ink(190), labels[k]);
        pen.text(Family::Mono, 17, ImVec2(cx, panel.min_y + 48 * u), Anchor::CentreCentre, pen.ink(), values[k]);
    }
    // Only the five inner edges get a divider; the panel's own sides are edges 0 and 6.
    for (int k = 1; k < 6; ++k)
        draw->AddLine(ImVec2(edges[k], panel.min_y + 10 * u), ImVec2(edges[k], panel.max_y - 10 * u), pen.ink(60), u);
}

void footer(const Pen& pen, const CardData& d, CardKind kind) {
    pen.text(Family::Sans, 12.5f, pen.from_bottom(30, 42), Anchor::LeftCentre, pen.ink(220), footer_text(d, kind));
}

void stamp(const Pen& pen, ImVec2 c, const CardData& d, CardKind kind) {
    const float u = pen.u;
    const ImU32 ink = col(stamp_colour(kind));
    // Only a confirmation carries the tick and its date.
    const bool pending = kind == CardKind::Pending || kind == CardKind::NotOnLotw;
    // The nearly opaque white disc keeps the stamp readable on any theme or picture; its radius of
    // 58 leaves a rim outside the 54-unit ring.
    pen.draw->AddCircleFilled(c, 58 * u, rgba(255, 255, 255, 215));
    pen.draw->AddCircle(c, 54 * u, ink, 0, 3 * u);
    pen.draw->AddCircle(c, 46 * u, ink, 0, 1.2f * u);
    pen.text(Family::Sans, 20, ImVec2(c.x, c.y - 14 * u), Anchor::CentreCentre, ink, pending ? "LoTW" : "LoTW ✔");
    pen.text(Family::Sans, 11.5f, ImVec2(c.x, c.y + 10 * u), Anchor::CentreCentre, ink, stamp_text(kind, pen.english));
    if (!pending)
        pen.text(Family::Mono, 9.5f, ImVec2(c.x, c.y + 26 * u), Anchor::CentreCentre, ink, or_dash(d.confirmed_on));
}

}  // namespace

void paint(ImDrawList* draw, const Rect& r, const CardData& d, Theme theme, CardKind kind, std::optional<Picture> photo,
           std::string_view placeholder, std::optional<Picture> bg) {
    // Rejects a missing list and empty, reversed or NaN rectangles before the clip push, so
    // layout() gets a positive width.
    if (!draw || !(r.max_x > r.min_x) || !(r.max_y > r.min_y)) return;
    const Layout l = layout(r);
    const Pen pen{draw, r, l.unit, palette(theme), d.english};
    draw->PushClipRect(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y), true);
    // Must come first, as it covers the whole card.
    background(pen, bg);
    rings_and_mast(pen);
    frame(pen, l.frame);
    own_station(pen, d);
    other_station(pen, d);
    photo_box(pen, l.photo, photo, placeholder);
    details(pen, l.details, d, theme == Theme::Carta);
    footer(pen, d, kind);
    stamp(pen, l.stamp, d, kind);
    draw->PopClipRect();
}

}  // namespace card
