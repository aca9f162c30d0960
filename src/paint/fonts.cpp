#include "paint/fonts.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include <misc/freetype/imgui_freetype.h>

namespace fonts {
namespace {

// Which characters a bake holds.
enum class Cover {
    Full,    // Latin-1, Latin Extended-A, punctuation and the interface characters: names typed by the user
    Medium,  // Latin-1 and the interface characters: headings, country names, card lines
    Big,     // Basic Latin only: callsigns and titles
};

struct Bake {
    float size;
    Cover cover;
    // The pictographs above U+FFFF make the toolkit's per-font lookup tables reach U+1F5BC
    // (1 MB a font) and are slow to rasterise, so only the widget sizes that show them get them.
    bool pictographs = false;
};

constexpr Cover F = Cover::Full, M = Cover::Medium, B = Cover::Big;

// Geometric steps of at most about 1.3, each widget size baked exactly, so a card or banner
// text is drawn from the next larger bake, scaled down a little and never up.
// Down to 6 points: a card drawn small (its footer and labels are a few points high) takes its
// text from a bake near that size, since glyphs scaled down to half lose their thin strokes
// (dashes, minus signs) between the texels the sampler reads.
constexpr Bake kSans[] = {
    {6, F},  {7, F},        {8, F},        {9, F},        {10, F},       {11, F},       {12, F},
    {13, F}, {14, F, true}, {15, F, true}, {17, F, true}, {20, F, true}, {22, F, true}, {26, F, true},
    {32, M}, {40, M},       {50, M},       {64, B},       {84, B},       {105, B},      {130, B},
};
// Bold only labels widgets (headings, chips, titles); the painters use Sans and Mono.
constexpr Bake kBold[] = {
    {11, M}, {12, M}, {14, M, true}, {15, M, true}, {17, M, true}, {22, M, true}, {26, M, true}, {32, M}, {40, M},
};
// Monospace shows the data path, the award tiles and the card's details (at most 17 card units).
constexpr Bake kMono[] = {
    {6, F},  {7, F},  {8, F},  {9, F},  {10, F}, {11, M}, {12, F}, {13, F},
    {14, F}, {15, F}, {17, M}, {20, M}, {26, M}, {32, M}, {40, M}, {50, M},
};

template <std::size_t N>
constexpr std::array<float, N> sizes(const Bake (&bakes)[N]) {
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = bakes[i].size;
    return out;
}
constexpr auto kSansSizes = sizes(kSans);
constexpr auto kBoldSizes = sizes(kBold);
constexpr auto kMonoSizes = sizes(kMono);

// Beyond this the atlas would outgrow 4096 x 4096; glyphs are then scaled up a little.
constexpr float kMaxPixelsPerPoint = 2;

// Hinting sharpens small text only, and costs about a third of the rasterising time.
constexpr float kHintMaxPixels = 30;

// Every non-ASCII character of the interface texts, sorted.
constexpr ImWchar kInterface[] = {
    0x00AB,  0x00B2,  0x00B7,  0x00BB,  0x00C5,  0x00D7,  0x00E0,  0x00E8,  0x00F2,  0x00F7,  0x00F9,  0x00FC,
    0x2014,  0x2026,  0x2192,  0x2212,  0x221E,  0x2265,  0x23F3,  0x25B6,  0x25C0,  0x2601,  0x2605,  0x2696,
    0x26A0,  0x2714,  0x2716,  0x2753,  0x2B05,  0x2B07,  0x1F310, 0x1F389, 0x1F3AF, 0x1F3C6, 0x1F3E0, 0x1F4BE,
    0x1F4C1, 0x1F4C2, 0x1F4C4, 0x1F4CB, 0x1F4D2, 0x1F4E1, 0x1F4F7, 0x1F50D, 0x1F5BC,
};

// The interface's symbols below U+FFFF (DejaVu has most, Symbola the rest) and the
// pictographs (all from Symbola), as single-code-point ranges.
#define MOTA_SYMBOLS                                                                                                \
    0x2192, 0x2192, 0x2212, 0x2212, 0x221E, 0x221E, 0x2265, 0x2265, 0x23F3, 0x23F3, 0x25B6, 0x25B6, 0x25C0, 0x25C0, \
        0x2601, 0x2601, 0x2605, 0x2605, 0x2696, 0x2696, 0x26A0, 0x26A0, 0x2714, 0x2714, 0x2716, 0x2716, 0x2753,     \
        0x2753, 0x2B05, 0x2B05, 0x2B07, 0x2B07
#define MOTA_PICTOGRAPHS                                                                                            \
    0x1F310, 0x1F310, 0x1F389, 0x1F389, 0x1F3AF, 0x1F3AF, 0x1F3C6, 0x1F3C6, 0x1F3E0, 0x1F3E0, 0x1F4BE, 0x1F4BE,     \
        0x1F4C1, 0x1F4C2, 0x1F4C4, 0x1F4C4, 0x1F4CB, 0x1F4CB, 0x1F4D2, 0x1F4D2, 0x1F4E1, 0x1F4E1, 0x1F4F7, 0x1F4F7, \
        0x1F50D, 0x1F50D, 0x1F5BC, 0x1F5BC

// Latin-1 and Latin Extended-A; from General Punctuation the printing marks (dashes, quotes,
// bullets, ellipsis, per mille, primes, angle quotes, fraction slash); the euro sign.
constexpr ImWchar kFullRanges[] = {0x0020, 0x017F, 0x2010, 0x2027, 0x2030,       0x203A,
                                   0x2044, 0x2044, 0x20AC, 0x20AC, MOTA_SYMBOLS, 0};
constexpr ImWchar kMediumRanges[] = {0x0020, 0x00FF, 0x2014, 0x2014, 0x2026, 0x2026, MOTA_SYMBOLS, 0};
constexpr ImWchar kBigRanges[] = {0x0020, 0x007E, 0};
// What Symbola adds where DejaVu has no glyph (a merge never replaces one). U+FFFD, the
// toolkit's preferred fallback glyph, only where the tables reach past it anyway; elsewhere
// the fallback is "?".
constexpr ImWchar kSymbolaRanges[] = {MOTA_SYMBOLS, 0};
constexpr ImWchar kSymbolaPictographRanges[] = {MOTA_SYMBOLS, 0xFFFD, 0xFFFD, MOTA_PICTOGRAPHS, 0};
#undef MOTA_SYMBOLS
#undef MOTA_PICTOGRAPHS

constexpr std::size_t kFamilies = 3;

std::span<const Bake> bakes_of(Family f) {
    switch (f) {
        case Family::Sans: return kSans;
        case Family::Bold: return kBold;
        case Family::Mono: return kMono;
    }
    return {};
}

std::span<const float> sizes_of(Family f) {
    switch (f) {
        case Family::Sans: return kSansSizes;
        case Family::Bold: return kBoldSizes;
        case Family::Mono: return kMonoSizes;
    }
    return {};
}

File file_of(Family f) {
    switch (f) {
        case Family::Sans: return File::Sans;
        case Family::Bold: return File::Bold;
        case Family::Mono: return File::Mono;
    }
    return File::Sans;
}

const char* name_of(Family f) {
    switch (f) {
        case Family::Sans: return "DejaVu Sans";
        case Family::Bold: return "DejaVu Sans Bold";
        case Family::Mono: return "DejaVu Sans Mono";
    }
    return "";
}

constexpr std::size_t kDefaultIndex =
    std::find(kSansSizes.begin(), kSansSizes.end(), default_size) - kSansSizes.begin();
static_assert(kDefaultIndex < kSansSizes.size(), "the default size must be baked");

// Atlas order: Sans at the default size first (the toolkit's default font), then every family
// by ascending size with that one left out.
int slot(Family f, std::size_t i) {
    switch (f) {
        case Family::Sans: return i == kDefaultIndex ? 0 : static_cast<int>(i < kDefaultIndex ? i + 1 : i);
        case Family::Bold: return static_cast<int>(kSansSizes.size() + i);
        case Family::Mono: return static_cast<int>(kSansSizes.size() + kBoldSizes.size() + i);
    }
    return 0;
}

constexpr int kFontCount = static_cast<int>(kSansSizes.size() + kBoldSizes.size() + kMonoSizes.size());

ImFontConfig config(File f, float pixels, const ImWchar* ranges, bool merge, const char* name, unsigned int flags) {
    const std::span<const unsigned char> data = file(f);
    ImFontConfig cfg;
    cfg.FontData = const_cast<unsigned char*>(data.data());  // only ever read
    cfg.FontDataSize = static_cast<int>(data.size());
    // "Owned" stops AddFont from copying the file for every size (megabytes each time);
    // add_font() takes the ownership back so that the atlas never frees the embedded bytes.
    cfg.FontDataOwnedByAtlas = true;
    cfg.SizePixels = pixels;
    cfg.GlyphRanges = ranges;
    cfg.MergeMode = merge;
    cfg.FontBuilderFlags = flags;
    std::snprintf(cfg.Name, sizeof cfg.Name, "%s, %.0fpx", name, pixels);
    return cfg;
}

void add_font(ImFontAtlas& atlas, const ImFontConfig& cfg) {
    atlas.AddFont(&cfg);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
}

const ImWchar* ranges_of(Cover c) {
    switch (c) {
        case Cover::Full: return kFullRanges;
        case Cover::Medium: return kMediumRanges;
        case Cover::Big: return kBigRanges;
    }
    return kFullRanges;
}

void add(ImFontAtlas& atlas, Family f, const Bake& bake, float pixels_per_point) {
    const float pixels = bake.size * pixels_per_point;
    const unsigned int flags = pixels <= kHintMaxPixels ? 0 : ImGuiFreeTypeBuilderFlags_NoHinting;
    add_font(atlas, config(file_of(f), pixels, ranges_of(bake.cover), false, name_of(f), flags));
    if (bake.cover == Cover::Big) return;
    const ImWchar* symbols = bake.pictographs ? kSymbolaPictographRanges : kSymbolaRanges;
    add_font(atlas, config(File::Symbols, pixels, symbols, true, "Symbola", flags));
}

// A glyph's quad is exactly its inked texels, and hinting makes the thin marks of small sizes
// (hyphen, minus, full stop, dashes) one texel high. Drawn a little scaled down, such a quad is
// under a pixel high and can lie between two rows of pixel centres: the rasteriser then fills
// no pixel at all, whatever the sampler. Half a texel more on every side, taken from the empty
// padding around each glyph (never reaching the next one), keeps every mark at least a pixel
// across; at full size the added border samples only empty texels and draws nothing.
void widen_quads(ImFontAtlas& atlas) {
    // The packer may set a glyph against the texture's edge: that side stays, as the back ends
    // take no texture coordinates outside the texture.
    const float du = 0.5f / static_cast<float>(atlas.TexWidth), dv = 0.5f / static_cast<float>(atlas.TexHeight);
    for (ImFont* font : atlas.Fonts) {
        for (ImFontGlyph& g : font->Glyphs) {
            if (!g.Visible) continue;
            // The FreeType builder does not oversample: a glyph unit is a texel.
            if (g.U0 - du >= 0) g.X0 -= 0.5f, g.U0 -= du;
            if (g.V0 - dv >= 0) g.Y0 -= 0.5f, g.V0 -= dv;
            if (g.U1 + du <= 1) g.X1 += 0.5f, g.U1 += du;
            if (g.V1 + dv <= 1) g.Y1 += 0.5f, g.V1 += dv;
        }
    }
}

}  // namespace

bool build(ImFontAtlas& atlas, float pixels_per_point) {
    const float scale = std::clamp(pixels_per_point, 1.0f, kMaxPixelsPerPoint);
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;
    // A narrow atlas packs much faster (the packer walks its skyline for every glyph); about
    // 2.4 million pixels of glyphs at scale 1 fit 1024 wide within the 4096 rows allowed.
    const float area = scale * scale;
    atlas.TexDesiredWidth = area <= 1.2f ? 1024 : area <= 2.6f ? 2048 : 4096;
    atlas.TexGlyphPadding = 1;  // the empty border widen_quads() draws from
    add(atlas, Family::Sans, kSans[kDefaultIndex], scale);
    for (std::size_t k = 0; k < kFamilies; ++k) {
        const Family f = static_cast<Family>(k);
        const std::span<const Bake> bakes = bakes_of(f);
        for (std::size_t i = 0; i < bakes.size(); ++i)
            if (!(f == Family::Sans && i == kDefaultIndex)) add(atlas, f, bakes[i], scale);
    }
    if (!atlas.Build()) return false;
    widen_quads(atlas);
    for (ImFont* font : atlas.Fonts) font->Scale = 1.0f / scale;
    return true;
}

ImFont* get(const ImFontAtlas& atlas, Family family, float size) {
    if (atlas.Fonts.Size != kFontCount) return nullptr;
    const std::span<const float> sizes = sizes_of(family);
    const auto it = std::lower_bound(sizes.begin(), sizes.end(), size);
    const std::size_t i = it == sizes.end() ? sizes.size() - 1 : static_cast<std::size_t>(it - sizes.begin());
    return atlas.Fonts[slot(family, i)];
}

ImFont* get(Family family, float size) {
    const ImFontAtlas* atlas = ImGui::GetCurrentContext() ? ImGui::GetIO().Fonts : nullptr;
    return atlas ? get(*atlas, family, size) : nullptr;
}

std::span<const float> baked_sizes(Family family) { return sizes_of(family); }

std::span<const ImWchar> interface_characters() { return kInterface; }

}  // namespace fonts
