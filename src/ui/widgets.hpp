#pragma once
// Small building blocks shared by the views.
#include <cstddef>
#include <string>
#include <string_view>

#include <imgui.h>

#include "core/compare.hpp"

/// The welcome screen of the central area when there is nothing to compare.
void welcome();

/// The fill colour of a status, shared by its pill and its chip.
ImU32 status_colour(compare::Status status);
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
/// A line of text in a colour, at a size of the proportional family (0: the current font).
void text_in(std::string_view text, ImU32 colour, float size = 0);
/// The side panel's small text size.
inline constexpr float small_size = 12.0f;

/// A 34 × 22 box in the given colour with a centred monospace label (award zones, states, legends).
void tile(std::string_view text, ImU32 colour);
