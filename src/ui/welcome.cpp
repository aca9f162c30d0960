/*
 * Draws the greeting and the numbered first steps, in the language in use. App::table calls it in
 * place of the contact table while the outcome has no rows, below the search toolbar. Each line
 * goes through one helper that measures it, then centres or wraps it, so the layout follows the
 * window's width at every frame and no state is kept.
 */
#include <string>

#include <imgui.h>

#include "core/lang.hpp"
#include "paint/fonts.hpp"
#include "ui/palette.hpp"
#include "ui/widgets.hpp"

namespace {

// A line wider than the view (a narrow window, or a scaled display's fewer points) wraps
// within it instead of running past both edges.
void centred(std::string_view text, float size, fonts::Family family, ImU32 colour) {
    ImFont* font = fonts::get(family, size);
    ImGui::PushFont(font);
    const std::string s(text);
    // The font may be baked at another size than asked: for 26 from a bake of 28 points the scale
    // is about 0.93. The width is measured before the window's scale is set, hence the
    // multiplication by hand.
    const float scale = size / fonts::points(*font);
    const float w = ImGui::CalcTextSize(s.c_str()).x * scale;
    const float left = ImGui::GetWindowContentRegionMin().x, room = ImGui::GetWindowContentRegionMax().x - left;
    const bool fits = w <= room;
    // With left 8, room 600 and a width of 400 the line starts at 108.
    ImGui::SetCursorPosX(fits ? left + (room - w) * 0.5f : left);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::SetWindowFontScale(scale);
    if (!fits) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(s.c_str());
    if (!fits) ImGui::PopTextWrapPos();
    // Back to 1, not to an earlier value: a caller's own window scale would be lost here.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

}  // namespace

void welcome() {
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    gap(30);
    centred(lang::t("Benvenuto!", "Welcome!"), 26, fonts::Family::Bold, palette::white);
    gap(10);
    centred(lang::t("Per confrontare le conferme LoTW con il tuo log:", "To compare LoTW confirmations with your log:"),
            15, fonts::Family::Sans, text);
    gap(10);
    // Italian first, then English, the order lang::t takes them in.
    const std::string_view steps[4][2] = {
        {"Apri il log ufficiale di stazione (file ADIF esportato dal tuo programma di log)",
         "Open your official station log (ADIF file exported from your logging program)"},
        {"Inserisci utente e password LoTW e premi «Scarica da LoTW»",
         "Enter your LoTW username and password and press «Download from LoTW»"},
        {"Clicca un QSO confermato: a destra compare la sua cartolina QSL",
         "Click a confirmed QSO: its QSL card appears on the right"},
        {"Se vuoi, premi «Foto da QRZ» per mettere la foto del corrispondente",
         "Optionally press «Photo from QRZ» to add the other station's photo"},
    };
    for (int i = 0; i < 4; ++i) {
        centred(fmt::format("{}.  {}", i + 1, lang::t(steps[i][0], steps[i][1])), 14, fonts::Family::Sans,
                palette::light);
        gap(4);
    }
    gap(12);
    centred(lang::t("Oppure usa «Prova con dati di esempio» in fondo al pannello a sinistra.",
                    "Or use «Try with sample data» at the bottom of the left panel."),
            ImGui::GetFontSize(), fonts::Family::Sans, palette::hint);
}
