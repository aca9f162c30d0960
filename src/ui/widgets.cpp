#include "ui/widgets.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "core/text.hpp"
#include "app/fonts.hpp"

namespace {

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

}  // namespace

ImU32 status_colour(compare::Status status) {
    switch (status.value) {
        case compare::Status::Confirmed: return rgb(60, 170, 90);
        case compare::Status::Pending: return rgb(210, 160, 40);
        case compare::Status::NotOnLotw: return rgb(200, 80, 70);
        case compare::Status::OnlyOnLotw: return rgb(150, 100, 210);
    }
    return rgb(110, 130, 160);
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
    const ImVec2 text = font->CalcTextSizeA(12, FLT_MAX, 0, label.data(), label.data() + label.size());
    const ImVec2 margin(7, 1);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size(text.x + 2 * margin.x, text.y + 2 * margin.y);
    ImGui::Dummy(size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), status_colour(status), 9);
    draw->AddText(font, 12, ImVec2(pos.x + margin.x, pos.y + margin.y), rgb(255, 255, 255), label.data(),
                  label.data() + label.size());
}

void gap(float height) {
    // The previous item already left its spacing; the gap adds exactly its height.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::Dummy(ImVec2(0, height));
    ImGui::PopStyleVar();
}

void text_in(std::string_view text, ImU32 colour, float size) {
    ImFont* font = size > 0 ? fonts::get(fonts::Family::Sans, size) : nullptr;
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
}

void section(std::string_view text) {
    gap(10);
    ImGui::PushFont(fonts::get(fonts::Family::Bold, 15));
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(150, 200, 255));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    gap(2);
}

bool summary_chip(std::string_view label, std::size_t count, ImU32 colour, bool selected, std::string_view id) {
    std::string text = fmt::format("{}  {}", label, count);
    if (!id.empty()) fmt::format_to(std::back_inserter(text), "###{}", id);
    ImGui::PushFont(fonts::get(fonts::Family::Bold, 15));
    const ImVec2 bold = ImGui::CalcTextSize(text.c_str(), nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 size(std::max(120.0f, bold.x + 2 * pad.x), std::max(32.0f, bold.y + 2 * pad.y));
    const ImU32 fill = selected ? colour : rgb(30, 38, 54);
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? rgb(255, 255, 255) : colour);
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
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
    return clicked;
}

std::string title(std::string_view s) {
    const std::string valid = text::sanitize_utf8(s);
    std::string out;
    for (std::string_view word : text::split_ws(valid)) {
        const std::string lower = text::to_lower(word);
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
    const ImVec2 at(IM_FLOOR(bb.Min.x + (kW - size.x) * 0.5f), IM_FLOOR(bb.Min.y + (kH - size.y) * 0.5f));
    dl->AddText(font, kFont, at, IM_COL32(255, 255, 255, 255), begin, end);
}
