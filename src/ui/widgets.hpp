#pragma once
// Small building blocks shared by the views.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "core/activity.hpp"
#include "paint/fonts.hpp"
#include "core/compare.hpp"

/// The welcome screen of the central area when there is nothing to compare.
void welcome();

/// The fill colour of a status, shared by its pill and its chip.
ImU32 status_colour(compare::Status status);
/// The colour of a callsign by how recently it last uploaded to LoTW.
ImU32 activity_colour(activity::Age age);
/// The icon of a status.
std::string_view status_icon(compare::Status status);
/// The coloured label of a status: icon and name, white on the status's colour.
void status_pill(compare::Status status);
/// A side-panel heading with its spacing.
void section(std::string_view text);
/// A selectable count chip, "{label}  {count}"; true when clicked. The id keeps the chip's
/// identity while its text changes (language, count); empty: the text is the id.
bool summary_chip(std::string_view label, std::size_t count, ImU32 colour, bool selected, std::string_view id = {});
/// The text capitalised word by word, words joined by single spaces.
std::string title(std::string_view text);

/// Vertical space of exactly `height` below the previous item's spacing.
void gap(float height);
/// A line of text, in a colour (none: the style's), at a size of the proportional family (0: the
/// current font).
void text_in(std::string_view text, std::optional<ImU32> colour = std::nullopt, float size = 0);
/// Text that wraps at the window's edge, or at a window-local x.
void wrapped(std::string_view text, std::optional<ImU32> colour = std::nullopt, float wrap_x = 0);
/// The side panel's small text size.
inline constexpr float small_size = 12.0f;
/// Wrapped text in a family at a size (the side panel's small captions by default).
void note(std::string_view text, ImU32 colour, float size = small_size, fonts::Family family = fonts::Family::Sans);

/// A visible text with an identity that stays the same in both languages ("text###id").
std::string id_label(std::string_view text, std::string_view id);
std::string id_label(std::string_view it, std::string_view en, std::string_view id);
/// The hover text of the last item, shown also while the item is disabled.
void tooltip(std::string_view text);
void tooltip(std::string_view it, std::string_view en);
/// The width of a button with this label (what follows "##" not counted).
float button_width(std::string_view label);
/// Puts the next item of `width` on the current line when it still fits before `right` (screen
/// x; 0: the window's content edge), for rows that wrap.
void flow(float width, float right = 0);
/// A selectable as large as its label; true when clicked.
bool fitted_selectable(std::string_view label, bool selected);

/// The nearest bake of a font for a scope; nothing pushed when there is none.
class FontScope {
public:
    explicit FontScope(ImFont* font);
    FontScope(fonts::Family family, float size) : FontScope(fonts::get(family, size)) {}
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    bool pushed;
};

/// A family at exactly a size: the nearest larger bake, scaled down to it. Not nested.
class ScaledFont {
public:
    ScaledFont(fonts::Family family, float size);
    ~ScaledFont();
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;
};

/// A 34 × 22 box in the given colour with a centred monospace label (award zones, states, legends).
void tile(std::string_view text, ImU32 colour);
