/*
 * Draws the promotional banner back to front into an ImGui draw list: gradient, rings and antenna,
 * texts, labels, and last a sample QSL card at the place card_rect() gives. Sizes are multiplied
 * by width / 1500, so the banner scales with its width, while the height only moves what is
 * centred or tied to the bottom edge.
 */
#include "paint/banner.hpp"

#include <string>

#include "core/card.hpp"
#include "core/text.hpp"
#include "paint/card.hpp"
#include "paint/mast.hpp"
#include "paint/pen.hpp"

namespace banner {

namespace {

using fonts::Family;
using paint::Anchor;
using paint::rgba;

constexpr std::string_view kSampleOwnCall = "IU1KQ";

void waves_and_antenna(ImDrawList* draw, ImVec2 c, float n) {
    // Ring k has radius 60 * (k + 1) units and alpha 56 - 4 * k, so the rings fade from 56 at 60
    // units to 8 at 780. A fifteenth ring would have alpha 0 and later ones a negative alpha.
    for (int k = 0; k < 13; ++k) draw->AddCircle(c, 60.0f * (k + 1) * n, rgba(120, 200, 255, 56 - 4 * k), 0, 2 * n);
    paint::antenna(draw, c, n);
}

// A row of rounded labels, each as wide as its text plus 16 units a side.
void pills(ImDrawList* draw, ImVec2 at, float n, std::initializer_list<std::pair<std::string_view, ImU32>> row) {
    float x = at.x;
    for (const auto& [label, fill] : row) {
        ImFont* font = paint::face(draw, Family::Sans, 20 * n, label);
        const float w = paint::text_size(font, 20 * n, label).x + 32 * n;
        draw->AddRectFilled(ImVec2(x, at.y), ImVec2(x + w, at.y + 44 * n), fill, paint::whole_radius(22 * n));
        paint::text(draw, Family::Sans, 20 * n, ImVec2(x + 16 * n, at.y + 22 * n), Anchor::LeftCentre,
                    rgba(255, 255, 255), label);
        x += w + 14 * n;
    }
}

card::CardData sample_card(std::string_view my_call) {
    card::CardData d = card::sample_contact("2026");
    // Trimming comes before the test, so a callsign made of blanks also gets the sample one.
    const std::string_view own = text::trim(my_call);
    d.my_call = own.empty() ? std::string(kSampleOwnCall) : text::to_upper(own);
    return d;
}

}  // namespace

Rect card_rect(const Rect& r) {
    const float n = (r.max_x - r.min_x) / 1500.0f;
    const float w = 440 * n, h = w * 9.0f / 14.0f;
    const float x1 = r.max_x - 50 * n;
    // At 1500 × 500 the card is about 440 × 282.9, so it spans x 1010 to 1450 and y 118.6 to
    // 401.4.
    const float y0 = r.min_y + ((r.max_y - r.min_y) - h) / 2 + 10 * n;
    return Rect{x1 - w, y0, x1, y0 + h};
}

void paint(ImDrawList* draw, const Rect& r, std::string_view my_call) {
    // The negated comparisons also turn away NaN sizes. Returning here, before the clip push,
    // keeps push and pop paired.
    if (!draw || !(r.max_x > r.min_x) || !(r.max_y > r.min_y)) return;
    const float n = (r.max_x - r.min_x) / 1500.0f;
    auto at = [&](float dx, float dy) { return ImVec2(r.min_x + dx * n, r.min_y + dy * n); };
    draw->PushClipRect(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y), true);
    draw->AddRectFilledMultiColor(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y), rgba(8, 16, 40), rgba(10, 50, 80),
                                  rgba(6, 96, 110), rgba(12, 30, 62));
    waves_and_antenna(draw, at(120, 150), n);

    paint::text(draw, Family::Sans, 84 * n, at(230, 78), Anchor::LeftTop, rgba(255, 200, 80), "MOTA-LOTW");
    paint::text(draw, Family::Sans, 27 * n, at(234, 182), Anchor::LeftTop, rgba(235, 242, 255),
                "Conferme LoTW · Confronto col log · Cartolina QSL · Award");
    paint::text(draw, Family::Sans, 22 * n, at(234, 222), Anchor::LeftTop, rgba(160, 190, 220),
                "LoTW confirmations · Log check · QSL cards · Awards");
    pills(draw, at(230, 282), n,
          {{"⬇ Nuove conferme LoTW", rgba(60, 170, 90)}, {"📒 Log ADIF / HRD", rgba(70, 140, 220)}});
    pills(draw, at(230, 340), n,
          {{"🖼 Cartolina + foto QRZ", rgba(220, 120, 60)}, {"🏆 DXCC · WAZ · WAS", rgba(170, 100, 210)}});
    // Measured up from the bottom edge, so it keeps its margin when the banner is not 3:1.
    paint::text(draw, Family::Sans, 18 * n, ImVec2(r.min_x + 234 * n, r.max_y - 52 * n), Anchor::LeftTop,
                rgba(150, 175, 205), "Per radioamatori · For radio amateurs · Windows");

    const Rect c = card_rect(r);
    // The shadow goes first, 10 units right and 12 down, so the card covers all but its right and
    // bottom edges.
    draw->AddRectFilled(ImVec2(c.min_x + 10 * n, c.min_y + 12 * n), ImVec2(c.max_x + 10 * n, c.max_y + 12 * n),
                        rgba(0, 0, 0, 110), paint::whole_radius(6 * n));
    card::paint(draw, c, sample_card(my_call), card::Theme::Carta, card::CardKind::Confirmed, std::nullopt,
                "Foto da QRZ", std::nullopt);
    draw->PopClipRect();
}

}  // namespace banner
