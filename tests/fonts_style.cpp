// The application's style: the dark theme with its own fills and spacing.
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/style.hpp"

namespace {

// Runs setup_style on fresh ImGuiStyle objects and checks both what it changes and what it leaves
// alone. Colours are held against StyleColorsDark with nine listed exceptions, sizes against a
// default-constructed style. rgb turns channels of 0 to 255 into opaque floats, and same compares
// without tolerance, so a fill must come out as exactly the float that the division by 255 gives.
ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

bool same(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

TEST(Style, SetsTheApplicationColoursOnTheDarkTheme) {
    ImGuiStyle style;
    setup_style(style);
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    const struct {
        ImGuiCol col;
        ImVec4 value;
    } changed[] = {
        {ImGuiCol_WindowBg, rgb(28, 34, 48)},        {ImGuiCol_PopupBg, rgb(28, 34, 48)},
        {ImGuiCol_TableRowBgAlt, rgb(34, 42, 58)},   {ImGuiCol_FrameBg, rgb(14, 18, 28)},
        {ImGuiCol_ScrollbarBg, rgb(14, 18, 28)},     {ImGuiCol_Header, rgb(40, 90, 150)},
        {ImGuiCol_TextSelectedBg, rgb(40, 90, 150)}, {ImGuiCol_Button, rgb(44, 54, 74)},
        {ImGuiCol_ButtonHovered, rgb(58, 72, 98)},
    };
    // Marks the entries checked by value, so that the second loop can hold the others to the dark
    // theme. A further colour set in setup_style fails there until it is added to the table above.
    bool listed[ImGuiCol_COUNT] = {};
    for (const auto& c : changed) {
        listed[c.col] = true;
        EXPECT_TRUE(same(style.Colors[c.col], c.value)) << ImGui::GetStyleColorName(c.col);
    }
    for (int col = 0; col < ImGuiCol_COUNT; ++col) {
        if (listed[col]) continue;
        EXPECT_TRUE(same(style.Colors[col], dark.Colors[col])) << ImGui::GetStyleColorName(col);
    }
}

TEST(Style, SetsSpacingAndKeepsTheRest) {
    ImGuiStyle style;
    style.ItemSpacing = ImVec2(1, 1);  // whatever was there before is replaced
    setup_style(style);
    EXPECT_EQ(style.ItemSpacing.x, 8.0f);
    EXPECT_EQ(style.ItemSpacing.y, 6.0f);
    EXPECT_EQ(style.FramePadding.x, 10.0f);
    EXPECT_EQ(style.FramePadding.y, 4.0f);
    const ImGuiStyle defaults;
    EXPECT_EQ(style.WindowPadding.x, defaults.WindowPadding.x);
    EXPECT_EQ(style.FrameRounding, defaults.FrameRounding);
    EXPECT_EQ(style.ItemInnerSpacing.x, defaults.ItemInnerSpacing.x);
}

}  // namespace
