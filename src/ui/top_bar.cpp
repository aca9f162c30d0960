// The top bar: the name, the language switch, the manuals, and the status chips that filter the table.
#include <string>

#include <imgui.h>

#include "app/app.hpp"
#include "paint/fonts.hpp"
#include "core/lang.hpp"
#include "ui/palette.hpp"
#include "ui/widgets.hpp"

namespace {

// The language switch and the two manuals, laid out against the right edge.
void right_group(App& app) {
    // The part after "###" is the item's whole identity, and the text before it is what shows.
    // CalcTextSize with its last argument true, and button_width, leave the hidden part out of the
    // width.
    const char* globe = "🌐";
    const char* it = "IT###lang-it";
    const char* en = "EN###lang-en";
    const char* manual_it = "❓ Manuale (IT)###manual-it";
    const char* manual_en = "❓ Manual (EN)###manual-en";
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // This sum must mirror the items drawn below, in widths and gaps: the 12 is the gap given to
    // SameLine before the manuals. An item added there but not here would push the group past the
    // right edge.
    const float width = ImGui::CalcTextSize(globe).x + spacing + ImGui::CalcTextSize(it, nullptr, true).x + spacing +
                        ImGui::CalcTextSize(en, nullptr, true).x + 12 + button_width(manual_it) + spacing +
                        button_width(manual_en);
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine();
    // With the edge at 900 and a group of 400 it starts at 500, but if the caption already reaches
    // 620 it starts there, so the two never overlap.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(globe);
    // Clicks change only this copy, so choosing the language already in use calls nothing.
    bool english = app.settings.english;
    ImGui::SameLine();
    if (fitted_selectable(it, !english)) english = false;
    tooltip("Interfaccia in italiano");
    ImGui::SameLine();
    if (fitted_selectable(en, english)) english = true;
    tooltip("English interface");
    ImGui::SameLine(0, 12);
    if (ImGui::Button(manual_it)) app.open_manual("Manuale_IT.html");
    ImGui::SameLine();
    if (ImGui::Button(manual_en)) app.open_manual("Manual_EN.html");
    // Everything drawn after this already speaks the new language.
    if (english != app.settings.english) app.set_language(english);
}

void chips(App& app) {
    using S = compare::Status;
    const compare::Outcome& o = app.outcome;
    if (summary_chip(lang::t("Tutti", "All"), o.rows.size(), palette::all_rows, !app.status_filter, "chip-all"))
        app.set_status_filter(std::nullopt);
    const struct {
        S status;
        const char* id;
    } kinds[] = {{S::Confirmed, "chip-confirmed"},
                 {S::Pending, "chip-pending"},
                 {S::NotOnLotw, "chip-not-on-lotw"},
                 {S::OnlyOnLotw, "chip-only-on-lotw"}};
    for (const auto& k : kinds) {
        ImGui::SameLine();
        // An empty filter equals no status. This is read before the click, so clicking the lit
        // chip clears the filter and clicking another replaces it.
        const bool on = app.status_filter == k.status;
        if (summary_chip(k.status.label(), o.count(k.status), status_colour(k.status), on, k.id))
            app.set_status_filter(on ? std::nullopt : std::optional<S>(k.status));
    }
}

}  // namespace

void App::top_bar() {
    ImGui::PushFont(fonts::get(fonts::Family::Bold, 22));
    text_in("📡 MOTA-LOTW", palette::gold);
    ImGui::PopFont();
    ImGui::SameLine(0, 8);
    ImGui::AlignTextToFramePadding();
    text_in(lang::t("Conferme LoTW · Log di stazione · Cartolina QSL", "LoTW confirmations · Station log · QSL card"),
            palette::caption);
    // The version, for a support request; it comes from the build.
    tooltip("MOTA-LOTW " MOTA_VERSION);
    // Continues the caption's line through SameLine, so nothing may be drawn between the two.
    right_group(*this);

    gap(6);
    chips(*this);
    gap(4);
}
