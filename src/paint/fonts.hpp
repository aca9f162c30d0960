#pragma once
// The program's typefaces: DejaVu Sans, Sans Bold and Sans Mono with Symbola merged in for the
// symbols, embedded in the executable and baked into the toolkit's font atlas at several sizes.
#include <cstddef>
#include <span>

#include <imgui.h>

namespace fonts {

enum class Family { Sans, Bold, Mono };

/// The embedded font files.
enum class File { Sans, Bold, Mono, Symbols };
std::span<const unsigned char> file(File f);

/// The size of the toolkit's default font (Sans), used by every widget that sets no font.
inline constexpr float default_size = 14.0f;

/// Clears `atlas` and fills it with every family at every baked size, rasterised with FreeType
/// at `pixels_per_point` (clamped to 1..2) times the size; the first font is Sans at
/// `default_size`. Each font's Scale is the inverse of that factor, so text still measures and
/// draws in points (FontSize stays in pixels: see points()).
/// Every bake holds Basic Latin. Up to 50 points each also holds Latin-1 and every interface
/// character but the pictographs (U+1F000 and up); those are in Sans and Bold from 14 to 26, the
/// sizes of the widget texts that show them. Sans to 26 and Mono from 12 to 15 add Latin
/// Extended-A and common punctuation for names the user types. Sans above 50 (callsigns and
/// titles) holds Basic Latin only. Returns false when the atlas could not be built.
bool build(ImFontAtlas& atlas, float pixels_per_point = 1.0f);

/// The font of `family` baked at the smallest size not below `size` (points), or the largest;
/// drawing it at `size` (ImDrawList::AddText with a size) only ever scales glyphs down a little.
/// Uses the current context's atlas; nullptr when it was not filled by build().
ImFont* get(Family family, float size);
ImFont* get(const ImFontAtlas& atlas, Family family, float size);

/// The size of `font` in points: the one it draws at unscaled.
inline float points(const ImFont& font) { return font.FontSize * font.Scale; }

/// The sizes (points) baked for `family`, ascending.
std::span<const float> baked_sizes(Family family);

/// Every non-ASCII character of the interface texts; each has a glyph in every family and size.
std::span<const ImWchar> interface_characters();

}  // namespace fonts
