// The awards view: a progress card per award, the band × mode matrix of the chosen award and
// what is still missing in the chosen cell, down to the callsigns to ask for a confirmation.
#include "ui/awards_view.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <imgui_internal.h>

#include "app/app.hpp"
#include "paint/fonts.hpp"
#include "core/lang.hpp"
#include "ui/palette.hpp"
#include "ui/widgets.hpp"

namespace {

using awards::Filter;
using awards::Kind;

// A framed group: content laid out inside the margin, the fill and stroke drawn behind it once
// its size is known. Content narrower than `width` is widened to it.
class Framed {
public:
    // Opens two nested groups, the inner one moved in by the margin on both axes, and leaves them
    // open. All that is drawn until the destructor runs becomes the content, so the object's scope
    // is the frame's extent.
    Framed(ImU32 fill, ImU32 stroke, float thickness, float margin, float width)
        : fill_(fill), stroke_(stroke), thickness_(thickness), margin_(margin), width_(width) {
        dl_ = ImGui::GetWindowDrawList();
        // Channel 0 is kept for the background and channel 1 takes the content. Merging puts
        // channel 0 underneath, although it is filled last.
        splitter_.Split(dl_, 2);
        splitter_.SetCurrentChannel(dl_, 1);
        start_ = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        ImGui::SetCursorScreenPos(ImVec2(start_.x + margin, start_.y + margin));
        ImGui::BeginGroup();
    }
    // Closes the groups in reverse order and paints the background. Fonts or colours pushed for
    // the content have to be popped before this runs, which is why callers put them in inner
    // blocks.
    ~Framed() {
        ImGui::EndGroup();
        // Has to be read straight after EndGroup, while the inner group is still the last item;
        // the Dummy below takes its place.
        ImVec2 inner = ImGui::GetItemRectMax();
        inner.x = std::max(inner.x, start_.x + margin_ + width_);
        ImGui::SetCursorScreenPos(inner);
        // Stretches the outer group by the margin at the right and bottom. With margin 10 and
        // width 200, content 150 wide still ends at 210, and the frame is 220 wide.
        ImGui::Dummy(ImVec2(margin_, margin_));
        ImGui::EndGroup();
        splitter_.SetCurrentChannel(dl_, 0);
        // The last item is now the outer group, so this rectangle is the whole frame from `start_`
        // on, margins included.
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        dl_->AddRectFilled(a, b, fill_, 12.0f);
        dl_->AddRect(a, b, stroke_, 12.0f, 0, thickness_);
        splitter_.Merge(dl_);
    }
    // A copy would end the same groups and merge the same channels a second time.
    Framed(const Framed&) = delete;
    Framed& operator=(const Framed&) = delete;

private:
    ImDrawList* dl_ = nullptr;
    ImDrawListSplitter splitter_;
    ImVec2 start_;
    ImU32 fill_, stroke_;
    float thickness_, margin_, width_;
};

// An unset filter means no restriction on band.
std::string band_text(const Filter& band) { return band ? *band : std::string(lang::t("tutte le bande", "all bands")); }

// As with the band, an unset group stands for all modes together.
std::string group_text(const Filter& group) {
    return group ? awards::mode_label(*group) : std::string(lang::t("Misto", "Mixed"));
}

void cards(const AwardLists& l) {
    // Content width plus both margins, as `award_card` passes them to its frame. Change the two
    // together, or `flow` is told a width the cards do not have.
    constexpr float kCardW = 200 + 2 * 10;
    award_card("DXCC", l.dxcc.first, award_total(Kind::Dxcc),
               lang::f("{} entità lavorate", "{} entities worked", l.dxcc.second), palette::dxcc_accent);
    flow(kCardW);
    award_card(Kind(Kind::Waz).label(), l.waz.first, award_total(Kind::Waz),
               lang::f("{} zone lavorate", "{} zones worked", l.waz.second), palette::waz_accent);
    flow(kCardW);
    award_card(Kind(Kind::Was).label(), l.was.first, award_total(Kind::Was),
               lang::f("{} stati lavorati", "{} states worked", l.was.second), palette::was_accent);
    flow(kCardW);
    // The target is fixed at 100 entities on each of 5 bands, 500 in all, so it does not come from
    // `award_total`.
    award_card("5BDXCC", l.five_band, 500, lang::t("100 entità × 5 bande", "100 entities × 5 bands"),
               palette::five_band_accent);
}

// The award choice; returns the award clicked, if any.
std::optional<Kind> award_choice(Kind current) {
    // Stays empty when nothing is clicked. Clicking the award already selected returns it too,
    // which changes nothing for the caller.
    std::optional<Kind> chosen;
    {
        ScaledFont bold(fonts::Family::Bold, 15);
        ImGui::AlignTextToFramePadding();
        text_in(lang::t("Per banda e modo:", "By band and mode:"));
    }
    // ImGui takes the id from "###" onwards, so these widgets keep their identity whatever the
    // label before it says.
    static constexpr std::pair<Kind::Value, const char*> kKinds[] = {
        {Kind::Dxcc, "###award-dxcc"}, {Kind::Waz, "###award-waz"}, {Kind::Was, "###award-was"}};
    for (const auto& [k, id] : kKinds) {
        const std::string label = std::string(Kind(k).label()) + id;
        // The last argument leaves out what follows "##", so the hidden id does not count towards
        // the width.
        flow(ImGui::CalcTextSize(label.c_str(), nullptr, true).x);
        if (fitted_selectable(label, current == k)) chosen = k;
    }
    return chosen;
}

// The band × mode matrix; returns the (band, group) of a clicked cell, if any.
std::optional<std::pair<Filter, Filter>> matrix(const AwardLists& l, Kind kind, const Filter& band,
                                                const Filter& group) {
    // Filled by at most one cell and handed back rather than applied: `band` and `group` keep
    // describing the current choice while the grid is drawn.
    std::optional<std::pair<Filter, Filter>> clicked;
    const auto& groups = matrix_groups();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float spacing = style.ItemSpacing.x;
    constexpr float kLabelW = 60, kCellH = 26, kCellLeast = 64;
    // Cells of 104 points where there is room, narrower in a narrow central area so the last
    // column is not cut off; narrower still than the least, the matrix scrolls sideways.
    const auto n = static_cast<float>(groups.size());
    const float avail = ImGui::GetContentRegionAvail().x;
    // With 4 groups and a spacing of 8, 700 points give (700 - 60 - 40) / 4 = 150, capped at 104;
    // 500 give 100; 300 give 50, raised to 64. The columns use n gaps, so the extra one stays free
    // at the right.
    const float cell_w = std::clamp((avail - kLabelW - spacing * (n + 1)) / n, kCellLeast, 104.0f);
    ScaledFont bold(fonts::Family::Bold, 14);
    const float line = ImGui::GetTextLineHeight();
    // True exactly when the clamp above had to raise the width to the least: in the last example
    // 60 + 40 + 256 = 356 points are needed and 300 are there.
    const bool scrolls = kLabelW + spacing * (n + 1) + n * kCellLeast > avail;
    if (scrolls) {
        const auto rows = static_cast<float>(l.bands.size());
        // Header, rows, a gap after each of them, and the scrollbar. For 3 rows, a line of 14, a
        // spacing of 4 and a scrollbar of 14 that is 14 + 78 + 16 + 14 = 122. A height of 0 would
        // make the child take the rest of the view.
        const float height = line + rows * kCellH + (rows + 1) * style.ItemSpacing.y + style.ScrollbarSize;
        ImGui::BeginChild("###matrix", ImVec2(0, height), false, ImGuiWindowFlags_HorizontalScrollbar);
    }

    // Read after BeginChild, because the position is relative to the current window, which is the
    // child when the matrix scrolls.
    const ImVec2 head = ImGui::GetCursorPos();
    text_in(lang::t("Banda", "Band"));
    for (std::size_t c = 0; c < groups.size(); ++c) {
        const std::string h = groups[c] ? awards::mode_label(*groups[c]) : std::string(lang::t("Misto", "Mixed"));
        // The same column formula as for the cells below; the two must stay equal or the titles
        // drift off their columns.
        const float x = head.x + kLabelW + spacing + c * (cell_w + spacing);
        ImGui::SameLine(0, 0);
        // Centres the title in its column: 30 points in a cell of 104 start 37 in. A title wider
        // than the cell starts at its left edge instead of reaching into the previous column.
        ImGui::SetCursorPosX(x + std::max(0.0f, (cell_w - ImGui::CalcTextSize(h.c_str()).x) * 0.5f));
        text_in(h);
    }
    for (std::size_t r = 0; r < l.bands.size(); ++r) {
        const Filter& row_band = l.bands[r];
        const ImVec2 row = ImGui::GetCursorPos();
        // Lowers the label to the middle of the row: a line of 14 in a cell of 26 moves down by 6.
        ImGui::SetCursorPos(ImVec2(row.x, row.y + (kCellH - line) * 0.5f));
        text_in(row_band ? *row_band : std::string(lang::t("Tutte", "All")));
        for (std::size_t c = 0; c < groups.size(); ++c) {
            ImGui::SameLine(0, 0);
            // Goes back to the row's own top, since the label was placed lower and SameLine would
            // keep that height.
            ImGui::SetCursorPos(ImVec2(row.x + kLabelW + spacing + c * (cell_w + spacing), row.y));
            // Rows follow `l.bands` and columns `matrix_groups()`, so the counts must have been
            // built in the same order and with at least those sizes.
            const auto [confirmed, worked] = l.matrix[r][c];
            // Band and group together keep the ids apart, and the fixed words for unset filters
            // keep them the same in both languages.
            const std::string id = fmt::format("###cell/{}/{}", row_band.value_or("all"), groups[c].value_or("mixed"));
            // Two unset filters compare equal, so the cell for all bands and mixed modes is marked
            // when neither filter is set.
            if (matrix_cell(id, confirmed, worked, award_total(kind), row_band == band && groups[c] == group, cell_w))
                clicked.emplace(row_band, groups[c]);
        }
    }
    // EndChild is owed only if BeginChild was called, so both hang on the same flag.
    if (scrolls) ImGui::EndChild();
    return clicked;
}

// Zones or states coloured by their state in the chosen cell, and the legend.
void state_tiles(const AwardLists& l, Kind kind) {
    for (std::size_t i = 0; i < l.tiles.size(); ++i) {
        if (i) flow(34);
        // The position identifies the tile: index 0 is zone "01", and for states index i is the
        // i-th entry of `was_states()`. Any kind other than Waz is labelled as a state, so the
        // caller must not come here with Dxcc.
        const std::string label = kind == Kind::Waz ? fmt::format("{:02}", i + 1) : awards::was_states()[i];
        const TileState s = l.tiles[i];
        tile(label, s == TileState::Confirmed ? palette::confirmed
                    : s == TileState::Worked  ? palette::worked
                                              : palette::never_worked);
    }
    const std::pair<ImU32, std::string_view> legend[] = {
        {palette::confirmed, lang::t("confermato", "confirmed")},
        {palette::worked, lang::t("lavorato, manca la conferma", "worked, not confirmed")},
        {palette::never_worked, lang::t("mai lavorato", "never worked")},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        if (i) ImGui::SameLine(0, 16);
        // Two spaces give a colour swatch with no visible text; its meaning follows on the same
        // line.
        tile("  ", legend[i].first);
        ImGui::SameLine();
        text_in(legend[i].second);
    }
}

// The calls to ask of an item, each in the colour of its last LoTW upload and followed by its
// age, laid out in lines of `width`; returns the height they take (drawn only when asked).
float call_marks(const AwardItem& item, float width, bool draw) {
    // `item_grid` calls this once to measure and again to draw. Both passes take the same
    // line-breaking decisions, so the measured height fits what is drawn, provided width and font
    // are the same.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float space = ImGui::CalcTextSize(" ").x;
    const float comma = ImGui::CalcTextSize(",").x;
    const std::string more = item.more ? more_text(item.more) : std::string();
    float x = 0;
    int lines = 1;
    // Puts a piece of width w on this line or the next; true when it goes on this line.
    const auto place = [&](float w) {
        const bool here = x == 0 || x + space + w <= width;
        if (!here) ++lines;
        x = here ? (x == 0 ? w : x + space + w) : w;
        return here;
    };
    for (std::size_t i = 0; i < item.marks.size(); ++i) {
        const AwardItem::CallMark& m = item.marks[i];
        const std::string piece = m.text + " " + m.age;
        const bool last = i + 1 == item.marks.size();
        // The comma is counted with its piece, so it cannot end up past the edge or alone on the
        // next line.
        const float w = ImGui::CalcTextSize(piece.c_str()).x + (last ? 0 : comma);
        if (w > width) {
            // Wider than a whole line (a narrow view): on lines of its own, wrapped at the
            // spaces, its comma in its colour.
            if (x > 0) ++lines;
            const std::string text = last ? piece : piece + ",";
            const float h = ImGui::CalcTextSize(text.c_str(), nullptr, false, width).y;
            // The line it starts on is already counted, so text wrapped to 3 lines adds 2.
            // Rounding absorbs small float errors in the division.
            lines += std::max(1, static_cast<int>(std::lround(h / ImGui::GetTextLineHeight()))) - 1;
            // Marks the line as full, so the next piece goes on a new one.
            x = width;
            if (!draw) continue;
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
            text_in(text, activity_colour(m.level));
            ImGui::PopTextWrapPos();
            continue;
        }
        // Has to be read before `place`, which moves `x` on.
        const bool first = x == 0;
        const bool here = place(w);
        if (!draw) continue;
        // Without SameLine ImGui is already on the next line, so a piece that does not fit needs
        // no further step.
        if (here && !first) ImGui::SameLine(0, space);
        text_in(piece, activity_colour(m.level));
        if (!last) {
            ImGui::SameLine(0, 0);
            text_in(",");
        }
    }
    if (!more.empty()) {
        const float w = ImGui::CalcTextSize(more.c_str()).x;
        const bool first = x == 0;
        // `place` comes first in the condition because it also counts the line, which the
        // measuring pass needs even though it draws nothing.
        if (place(w) && !first && draw) ImGui::SameLine(0, space);
        if (draw) text_in(more);
    }
    // Three lines of 14 with a spacing of 4 take 42 + 8 = 50. Lines wrapped inside one long piece
    // are counted with spacing too, so the result may be larger than needed, not smaller. An item
    // with no marks counts as one line.
    return lines * ImGui::GetTextLineHeight() + (lines - 1) * style.ItemSpacing.y;
}

// A text in the room left on its line: when it is wider, as much as fits followed by "…", and
// the whole text as the hover text.
void text_fitted(std::string_view text) {
    const float room = ImGui::GetContentRegionAvail().x;
    const char* begin = text.data();
    // A string_view need not end in a null character, so the end is passed to each ImGui call that
    // measures the text.
    const char* end = begin + text.size();
    if (ImGui::CalcTextSize(begin, end).x <= room) {
        text_in(text);
        return;
    }
    constexpr std::string_view kEllipsis = "…";
    const float ellipsis = ImGui::CalcTextSize(kEllipsis.data(), kEllipsis.data() + kEllipsis.size()).x;
    const char* cut = begin;
    // `cut` receives the first character that does not fit, on a UTF-8 character boundary. When
    // there is not even room for the ellipsis, the limit is 0 and only the ellipsis is shown.
    ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), std::max(0.0f, room - ellipsis), 0, begin, end, &cut);
    std::string shown(begin, cut);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    shown += kEllipsis;
    text_in(shown);
    tooltip(text);
}

// A striped three-column grid: a bold header row, then one row per item, laid out only where
// visible. Rows are all as high as the tallest detail wraps to at this width.
void item_grid(const char* id, const std::string_view (&headers)[3], const std::vector<AwardItem>& items, float width,
               AwardLists::GridLayout& layout) {
    // A negative `name_w` means not measured yet. The layout outlives the frame, so when the items
    // change it has to be reset, or the old name width and row height stay in use.
    if (layout.name_w < 0) {
        float w = 0;
        {
            ScaledFont bold(fonts::Family::Bold, 14);
            // The title is measured in the bold font it is drawn in; the names follow after the
            // block, in the normal font.
            w = ImGui::CalcTextSize(headers[1].data(), headers[1].data() + headers[1].size()).x;
        }
        for (const AwardItem& item : items) w = std::max(w, ImGui::CalcTextSize(item.name.c_str()).x);
        layout.name_w = w;
    }
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_PadOuterX;
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable(id, 3, flags, ImVec2(width, 0))) return;
    ImGui::TableSetupColumn("code", ImGuiTableColumnFlags_WidthFixed, 56);
    // Names as wide as the longest, but the callsigns keep most of a narrow view.
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed, std::min(layout.name_w, 0.35f * width));
    ImGui::TableSetupColumn("detail", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableNextRow();
    {
        // Titles wrap at their column's edge: in a narrow view the details' title is longer
        // than its column.
        ScaledFont bold(fonts::Family::Bold, 14);
        for (const std::string_view h : headers) {
            ImGui::TableNextColumn();
            wrapped(h);
        }
    }
    // The header loop has left the cursor in the third column, so this is the width of the detail
    // column. Moved before the loop, it would measure something else.
    const float detail_w = ImGui::GetContentRegionAvail().x;
    // Measures all items, not just the visible ones, and therefore again only when the column's
    // width changes.
    if (layout.width != detail_w) {
        float h = ImGui::GetTextLineHeight();
        for (const AwardItem& item : items)
            h = std::max(h, item.marks.empty() ? ImGui::CalcTextSize(item.detail.c_str(), nullptr, false, detail_w).y
                                               : call_marks(item, detail_w, false));
        layout.width = detail_w;
        // The minimum height given to TableNextRow includes the cell padding, so it is added above
        // and below the text.
        layout.row_height = h + 2 * ImGui::GetStyle().CellPadding.y;
    }
    // The clipper works out positions from a single row height, which is why the rows must all be
    // equally high.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(items.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const AwardItem& item = items[static_cast<std::size_t>(i)];
            ImGui::TableNextRow(0, layout.row_height);
            ImGui::TableNextColumn();
            text_in(item.key);
            ImGui::TableNextColumn();
            text_fitted(item.name);
            ImGui::TableNextColumn();
            if (item.marks.empty())
                wrapped(item.detail);
            else
                call_marks(item, detail_w, true);
        }
    }
    ImGui::EndTable();
}

// The calls-to-ask list's filter, while an activity list is loaded; returns the new choice when
// clicked.
std::optional<bool> activity_filter(const AwardLists& l, bool users_only, float wrap_x) {
    std::optional<bool> chosen;
    // The checkbox writes to this copy; the setting itself changes only through the returned
    // value.
    bool on = users_only;
    if (ImGui::Checkbox(
            id_label("solo chi usa LoTW (ultimo anno)", "LoTW users only (last year)", "lotw-users-only").c_str(), &on))
        chosen = on;
    tooltip("Nasconde i nominativi che non caricano su LoTW da oltre un anno: a quelli chiedi la QSL cartacea",
            "Hides the callsigns that have not uploaded to LoTW for over a year: ask those for a paper QSL");
    // Explains a list that looks short or empty because of the filter.
    if (users_only && l.hidden_by_activity)
        wrapped(lang::f("Voci nascoste: {} (nessuno dei loro nominativi ha caricato su LoTW nell'ultimo anno)",
                        "Items hidden: {} (none of their callsigns uploaded to LoTW in the last year)",
                        l.hidden_by_activity),
                palette::hint, wrap_x);
    return chosen;
}

// The missing list; returns the filter of the calls to ask when it was clicked. `has_list`: an
// activity list is loaded; `confirmations_only`: the report cannot tell what is on LoTW.
std::optional<bool> missing_frame(AwardLists& l, Kind kind, const Filter& band, const Filter& group, bool has_list,
                                  bool users_only, bool confirmations_only) {
    std::optional<bool> filter;
    constexpr float kMargin = 8;
    // For 500 points available this is 500 - 16 - 2 = 482, and the frame comes out 498 wide.
    const float inner_w = std::max(0.0f, ImGui::GetContentRegionAvail().x - 2 * kMargin - 2);
    // The inner right edge in window coordinates, for wrapping; `right` is the same edge in screen
    // coordinates, for `flow`. Both are taken before the frame moves the cursor, so they add the
    // margin themselves.
    const float wrap_x = ImGui::GetCursorPosX() + kMargin + inner_w;
    const float right = ImGui::GetCursorScreenPos().x + kMargin + inner_w;
    // Closes itself on each return below, including the early one when nothing is missing.
    Framed frame(palette::side_fill, palette::gold, 1.0f, kMargin, inner_w);
    {
        ScaledFont bold(fonts::Family::Bold, 16);
        wrapped(lang::f("🎯 Cosa manca per finire {} · {} · {}", "🎯 What's missing to finish {} · {} · {}", kind.label(),
                        band_text(band), group_text(group)),
                palette::gold, wrap_x);
    }
    // Counted whatever the filter hides; an item both to ask and to upload counts once.
    const std::size_t missing = l.worked_missing + l.never_worked.size();
    if (missing == 0) {
        ScaledFont sans(fonts::Family::Sans, 15);
        text_in(lang::t("Completato! Non manca niente 🎉", "Completed! Nothing missing 🎉"), palette::confirmed);
        return filter;
    }
    wrapped(lang::f("Ti mancano {} voci: {} già lavorate e {} mai lavorate.",
                    "{} items missing: {} already worked, {} never worked.", missing, l.worked_missing,
                    l.never_worked.size()),
            std::nullopt, wrap_x);
    // Also entered when the filter has hidden every item; otherwise the checkbox would vanish with
    // the list and the filter could not be switched off again.
    if (!l.to_confirm.empty() || l.hidden_by_activity) {
        gap(6);
        {
            ScaledFont bold(fonts::Family::Bold, 14);
            wrapped(lang::f("⏳ Da far confermare ({}) — QSO già fatti, in attesa su LoTW:",
                            "⏳ To be confirmed ({}) — QSOs already made, pending on LoTW:", l.to_confirm.size()),
                    palette::worked, wrap_x);
        }
        const std::string_view headers[3] = {
            lang::t("Codice", "Code"), lang::t("Nome", "Name"),
            lang::t("Nominativi lavorati (da sollecitare)", "Callsigns worked (ask them to confirm)")};
        if (has_list) filter = activity_filter(l, users_only, wrap_x);
        if (!l.to_confirm.empty()) item_grid("###to-confirm", headers, l.to_confirm, inner_w, l.confirm_layout);
    }
    // Asking is no use until the QSO is on LoTW: these go up first.
    if (!l.to_upload.empty()) {
        gap(8);
        {
            ScaledFont bold(fonts::Family::Bold, 14);
            wrapped(lang::f("⚠ Da caricare prima ({}) — QSO non ancora su LoTW:",
                            "⚠ To upload first ({}) — QSOs not on LoTW yet:", l.to_upload.size()),
                    palette::not_on_lotw, wrap_x);
        }
        if (confirmations_only)
            wrapped(lang::t("Il report in uso contiene solo conferme: qualcuno di questi QSO può essere già su LoTW.",
                            "The report in use holds confirmations only: some of these QSOs may already be on LoTW."),
                    palette::report_warning, wrap_x);
        const std::string_view headers[3] = {
            lang::t("Codice", "Code"), lang::t("Nome", "Name"),
            lang::t("Nominativi lavorati (carica questi QSO su LoTW)", "Callsigns worked (upload these QSOs to LoTW)")};
        item_grid("###to-upload", headers, l.to_upload, inner_w, l.upload_layout);
    }
    if (!l.never_worked.empty()) {
        gap(8);
        {
            ScaledFont bold(fonts::Family::Bold, 14);
            wrapped(lang::f("✖ Mai lavorati qui ({}) — da cercare in aria:",
                            "✖ Never worked here ({}) — to chase on the air:", l.never_worked.size()),
                    palette::never_worked_heading, wrap_x);
        }
        if (kind == Kind::Dxcc) {
            const std::string_view headers[3] = {
                "DXCC", lang::t("Entità", "Entity"),
                lang::t("Confermata in altre bande/modi", "Confirmed on other bands/modes")};
            item_grid("###never-worked", headers, l.never_worked, inner_w, l.never_layout);
        } else {
            for (std::size_t i = 0; i < l.never_worked.size(); ++i) {
                // Tiles inside the frame get its inner right edge as their limit, unlike those of
                // `state_tiles`.
                if (i) flow(34, right);
                tile(l.never_worked[i].key, palette::never_worked);
            }
        }
    }
    return filter;
}

}  // namespace

ImU32 matrix_fill(std::size_t confirmed, std::size_t worked, std::size_t total) {
    if (worked == 0) return palette::cell_unworked;
    // The share is taken of the award's total, not of what was worked. It is capped at 1, and a
    // total of 0 counts as 1 to avoid dividing by zero. With 50 confirmed of 200, p is 0.25, so a
    // channel running from 100 to 200 gives 125.
    const float p = std::min(1.0f, static_cast<float>(confirmed) / static_cast<float>(std::max<std::size_t>(total, 1)));
    // Each channel runs from the unconfirmed end to the confirmed one.
    auto channel = [p](int from, int to) { return static_cast<int>(std::clamp(from + (to - from) * p, 0.0f, 255.0f)); };
    using palette::cell_confirmed, palette::cell_unconfirmed;
    return palette::rgb(channel(palette::red(cell_unconfirmed), palette::red(cell_confirmed)),
                        channel(palette::green(cell_unconfirmed), palette::green(cell_confirmed)),
                        channel(palette::blue(cell_unconfirmed), palette::blue(cell_confirmed)));
}

void award_card(std::string_view title, std::size_t value, std::size_t total, std::string_view subtitle, ImU32 accent) {
    // Margin 10 and width 200 are the figures `kCardW` in `cards` is built from.
    Framed frame(palette::side_fill, accent, 1.5f, 10.0f, 200.0f);
    {
        ScaledFont bold(fonts::Family::Bold, 14);
        text_in(title, accent);
    }
    {
        ScaledFont big(fonts::Family::Bold, 26);
        text_in(fmt::format("{} / {}", value, total));
    }
    // The bar stops at full even if the value exceeds the total, while the text above shows the
    // real numbers. A total of 0 gives an empty bar.
    const float fraction = total ? std::min(1.0f, static_cast<float>(value) / static_cast<float>(total)) : 0.0f;
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, accent);
    // The empty overlay text replaces the percentage ImGui would write by default.
    ImGui::ProgressBar(fraction, ImVec2(176, 10), "");
    ImGui::PopStyleColor();
    text_in(subtitle, palette::caption);
}

bool matrix_cell(std::string_view id, std::size_t confirmed, std::size_t worked, std::size_t total, bool selected,
                 float width) {
    const std::string label(id);
    // The height must match `kCellH` in `matrix`, which spaces the labels and sizes the scrolling
    // child by it.
    const bool clicked = ImGui::InvisibleButton(label.c_str(), ImVec2(width, 26));
    // The button is submitted before this test, so a cell scrolled out of sight still takes its
    // place in the layout; only the drawing is skipped.
    if (!ImGui::IsItemVisible()) return clicked;
    // An invisible button tells the item hooks no label of its own; the driver finds cells by it.
    [[maybe_unused]] ImGuiContext& g = *GImGui;
    // Without the test engine the macro expands to nothing and `g` goes unused, hence the
    // attribute on it.
    IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), label.c_str(), g.LastItemData.StatusFlags);
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, matrix_fill(confirmed, worked, total), 5.0f);
    // Selection wins over hovering, so the chosen cell keeps its gold outline under the mouse.
    if (selected)
        dl->AddRect(a, b, palette::gold, 5.0f, 0, 2.0f);
    else if (hovered)
        dl->AddRect(a, b, palette::light, 5.0f, 0, 1.0f);
    // The second number is what was worked; the award's total appears only in the tooltip.
    const std::string s = worked > 0 ? fmt::format("{} / {}", confirmed, worked) : std::string("—");
    ImFont* font = fonts::get(fonts::Family::Mono, 13);
    // Falls back to the current font when the monospaced one is not available.
    if (!font) font = ImGui::GetFont();
    const ImVec2 size = font->CalcTextSizeA(13, FLT_MAX, 0, s.c_str());
    // Rounded down to whole pixels so the glyphs stay sharp: between 100 and 204, a text 41 wide
    // would start at 131.5 and is put at 131.
    dl->AddText(font, 13, ImVec2(IM_FLOOR((a.x + b.x - size.x) * 0.5f), IM_FLOOR((a.y + b.y - size.y) * 0.5f)),
                palette::white, s.c_str());
    if (hovered)
        ImGui::SetTooltip("%s", lang::f("{} confermati, {} lavorati, su {}. Clicca per il dettaglio.",
                                        "{} confirmed, {} worked, of {}. Click for details.", confirmed, worked, total)
                                    .c_str());
    return clicked;
}

void App::awards_view() {
    const std::int32_t day = today();
    const activity::Table& list = activity_list();
    // Runs before anything is drawn, so that cards, matrix and missing list are all read from
    // lists built for the same award, band, mode and filter.
    award_lists.update(awards, awards_generation, award_kind, award_band, award_mode,
                       AwardActivity{&list, day, award_lotw_users_only, activity_generation});
    AwardLists& l = award_lists;

    wrapped(lang::t("Calcolata dalle conferme LoTW del log e dei download (non sono i crediti ufficiali già "
                    "assegnati da ARRL).",
                    "Worked out from the LoTW confirmations in the log and downloads (not the official credits "
                    "already granted by ARRL)."),
            palette::hint);
    gap(6);
    cards(l);
    gap(12);
    const std::optional<Kind> next_kind = award_choice(award_kind);
    wrapped(lang::t("Ogni casella: confermati / lavorati. Clicca una casella per vedere sotto il dettaglio di "
                    "quella banda e modo.",
                    "Each cell: confirmed / worked. Click a cell to see the details of that band and mode below."),
            palette::hint);
    gap(4);
    const auto next_cell = matrix(l, award_kind, award_band, award_mode);
    gap(12);
    {
        ScaledFont bold(fonts::Family::Bold, 15);
        wrapped(lang::f("{} · {} · {}: {} confermati su {} lavorati (totale {})",
                        "{} · {} · {}: {} confirmed of {} worked (total {})", award_kind.label(), band_text(award_band),
                        group_text(award_mode), l.chosen.first, l.chosen.second, award_total(award_kind)));
    }
    // DXCC is left out because `state_tiles` has labels for zones and states only.
    if (award_kind != Kind::Dxcc) state_tiles(l, award_kind);
    gap(14);
    const auto users_only = missing_frame(l, award_kind, award_band, award_mode, !list.empty(), award_lotw_users_only,
                                          lotw_confirmations_only);
    if (award_kind == Kind::Dxcc && !awards.deleted.entries.empty())
        wrapped(lang::f("Entità DXCC cancellate nel log (non contate sopra): {} confermate su {} lavorate.",
                        "Deleted DXCC entities in the log (not counted above): {} confirmed of {} worked.",
                        l.deleted.first, l.deleted.second),
                palette::hint);

    // The choice changes only now, so the whole frame showed the previous one.
    if (next_kind) award_kind = *next_kind;
    // Band and mode change together, as one cell stands for both. Choosing another award leaves
    // them as they are.
    if (next_cell) std::tie(award_band, award_mode) = *next_cell;
    // Tests whether there was a click, not its value: an engaged `false` is the user switching the
    // filter off.
    if (users_only) award_lotw_users_only = *users_only;
}
