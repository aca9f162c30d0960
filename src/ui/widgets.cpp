/*
 * Draws the pieces the views are composed of: status pills and chips, coloured or wrapped text,
 * spacing, tooltips, tiles and scoped fonts. Most work on ImGui's current window and cursor, so
 * the order of calls matters: tooltip and flow refer to the item drawn just before them. Styles
 * and fonts pushed here are popped in the same function, except in the two scope classes, whose
 * destructors do it. Labels may carry a hidden "###id", which the measuring helpers leave out.
 */
#include "ui/widgets.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "core/lang.hpp"
#include "core/text.hpp"
#include "ui/palette.hpp"

ImU32 status_colour(compare::Status status) {
    switch (status.value) {
        case compare::Status::Confirmed: return palette::confirmed;
        case compare::Status::Pending: return palette::pending;
        case compare::Status::NotOnLotw: return palette::not_on_lotw;
        case compare::Status::OnlyOnLotw: return palette::only_on_lotw;
    }
    return palette::all_rows;
}

ImU32 activity_colour(activity::Age age) {
    switch (age) {
        case activity::Age::Week: return palette::activity_week;
        case activity::Age::Month: return palette::activity_month;
        case activity::Age::Year: return palette::activity_year;
        // Shares the final return, which also gives any value outside the enum the oldest colour.
        case activity::Age::Old: break;
    }
    return palette::activity_old;
}

std::string_view status_icon(compare::Status status) {
    switch (status.value) {
        case compare::Status::Confirmed: return "✔";
        case compare::Status::Pending: return "⏳";
        case compare::Status::NotOnLotw: return "✖";
        case compare::Status::OnlyOnLotw: return "⚠";
    }
    return "";
}

void status_pill(compare::Status status) {
    ImFont* font = fonts::get(fonts::Family::Sans, 12);
    const std::string label = fmt::format("{} {}", status_icon(status), status.label());
    // Measured with the font itself at 12, since the pill never pushes it. A text 60 wide gives a
    // pill 74 wide, with 7 on each side.
    const ImVec2 text = font->CalcTextSizeA(12, FLT_MAX, 0, label.data(), label.data() + label.size());
    const ImVec2 margin(7, 1);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size(text.x + 2 * margin.x, text.y + 2 * margin.y);
    // Takes up the room in the layout and moves the cursor, so the position is read before it. The
    // shapes go straight to the draw list, background first, as later calls paint over earlier
    // ones.
    ImGui::Dummy(size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), status_colour(status), 9);
    draw->AddText(font, 12, ImVec2(pos.x + margin.x, pos.y + margin.y), palette::white, label.data(),
                  label.data() + label.size());
}

void gap(float height) {
    // The previous item already left its spacing; the gap adds exactly its height.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::Dummy(ImVec2(0, height));
    ImGui::PopStyleVar();
}

void text_in(std::string_view text, std::optional<ImU32> colour, float size) {
    // A size of 0, or no font found, leaves the current font; the same conditions guard the pops.
    ImFont* font = size > 0 ? fonts::get(fonts::Family::Sans, size) : nullptr;
    if (font) ImGui::PushFont(font);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (colour) ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
}

void wrapped(std::string_view text, std::optional<ImU32> colour, float wrap_x) {
    ImGui::PushTextWrapPos(wrap_x);
    text_in(text, colour);
    ImGui::PopTextWrapPos();
}

void note(std::string_view text, ImU32 colour, float size, fonts::Family family) {
    ImGui::PushFont(fonts::get(family, size));
    wrapped(text, colour);
    ImGui::PopFont();
}

std::string id_label(std::string_view text, std::string_view id) {
    std::string out(text);
    // ImGui hashes only from "###" on, so "Tutti###chip-all" and "All###chip-all" are one item and
    // keep their state across a language switch.
    out += "###";
    out += id;
    return out;
}

std::string id_label(std::string_view it, std::string_view en, std::string_view id) {
    return id_label(lang::t(it, en), id);
}

void tooltip(std::string_view text) {
    // Asks about the last item, so call it right after that item. The "%.*s" below prints a
    // percent sign in the text as it is and needs no terminator.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

void tooltip(std::string_view it, std::string_view en) { tooltip(lang::t(it, en)); }

float button_width(std::string_view label) {
    // Repeats the sum ImGui::Button makes for itself, so a row can be laid out before it is drawn.
    return ImGui::CalcTextSize(label.data(), label.data() + label.size(), true).x +
           2 * ImGui::GetStyle().FramePadding.x;
}

void flow(float width, float right) {
    if (right <= 0.0f) right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // Both sides are screen x. With the last item ending at 500, a spacing of 8 and right at 720,
    // a width of 200 stays on the line (708) and one of 220 goes to the next (728).
    if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
}

bool fitted_selectable(std::string_view label, bool selected) {
    const std::string text(label);
    // A width of 0 would stretch the selectable over the rest of the line.
    return ImGui::Selectable(text.c_str(), selected, 0, ImGui::CalcTextSize(text.c_str(), nullptr, true));
}

FontScope::FontScope(ImFont* font) : pushed(font != nullptr) {
    if (pushed) ImGui::PushFont(font);
}

FontScope::~FontScope() {
    if (pushed) ImGui::PopFont();
}

ScaledFont::ScaledFont(fonts::Family family, float size) {
    ImFont* font = fonts::get(family, size);
    // Something is pushed in either case, so the destructor can pop without a flag.
    if (!font) font = ImGui::GetFont();
    ImGui::PushFont(font);
    ImGui::SetWindowFontScale(size / fonts::points(*font));
}

ScaledFont::~ScaledFont() {
    // Resets to 1 rather than to the earlier scale, so an inner scope would undo the outer one's.
    // It acts on the current window, which must be the one the constructor scaled.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
}

void section(std::string_view text) {
    gap(10);
    ImGui::PushFont(fonts::get(fonts::Family::Bold, 15));
    text_in(text, palette::heading);
    ImGui::PopFont();
    gap(2);
}

bool summary_chip(std::string_view label, std::size_t count, ImU32 colour, bool selected, std::string_view id) {
    std::string text = fmt::format("{}  {}", label, count);
    // Without an id the count is part of the identity, which then changes with it.
    if (!id.empty()) fmt::format_to(std::back_inserter(text), "###{}", id);
    ImGui::PushFont(fonts::get(fonts::Family::Bold, 15));
    const ImVec2 bold = ImGui::CalcTextSize(text.c_str(), nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // At least 120 × 32, so chips with short labels line up.
    const ImVec2 size(std::max(120.0f, bold.x + 2 * pad.x), std::max(32.0f, bold.y + 2 * pad.y));
    const ImU32 fill = selected ? colour : palette::chip_fill;
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? palette::white : colour);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    // Under the pointer the chip lightens a little, as the other buttons do.
    const ImVec4 f = ImGui::ColorConvertU32ToFloat4(fill);
    const ImVec4 lit(std::min(1.0f, f.x + 0.06f), std::min(1.0f, f.y + 0.06f), std::min(1.0f, f.z + 0.06f), 1);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, lit);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, lit);
    ImGui::PushStyleColor(ImGuiCol_Border, colour);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 14);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.5f);
    const bool clicked = ImGui::Button(text.c_str(), size);
    // The counts must match the pushes above: two variables, five colours.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
    return clicked;
}

std::string title(std::string_view s) {
    // Made valid first, so that cutting off the first code point is well defined. The words are
    // views into this string, which must outlive the loop.
    const std::string valid = text::sanitize_utf8(s);
    std::string out;
    for (std::string_view word : text::split_ws(valid)) {
        const std::string lower = text::to_lower(word);
        // Measured on the lowered word, because changing case can change the byte length. "ISOLE
        // baleari" becomes "Isole Baleari".
        const std::size_t first = text::first_cp_len(lower);
        if (!out.empty()) out += ' ';
        out += text::to_upper(std::string_view(lower).substr(0, first));
        out.append(lower, first);
    }
    return out;
}

void tile(std::string_view text, ImU32 colour) {
    constexpr float kW = 34, kH = 22, kFont = 12;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 pos = window->DC.CursorPos;
    // The layout advances before ItemAdd can turn the box down as clipped, so scrolling it out of
    // view does not alter the content's height.
    const ImRect bb(pos, ImVec2(pos.x + kW, pos.y + kH));
    // Text after it on the same line sits centred on the box.
    ImGui::ItemSize(bb.GetSize(), IM_FLOOR((kH - ImGui::GetFontSize()) * 0.5f));
    // No id: the box only reports hovering, which nobody reads.
    if (!ImGui::ItemAdd(bb, 0)) return;
    ImDrawList* dl = window->DrawList;
    dl->AddRectFilled(bb.Min, bb.Max, colour, 4.0f);
    ImFont* font = fonts::get(fonts::Family::Mono, kFont);
    if (!font) font = ImGui::GetFont();
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Centred both ways; a longer label runs past the box on both sides.
    const ImVec2 size = font->CalcTextSizeA(kFont, FLT_MAX, 0.0f, begin, end);
    // A label 44 wide starts 5 left of the box. Rounding down to whole pixels keeps the small
    // glyphs sharp.
    const ImVec2 at(IM_FLOOR(bb.Min.x + (kW - size.x) * 0.5f), IM_FLOOR(bb.Min.y + (kH - size.y) * 0.5f));
    dl->AddText(font, kFont, at, palette::white, begin, end);
}
