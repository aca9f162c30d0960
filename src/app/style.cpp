#include "app/app.hpp"

namespace {

ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

}  // namespace

void setup_style(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;
    // Panels are windows; popups and tooltips share their fill.
    c[ImGuiCol_WindowBg] = rgb(28, 34, 48);
    c[ImGuiCol_PopupBg] = rgb(28, 34, 48);
    c[ImGuiCol_TableRowBgAlt] = rgb(34, 42, 58);
    // Recessed areas: text fields (and every other framed widget) and scroll bar tracks.
    c[ImGuiCol_FrameBg] = rgb(14, 18, 28);
    c[ImGuiCol_ScrollbarBg] = rgb(14, 18, 28);
    // Selected selectables and table lines, and selected text.
    c[ImGuiCol_Header] = rgb(40, 90, 150);
    c[ImGuiCol_TextSelectedBg] = rgb(40, 90, 150);
    c[ImGuiCol_Button] = rgb(44, 54, 74);
    c[ImGuiCol_ButtonHovered] = rgb(58, 72, 98);
    style.ItemSpacing = ImVec2(8, 6);
    // The toolkit has one padding for every framed widget, buttons included.
    style.FramePadding = ImVec2(10, 4);
}
