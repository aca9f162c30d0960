// The contact table through the headless driver: search, filter, order, selection, keys, CSV.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include <imgui_internal.h>

#include "adif_record.hpp"
#include "app/app.hpp"
#include "core/lang.hpp"
#include "core/row_index.hpp"
#include "drawn_text.hpp"
#include "platform/files.hpp"
#include "test_shell.hpp"
#include "ui_driver.hpp"

namespace {

using adif_record::rec;

// Seven lines: two at the same minute, one LoTW-only between log contacts, one without a date.
std::string fixture_log() {
    return "log\n<EOH>\n" +
           rec({{"CALL", "IK1AAA"},
                {"QSO_DATE", "20240301"},
                {"TIME_ON", "1000"},
                {"BAND", "20m"},
                {"MODE", "FT8"},
                {"COUNTRY", "Italy"}}) +
           rec({{"CALL", "IK1BBB"}, {"QSO_DATE", "20240302"}, {"TIME_ON", "1100"}, {"BAND", "40m"}, {"MODE", "CW"}}) +
           rec({{"CALL", "5T5XX"},
                {"QSO_DATE", "20240303"},
                {"TIME_ON", "1200"},
                {"BAND", "20M"},
                {"MODE", "SSB"},
                {"COUNTRY", "Mauritania"},
                {"LOTW_QSLRDATE", "20240401"}}) +
           rec({{"CALL", "K2ABC"},
                {"QSO_DATE", "20240304"},
                {"TIME_ON", "1300"},
                {"BAND", "17m"},
                {"MODE", "FT4"},
                {"COUNTRY", "UNITED STATES OF AMERICA"},
                {"LOTW_QSL_SENT", "Y"}}) +
           rec({{"CALL", "K2ABD"},
                {"QSO_DATE", "20240304"},
                {"TIME_ON", "1300"},
                {"BAND", "17m"},
                {"MODE", "FT8"},
                {"COUNTRY", " "}}) +
           rec({{"CALL", "OE20A"}, {"BAND", "80m"}, {"MODE", "CW"}});
}

std::string fixture_lotw() {
    return "lotw\n<EOH>\n" +
           rec({{"CALL", "IK1AAA"},
                {"QSO_DATE", "20240301"},
                {"TIME_ON", "100000"},
                {"BAND", "20M"},
                {"MODE", "FT8"},
                {"QSL_RCVD", "Y"},
                {"QSLRDATE", "20240315"},
                {"COUNTRY", "ITALY"}}) +
           rec({{"CALL", "IK1BBB"},
                {"QSO_DATE", "20240302"},
                {"TIME_ON", "110000"},
                {"BAND", "40M"},
                {"MODE", "CW"},
                {"QSL_RCVD", "N"},
                {"COUNTRY", "ITALY"}}) +
           rec({{"CALL", "K2ABD"},
                {"QSO_DATE", "20240304"},
                {"TIME_ON", "130000"},
                {"BAND", "17M"},
                {"MODE", "FT8"},
                {"QSL_RCVD", "N"},
                {"COUNTRY", "UNITED STATES OF AMERICA"}}) +
           rec({{"CALL", "JA1ZZZ"},
                {"QSO_DATE", "20240302"},
                {"TIME_ON", "000000"},
                {"BAND", "15M"},
                {"MODE", "FT8"},
                {"QSL_RCVD", "Y"},
                {"QSLRDATE", "20240310"},
                {"COUNTRY", "JAPAN"}});
}

struct Fixture {
    TempHome home;
    TestShell shell;
    UiDriver ui;
    App app{shell, Settings{}};
    Fixture() {
        lang::set_english(false);
        app.log = adif::parse(fixture_log());
        app.lotw = adif::parse(fixture_lotw());
        app.refresh();
        ui.frames(app, 2);
    }
    ~Fixture() { lang::set_english(false); }

    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (std::size_t i : app.visible) {
            const compare::Row& r = app.outcome.rows[i];
            out.emplace_back(r.log ? app.log[*r.log].call() : app.lotw[*r.lotw].call());
        }
        return out;
    }
    std::size_t row_of(std::string_view call) const {
        for (std::size_t i = 0; i < app.outcome.rows.size(); ++i) {
            const compare::Row& r = app.outcome.rows[i];
            if ((r.log ? app.log[*r.log].call() : app.lotw[*r.lotw].call()) == call) return i;
        }
        ADD_FAILURE() << call;
        return 0;
    }
    // Empties the search box as a user would start over, then types the text into it.
    void search(std::string_view text) {
        ImGui::SetCurrentContext(ui.context);
        ImGui::ClearActiveID();
        app.search.clear();
        app.update_visible();
        ui.frame(app);
        if (!text.empty()) {
            ASSERT_TRUE(ui.type(app, "##search", text)) << ui.labels();
        }
        ASSERT_EQ(app.search, text);
    }
};

using Calls = std::vector<std::string>;
const Calls kAll = {"K2ABC", "K2ABD", "5T5XX", "IK1BBB", "JA1ZZZ", "IK1AAA", "OE20A"};

TEST(Table, NewestFirstWithTiesInRowOrder) {
    Fixture f;
    EXPECT_EQ(f.calls(), kAll);
    EXPECT_EQ(f.app.outcome.rows.size(), 7u);
}

TEST(Table, SearchNarrowsTheTable) {
    Fixture f;
    const struct {
        std::string_view query;
        Calls expected;
    } cases[] = {
        {"   ", kAll},
        {"ik1", {"IK1BBB", "IK1AAA"}},
        {"IK1", {"IK1BBB", "IK1AAA"}},
        {"italy", {"IK1BBB", "IK1AAA"}},  // IK1BBB has no COUNTRY: its call's country is its own
        {"ita", {"5T5XX", "IK1BBB", "IK1AAA"}},
        {"austria", {"OE20A"}},  // no COUNTRY anywhere: the call's
        {"20m", {"5T5XX", "IK1AAA"}},
        {" 20M ", {"5T5XX", "IK1AAA"}},
        {"20", {"OE20A"}},
        {"FT", {}},
        {"ft8", {"K2ABD", "JA1ZZZ", "IK1AAA"}},
        {"cw", {"IK1BBB", "OE20A"}},
        {"japan", {"JA1ZZZ"}},  // a LoTW-only line searches its LoTW record
        {"states of", {"K2ABC"}},
        {"A\xc3\xa0", {}},  // no match across a field's end
        {"zzz", {"JA1ZZZ"}},
        // Several words: each must be found, in any field, in any order.
        {"ik1 italy", {"IK1BBB", "IK1AAA"}},
        {"italy ik1", {"IK1BBB", "IK1AAA"}},
        {"ik1 italy ft8", {"IK1AAA"}},
        {"k2 ft8", {"K2ABD"}},
        {"20m  ft8", {"IK1AAA"}},
        {"ik1 zzz", {}},
        // The notes are searched too.
        {"manca", {"JA1ZZZ"}},
        {"manca ja1", {"JA1ZZZ"}},
    };
    for (const auto& c : cases) {
        f.search(c.query);
        EXPECT_EQ(f.calls(), c.expected) << "search [" << c.query << "]";
    }
}

// A real WSJT-X log has no COUNTRY: its contacts show the country of their call, also where
// LoTW has no record to name one (not on LoTW, pending).
TEST(Table, CountryOfTheCallWhereTheLogHasNone) {
    Fixture f;
    f.app.log = adif::parse(files::read(test_data_dir() / "wsjtx_log.adi").value());
    f.app.lotw = adif::parse(files::read(test_data_dir() / "wsjtx_lotw_report.adi").value());
    f.app.refresh();
    f.ui.frames(f.app, 2);
    // The column's first letters, where the table's area ends in this view.
    const Drawn drawn;
    EXPECT_TRUE(drawn.shows("KG4LKY07/04/202318:5910mFT8Unite")) << drawn.dump();
    EXPECT_TRUE(drawn.shows("W7XE11/04/202319:3310mFT8Unite")) << drawn.dump();
    EXPECT_TRUE(drawn.shows("VA3MJR11/04/202318:5615mFT8Cana")) << drawn.dump();
}

// Every title shows whole at its fixed width, in both languages (the toolkit's own titles kept
// room for a sort arrow in each, which cut "Nominativo" and "Banda").
TEST(Table, TitlesShowWhole) {
    for (const bool english : {false, true}) {
        Fixture f;
        lang::set_english(english);
        f.ui.frames(f.app, 2);
        const Drawn drawn;
        // The header's glyphs in one line, left to right, without spaces (a descender's glyph, as
        // the g of Callsign, may land on a line of its own).
        EXPECT_TRUE(drawn.shows(english ? "DateUTCBandMode" : "StatoNominativoDataUTCBandaModo")) << drawn.dump();
    }
}

// A column's title orders the table by it (the titles call this operation; the toolkit's
// table headers are not among the items the driver records); newest first at start.
TEST(Table, TitlesOrderTheTable) {
    Fixture f;
    EXPECT_EQ(f.app.table_order, row_index::Order{});
    f.app.set_table_order({row_index::Column::Call, false});
    f.ui.frame(f.app);
    EXPECT_EQ(f.calls(), (Calls{"5T5XX", "IK1AAA", "IK1BBB", "JA1ZZZ", "K2ABC", "K2ABD", "OE20A"}));
    f.app.set_table_order({row_index::Column::Call, true});
    f.ui.frame(f.app);
    EXPECT_EQ(f.calls().front(), "OE20A");
    // The search keeps the order, and the default order comes back.
    f.search("ik1");
    EXPECT_EQ(f.calls(), (Calls{"IK1BBB", "IK1AAA"}));
    f.app.set_table_order({});
    f.ui.frame(f.app);
    EXPECT_EQ(f.calls(), (Calls{"IK1BBB", "IK1AAA"}));
}

TEST(Table, FilterAndSearchNarrowBothWays) {
    Fixture f;
    f.app.status_filter = compare::Status::Pending;
    f.app.update_visible();
    EXPECT_EQ(f.calls(), (Calls{"K2ABC", "K2ABD", "IK1BBB"}));
    f.search("k2");
    EXPECT_EQ(f.calls(), (Calls{"K2ABC", "K2ABD"}));
    f.search("");
    EXPECT_EQ(f.calls(), (Calls{"K2ABC", "K2ABD", "IK1BBB"}));
}

TEST(Table, ClickSelectsAndDoubleClickEnlargesTheCard) {
    Fixture f;
    const std::size_t k2 = f.row_of("K2ABD");
    const std::string id = "##row-" + std::to_string(k2);
    ASSERT_TRUE(f.ui.click(f.app, id)) << f.ui.labels();
    EXPECT_EQ(f.app.selected, k2);
    EXPECT_FALSE(f.app.card_zoom);

    // Filtering the selected line away keeps the selection.
    f.search("ik1");
    EXPECT_EQ(f.app.selected, k2);
    f.search("");

    const std::size_t ja = f.row_of("JA1ZZZ");
    ASSERT_TRUE(f.ui.double_click(f.app, "##row-" + std::to_string(ja))) << f.ui.labels();
    EXPECT_EQ(f.app.selected, ja);
    EXPECT_TRUE(f.app.card_zoom);
}

TEST(Table, KeyboardHabits) {
    Fixture f;
    const int down = ImGuiKey_DownArrow, up = ImGuiKey_UpArrow;
    f.ui.key(f.app, down);  // nothing selected: the first line
    EXPECT_EQ(f.app.selected, f.row_of("K2ABC"));
    f.ui.key(f.app, down);
    f.ui.key(f.app, down);
    EXPECT_EQ(f.app.selected, f.row_of("5T5XX"));
    f.ui.key(f.app, up);
    EXPECT_EQ(f.app.selected, f.row_of("K2ABD"));
    f.ui.key(f.app, up);
    f.ui.key(f.app, up);  // stays on the first line
    EXPECT_EQ(f.app.selected, f.row_of("K2ABC"));
    for (int i = 0; i < 10; ++i) f.ui.key(f.app, down);  // stays on the last line
    EXPECT_EQ(f.app.selected, f.row_of("OE20A"));

    f.ui.key(f.app, ImGuiKey_Enter);
    EXPECT_TRUE(f.app.card_zoom);
    f.app.card_zoom = false;
    f.ui.frame(f.app);

    // Ctrl+F puts the cursor in the search box: what is typed next goes there.
    f.ui.key(f.app, UiDriver::letter('F'), true);
    ImGui::GetIO().AddInputCharactersUTF8("k2");
    f.ui.frames(f.app, 2);
    EXPECT_EQ(f.app.search, "k2") << f.ui.labels();
    EXPECT_EQ(f.calls(), (Calls{"K2ABC", "K2ABD"}));
    // Up and Down still move through the lines while the cursor is in the search box.
    f.ui.key(f.app, down);
    EXPECT_EQ(f.app.selected, f.row_of("K2ABC"));
    // Escape empties it, with the cursor in the box or not.
    f.ui.key(f.app, ImGuiKey_Escape);
    EXPECT_EQ(f.app.search, "");
    EXPECT_EQ(f.calls(), kAll);
    f.search("ik1");
    f.ui.key(f.app, ImGuiKey_Escape);  // the box is no longer being edited
    f.ui.key(f.app, ImGuiKey_Escape);
    EXPECT_EQ(f.app.search, "");
    EXPECT_EQ(f.calls(), kAll);
}

TEST(Table, DownKeepsTheSelectionInView) {
    TempHome home;
    TestShell shell;
    UiDriver ui(ImVec2(1360, 700));
    App app(shell, Settings{});
    std::string log = "<EOH>\n";
    for (int i = 0; i < 200; ++i)
        log += rec({{"CALL", fmt::format("K{}X", i)},
                    {"QSO_DATE", "20240101"},
                    {"TIME_ON", fmt::format("{:02}{:02}", i / 60, i % 60)},
                    {"BAND", "20m"},
                    {"MODE", "CW"}});
    app.log = adif::parse(log);
    app.refresh();
    ui.frames(app, 2);
    // The clipper lays out only the lines in view: the oldest is not among this frame's items.
    const std::string last = "##row-" + std::to_string(app.visible.back());
    EXPECT_EQ(ui.find(last), nullptr);
    ui.key(app, ImGuiKey_DownArrow);
    for (int i = 0; i < 199; ++i) ui.key(app, ImGuiKey_DownArrow);
    ASSERT_EQ(app.selected, app.visible.back());
    ui.frames(app, 2);
    const ItemRecord* item = ui.find(last);
    ASSERT_NE(item, nullptr);
    EXPECT_LE(item->rect.Max.y, 700.0f);
    // And back to the top.
    for (int i = 0; i < 199; ++i) ui.key(app, ImGuiKey_UpArrow);
    ui.frames(app, 2);
    const ItemRecord* first = ui.find("##row-" + std::to_string(app.visible.front()));
    ASSERT_NE(first, nullptr);
    EXPECT_GE(first->rect.Min.y, 100.0f);
}

TEST(Table, NoRowsShowsTheWelcomeScreen) {
    TempHome home;
    TestShell shell;
    UiDriver ui;
    lang::set_english(true);
    App app(shell, Settings{});
    app.refresh();
    ui.frames(app, 2);
    EXPECT_NE(ui.find("##search"), nullptr);
    EXPECT_EQ(app.visible.size(), 0u);
    EXPECT_EQ(ui.find("##row-0"), nullptr);
    lang::set_english(false);
}

// The welcome screen's lines stay inside the view where they are wider than it: the first start
// on a laptop scaled by Windows (1920 x 1080 at 150 % and 1366 x 768 at 125 % give these windows).
TEST(Table, WelcomeLinesWrapInANarrowView) {
    for (const ImVec2 display : {ImVec2(1152, 648), ImVec2(983, 552), ImVec2(1360, 840)}) {
        for (const bool english : {false, true}) {
            SCOPED_TRACE(fmt::format("{}x{} {}", display.x, display.y, english ? "English" : "Italian"));
            lang::set_english(english);
            TempHome home;
            TestShell shell;
            UiDriver ui(display);
            App app(shell, Settings{});
            app.refresh();
            ui.frames(app, 3);
            ImGui::SetCurrentContext(ui.context);
            const ImGuiWindow* central = ImGui::FindWindowByName("###central");
            ASSERT_NE(central, nullptr);
            const Drawn drawn = Drawn().in_window("###central");
            for (const Drawn::Glyph& g : drawn.glyphs) {
                EXPECT_GE(g.pos.x, central->InnerClipRect.Min.x) << drawn.dump();
                EXPECT_LE(g.right, central->InnerClipRect.Max.x + 0.5f) << drawn.dump();
            }
            EXPECT_TRUE(drawn.shows_wrapped(
                english ? "1.  Open your official station log (ADIF file exported from your logging program)"
                        : "1.  Apri il log ufficiale di stazione (file ADIF esportato dal tuo programma di log)"))
                << drawn.dump();
        }
    }
    lang::set_english(false);
}

TEST(Table, CsvFollowsTheVisibleLinesAndTheLanguage) {
    Fixture f;
    f.search("k2");
    const std::string it =
        "stato;nominativo;data;utc;banda;modo;paese;data_conferma;note\n"
        "In attesa;K2ABC;04/03/2024;13:00;17m;FT4;UNITED STATES OF AMERICA;;\n";
    const std::string csv = f.app.table_csv();
    ASSERT_EQ(csv.rfind(it, 0), 0u) << csv;
    // The second line has a LoTW record without QSLRDATE and a note.
    const std::string k2abd = csv.substr(it.size());
    EXPECT_EQ(k2abd.rfind("In attesa;K2ABD;04/03/2024;13:00;17m;FT8; ;;", 0), 0u) << k2abd;

    lang::set_english(true);
    f.app.refresh();  // notes follow the language
    f.search("ita");
    const std::string en = f.app.table_csv();
    EXPECT_EQ(en.substr(0, en.find('\n') + 1), "status;callsign;date;utc;band;mode;country;confirmation_date;notes\n");
    // A log contact without a LoTW record has no confirmation date even when the log has one;
    // a confirmed one takes LoTW's QSLRDATE.
    EXPECT_NE(en.find("\nNot on LoTW;5T5XX;03/03/2024;12:00;20m;SSB;Mauritania;;"), std::string::npos) << en;
    EXPECT_NE(en.find("\nConfirmed;IK1AAA;01/03/2024;10:00;20m;FT8;Italy;15/03/2024;"), std::string::npos) << en;

    f.search("nothing at all");
    EXPECT_EQ(f.app.table_csv(), "status;callsign;date;utc;band;mode;country;confirmation_date;notes\n");
}

// A cell that would break its row or run as a formula in a spreadsheet is written safely;
// every other cell stays as it was.
TEST(Table, CsvCellsThatWouldBreakARowAreQuoted) {
    TempHome home;
    TestShell shell;
    App app(shell, Settings{});
    compare::Row notes, country;
    notes.status = compare::Status::OnlyOnLotw;
    notes.lotw = 0;
    notes.notes = app.outcome.add_notes({"one; two", "three"});
    country.status = compare::Status::OnlyOnLotw;
    country.lotw = 1;
    country.notes = app.outcome.add_notes({"@SUM(A1)"});
    app.lotw = adif::parse(rec({{"CALL", "A1A"}, {"QSLRDATE", "20240102"}}) +
                           rec({{"CALL", "B1B"}, {"COUNTRY", "Say \"x\"\n=3+3"}}));
    app.outcome.rows = {notes, country};
    app.update_visible();
    EXPECT_EQ(app.table_csv(),
              "stato;nominativo;data;utc;banda;modo;paese;data_conferma;note\n"
              "Solo su LoTW;A1A;;;;;;02/01/2024;\"one; two | three\"\n"
              "Solo su LoTW;B1B;;;;;\"Say \"\"x\"\"\n=3+3\";;'@SUM(A1)\n");
}

TEST(Table, ExportWritesTheFileOrReportsTheError) {
    Fixture f;
    const auto path = f.home.dir / "table.csv";
    f.app.export_table(path);
    EXPECT_EQ(f.app.status_text, "Tabella esportata");
    EXPECT_FALSE(f.app.status_is_error);
    EXPECT_EQ(files::read(path).value(), f.app.table_csv());

    const auto locked = f.home.dir / "locked";
    std::filesystem::create_directory(locked);
    namespace fs = std::filesystem;
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    f.app.export_table(locked / "table.csv");
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_TRUE(f.app.status_text);
#ifndef _WIN32  // Windows folders have no such permission bits
    if (::geteuid() != 0) {
        EXPECT_TRUE(f.app.status_is_error);
        EXPECT_EQ(f.app.status_text->rfind("Errore: ", 0), 0u) << *f.app.status_text;
    }
#endif
    f.app.export_table(f.home.dir / "missing" / "folder" / "table.csv");
    EXPECT_TRUE(f.app.status_is_error);
    EXPECT_EQ(f.app.status_text->rfind("Errore: ", 0), 0u) << *f.app.status_text;
}

}  // namespace
