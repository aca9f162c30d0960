// The font atlas, built without a window: every character of the interface texts must draw
// with a real glyph in every family and at every size.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "paint/fonts.hpp"

namespace {

// Written out here rather than taken from the fonts module, so a character dropped there shows.
constexpr const char* kInterfaceText =
    "«²·»Å×àèò÷ùü—…→−∞≥⏳▶◀☁★⚖⚠✔✖❓⬅⬇🌐🎉🎯🏆🏠💾📁📂📄📋📒📡📷🔍"
    "🖼";

// Decodes up to the terminating NUL. ImTextCharFromUtf8 returns the bytes it consumed, so p steps
// over a whole sequence each time: three bytes for an arrow, four for a pictograph.
std::vector<ImWchar> code_points(const char* utf8) {
    std::vector<ImWchar> out;
    for (const char* p = utf8; *p;) {
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, nullptr);
        out.push_back(static_cast<ImWchar>(c));
    }
    return out;
}

// Names a character in failure messages by number and shape, such as "U+00D7 ×". snprintf's count
// n is where the character goes, and ImTextCharToUtf8 adds the ending NUL; 32 bytes leave ample
// room.
std::string utf8(ImWchar c) {
    char buf[32] = {};
    const int n = std::snprintf(buf, sizeof buf, "U+%04X ", c);
    ImTextCharToUtf8(buf + n, c);
    return buf;
}

// The atlas is built once for the whole suite, and the tests only read it. It hangs on the current
// ImGui context, so tests using it must be TEST_F(Atlas, ...).
class Atlas : public testing::Test {
protected:
    static void SetUpTestSuite() {
        context = ImGui::CreateContext();
        // A static set-up cannot hand its result to one test, so it is kept here and
        // BuildsWithinOneTexture asserts it.
        built = fonts::build(*ImGui::GetIO().Fonts);
        unsigned char* pixels = nullptr;
        // Only the texture's size is kept; the pixels belong to the atlas and are asked for again
        // where a test needs them.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    static void TearDownTestSuite() { ImGui::DestroyContext(context); }

    static ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }

    static inline ImGuiContext* context = nullptr;
    static inline bool built = false;
    static inline int width = 0;
    static inline int height = 0;
};

constexpr fonts::Family kFamilies[] = {fonts::Family::Sans, fonts::Family::Bold, fonts::Family::Mono};

const char* family_name(fonts::Family f) {
    switch (f) {
        case fonts::Family::Sans: return "Sans";
        case fonts::Family::Bold: return "Bold";
        case fonts::Family::Mono: return "Mono";
    }
    // Reached only by a value that none of the cases names.
    return "?";
}

TEST_F(Atlas, BuildsWithinOneTexture) {
    ASSERT_TRUE(built);
    EXPECT_GT(width, 0);
    EXPECT_LE(width, 4096);
    EXPECT_LE(height, 4096);
}

// Lists the characters the font cannot draw; an empty string means that none is lacking. Callers
// compare with "", so a failure prints the whole list at once.
std::string missing(const ImFont* font, const std::vector<ImWchar>& chars) {
    std::string out;
    for (ImWchar c : chars) {
        // FindGlyph would answer the fallback glyph for an absent character and hide the gap.
        const ImFontGlyph* g = font->FindGlyphNoFallback(c);
        // A glyph without ink counts as missing too, except the space, which has none by nature.
        if (g == nullptr || (c != ' ' && !g->Visible)) out += utf8(c) + "  ";
    }
    return out;
}

// The 95 printable characters, 0x20 to 0x7E; 0x7F is a control character.
std::vector<ImWchar> ascii() {
    std::vector<ImWchar> out;
    for (ImWchar c = 0x20; c < 0x7F; ++c) out.push_back(c);
    return out;
}

TEST_F(Atlas, EveryBakeHoldsWhatItsTextsNeed) {
    const std::vector<ImWchar> all = code_points(kInterfaceText);
    // Guards the decoding: were the text read in another encoding or cut short, the checks below
    // would run on the wrong characters.
    ASSERT_EQ(all.size(), 45u);
    std::vector<ImWchar> below_pictographs;
    // Splits off the pictographs beyond 0x1F000, which only some bakes must hold: U+2B07 stays in
    // this list, U+1F310 does not.
    for (ImWchar c : all)
        if (c < 0x1F000) below_pictographs.push_back(c);
    const std::vector<ImWchar> basic = ascii();
    const std::vector<ImWchar> latin1 = code_points("ÀÉÎÕÜßàéîõüÿ¿¡°±");
    const std::vector<ImWchar> typed = code_points("ĀžŁőĞş‘’“”•‰€");
    // Each rule asks for its characters in every bake of the family from min to max, both
    // included. The chars are references, so the vectors above must outlive the table.
    const struct {
        fonts::Family family;
        float min, max;
        const std::vector<ImWchar>& chars;
        const char* what;
    } rules[] = {
        {fonts::Family::Sans, 0, 1000, basic, "Basic Latin"},
        {fonts::Family::Bold, 0, 1000, basic, "Basic Latin"},
        {fonts::Family::Mono, 0, 1000, basic, "Basic Latin"},
        {fonts::Family::Sans, 0, 50, below_pictographs, "interface characters"},
        {fonts::Family::Bold, 0, 50, below_pictographs, "interface characters"},
        {fonts::Family::Mono, 0, 50, below_pictographs, "interface characters"},
        {fonts::Family::Sans, 0, 50, latin1, "Latin-1"},
        {fonts::Family::Bold, 0, 50, latin1, "Latin-1"},
        {fonts::Family::Mono, 0, 50, latin1, "Latin-1"},
        // Widget texts with pictographs: buttons, headings, the title, the banner's pills.
        {fonts::Family::Sans, 14, 26, all, "pictographs"},
        {fonts::Family::Bold, 14, 26, all, "pictographs"},
        {fonts::Family::Sans, 0, 26, typed, "typed names"},
        {fonts::Family::Mono, 12, 15, typed, "typed names"},
    };
    for (const auto& rule : rules)
        for (float size : fonts::baked_sizes(rule.family)) {
            // Mono's typed names, for example, are required at 12, 13 and 14 but not at 20.
            if (size < rule.min || size > rule.max) continue;
            const ImFont* font = fonts::get(rule.family, size);
            ASSERT_NE(font, nullptr);
            // The size came from the baked list, so get must answer that very bake; otherwise the
            // check below would judge another one.
            ASSERT_EQ(font->FontSize, size);
            EXPECT_EQ(missing(font, rule.chars), "")
                << family_name(rule.family) << " " << size << "px lacks " << rule.what;
        }
}

// Each of the interface's sizes is baked, so those texts are drawn unscaled.
TEST_F(Atlas, InterfaceSizesAreBakedExactly) {
    const struct {
        fonts::Family family;
        float size;
    } cases[] = {
        {fonts::Family::Sans, 12}, {fonts::Family::Sans, 14}, {fonts::Family::Sans, 15}, {fonts::Family::Bold, 14},
        {fonts::Family::Bold, 15}, {fonts::Family::Bold, 17}, {fonts::Family::Bold, 22}, {fonts::Family::Bold, 26},
        {fonts::Family::Mono, 12}, {fonts::Family::Mono, 13}, {fonts::Family::Mono, 14},
    };
    // Were a size not baked, get would answer a different bake, whose FontSize gives it away.
    for (const auto& c : cases) EXPECT_EQ(fonts::get(c.family, c.size)->FontSize, c.size) << family_name(c.family);
}

TEST_F(Atlas, ModuleListMatchesTheInterfaceCharacters) {
    const std::vector<ImWchar> chars = code_points(kInterfaceText);
    const std::span<const ImWchar> listed = fonts::interface_characters();
    // As sets, so order and repeats do not matter, but a character present on one side only fails,
    // whichever side it is.
    EXPECT_EQ(std::set<ImWchar>(chars.begin(), chars.end()), std::set<ImWchar>(listed.begin(), listed.end()));
}

TEST_F(Atlas, FallbackAndEllipsisAreReal) {
    for (fonts::Family f : kFamilies)
        for (float size : fonts::baked_sizes(f)) {
            const ImFont* font = fonts::get(f, size);
            EXPECT_NE(font->FallbackGlyph, nullptr) << family_name(f) << " " << size;
            // A space as fallback would make unknown characters vanish without a trace.
            EXPECT_NE(font->FallbackChar, ' ') << family_name(f) << " " << size;
        }
    // U+FFFD is the replacement character, U+2026 the one-character ellipsis.
    EXPECT_EQ(fonts::get(fonts::Family::Sans, 14)->FallbackChar, 0xFFFDu);
    EXPECT_EQ(fonts::get(fonts::Family::Sans, 14)->EllipsisChar, 0x2026u);
}

// A glyph's quad reaches half a texel past its ink on every side within the texture, so a
// one-texel mark drawn scaled down still covers a pixel centre; what that border samples must
// be empty texels, never the next glyph's ink.
TEST_F(Atlas, GlyphQuadsReachIntoEmptyTexelsAroundTheInk) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas().GetTexDataAsRGBA32(&pixels, &w, &h);
    // Four bytes a texel, alpha last. The row is widened to size_t before multiplying, so the
    // offset is not computed in int.
    auto alpha = [&](long x, long y) { return pixels[(static_cast<std::size_t>(y) * w + x) * 4 + 3]; };
    for (fonts::Family f : kFamilies)
        for (float size : fonts::baked_sizes(f)) {
            const ImFont* font = fonts::get(f, size);
            // Counted per bake, so a faulty one gives a single failure line, not one for each
            // glyph.
            int bad = 0;
            for (const ImFontGlyph& g : font->Glyphs) {
                if (!g.Visible) continue;
                const float x0 = g.U0 * w, x1 = g.U1 * w, y0 = g.V0 * h, y1 = g.V1 * h;
                // Inside the texture, and as many glyph units as texels.
                if (g.U0 < 0 || g.V0 < 0 || g.U1 > 1 || g.V1 > 1 || std::abs(x1 - x0 - (g.X1 - g.X0)) > 0.01f ||
                    std::abs(y1 - y0 - (g.Y1 - g.Y0)) > 0.01f) {
                    ++bad;
                    // Such a quad must be skipped before the reads below, which would use texel
                    // positions outside the pixel array.
                    continue;
                }
                // A half-texel edge is the middle of a border texel, which must be empty.
                const bool half[4] = {x0 != std::round(x0), y0 != std::round(y0), x1 != std::round(x1),
                                      y1 != std::round(y1)};
                // The first and last texels the quad touches. With x0 = 10.5 and x1 = 17.5 they
                // are columns 10 and 17: both are border, and the ink lies in 11 to 16. An edge on
                // a whole texel has no border to test.
                const long ix0 = std::lround(std::floor(x0)), iy0 = std::lround(std::floor(y0));
                const long ix1 = std::lround(std::ceil(x1)) - 1, iy1 = std::lround(std::ceil(y1)) - 1;
                bool empty = true;
                // Top and bottom border rows, corners included; the loop after it does the left
                // and right columns.
                for (long x = ix0; x <= ix1; ++x) {
                    if (half[1]) empty = empty && alpha(x, iy0) == 0;
                    if (half[3]) empty = empty && alpha(x, iy1) == 0;
                }
                for (long y = iy0; y <= iy1; ++y) {
                    if (half[0]) empty = empty && alpha(ix0, y) == 0;
                    if (half[2]) empty = empty && alpha(ix1, y) == 0;
                }
                if (!empty) ++bad;
            }
            EXPECT_EQ(bad, 0) << family_name(f) << " " << size << "px";
        }
    // The hyphen of a small monospace bake is one texel of ink high, its quad two.
    const ImFontGlyph* minus = fonts::get(fonts::Family::Mono, 12)->FindGlyphNoFallback('-');
    ASSERT_NE(minus, nullptr);
    // Half a texel, one of ink and another half make two.
    EXPECT_GE(minus->Y1 - minus->Y0, 2.0f);
}

TEST_F(Atlas, DefaultFontIsSansAtFourteen) {
    const ImFont* first = atlas().Fonts[0];
    // ImGui takes the atlas's first font as its default when no other is set, so the order in
    // which fonts are added matters.
    EXPECT_EQ(first, fonts::get(fonts::Family::Sans, fonts::default_size));
    EXPECT_EQ(first->FontSize, 14.0f);
    // Compares addresses, not contents: the font's first source must point at the embedded array
    // itself.
    EXPECT_EQ(first->ConfigData->FontData, fonts::file(fonts::File::Sans).data());
}

// The rule with its two ends: 14.5 takes the 15 bake, 0 takes the smallest, and 500, above them
// all, takes the largest, 130.
TEST_F(Atlas, GetPicksTheSmallestBakeNotBelowTheSize) {
    struct Case {
        fonts::Family family;
        float size;
        float baked;
        fonts::File file;
    } cases[] = {
        {fonts::Family::Sans, 14, 14, fonts::File::Sans},   {fonts::Family::Sans, 14.5f, 15, fonts::File::Sans},
        {fonts::Family::Sans, 1, 6, fonts::File::Sans},     {fonts::Family::Sans, 0, 6, fonts::File::Sans},
        {fonts::Family::Sans, 5.4f, 6, fonts::File::Sans},  {fonts::Family::Mono, 7.3f, 8, fonts::File::Mono},
        {fonts::Family::Bold, 1, 11, fonts::File::Bold},    {fonts::Family::Sans, 62, 64, fonts::File::Sans},
        {fonts::Family::Sans, 130, 130, fonts::File::Sans}, {fonts::Family::Sans, 500, 130, fonts::File::Sans},
        {fonts::Family::Bold, 22, 22, fonts::File::Bold},   {fonts::Family::Bold, 26, 26, fonts::File::Bold},
        {fonts::Family::Bold, 84, 40, fonts::File::Bold},   {fonts::Family::Mono, 12, 12, fonts::File::Mono},
        {fonts::Family::Mono, 13, 13, fonts::File::Mono},   {fonts::Family::Mono, 17.5f, 20, fonts::File::Mono},
        {fonts::Family::Mono, 300, 50, fonts::File::Mono},
    };
    for (const Case& c : cases) {
        const ImFont* font = fonts::get(c.family, c.size);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->FontSize, c.baked) << family_name(c.family) << " " << c.size;
        // Sizes alone could match across families, so the source file is checked as well.
        EXPECT_EQ(font->ConfigData->FontData, fonts::file(c.file).data()) << family_name(c.family) << " " << c.size;
    }
}

// The painters' families reach down to the few points of a small card's footer and labels;
// Bold only labels widgets.
TEST_F(Atlas, BakedSizesSpanSmallCardTextsToAboutOneThirty) {
    for (fonts::Family f : kFamilies) {
        const std::span<const float> sizes = fonts::baked_sizes(f);
        // front() and back() need at least one element.
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(sizes.front(), f == fonts::Family::Bold ? 11.0f : 6.0f) << family_name(f);
        for (std::size_t i = 1; i < sizes.size(); ++i) {
            EXPECT_GT(sizes[i], sizes[i - 1]);
            // Drawing scales a bake down by at most this much, which keeps glyphs sharp.
            EXPECT_LE(sizes[i] / sizes[i - 1], 1.32f) << family_name(f) << " " << sizes[i];
        }
    }
    EXPECT_GE(fonts::baked_sizes(fonts::Family::Sans).back(), 130.0f);
}

TEST_F(Atlas, GetWithoutBuiltAtlasGivesNothing) {
    ImFontAtlas empty;
    // An atlas without fonts must give null, not an index into an empty list.
    EXPECT_EQ(fonts::get(empty, fonts::Family::Sans, 14), nullptr);
}

TEST(FontFiles, EmbeddedBytesEqualTheInstalledFiles) {
    struct Case {
        fonts::File file;
        const char* path;
    } cases[] = {
        {fonts::File::Sans, FONT_SANS},
        {fonts::File::Bold, FONT_BOLD},
        {fonts::File::Mono, FONT_MONO},
        {fonts::File::Symbols, FONT_SYMBOLS},
    };
    for (const Case& c : cases) {
        // Binary mode, so no byte is translated on the way in.
        std::ifstream in(c.path, std::ios::binary);
        ASSERT_TRUE(in) << c.path;
        const std::string disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::span<const unsigned char> embedded = fonts::file(c.file);
        // Must stop the test on a mismatch: std::equal below takes only the start of the second
        // range and would read past its end.
        ASSERT_EQ(embedded.size(), disk.size()) << c.path;
        EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), disk.begin(), [](unsigned char a, char b) {
            // char may be signed, and 0xFF would then compare as -1 against 255.
            return a == static_cast<unsigned char>(b);
        })) << c.path;
        // The embedded arrays must start on a 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(embedded.data()) % 16, 0u) << c.path;
    }
}

// A high-density display: the same sizes in points, rasterised at twice the pixels.
TEST(FontScale, BakesAtPixelsPerPointWithinOneTexture) {
    // Scale is capped at two: asking for 3 still bakes at 2.
    const struct { float asked, used; } cases[] = {{2.0f, 2.0f}, {3.0f, 2.0f}};
    for (const auto& c : cases) {
        // An atlas of its own, which needs no ImGui context and leaves the suite's shared one
        // alone.
        ImFontAtlas atlas;
        ASSERT_TRUE(fonts::build(atlas, c.asked));
        // get is asked in points and the bake is in pixels: 14 points at scale 2 is a FontSize of
        // 28.
        EXPECT_EQ(fonts::get(atlas, fonts::Family::Sans, 14)->FontSize, 14 * c.used) << c.asked;
        EXPECT_EQ(fonts::get(atlas, fonts::Family::Mono, 17)->FontSize, 17 * c.used) << c.asked;
        EXPECT_NE(fonts::get(atlas, fonts::Family::Bold, 22)->FindGlyphNoFallback(0x1F4E1), nullptr) << c.asked;
        // Doubling the sizes takes about four times the area, so the limit is checked again here.
        EXPECT_LE(atlas.TexWidth, 4096) << c.asked;
        EXPECT_LE(atlas.TexHeight, 4096) << c.asked;
    }
}

}  // namespace
