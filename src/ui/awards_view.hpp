#pragma once
// The pieces of the awards view: progress cards and the band × mode matrix cells.
#include <cstddef>
#include <string_view>

#include <imgui.h>

/// One progress card: title, "value / total", a bar and the subtitle, framed in the accent colour.
void award_card(std::string_view title, std::size_t value, std::size_t total, std::string_view subtitle, ImU32 accent);

/// One 104 × 26 cell of the matrix; `id` keeps it the same widget across frames and languages.
/// Returns true when clicked.
bool matrix_cell(std::string_view id, std::size_t confirmed, std::size_t worked, std::size_t total, bool selected,
                 float width = 104);

/// The cell's fill: dark when nothing is worked, then from brown to green as the award gets confirmed.
ImU32 matrix_fill(std::size_t confirmed, std::size_t worked, std::size_t total);
