// The QSL card painter and its geometry, and the banner's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <imgui.h>

#include "core/card.hpp"
#include "core/lang.hpp"
#include "paint/fonts.hpp"
#include "paint/banner.hpp"
#include "paint/card.hpp"
#include "paint/pen.hpp"
#include "ui_driver.hpp"

namespace {

ImTextureID tex(std::uintptr_t n) { return reinterpret_cast<ImTextureID>(n); }

TEST(CardText, OrDash) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", "—"}, {"  ", "—"}, {"\t \u00A0", "—"}, {" 59 ", " 59 "}, {"59", "59"}, {"—", "—"},
    };
    for (const auto& c : cases) EXPECT_EQ(card::or_dash(c.in), c.out) << "[" << c.in << "]";
}

TEST(CardText, TitleCase) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"UNITED STATES OF AMERICA", "United States of America"},
        {"THE GAMBIA", "the Gambia"},
        {"BOSNIA-HERZEGOVINA", "Bosnia-herzegovina"},
        {"  ITALY  ", "Italy"},
        {"TRINIDAD   AND\tTOBAGO", "Trinidad and Tobago"},
        {"ÅLAND ISLANDS", "Åland Islands"},
        {"ÉIRE", "Éire"},
        {"", ""},
        {"   ", ""},
        {"ST. KITTS & NEVIS", "St. Kitts & Nevis"},
        {"bad \xff byte", "Bad \xEF\xBF\xBD Byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(card::title_case(c.in), c.out) << "[" << c.in << "]";
}

TEST(CardGeometry, CoverCrop) {
    const struct {
        float box_w, box_h, pic_w, pic_h;
        card::Uv uv;
    } cases[] = {
        // A square photo in the photo box: full width, the band from 7.0 % to 79.0 % of its height.
        {236, 170, 500, 500, {0, 0.06992f, 1, 0.79025f}},
        // A 2:1 landscape photo: full height, the centred band from 15.3 % to 84.7 % of its width.
        {236, 170, 800, 400, {0.15297f, 0, 0.84703f, 1}},
        // Same aspect: the whole picture.
        {700, 450, 1400, 900, {0, 0, 1, 1}},
        // A tall portrait keeps its top part.
        {100, 100, 100, 400, {0, 0.1875f, 1, 0.4375f}},
        // Nothing to show: the whole texture, no division by zero.
        {236, 170, 0, 0, {0, 0, 1, 1}},
        {0, 0, 10, 10, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        const card::Uv uv = card::cover_uv(c.box_w, c.box_h, c.pic_w, c.pic_h);
        EXPECT_NEAR(uv.u0, c.uv.u0, 1e-4) << c.pic_w << "x" << c.pic_h;
        EXPECT_NEAR(uv.v0, c.uv.v0, 1e-4) << c.pic_w << "x" << c.pic_h;
        EXPECT_NEAR(uv.u1, c.uv.u1, 1e-4) << c.pic_w << "x" << c.pic_h;
        EXPECT_NEAR(uv.v1, c.uv.v1, 1e-4) << c.pic_w << "x" << c.pic_h;
    }
    const card::Uv square = card::cover_uv(236, 170, 1, 1);
    EXPECT_NEAR(square.v0, 0.070, 0.0005);
    EXPECT_NEAR(square.v1, 0.790, 0.0005);
}

TEST(CardGeometry, PanelSize) {
    const struct {
        float avail_w, avail_h;
        bool large;
        float w, h;
    } cases[] = {
        {400, 900, false, 400, 257.14f},  // side panel: the width decides
        {1200, 700, true, 871.11f, 560},  // large form: limited by the height
        {600, 2000, true, 600, 385.71f},  // large form in a tall area: the width decides
        {150, 900, false, 200, 128.57f},  // never below 200: it overflows
        {1200, 100, true, 200, 128.57f},  // no height left at all
        {1400, 1040, false, 1400, 900},   // the height does not bound the side panel
    };
    for (const auto& c : cases) {
        const ImVec2 s = card::panel_size(c.avail_w, c.avail_h, c.large);
        EXPECT_NEAR(s.x, c.w, 0.01) << c.avail_w << "x" << c.avail_h;
        EXPECT_NEAR(s.y, c.h, 0.01) << c.avail_w << "x" << c.avail_h;
    }
}

TEST(CardGeometry, LayoutScalesWithWidth) {
    const card::Layout a = card::layout(Rect{0, 0, 700, 450});
    EXPECT_FLOAT_EQ(a.unit, 1);
    EXPECT_FLOAT_EQ(a.frame.min_x, 10);
    EXPECT_FLOAT_EQ(a.photo.max_x - a.photo.min_x, 236);
    EXPECT_FLOAT_EQ(a.photo.max_y - a.photo.min_y, 170);
    EXPECT_FLOAT_EQ(a.details.min_y, 450 - 138);
    EXPECT_FLOAT_EQ(a.details.max_x, 700 - 180);
    // 1400 points wide: every length doubles, positions follow the edges.
    const card::Layout b = card::layout(Rect{100, 50, 1500, 950});
    EXPECT_FLOAT_EQ(b.unit, 2);
    EXPECT_FLOAT_EQ(b.frame.min_x, 120);
    EXPECT_FLOAT_EQ(b.frame.min_y, 70);
    EXPECT_FLOAT_EQ(b.frame.max_x, 1480);
    EXPECT_FLOAT_EQ(b.frame.max_y, 930);
    EXPECT_FLOAT_EQ(b.photo.min_x, 1500 - 532);
    EXPECT_FLOAT_EQ(b.photo.min_y, 50 + 216);
    EXPECT_FLOAT_EQ(b.stamp.x, 1500 - 184);
    EXPECT_FLOAT_EQ(b.stamp.y, 950 - 200);
}

TEST(CardGeometry, DetailColumns) {
    // The panel of a 700-unit card is 490 wide; weights 1.25, 0.8, 0.85, 1.1, 0.85, 1.15 of 6.
    const auto e = card::detail_columns(30, 520);
    const float widths[6] = {102.083f, 65.333f, 69.417f, 89.833f, 69.417f, 93.917f};
    EXPECT_FLOAT_EQ(e[0], 30);
    EXPECT_FLOAT_EQ(e[6], 520);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(e[k + 1] - e[k], widths[k], 0.01) << k;
}

TEST(CardGeometry, BannerCard) {
    const Rect c = banner::card_rect(Rect{0, 0, 1500, 500});
    EXPECT_FLOAT_EQ(c.max_x, 1450);
    EXPECT_FLOAT_EQ(c.min_x, 1010);
    EXPECT_NEAR(c.max_y - c.min_y, 282.857, 0.001);
    EXPECT_NEAR(c.min_y, (500 - 282.857) / 2 + 10, 0.001);
    const Rect d = banner::card_rect(Rect{10, 20, 1885, 645});  // 1.25 times as large
    EXPECT_NEAR(d.max_x, 1885 - 62.5, 0.001);
    EXPECT_NEAR(d.max_x - d.min_x, 550, 0.001);
}

TEST(CardGeometry, Palettes) {
    using card::Rgb;
    using card::Theme;
    EXPECT_EQ(card::palette(Theme::Notte).a, (Rgb{10, 22, 52}));
    EXPECT_EQ(card::palette(Theme::Tramonto).b, (Rgb{236, 110, 60}));
    EXPECT_EQ(card::palette(Theme::Bosco).accent, (Rgb{250, 210, 90}));
    EXPECT_EQ(card::palette(Theme::Carta).ink, (Rgb{40, 36, 30}));
    EXPECT_EQ(card::stamp_colour(card::CardKind::Sample), (Rgb{220, 40, 40}));
    EXPECT_EQ(card::stamp_colour(card::CardKind::Pending), (Rgb{150, 150, 150}));
    EXPECT_EQ(card::stamp_colour(card::CardKind::NotOnLotw), (Rgb{150, 150, 150}));
}

// ---------------------------------------------------------------- what the painter emits

// Paints one card into a fresh draw list of a headless GUI context.
struct Painted {
    UiDriver ui;
    ImDrawList* list = nullptr;

    void paint(const Rect& r, const card::CardData& d, card::Theme theme, card::CardKind kind,
               std::optional<card::Picture> photo = std::nullopt, std::optional<card::Picture> bg = std::nullopt,
               ImVec4 clip = ImVec4(0, 0, 4000, 4000)) {
        ImGui::SetCurrentContext(ui.context);
        ImGui::NewFrame();
        list = ImGui::GetForegroundDrawList();
        list->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), false);
        card::paint(list, r, d, theme, kind, photo, "Foto", bg);
        list->PopClipRect();
    }
    ~Painted() {
        ImGui::SetCurrentContext(ui.context);
        ImGui::EndFrame();
    }
    // Vertices of the draw commands that use a texture.
    std::vector<ImDrawVert> vertices_of(ImTextureID id) const {
        std::vector<ImDrawVert> out;
        for (const ImDrawCmd& cmd : list->CmdBuffer)
            if (cmd.TextureId == id)
                for (unsigned i = 0; i < cmd.ElemCount; ++i)
                    out.push_back(list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i]]);
        return out;
    }
    bool has_colour(ImU32 c, const Rect& within) const {
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == c && v.pos.x >= within.min_x && v.pos.x <= within.max_x && v.pos.y >= within.min_y &&
                v.pos.y <= within.max_y)
                return true;
        return false;
    }
};

card::CardData sample() {
    card::CardData d;
    d.my_call = "IU1KQ";
    d.call = "EA8TL";
    d.country = "CANARY ISLANDS";
    d.date = "12/10/2024";
    return d;
}

TEST(CardPaint, EveryShapeIsClippedToTheCard) {
    const struct {
        Rect card;
        ImVec4 clip;
    } cases[] = {
        {Rect{10, 10, 710, 460}, ImVec4(0, 0, 4000, 4000)},
        {Rect{10, 10, 710, 460}, ImVec4(300, 0, 500, 200)},  // partly scrolled away
        {Rect{-100, 50, 1300, 950}, ImVec4(0, 0, 1000, 1000)},
    };
    for (const auto& c : cases) {
        Painted p;
        p.paint(c.card, sample(), card::Theme::Notte, card::CardKind::Confirmed, card::Picture{tex(7), 10, 10},
                card::Picture{tex(8), 30, 10}, c.clip);
        const float x0 = std::max(c.card.min_x, c.clip.x), y0 = std::max(c.card.min_y, c.clip.y);
        const float x1 = std::min(c.card.max_x, c.clip.z), y1 = std::min(c.card.max_y, c.clip.w);
        int drawn = 0;
        for (const ImDrawCmd& cmd : p.list->CmdBuffer) {
            if (cmd.ElemCount == 0) continue;
            ++drawn;
            EXPECT_GE(cmd.ClipRect.x, x0);
            EXPECT_GE(cmd.ClipRect.y, y0);
            EXPECT_LE(cmd.ClipRect.z, x1);
            EXPECT_LE(cmd.ClipRect.w, y1);
        }
        EXPECT_GT(drawn, 0);
    }
}

TEST(CardPaint, PhotoAndBackgroundAreCoverCropped) {
    Painted p;
    const Rect r{0, 0, 700, 450};
    p.paint(r, sample(), card::Theme::Bosco, card::CardKind::Confirmed, card::Picture{tex(7), 400, 400},
            card::Picture{tex(8), 1400, 450});
    const card::Layout l = card::layout(r);
    float v_min = 1, v_max = 0;
    for (const ImDrawVert& v : p.vertices_of(tex(7))) {
        EXPECT_GE(v.pos.x, l.photo.min_x - 0.01f);
        EXPECT_LE(v.pos.x, l.photo.max_x + 0.01f);
        v_min = std::min(v_min, v.uv.y);
        v_max = std::max(v_max, v.uv.y);
    }
    EXPECT_NEAR(v_min, 0.0699, 0.0005);
    EXPECT_NEAR(v_max, 0.7903, 0.0005);
    float u_min = 1, u_max = 0;
    for (const ImDrawVert& v : p.vertices_of(tex(8))) {
        u_min = std::min(u_min, v.uv.x);
        u_max = std::max(u_max, v.uv.x);
    }
    EXPECT_NEAR(u_min, 0.25, 1e-4);  // 14:9 of a 28:9 picture: its middle half
    EXPECT_NEAR(u_max, 0.75, 1e-4);
    // The background is darkened by black at alpha 90 over the whole card.
    EXPECT_TRUE(p.has_colour(IM_COL32(0, 0, 0, 90), r));
}

TEST(CardPaint, DetailsPanelAlphaByTheme) {
    const Rect r{0, 0, 700, 450};
    const card::Layout l = card::layout(r);
    for (const card::Theme t : {card::Theme::Notte, card::Theme::Tramonto, card::Theme::Bosco, card::Theme::Carta}) {
        Painted p;
        p.paint(r, sample(), t, card::CardKind::Pending);
        const int alpha = t == card::Theme::Carta ? 22 : 70;
        EXPECT_TRUE(p.has_colour(IM_COL32(0, 0, 0, alpha), l.details)) << t.name();
        EXPECT_FALSE(p.has_colour(IM_COL32(0, 0, 0, 92 - alpha), l.details)) << t.name();
        // Gradient corners: A top-left, B bottom-right, their mean at the other two.
        const card::Palette c = card::palette(t);
        EXPECT_TRUE(p.has_colour(IM_COL32(c.a.r, c.a.g, c.a.b, 255), Rect{0, 0, 0, 0})) << t.name();
        EXPECT_TRUE(p.has_colour(IM_COL32(c.b.r, c.b.g, c.b.b, 255), Rect{700, 450, 700, 450})) << t.name();
        EXPECT_TRUE(p.has_colour(IM_COL32((c.a.r + c.b.r) / 2, (c.a.g + c.b.g) / 2, (c.a.b + c.b.b) / 2, 255),
                                 Rect{700, 0, 700, 0}))
            << t.name();
    }
}

TEST(CardPaint, LargeTextComesFromALargeFace) {
    // Glyph quads of a face baked at or above the drawn size are never larger than the bake:
    // the callsign of a 1400-point card (124 points) must come from the 130-point face.
    Painted p;
    p.paint(Rect{0, 0, 1400, 900}, sample(), card::Theme::Carta, card::CardKind::Confirmed);
    ImFont* big = fonts::get(fonts::Family::Sans, 124);
    ASSERT_NE(big, nullptr);
    EXPECT_GE(big->FontSize, 124);
    const ImFontGlyph* glyph = big->FindGlyphNoFallback('I');
    ASSERT_NE(glyph, nullptr);
    // The 'I' of the callsign: a quad whose texture span matches that glyph's.
    bool found = false;
    for (int i = 0; i + 3 < p.list->VtxBuffer.Size; ++i) {
        const ImDrawVert& v = p.list->VtxBuffer[i];
        if (std::fabs(v.uv.x - glyph->U0) < 1e-6 && std::fabs(v.uv.y - glyph->V0) < 1e-6) found = true;
    }
    EXPECT_TRUE(found);
}

TEST(CardPaint, FaceForEveryText) {
    // A large card on a big screen asks for sizes whose bakes hold Basic Latin only: a text
    // with a middle dot, an accent or a check mark takes the largest bake that has them.
    Painted p;
    p.paint(Rect{0, 0, 700, 450}, sample(), card::Theme::Notte, card::CardKind::Confirmed);
    const struct {
        fonts::Family family;
        float size;
        std::string_view text;
        float at_least, at_most;  // the face's baked size
    } cases[] = {
        {fonts::Family::Sans, 62, "IU1KQ", 62, 64},
        {fonts::Family::Sans, 124, "IU1KQ", 124, 130},
        {fonts::Family::Sans, 15, "Marco  ·  Torino", 15, 17},
        {fonts::Family::Sans, 60, "Marco  ·  Torino", 50, 50},
        {fonts::Family::Sans, 80, "LoTW ✔", 50, 50},
        {fonts::Family::Sans, 58, "Éire", 50, 50},
        {fonts::Family::Sans, 40, "Łódź", 26, 26},    // Latin Extended-A: the widget sizes only
        {fonts::Family::Sans, 70, "Москва", 84, 84},  // in no bake at all: the size asked for
        {fonts::Family::Mono, 21, "05/10/2024", 21, 26},
    };
    for (const auto& c : cases) {
        const ImFont* f = paint::face(p.list, c.family, c.size, c.text);
        ASSERT_NE(f, nullptr);
        EXPECT_GE(f->FontSize, c.at_least) << c.text << " at " << c.size;
        EXPECT_LE(f->FontSize, c.at_most) << c.text << " at " << c.size;
    }
}

}  // namespace
