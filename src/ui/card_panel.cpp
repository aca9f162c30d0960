// The card panel: the selected row's QSL card, the actions around it and the QSO's fields
// from both sides.
#include <algorithm>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/app.hpp"
#include "paint/fonts.hpp"
#include "core/lang.hpp"
#include "core/text.hpp"
#include "paint/card.hpp"
#include "ui/palette.hpp"
#include "ui/widgets.hpp"

namespace {

// A button that may be disabled, with a hover text that shows either way.
bool action(const std::string& label, bool enabled, std::string_view tip, bool first = false) {
    // Buttons after the first go through flow with their measured width, so they share a line
    // while there is room. The first one skips it and starts a line of its own.
    if (!first) flow(button_width(label));
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::EndDisabled();
    if (!tip.empty()) tooltip(tip);
    return clicked && enabled;
}

// Returns true on the frame it is clicked; the caller stores the new setting. The width is
// measured without the part after "##", so a hidden id does not make the entry look wider than it
// is drawn.
bool choice(const std::string& label, bool current) {
    flow(ImGui::CalcTextSize(label.c_str(), nullptr, true).x);
    return fitted_selectable(label, current);
}

// The photo box's texture, or the text that stands in for it (App::photo_placeholder: in the
// card's language) with a failed request's reason.
struct PhotoView {
    std::optional<card::Picture> picture;
    std::string_view placeholder;
    // Points into the Failed state held by App::photos, so it is good only until that entry
    // changes. Don't keep a PhotoView across frames or across a call that may replace the state.
    const std::string* error = nullptr;
};

// An empty call skips the lookup. A Ready entry with a texture gives the picture and leaves the
// placeholder empty. Ready without a texture, or no entry at all, falls through to the plain
// placeholder, and Failed adds its reason to it.
PhotoView photo_view(const App& app, const card::CardData& data, const std::string& call) {
    const auto it = call.empty() ? app.photos.end() : app.photos.find(call);
    if (it != app.photos.end()) {
        if (const auto* ready = std::get_if<PhotoState::Ready>(&it->second.value); ready && ready->texture) {
            const platform::Texture& t = *ready->texture;
            return {card::Picture{t.id, static_cast<float>(t.width), static_cast<float>(t.height)}, {}};
        }
        if (const auto* failed = std::get_if<PhotoState::Failed>(&it->second.value))
            return {std::nullopt, app.photo_placeholder(data), &failed->text};
    }
    return {std::nullopt, app.photo_placeholder(data)};
}

// The two layouts undo different switches: the large card's button clears card_zoom, which
// "Enlarge" in actions sets, while the small one sets card_folded.
void header(App& app, bool large) {
    {
        FontScope bold(fonts::Family::Bold, 17);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(lang::t("🖼 Cartolina QSL", "🖼 QSL card").data());
    }
    if (large) {
        ImGui::SameLine();
        if (ImGui::Button(id_label(lang::t("⬅ Torna alla tabella", "⬅ Back to the table"), "card-back").c_str()))
            app.card_zoom = false;
    } else {
        // At the right end of the title's line: folds the panel, for a wider table.
        const std::string fold = "▶###card-fold";
        // With a content edge at 400 and a 30-wide button the offset is 370. In a very narrow
        // panel the difference would go negative; the floor of 0 makes SameLine put the button
        // right after the title instead.
        ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - button_width(fold)));
        if (ImGui::Button(fold.c_str())) app.card_folded = true;
        tooltip("Nascondi la cartolina: più spazio per la tabella", "Hide the card: more room for the table");
    }
}

// Rows with another status get no hint, since their card needs no explanation here.
void hint(const compare::Row* row) {
    if (!row)
        wrapped(lang::t("Scegli un QSO confermato nella tabella per creare la sua cartolina.",
                        "Pick a confirmed QSO in the table to create its card."),
                palette::caption);
    else if (row->status == compare::Status::NotOnLotw)
        wrapped(lang::t("Questo QSO non è su LoTW: la cartolina si crea solo per i QSO trovati su LoTW.",
                        "This QSO is not on LoTW: cards are made only for QSOs found on LoTW."),
                palette::card_warning);
}

// The card kind decides what is enabled: a sample card has no photo to fetch, and only a confirmed
// QSO can be saved as PNG. The two arrows need a selected row to step from, whatever its status.
void actions(App& app, const std::string& call, card::CardKind kind, bool has_row, bool large) {
    const bool sample = kind == card::CardKind::Sample;
    if (action(id_label(lang::t("📷 Foto da QRZ", "📷 Photo from QRZ"), "card-photo"), !sample,
               lang::t("Scarica la foto principale dalla pagina pubblica QRZ del corrispondente",
                       "Downloads the main photo from the other station's public QRZ page"),
               true))
        app.fetch_photo(call);
    if (!large && action(id_label(lang::t("🔍 Ingrandisci", "🔍 Enlarge"), "card-zoom"), true, {})) app.card_zoom = true;
    if (action(id_label(lang::t("💾 Salva immagine PNG", "💾 Save PNG image"), "card-save"),
               kind == card::CardKind::Confirmed, {}))
        app.save_card_dialog();
    if (action("◀###card-prev", has_row, lang::t("Conferma precedente", "Previous confirmation")))
        app.step_confirmed(-1);
    if (action("▶###card-next", has_row, lang::t("Conferma successiva", "Next confirmation"))) app.step_confirmed(+1);
}

// These rows are drawn after the card was painted, so a theme or text language picked here shows
// from the next frame.
void style_rows(App& app) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(lang::t("Stile:", "Style:").data());
    for (const card::Theme t : {card::Theme::Notte, card::Theme::Tramonto, card::Theme::Bosco, card::Theme::Carta}) {
        // The id comes from name(), not from the displayed label, so the entry stays the same
        // widget when the label changes.
        std::string id = "theme-";
        id += t.name();
        if (choice(id_label(t.label(), id), app.settings.theme == t)) app.settings.theme = t;
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(lang::t("Testi della cartolina:", "Card text:").data());
    if (choice("Italiano###card-lang-it", !app.settings.card_english)) app.settings.card_english = false;
    if (choice("English###card-lang-en", app.settings.card_english)) app.settings.card_english = true;

    if (ImGui::Button(id_label(lang::t("🖼 Sfondo personale…", "🖼 Custom background…"), "card-bg").c_str()))
        app.choose_card_background();
    if (app.card_background) {
        const std::string remove = id_label(lang::t("Rimuovi sfondo", "Remove background"), "card-bg-remove");
        flow(button_width(remove));
        if (ImGui::Button(remove.c_str())) app.remove_card_background();
    }
}

void cell(std::string_view text, std::optional<ImU32> colour = std::nullopt) {
    ImGui::TableNextColumn();
    text_in(text, colour);
}

// The row's notes first (what the check found), then every field of the contact as the station
// log and LoTW hold it, differences in orange.
void details(App& app, const compare::Row& row, bool large) {
    // DefaultOpen sets just the initial state: open in the side panel, closed under the large
    // card. After that the user's own click decides.
    const std::string title = id_label(lang::t("Dettagli del QSO", "QSO details"), "card-details");
    if (!ImGui::CollapsingHeader(title.c_str(), large ? 0 : ImGuiTreeNodeFlags_DefaultOpen)) return;
    for (const std::string& n : app.outcome.notes(row)) wrapped(n, palette::notes);
    if (!ImGui::BeginTable("###card-fields", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) return;
    // row.log and row.lotw are optional indexes into the two lists. A missing or out-of-range one,
    // such as 5 in a list of 5, becomes a null pointer, which stands for a side without this
    // contact.
    const adif::Qso* lg = row.log && *row.log < app.log.size() ? &app.log[*row.log] : nullptr;
    const adif::Qso* lw = row.lotw && *row.lotw < app.lotw.size() ? &app.lotw[*row.lotw] : nullptr;
    {
        FontScope bold(fonts::Family::Bold, fonts::default_size);
        ImGui::TableNextRow();
        for (std::string_view h :
             {lang::t("Campo", "Field"), lang::t("Log stazione", "Station log"), std::string_view("LoTW")})
            cell(h);
    }
    for (const card::DetailRow& r : card::detail_rows(lg, lw)) {
        const ImU32 colour = r.differ ? palette::differs : palette::value;
        ImGui::TableNextRow();
        cell(r.label);
        cell(r.log, colour);
        cell(r.lotw, colour);
    }
    ImGui::EndTable();
}

}  // namespace

// Draws top to bottom: header, hint, card, buttons, styles, details. The row pointer, the card
// data and the kind are taken once at the start, so a step to another confirmation appears on the
// next frame. The pointer aims into outcome.rows and is used last by details, so nothing called in
// between may rebuild that vector. With no valid selection the sample card is shown.
void App::card_panel(bool large) {
    // A card capture crops the card where it is drawn: keep it in view.
    if (large && capture && capture->capture.kind == Capture::Kind::Card) ImGui::SetScrollY(0);

    const compare::Row* row = selected && *selected < outcome.rows.size() ? &outcome.rows[*selected] : nullptr;
    const card::CardData data = row ? card_for(*row) : sample_card();
    const card::CardKind kind = card_kind(row);
    header(*this, large);
    hint(row);

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size = card::panel_size(avail.x, avail.y, large);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Painting through the draw list takes no layout space. Dummy reserves it, or the buttons
    // would land on top of the card; the position is read first because Dummy moves the cursor.
    ImGui::Dummy(size);
    // Screen coordinates, as left, top, right, bottom: a 400 × 250 card at (100, 50) gives (100,
    // 50, 500, 300). The painting below uses the same rectangle, so the capture and the card
    // agree.
    capture_rect = Rect{at.x, at.y, at.x + size.x, at.y + size.y};
    // The key for App::photos, also handed to fetch_photo through actions: " ik1abc " becomes
    // "IK1ABC". Both uses must keep the same form, or a fetched photo would not be found.
    const std::string call = text::to_upper(text::trim(data.call));
    const PhotoView photo = photo_view(*this, data, call);
    std::optional<card::Picture> background;
    if (card_background)
        background = card::Picture{card_background->id, static_cast<float>(card_background->width),
                                   static_cast<float>(card_background->height)};
    card::paint(ImGui::GetWindowDrawList(), capture_rect, data, settings.theme, kind, photo.picture, photo.placeholder,
                background);

    actions(*this, call, kind, row != nullptr, large);
    // Looked up again: the photo button may have just replaced the state.
    if (const PhotoView now = photo_view(*this, data, call); now.error) wrapped(*now.error, palette::photo_error);
    ImGui::Spacing();
    style_rows(*this);
    if (row) {
        ImGui::Spacing();
        details(*this, *row, large);
    }
}
