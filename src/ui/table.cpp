// The contact table: the search toolbar, then one line per visible row, newest first.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/app.hpp"
#include "paint/fonts.hpp"
#include "core/lang.hpp"
#include "core/row_index.hpp"
#include "ui/palette.hpp"
#include "ui/widgets.hpp"

namespace {

constexpr float kLine = 26;    // body line height
constexpr float kHeader = 24;  // header line height

// The notes column is never narrower than this: a narrower table scrolls sideways instead.
constexpr float kNotesMin = 320;

struct Column {
    const char* it;
    const char* en;
    const char* id;
    float width;                            // 0: the rest of the row
    std::optional<row_index::Column> sort;  // what a click on the title orders by
};
constexpr Column kColumns[] = {
    {"Stato", "Status", "###col-status", 118, std::nullopt},
    {"Nominativo", "Callsign", "###col-call", 92, row_index::Column::Call},
    {"Data", "Date", "###col-date", 84, row_index::Column::Date},
    {"UTC", "UTC", "###col-utc", 48, std::nullopt},
    {"Banda", "Band", "###col-band", 52, row_index::Column::Band},
    {"Modo", "Mode", "###col-mode", 52, row_index::Column::Mode},
    {"Paese", "Country", "###col-country", 150, row_index::Column::Country},
    {"Note", "Notes", "###col-notes", 0, std::nullopt},
};

// A cell's text, vertically centred in the line.
void cell_text(std::string_view text, ImFont* font, ImU32 colour) {
    const float y = ImGui::GetCursorPosY();
    ImGui::PushFont(font);
    ImGui::SetCursorPosY(y + std::max(0.0f, (kLine - ImGui::GetFontSize()) * 0.5f));
    text_in(text, colour);
    ImGui::PopFont();
}

bool key_pressed(ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index);
}

// Letter keys have no names of their own in the toolkit: the shell numbers them in
// alphabetical order from A.
bool letter_pressed(char letter) {
    const int a = ImGui::GetKeyIndex(ImGuiKey_A);
    return a >= 0 && ImGui::IsKeyPressed(a + (letter - 'A'), false);
}

// Above the contacts, under the chips that count them, while the report in use holds
// confirmations only: what "not on LoTW" means then, and the whole download that makes it true
// again. Here rather than in the top bar, whose height follows its content a frame late.
void confirmations_only_hint(App& app) {
    wrapped(lang::t("Il report LoTW in uso contiene solo conferme: «Non su LoTW» vuol dire «non confermato», se il "
                    "QSO sia stato caricato non si sa.",
                    "The LoTW report in use holds confirmations only: here \"Not on LoTW\" means \"not confirmed\" "
                    "and it is unknown whether the QSO was uploaded."),
            palette::report_warning);
    ImGui::BeginDisabled(app.downloading);
    const bool pressed = ImGui::Button(
        id_label("⬇ Scarica tutto il report LoTW", "⬇ Download the whole LoTW report", "dl-whole").c_str());
    ImGui::EndDisabled();
    tooltip(
        "Un download completo (lento, una volta sola) di tutti i QSO, confermati o no; i download successivi "
        "restano veloci e portano anche i QSO appena caricati",
        "One full download (slow, once) of every QSO, confirmed or not; the later downloads stay fast and "
        "bring the freshly uploaded QSOs as well");
    if (pressed) app.start_whole_lotw_download();
}

}  // namespace

void App::table() {
    ImGuiIO& io = ImGui::GetIO();

    if (lotw_confirmations_only && !outcome.rows.empty()) {
        confirmations_only_hint(*this);
        gap(4);
    }

    // 1. The toolbar.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("🔍");
    ImGui::SameLine();
    const ImGuiID search_id = ImGui::GetID("##search");
    const bool searching = ImGui::GetActiveID() == search_id;
    if (io.KeyCtrl && letter_pressed('F')) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(280);
    const std::string hint(lang::t("Cerca nominativo, paese, banda o modo", "Search callsign, country, band or mode"));
    std::string text = search;
    if (ImGui::InputTextWithHint("##search", hint.c_str(), &text)) set_search(std::move(text));
    // Escape clears the search, from the box itself or from the table (the box alone would
    // only undo the last edit).
    const bool typing_elsewhere = io.WantTextInput && !searching;
    if (!typing_elsewhere && !search.empty() && key_pressed(ImGuiKey_Escape)) set_search({});
    // Below the search box where the area is too narrow for both.
    const std::string shown = lang::f("{} QSO mostrati", "{} QSOs shown", visible.size());
    flow(ImGui::CalcTextSize(shown.c_str()).x);
    text_in(shown, palette::caption);
    gap(4);

    if (outcome.rows.empty()) {
        welcome();
        return;
    }

    // Keyboard: Up and Down move through the visible lines, Enter enlarges the card.
    std::optional<std::size_t> scroll_to;
    if (!typing_elsewhere && !visible.empty()) {
        const int step = key_pressed(ImGuiKey_DownArrow) ? 1 : key_pressed(ImGuiKey_UpArrow) ? -1 : 0;
        if (step != 0) {
            const auto it = selected ? std::find(visible.begin(), visible.end(), *selected) : visible.end();
            std::size_t k = 0;
            if (it != visible.end()) {
                k = static_cast<std::size_t>(it - visible.begin());
                if (step > 0 && k + 1 < visible.size()) ++k;
                if (step < 0 && k > 0) --k;
            }
            selected = visible[k];
            scroll_to = k;
        }
    }
    if (!io.WantTextInput && selected && (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)))
        card_zoom = true;

    // 2. The table.
    ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit |
                            ImGuiTableFlags_NoPadOuterX | ImGuiTableFlags_NoKeepColumnsVisible |
                            ImGuiTableFlags_Sortable;
    // Where the columns and the notes' least width do not fit, the table scrolls sideways.
    const ImGuiStyle& style = ImGui::GetStyle();
    float needed = kNotesMin;
    for (const Column& c : kColumns) needed += c.width + 2 * style.CellPadding.x;
    const float avail = ImGui::GetContentRegionAvail().x;
    if (needed > avail) flags |= ImGuiTableFlags_ScrollX;
    if (!ImGui::BeginTable("###contacts", 8, flags, ImVec2(0, 0), needed > avail ? needed : 0.0f)) return;
    for (const Column& c : kColumns) {
        ImGuiTableColumnFlags f = ImGuiTableColumnFlags_NoResize;
        f |= c.width > 0 ? ImGuiTableColumnFlags_WidthFixed : ImGuiTableColumnFlags_WidthStretch;
        if (!c.sort) f |= ImGuiTableColumnFlags_NoSort;
        // Newest first at start, as the date column's title shows.
        if (c.sort == row_index::Column::Date)
            f |= ImGuiTableColumnFlags_DefaultSort | ImGuiTableColumnFlags_PreferSortDescending;
        ImGui::TableSetupColumn(c.id, f, c.width);
    }
    // Status and callsign stay in view while the rest scrolls sideways.
    ImGui::TableSetupScrollFreeze(2, 1);
    if (ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs(); specs && specs->SpecsDirty) {
        if (specs->SpecsCount > 0) {
            const ImGuiTableColumnSortSpecs& s = specs->Specs[0];
            if (const auto by = kColumns[s.ColumnIndex].sort)
                set_table_order(row_index::Order{*by, s.SortDirection == ImGuiSortDirection_Descending});
        }
        specs->SpecsDirty = false;
    }

    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kHeader);
    ImGui::PushFont(fonts::get(fonts::Family::Bold, 14));
    // The toolkit keeps room for a sort arrow in every title that sorts, which cut "Nominativo" and
    // "Banda" at their fixed widths: the titles are drawn here, and only the sorted one makes room.
    const float arrow = std::floor(ImGui::GetFontSize() * 0.65f + style.FramePadding.x);
    for (int c = 0; c < 8; ++c) {
        ImGui::TableSetColumnIndex(c);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float right = ImGui::TableGetCellBgRect(ImGui::GetCurrentTable(), c).Max.x;
        ImGui::TableHeader(kColumns[c].id);
        const float end = ImGui::TableGetColumnFlags(c) & ImGuiTableColumnFlags_IsSorted ? right - arrow : right;
        const std::string_view name = lang::t(kColumns[c].it, kColumns[c].en);
        ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, ImVec2(end, at.y + ImGui::GetFontSize()), end, end,
                                  name.data(), name.data() + name.size(), nullptr);
    }
    ImGui::PopFont();

    const float line = kLine + 2 * ImGui::GetStyle().CellPadding.y;
    if (scroll_to) {
        // Inside the table the current window is its scrolling body, under the frozen header.
        const float top = static_cast<float>(*scroll_to) * line;
        const float view = ImGui::GetWindowHeight() - kHeader;
        if (top < ImGui::GetScrollY())
            ImGui::SetScrollY(top);
        else if (top + line > ImGui::GetScrollY() + view)
            ImGui::SetScrollY(top + line - view);
    }

    ImFont* sans = fonts::get(fonts::Family::Sans, 14);
    ImFont* mono = fonts::get(fonts::Family::Mono, 14);
    ImFont* small = fonts::get(fonts::Family::Sans, 12);
    const std::int32_t today = this->today();
    std::optional<std::size_t> clicked;
    bool double_clicked = false;
    std::string buf;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(visible.size()), line);
    while (clipper.Step()) {
        for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
            const std::size_t i = visible[static_cast<std::size_t>(k)];
            const compare::Row& row = outcome.rows[i];
            const adif::Qso* r = row_index::display_record(row, log, lotw);
            // A pending contact waits for the other station: how recently it uploads says what to do.
            const auto uploads =
                r && row.status == compare::Status::Pending ? call_activity(r->call(), today) : std::nullopt;
            ImGui::TableNextRow(0, kLine);

            ImGui::TableSetColumnIndex(0);
            const float y = ImGui::GetCursorPosY();
            char id[32];
            std::snprintf(id, sizeof id, "##row-%zu", i);
            constexpr ImGuiSelectableFlags sel = ImGuiSelectableFlags_SpanAllColumns |
                                                 ImGuiSelectableFlags_AllowItemOverlap |
                                                 ImGuiSelectableFlags_AllowDoubleClick;
            if (ImGui::Selectable(id, selected == i, sel, ImVec2(0, kLine))) {
                clicked = i;
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) double_clicked = true;
            }
            // The hover text: the full country and every note, which the columns may cut.
            std::string upload_note, hover;
            if (r) hover = title(row_index::country_text(row, log, lotw));
            for (const std::string& n : outcome.notes(row)) (hover.empty() ? hover : hover += '\n') += n;
            if (uploads) {
                upload_note = activity::last_upload_note(r->call(), uploads->day, today);
                (hover.empty() ? hover : hover += '\n') +=
                    upload_note + "\n" + std::string(activity::advice(uploads->day, today));
            }
            if (!hover.empty()) tooltip(hover);
            ImGui::SetCursorPosY(y + (kLine - (12 + 2 + 2)) * 0.5f);
            status_pill(row.status);
            if (!r) continue;

            ImGui::TableSetColumnIndex(1);
            cell_text(r->call(), mono, uploads ? activity_colour(uploads->age) : palette::white);
            ImGui::TableSetColumnIndex(2);
            cell_text(r->date_pretty(), sans, ImGui::GetColorU32(ImGuiCol_Text));
            ImGui::TableSetColumnIndex(3);
            cell_text(r->time_pretty(), sans, ImGui::GetColorU32(ImGuiCol_Text));
            ImGui::TableSetColumnIndex(4);
            cell_text(r->band(), sans, ImGui::GetColorU32(ImGuiCol_Text));
            ImGui::TableSetColumnIndex(5);
            cell_text(r->mode(), sans, ImGui::GetColorU32(ImGuiCol_Text));
            ImGui::TableSetColumnIndex(6);
            cell_text(title(row_index::country_text(row, log, lotw)), sans, ImGui::GetColorU32(ImGuiCol_Text));
            ImGui::TableSetColumnIndex(7);
            buf.clear();
            const auto& notes = outcome.notes(row);
            for (std::size_t n = 0; n < notes.size(); ++n) {
                if (n) buf += " · ";
                buf += notes[n];
            }
            if (!upload_note.empty()) {
                if (!buf.empty()) buf += " · ";
                buf += upload_note;
            }
            cell_text(buf, small, palette::notes);
        }
    }
    ImGui::EndTable();

    // Clicks take effect once the table is drawn: the highlight moves in the next frame.
    if (clicked) {
        selected = clicked;
        if (double_clicked) card_zoom = true;
    }
}
