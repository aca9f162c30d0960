#include "app/style.hpp"
#include "ui/palette.hpp"

void setup_style(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;
    using palette::vec;
    // Panels are windows; popups and tooltips share their fill.
    c[ImGuiCol_WindowBg] = vec(palette::central_fill);
    c[ImGuiCol_PopupBg] = vec(palette::central_fill);
    c[ImGuiCol_TableRowBgAlt] = vec(palette::stripe);
    // Recessed areas: text fields (and every other framed widget) and scroll bar tracks.
    c[ImGuiCol_FrameBg] = vec(palette::recessed);
    c[ImGuiCol_ScrollbarBg] = vec(palette::recessed);
    // Selected selectables and table lines, and selected text.
    c[ImGuiCol_Header] = vec(palette::selection);
    c[ImGuiCol_TextSelectedBg] = vec(palette::selection);
    c[ImGuiCol_Button] = vec(palette::button);
    c[ImGuiCol_ButtonHovered] = vec(palette::button_hovered);
    style.ItemSpacing = ImVec2(8, 6);
    // The toolkit has one padding for every framed widget, buttons included.
    style.FramePadding = ImVec2(10, 4);
}
