#include <imgui.h>

#include "app.hpp"
#include "core/lang.hpp"
#include "fonts.hpp"

void App::top_bar() {
    ImGui::PushFont(fonts::get(fonts::Family::Bold, 22));
    ImGui::TextColored(ImVec4(255 / 255.f, 200 / 255.f, 80 / 255.f, 1), "📡 MOTA-LOTW");
    ImGui::PopFont();
    ImGui::SameLine(0, 8);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(
        ImVec4(160 / 255.f, 160 / 255.f, 160 / 255.f, 1), "%s",
        lang::t("Conferme LoTW · Log di stazione · Cartolina QSL", "LoTW confirmations · Station log · QSL card")
            .data());
    ImGui::Dummy(ImVec2(0, 4));
}
