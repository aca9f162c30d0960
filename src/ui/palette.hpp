#pragma once
// Every colour of the program's look, named by what it colours. All are opaque.
#include <imgui.h>

namespace palette {

/// An opaque colour from its red, green and blue bytes.
constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }
/// A colour's red, green and blue bytes.
constexpr int red(ImU32 colour) { return static_cast<int>((colour >> IM_COL32_R_SHIFT) & 0xFF); }
constexpr int green(ImU32 colour) { return static_cast<int>((colour >> IM_COL32_G_SHIFT) & 0xFF); }
constexpr int blue(ImU32 colour) { return static_cast<int>((colour >> IM_COL32_B_SHIFT) & 0xFF); }
/// The same opaque colour in the toolkit's float form (style colours).
inline ImVec4 vec(ImU32 colour) {
    return ImVec4(red(colour) / 255.0f, green(colour) / 255.0f, blue(colour) / 255.0f, 1.0f);
}

// The frame's panels.
inline constexpr ImU32 bar_fill = rgb(16, 22, 34);      // top bar and status line
inline constexpr ImU32 side_fill = rgb(22, 28, 42);     // side panel, card panel, the awards view's frames
inline constexpr ImU32 central_fill = rgb(28, 34, 48);  // central area; windows and pop-ups
inline constexpr ImU32 banner_fill = rgb(0, 0, 0);

// The style over the toolkit's dark theme.
inline constexpr ImU32 stripe = rgb(34, 42, 58);    // alternate table lines
inline constexpr ImU32 recessed = rgb(14, 18, 28);  // text fields, scroll bar tracks
inline constexpr ImU32 selection = rgb(40, 90, 150);
inline constexpr ImU32 button = rgb(44, 54, 74);
inline constexpr ImU32 button_hovered = rgb(58, 72, 98);

// Texts, from faint to bright.
inline constexpr ImU32 hint = rgb(150, 150, 150);     // hints and notes, the idle status line
inline constexpr ImU32 caption = rgb(160, 160, 160);  // subtitles, counts, captions
inline constexpr ImU32 summary = rgb(170, 170, 170);  // what is loaded, in one line
inline constexpr ImU32 notes = rgb(185, 185, 185);    // the table's notes column
inline constexpr ImU32 light = rgb(200, 200, 200);    // the data folder's path, the welcome steps, a hovered cell
inline constexpr ImU32 value = rgb(220, 220, 220);    // the QSO details' values
inline constexpr ImU32 white = rgb(255, 255, 255);

// Accents.
inline constexpr ImU32 gold = rgb(255, 200, 80);          // the title, the sample-data note, the missing list
inline constexpr ImU32 heading = rgb(150, 200, 255);      // side-panel sections
inline constexpr ImU32 info = rgb(140, 220, 150);         // the status line's information
inline constexpr ImU32 error = rgb(255, 120, 110);        // the status line's errors
inline constexpr ImU32 log_status = rgb(140, 210, 150);   // the LoTW state the log records
inline constexpr ImU32 card_warning = rgb(240, 160, 90);  // a card for a QSO not on LoTW
inline constexpr ImU32 report_warning = card_warning;     // a report of confirmations only
inline constexpr ImU32 photo_error = rgb(240, 120, 110);
inline constexpr ImU32 differs = rgb(255, 190, 90);  // QSO details the two sides write differently

// The statuses: pills, chips and the awards' states.
inline constexpr ImU32 confirmed = rgb(60, 170, 90);
inline constexpr ImU32 pending = rgb(210, 160, 40);
inline constexpr ImU32 not_on_lotw = rgb(200, 80, 70);
inline constexpr ImU32 only_on_lotw = rgb(150, 100, 210);
inline constexpr ImU32 all_rows = rgb(110, 130, 160);  // the "All" chip
inline constexpr ImU32 chip_fill = rgb(30, 38, 54);    // a chip not selected

// The awards view.
inline constexpr ImU32 worked = rgb(210, 160, 40);  // worked, not confirmed
inline constexpr ImU32 never_worked = rgb(60, 70, 90);
inline constexpr ImU32 never_worked_heading = rgb(230, 120, 110);
inline constexpr ImU32 dxcc_accent = confirmed;
inline constexpr ImU32 waz_accent = rgb(70, 140, 220);
inline constexpr ImU32 was_accent = rgb(170, 100, 210);
inline constexpr ImU32 five_band_accent = rgb(220, 120, 60);
inline constexpr ImU32 cell_unworked = rgb(34, 40, 54);  // a matrix cell with nothing worked
// A worked cell runs from the first to the second as more of the award is confirmed there.
inline constexpr ImU32 cell_unconfirmed = rgb(70, 60, 40);
inline constexpr ImU32 cell_confirmed = rgb(40, 150, 80);

// LoTW activity: how recently a station last uploaded its log.
inline constexpr ImU32 activity_week = rgb(110, 210, 120);  // within 7 days
inline constexpr ImU32 activity_month = rgb(235, 205, 80);  // within 30 days
inline constexpr ImU32 activity_year = rgb(240, 150, 60);   // within a year
inline constexpr ImU32 activity_old = rgb(240, 100, 90);    // longer ago, or never

}  // namespace palette
