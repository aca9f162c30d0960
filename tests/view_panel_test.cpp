// The top bar and the side panel through the headless driver, with dialogs that answer at once.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <imgui_internal.h>

#include "adif_record.hpp"
#include "app/app.hpp"
#include "core/lang.hpp"
#include "drawn_text.hpp"
#include "platform/files.hpp"
#include "test_shell.hpp"
#include "ui_driver.hpp"
#include "view_support.hpp"

namespace {

using adif_record::rec;

const std::string kLog =
    "exported\n<EOH>\n" +
    rec({{"CALL", "IK1AAA"}, {"QSO_DATE", "20240301"}, {"TIME_ON", "1000"}, {"BAND", "20m"}, {"MODE", "CW"}}) +
    rec({{"CALL", "DL1BBB"},
         {"QSO_DATE", "20240302"},
         {"TIME_ON", "1000"},
         {"BAND", "40m"},
         {"MODE", "SSB"},
         {"LOTW_QSL_SENT", "Y"}});
// Forty minutes after the log's IK1AAA: paired only with a tolerance of at least 40.
const std::string kReport =
    "ARRL Logbook of the World Status Report\n<APP_LoTW_LASTQSL:19>2024-03-01 10:40:00\n"
    "<EOH>\n" +
    rec({{"CALL", "IK1AAA"},
         {"QSO_DATE", "20240301"},
         {"TIME_ON", "104000"},
         {"BAND", "20M"},
         {"MODE", "CW"},
         {"QSL_RCVD", "Y"},
         {"QSLRDATE", "20240315"}});

struct Panel {
    TempHome home;
    TestShell shell;
    UiDriver ui;
    App app{shell, Settings{}};
    Chooser* chooser = nullptr;
    RecordingBrowser* browser = nullptr;

    explicit Panel(bool demo = false) {
        lang::set_english(false);
        auto c = std::make_unique<Chooser>();
        chooser = c.get();
        app.dialogs = std::move(c);
        auto b = std::make_unique<RecordingBrowser>();
        browser = b.get();
        app.browser = std::move(b);
        if (demo) app.load_demo();
        app.refresh();
        ui.frames(app, 2);
    }
    ~Panel() { lang::set_english(false); }

    std::filesystem::path write(std::string_view name, std::string_view bytes) {
        const auto path = home.dir / name;
        EXPECT_TRUE(files::write(path, bytes));
        return path;
    }
    bool click(std::string_view label) {
        const bool found = ui.click(app, label);
        EXPECT_TRUE(found) << label << " not among " << ui.labels();
        return found;
    }
    bool shown(std::string_view label) const { return ui.find(label) != nullptr; }
    // What lies below the panel's edge is not laid out until the user scrolls there.
    void scroll_side_panel_down() { scroll_side_panel(1e6f); }
    void scroll_side_panel(float y) {
        ImGui::SetCurrentContext(ui.context);
        ImGui::SetScrollY(ImGui::FindWindowByName("###side"), y);
        ui.frames(app, 2);
    }
};

TEST(TopBar, ChipsFilterWithCountsOfTheWholeComparison) {
    Panel p(true);
    const std::vector<std::string> chips = {"Tutti  13", "Confermato  6", "In attesa  2", "Non su LoTW  3",
                                            "Solo su LoTW  2"};
    for (const auto& c : chips) EXPECT_TRUE(p.shown(c)) << c << ": " << p.ui.labels();

    const struct {
        std::string_view chip;
        std::optional<compare::Status> filter;
        std::size_t lines;
    } steps[] = {
        {"Confermato  6", compare::Status::Confirmed, 6},
        {"Confermato  6", std::nullopt, 13},  // the chip of the current filter removes it
        {"In attesa  2", compare::Status::Pending, 2},
        {"Solo su LoTW  2", compare::Status::OnlyOnLotw, 2},
        {"Tutti  13", std::nullopt, 13},
        {"Tutti  13", std::nullopt, 13},
        {"Non su LoTW  3", compare::Status::NotOnLotw, 3},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(p.click(s.chip));
        EXPECT_EQ(p.app.status_filter, s.filter) << s.chip;
        EXPECT_EQ(p.app.visible.size(), s.lines) << s.chip;
        for (const auto& c : chips) EXPECT_TRUE(p.shown(c)) << c << " after " << s.chip;
    }
    // The chips keep their identity when the text changes.
    const ImGuiID all = p.ui.find("Tutti  13")->id;
    p.click("EN");
    ASSERT_TRUE(p.shown("All  13")) << p.ui.labels();
    EXPECT_EQ(p.ui.find("All  13")->id, all);
}

TEST(TopBar, ChipOfAStatusWithNoRowsShowsZero) {
    Panel p;
    p.app.log = adif::parse(kLog);
    p.app.refresh();
    p.ui.frames(p.app, 2);
    EXPECT_TRUE(p.shown("Tutti  2")) << p.ui.labels();
    EXPECT_TRUE(p.shown("Solo su LoTW  0"));
    EXPECT_TRUE(p.shown("Confermato  0"));
}

TEST(TopBar, LanguageSwitch) {
    Panel p(true);
    p.app.set_status("qualcosa", true);
    auto notes = [&] {
        std::vector<std::string> all;
        for (const auto& r : p.app.outcome.rows) {
            const auto& notes = p.app.outcome.notes(r);
            all.insert(all.end(), notes.begin(), notes.end());
        }
        return all;
    };
    const auto italian = notes();
    ASSERT_FALSE(italian.empty());
    EXPECT_EQ(p.app.lotw_summary, "10 record (8 confermati) — dati di esempio");
    // A field being typed into keeps its text and identity.
    ASSERT_TRUE(p.ui.type(p.app, "##my_call", "IZ2XYZ"));
    const ImGuiID radio = p.ui.find("Solo le nuove conferme")->id;

    ASSERT_TRUE(p.click("EN"));
    EXPECT_TRUE(p.app.settings.english);
    EXPECT_TRUE(lang::is_en());
    EXPECT_FALSE(p.app.status_text);
    EXPECT_EQ(p.app.lotw_summary, "10 records (8 confirmed)");
    EXPECT_NE(notes(), italian);
    EXPECT_EQ(notes().size(), italian.size());
    EXPECT_EQ(p.app.settings.my_call, "IZ2XYZ");
    ASSERT_TRUE(p.shown("New confirmations only")) << p.ui.labels();
    EXPECT_EQ(p.ui.find("New confirmations only")->id, radio);
    EXPECT_TRUE(p.shown("❓ Manual (EN)"));
    // Saved at once.
    const auto saved = files::read(settings_file());
    ASSERT_TRUE(saved);
    EXPECT_NE(saved.value().find("\"english\": true"), std::string::npos) << saved.value();

    ASSERT_TRUE(p.click("IT"));
    EXPECT_FALSE(lang::is_en());
    EXPECT_EQ(notes(), italian);
    EXPECT_EQ(p.app.lotw_summary, "10 record (8 confermati)");

    // With no LoTW records the summary stays as it was.
    Panel empty;
    empty.app.lotw_summary = "";
    empty.click("EN");
    EXPECT_EQ(empty.app.lotw_summary, "");
}

// The subtitle's tooltip gives the program's version, the one the build was given.
TEST(TopBar, SubtitleTooltipGivesTheVersion) {
    for (const bool english : {false, true}) {
        Panel p;
        lang::set_english(english);
        p.ui.frames(p.app, 2);
        const char* subtitle = english ? "LoTW confirmations" : "Conferme LoTW";
        const std::optional<ImVec2> at = Drawn().line_at(subtitle);
        ASSERT_TRUE(at) << Drawn().dump();
        EXPECT_FALSE(Drawn().shows("MOTA-LOTW " MOTA_VERSION));
        ImGui::SetCurrentContext(p.ui.context);
        ImGui::GetIO().MousePos = ImVec2(at->x + 20, at->y + 8);
        p.ui.frames(p.app, 2);
        EXPECT_TRUE(Drawn().shows("MOTA-LOTW " MOTA_VERSION)) << Drawn().dump();
    }
}

TEST(TopBar, ManualButtons) {
    Panel p;
    for (const auto& [button, file] :
         {std::pair{"❓ Manuale (IT)", "Manuale_IT.html"}, {"❓ Manual (EN)", "Manual_EN.html"}}) {
        p.browser->opened.clear();
        p.app.status_text.reset();
        ASSERT_TRUE(p.click(button));
        // Where the test runs there may or may not be a docs folder; either way this file is asked for.
        if (p.browser->opened.empty())
            EXPECT_EQ(p.app.status_text, fmt::format("Manuale non trovato ({})", file));
        else
            EXPECT_EQ(p.browser->opened.back().filename(), file);
    }
}

TEST(SidePanel, ToleranceSliderRerunsTheComparison) {
    Panel p;
    p.app.log = adif::parse(kLog);
    p.app.lotw = adif::parse(kReport);
    p.app.refresh();
    p.ui.frames(p.app, 2);
    EXPECT_EQ(p.app.outcome.rows.size(), 3u);  // 40 minutes apart: not paired at 30
    ASSERT_TRUE(p.click("##tolerance"));       // the middle of the slider: about an hour
    EXPECT_GE(p.app.settings.tolerance, 40);
    EXPECT_LE(p.app.settings.tolerance, 80);
    EXPECT_EQ(p.app.outcome.rows.size(), 2u);
    EXPECT_EQ(p.app.outcome.count(compare::Status::Confirmed), 1u);
    EXPECT_EQ(p.app.visible.size(), 2u);
}

TEST(SidePanel, RadioButtonsShowAndHideTheFullReportRow) {
    Panel p;
    EXPECT_FALSE(p.shown("##since"));
    EXPECT_TRUE(p.shown("Solo le nuove conferme")) << p.ui.labels();
    ASSERT_TRUE(p.click("Tutto il report LoTW (lento)"));
    EXPECT_TRUE(p.app.settings.full_download);
    p.ui.frame(p.app);
    EXPECT_TRUE(p.shown("##since"));
    ASSERT_TRUE(p.ui.type(p.app, "##since", "2024-01-01"));
    ASSERT_TRUE(p.click("Scarica solo i QSO confermati"));
    EXPECT_TRUE(p.app.settings.only_confirmed);
    ASSERT_TRUE(p.click("Solo le nuove conferme"));
    p.ui.frame(p.app);
    EXPECT_FALSE(p.app.settings.full_download);
    EXPECT_FALSE(p.shown("##since"));
    EXPECT_FALSE(p.shown("Scarica solo i QSO confermati"));
    EXPECT_EQ(p.app.settings.since, "2024-01-01");  // hidden, not forgotten
    EXPECT_TRUE(p.app.settings.only_confirmed);

    // With a latest known confirmation the first button names its date.
    p.app.lotw = adif::parse(kReport);
    p.app.refresh();
    p.ui.frames(p.app, 2);
    EXPECT_TRUE(p.shown("Solo le nuove conferme (dal 15/03/2024)")) << p.ui.labels();
}

TEST(SidePanel, DownloadButtonSpinnerAndCancel) {
    Panel p;
    ASSERT_TRUE(p.click("⬇ Scarica da LoTW"));
    EXPECT_EQ(p.app.status_text, "Inserisci utente e password del sito LoTW.");
    EXPECT_TRUE(p.app.status_is_error);
    EXPECT_FALSE(p.shown("Annulla"));

    p.app.downloading = true;  // as if a worker were running
    p.ui.frame(p.app);
    ASSERT_TRUE(p.click("Annulla"));
    EXPECT_FALSE(p.app.downloading);
    EXPECT_EQ(p.app.status_text, "Download annullato");
    p.ui.frame(p.app);
    EXPECT_FALSE(p.shown("Annulla"));
}

// At its first width the side panel shows every button and choice whole, in both languages:
// with a download under way (Cancel beside the spinner), the full report's row open, a latest
// confirmation's date and the exports. Measured against the panel's content edge, its scroll
// bar included, at the top and scrolled to the bottom.
TEST(SidePanel, FirstWidthShowsEveryLabelWhole) {
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Italian");
        TempHome home;
        TestShell shell;
        UiDriver ui;
        lang::set_english(english);
        App app{shell, Settings{}};
        app.settings.english = english;
        app.dialogs = std::make_unique<Chooser>();
        app.browser = std::make_unique<RecordingBrowser>();
        app.load_demo();
        app.refresh();
        app.settings.full_download = true;
        app.downloading = true;
        app.latest_confirmation = "20241020";
        std::set<std::string> seen;
        for (const bool bottom : {false, true}) {
            if (bottom) {
                ImGui::SetCurrentContext(ui.context);
                ImGui::SetScrollY(ImGui::FindWindowByName("###side"), 1e6f);
            }
            ui.frames(app, 2);
            ImGui::SetCurrentContext(ui.context);
            const ImGuiWindow* side = ImGui::FindWindowByName("###side");
            ASSERT_NE(side, nullptr);
            EXPECT_GE(side->Size.x, 285.0f);
            EXPECT_LE(side->Size.x, 360.0f);
            EXPECT_GT(side->ScrollbarSizes.x, 0.0f);  // the panel is taller than the window here
            for (const ItemRecord& item : ui.items.items) {
                // Items of the side panel only: below the top bar, left of the central area.
                if (item.label.empty() || item.rect.Min.y < side->Pos.y ||
                    item.rect.Min.x >= side->Pos.x + side->Size.x)
                    continue;
                if (item.rect.Max.y > side->InnerClipRect.Max.y || item.rect.Min.y < side->InnerClipRect.Min.y)
                    continue;
                seen.insert(item.label.substr(0, item.label.find("##")));
                EXPECT_LE(item.rect.Max.x, side->WorkRect.Max.x + 0.5f) << item.label << " in " << side->Size.x;
            }
        }
        ASSERT_GT(app.outcome.new_confirmations, 0u);
        const std::string fresh_it =
            fmt::format("★ {} nuove conferme (ADIF per il log)…", app.outcome.new_confirmations);
        const std::string fresh_en =
            fmt::format("★ {} new confirmations (ADIF for your log)…", app.outcome.new_confirmations);
        const std::vector<std::string_view> named =
            english ? std::vector<std::string_view>{"Cancel",
                                                    "New confirmations only (since 20/10/2024)",
                                                    fresh_en,
                                                    "Not yet on LoTW (ADIF to upload)…",
                                                    "Comparison table (CSV)…",
                                                    "Close sample data",
                                                    "Update LoTW activity"}
                    : std::vector<std::string_view>{"Annulla",
                                                    "Solo le nuove conferme (dal 20/10/2024)",
                                                    fresh_it,
                                                    "Non ancora su LoTW (ADIF da caricare)…",
                                                    "Tabella del confronto (CSV)…",
                                                    "Chiudi i dati di esempio",
                                                    "Aggiorna attività LoTW"};
        for (std::string_view label : named) EXPECT_TRUE(seen.count(std::string(label))) << label;
    }
    lang::set_english(false);
}

// A saved width wins over the first one, and the panel is as narrow as the user left it.
TEST(SidePanel, SavedWidthIsKept) {
    TempHome home;
    TestShell shell;
    UiDriver ui;
    const char ini[] = "[Window][###side]\nPos=0,0\nSize=200,700\nCollapsed=0\n";
    ImGui::SetCurrentContext(ui.context);
    ImGui::LoadIniSettingsFromMemory(ini, sizeof ini - 1);
    App app{shell, Settings{}};
    ui.frames(app, 2);
    ImGui::SetCurrentContext(ui.context);
    EXPECT_EQ(ImGui::FindWindowByName("###side")->Size.x, 200.0f);
}

// The card panel makes room for the table in a narrow window: 500 points at first where the
// table still gets 480, narrower down to 300 in a narrow window, where the table then shows at
// least its status, callsign and date whole; below 1000 points it starts folded to a strip, unless
// the user opened it; a width kept from a wider window leaves the table at least 250 points. The
// awards matrix scrolls sideways where it does not fit.
TEST(Frame, NarrowWindowKeepsTheTableUsable) {
    const struct {
        ImVec2 display;
        const char* ini;           // the window file's panels; empty for a first start
        std::optional<bool> fold;  // the user's choice
        bool folded;               // the card panel is a strip
        float card_min, card_max;  // when not folded
        float table_least;
        int columns_whole;  // the table's columns wholly in view before any scrolling
    } cases[] = {
        {{921, 630}, "", std::nullopt, true, 0, 0, 500, 4},
        {{921, 630}, "", false, false, 300, 300, 250, 2},
        {{1024, 700}, "", std::nullopt, false, 300, 300, 360, 3},
        {{1229, 691}, "", std::nullopt, false, 300, 500, 480, 4},
        {{1360, 840}, "", std::nullopt, false, 500, 500, 480, 4},
        {{1360, 840}, "", true, true, 0, 0, 900, 7},
        {{1920, 1080}, "", std::nullopt, false, 500, 500, 480, 7},
        {{1024, 700},
         "[Window][###card]\nPos=424,0\nSize=600,700\nCollapsed=0\n",
         std::nullopt,
         false,
         300,
         600,
         250,
         2},
    };
    for (const auto& c : cases) {
        for (const bool english : {false, true}) {
            SCOPED_TRACE(fmt::format("{}x{} {} {} {}", c.display.x, c.display.y, c.ini, c.fold ? int(*c.fold) : -1,
                                     english ? "English" : "Italian"));
            lang::set_english(english);
            TempHome home;
            TestShell shell;
            UiDriver ui(c.display);
            ImGui::SetCurrentContext(ui.context);
            ImGui::LoadIniSettingsFromMemory(c.ini);
            App app{shell, Settings{}};
            app.load_demo();
            app.refresh();
            app.card_folded = c.fold;
            ui.frames(app, 3);
            ImGui::SetCurrentContext(ui.context);
            const ImGuiWindow* card = ImGui::FindWindowByName(c.folded ? "###card-strip" : "###card");
            ImGuiWindow* central = ImGui::FindWindowByName("###central");
            ASSERT_TRUE(card && central);
            EXPECT_TRUE(card->Active);
            if (!c.folded) {
                EXPECT_GE(card->Size.x, c.card_min);
                EXPECT_LE(card->Size.x, c.card_max);
            }
            EXPECT_NEAR(card->Pos.x + card->Size.x, c.display.x, 0.5f);
            EXPECT_GE(central->Size.x, c.table_least);
            EXPECT_NEAR(central->Pos.x + central->Size.x, card->Pos.x, 0.5f);
            const ImGuiTable* table = ImGui::TableFindByID(central->GetID("###contacts"));
            ASSERT_NE(table, nullptr);
            int whole = 0;
            while (whole < table->ColumnsCount && table->Columns[whole].MaxX <= table->InnerClipRect.Max.x + 0.5f)
                ++whole;
            EXPECT_GE(whole, c.columns_whole);

            // The awards view: the matrix's last column is in view, or reachable by scrolling the
            // matrix sideways where it is wider than the view (in a window as tall as the view, for
            // the matrix to be in view below the cards); the texts around it still fit the view.
            app.show_awards = true;
            ImGui::GetIO().DisplaySize.y = 2000;
            ui.frames(app, 3);
            ImGui::SetCurrentContext(ui.context);
            ImGuiWindow* matrix = nullptr;
            const ImGuiWindow* view = nullptr;
            for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
                if (!w->WasActive) continue;
                const std::string_view name(w->Name);
                if (name.find("###matrix") != std::string_view::npos) matrix = w;
                if (name.find("###awards-scroll") != std::string_view::npos && !view) view = w;
            }
            ASSERT_NE(view, nullptr);
            const Drawn drawn = Drawn().in_window("###central");
            for (const Drawn::Glyph& g : drawn.glyphs)
                EXPECT_LE(g.right, central->InnerClipRect.Max.x + 0.5f)
                    << static_cast<int>(g.c) << " at " << g.pos.y << "\n"
                    << drawn.dump();
            EXPECT_TRUE(drawn.shows_wrapped(english ? "Worked out from the LoTW confirmations in the log and downloads"
                                                    : "Calcolata dalle conferme LoTW del log e dei download"))
                << drawn.dump();
            EXPECT_TRUE(drawn.shows_wrapped(english ? "WAS (US states)" : "WAS (stati USA)")) << drawn.dump();
            // A central area of 250 to 270 points has no room for the whole matrix.
            EXPECT_TRUE(central->Size.x >= 300 || matrix);
            if (matrix) {
                EXPECT_TRUE(matrix->ScrollbarX);
                ImGui::SetScrollX(matrix, 1e6f);
                ui.frames(app, 2);
            }
            const ItemRecord* digital = ui.find("###cell/all/DATI");
            ASSERT_NE(digital, nullptr) << ui.labels();
            ImGui::SetCurrentContext(ui.context);
            EXPECT_LE(digital->rect.Max.x, (matrix ? matrix : view)->InnerClipRect.Max.x + 0.5f);
        }
    }
    lang::set_english(false);
}

// The card panel's own button folds it to a strip, whose button opens it again, in a wide
// window as in a narrow one, where it starts folded.
TEST(Frame, CardPanelFoldsAndOpens) {
    for (const float width : {921.0f, 1360.0f}) {
        SCOPED_TRACE(width);
        TempHome home;
        TestShell shell;
        UiDriver ui(ImVec2(width, 700));
        App app{shell, Settings{}};
        app.load_demo();
        app.refresh();
        ui.frames(app, 2);
        const auto card_shown = [&] {
            ImGui::SetCurrentContext(ui.context);
            const ImGuiWindow* card = ImGui::FindWindowByName("###card");
            return card && card->Active;
        };
        const auto central_width = [&] {
            ImGui::SetCurrentContext(ui.context);
            return ImGui::FindWindowByName("###central")->Size.x;
        };
        if (width > 1000) {
            ASSERT_TRUE(card_shown());
            const float with_card = central_width();
            ASSERT_TRUE(ui.click(app, "▶###card-fold")) << ui.labels();
            EXPECT_FALSE(card_shown());
            EXPECT_GT(central_width(), with_card + 400);
        }
        EXPECT_FALSE(card_shown());
        ASSERT_TRUE(ui.click(app, "◀###card-unfold")) << ui.labels();
        EXPECT_TRUE(card_shown());
        EXPECT_EQ(app.card_folded, false);
        ASSERT_TRUE(ui.click(app, "▶###card-fold"));
        EXPECT_FALSE(card_shown());
        EXPECT_EQ(app.card_folded, true);
    }
}

TEST(SidePanel, OpenLotwReport) {
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "with sample data" : "without sample data");
        Panel p(demo);
        const std::string log_name = p.app.log_name;
        const std::size_t log_size = p.app.log.size();
        p.chooser->answer = p.write("report.adi", kReport);
        ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
        ASSERT_EQ(p.chooser->requests.size(), 1u);
        const auto& r = p.chooser->requests[0];
        EXPECT_EQ(r.kind, platform::DialogRequest::Kind::Open);
        ASSERT_EQ(r.filters.size(), 1u);
        EXPECT_EQ(r.filters[0].name, "ADIF");
        EXPECT_EQ(r.filters[0].extensions, (std::vector<std::string>{"adi", "adif", "ADI"}));

        EXPECT_EQ(p.app.lotw.size(), 1u);
        EXPECT_EQ(p.app.lotw_summary, "1 record (1 confermati) — da file");
        EXPECT_EQ(files::read(lotw_cache_file()).value(), kReport);
        EXPECT_FALSE(p.app.settings.use_demo);
        // A sample station log stays: only opening a log replaces it.
        EXPECT_EQ(p.app.log_name, log_name);
        EXPECT_EQ(p.app.log.size(), log_size);
        EXPECT_EQ(p.app.outcome.rows.size(), log_size + 1);  // the report's contact is not in either log
        // A report of confirmations only adds its note to the exports: the rest is further down.
        p.scroll_side_panel_down();
        EXPECT_FALSE(p.shown("Chiudi i dati di esempio"));
        EXPECT_TRUE(p.shown("▶ Prova con dati di esempio"));
        EXPECT_FALSE(p.app.status_text);
    }
}

TEST(SidePanel, OpenLotwReportThatCannotBeRead) {
    Panel p(true);
    p.chooser->answer = p.home.dir / "missing.adi";
    ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
    ASSERT_TRUE(p.app.status_text);
    EXPECT_EQ(p.app.status_text->rfind("Impossibile aprire il file: ", 0), 0u) << *p.app.status_text;
    EXPECT_TRUE(p.app.status_is_error);
    EXPECT_TRUE(p.app.settings.use_demo);
    EXPECT_EQ(p.app.lotw.size(), 10u);
    EXPECT_FALSE(std::filesystem::exists(lotw_cache_file()));
    // A report that opens then takes the error away.
    p.chooser->answer = p.write("lotw.adi", kReport);
    ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
    EXPECT_EQ(p.app.lotw.size(), 1u);
    EXPECT_FALSE(p.app.status_text);
    EXPECT_FALSE(p.app.status_is_error);
}

// Whatever is picked by mistake changes nothing but the status line: not the records, not
// the sample-data state, not a byte of the cache or of the settings file.
TEST(SidePanel, OpenLotwReportRefusesOtherFiles) {
    const std::string kCache = "<eoh>\n<CALL:4>W9AA<QSL_RCVD:1>Y<APP_LoTW_RXQSO:10>2024-02-01<eor>\n";
    const struct {
        const char* name;
        std::string bytes;
    } wrong[] = {
        {"mine.adi", kLog},
        {"photo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20)},
        {"empty.adi", ""},
        {"notes.txt", "73 de IK1ABC, <b>tnx</b>\n"},
    };
    for (const bool demo : {false, true}) {
        for (const auto& w : wrong) {
            SCOPED_TRACE(std::string(w.name) + (demo ? ", with sample data" : ""));
            Panel p(demo);
            ASSERT_TRUE(files::write(lotw_cache_file(), kCache));
            p.app.save_settings();
            const std::string settings_before = files::read(settings_file()).value();
            const std::size_t records = p.app.lotw.size();
            const std::string summary = p.app.lotw_summary;
            p.chooser->answer = p.write(w.name, w.bytes);
            ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
            EXPECT_EQ(p.app.status_text, fmt::format("Questo file non è un report LoTW: {}", w.name));
            EXPECT_TRUE(p.app.status_is_error);
            EXPECT_EQ(p.app.lotw.size(), records);
            EXPECT_EQ(p.app.lotw_summary, summary);
            EXPECT_EQ(p.app.settings.use_demo, demo);
            p.app.on_exit();
            files::wait_for_writes();
            EXPECT_EQ(files::read(lotw_cache_file()).value(), kCache);
            EXPECT_EQ(files::read(settings_file()).value(), settings_before);
            EXPECT_FALSE(std::filesystem::exists(lotw_backup_file()));
        }
    }
    Panel p;
    p.chooser->answer = p.write("mine.adi", kLog);
    ASSERT_TRUE(p.click("EN"));
    p.ui.frame(p.app);
    ASSERT_TRUE(p.click("📄 Open LoTW report from file…"));
    EXPECT_EQ(p.app.status_text, "This file is not a LoTW report: mine.adi");
}

// The report a file or a full download replaces is kept beside the cache, one generation
// deep; the same bytes again replace nothing and keep the backup as it was.
TEST(SidePanel, ReplacedReportIsKeptAsTheBackup) {
    Panel p;
    const std::string first = kReport;
    const std::string second = "<PROGRAMID:4>LoTW\n<eoh>\n" + rec({{"CALL", "DL1BBB"}, {"QSL_RCVD", "N"}});
    const std::string third = "<eoh>\n" + rec({{"CALL", "K1X"}, {"APP_LoTW_OWNCALL", "IK1ABC"}});
    p.chooser->answer = p.write("first.adi", first);
    ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
    EXPECT_FALSE(std::filesystem::exists(lotw_backup_file())) << "nothing was replaced";
    p.chooser->answer = p.write("second.adi", second);
    ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
    EXPECT_EQ(files::read(lotw_cache_file()).value(), second);
    EXPECT_EQ(files::read(lotw_backup_file()).value(), first);
    ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
    EXPECT_EQ(files::read(lotw_backup_file()).value(), first);
    // LoTW's fields among the records are enough for the button.
    p.chooser->answer = p.write("third.adi", third);
    ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
    EXPECT_EQ(files::read(lotw_cache_file()).value(), third);
    EXPECT_EQ(files::read(lotw_backup_file()).value(), second);
    EXPECT_FALSE(p.app.status_text);

    // A full download replaces the cache the same way.
    p.app.downloading = true;
    p.app.apply(Msg{Msg::LotwDone{Expected<std::string>(first), false}});
    EXPECT_EQ(files::read(lotw_cache_file()).value(), first);
    EXPECT_EQ(files::read(lotw_backup_file()).value(), third);

    // Restoring swaps the two, so that the restore itself can be undone.
    p.app.restore_lotw_backup();
    EXPECT_EQ(files::read(lotw_cache_file()).value(), third);
    EXPECT_EQ(files::read(lotw_backup_file()).value(), first);
    EXPECT_EQ(p.app.lotw.size(), 1u);
    EXPECT_EQ(p.app.lotw[0].call(), "K1X");
    EXPECT_EQ(p.app.status_text, "LoTW: 1 record (0 confermati) — report precedente ripristinato");
    EXPECT_FALSE(p.app.status_is_error);
}

// When the backup cannot be written the cache is not replaced: the report it holds is never
// lost. The report opened is shown all the same.
TEST(SidePanel, NoBackupNoReplacement) {
    Panel p;
    ASSERT_TRUE(files::write(lotw_cache_file(), kReport));
    std::filesystem::create_directories(lotw_backup_file() / "blocked");
    const std::string other = "<PROGRAMID:4>LoTW\n<eoh>\n" + rec({{"CALL", "DL1BBB"}, {"QSL_RCVD", "N"}});
    p.chooser->answer = p.write("other.adi", other);
    ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
    EXPECT_EQ(files::read(lotw_cache_file()).value(), kReport);
    EXPECT_EQ(p.app.lotw.size(), 1u);
    EXPECT_EQ(p.app.lotw[0].call(), "DL1BBB");
    ASSERT_TRUE(p.app.status_text);
    EXPECT_EQ(p.app.status_text->rfind("Impossibile salvare lotw_download_precedente.adi: ", 0), 0u)
        << *p.app.status_text;
    EXPECT_TRUE(p.app.status_is_error);
}

#ifndef _WIN32
// A chosen report reaches the cache through a copy beside it, from which it is read: the copy
// never stays behind, whether the report is taken or refused, or the file dropped is a log.
// One that cannot be copied (here a file size limit, which holds for root too) is shown all
// the same, the cache and the backup left as they were.
TEST(SidePanel, ReportCopiedIntoTheDataFolder) {
    const auto leftovers = [] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(data_dir()))
            if (const auto name = files::utf8(entry.path().filename()); name.find(".tmp-") != std::string::npos)
                names.push_back(name);
        return names;
    };
    const std::string other = "<PROGRAMID:4>LoTW\n<eoh>\n" + rec({{"CALL", "DL1BBB"}, {"QSL_RCVD", "N"}});
    Panel p;
    p.app.on_drop(p.write("mine.adi", kLog));
    p.chooser->answer = p.write("mine.adi", kLog);
    ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
    EXPECT_TRUE(p.app.status_is_error);
    EXPECT_FALSE(std::filesystem::exists(lotw_cache_file()));
    p.chooser->answer = p.write("first.adi", kReport);
    ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
    EXPECT_EQ(files::read(lotw_cache_file()).value(), kReport);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});

    p.chooser->answer = p.write("other.adi", other);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool clicked = p.click("📄 Apri report LoTW da file…");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(clicked);
    ASSERT_EQ(p.app.lotw.size(), 1u);
    EXPECT_EQ(p.app.lotw[0].call(), "DL1BBB");
    EXPECT_EQ(p.app.status_text, "Impossibile salvare lotw_ultimo_download.adi: file troppo grande");
    EXPECT_TRUE(p.app.status_is_error);
    EXPECT_EQ(files::read(lotw_cache_file()).value(), kReport);
    EXPECT_FALSE(std::filesystem::exists(lotw_backup_file()));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}
#endif

// While the report a file or a full download replaced is kept, the data folder offers it
// back; a restore swaps the two, so a second click undoes the first. Not while a download runs.
TEST(SidePanel, RestoreThePreviousReportButton) {
    Panel p;
    const char* restore = "Ripristina il report precedente";
    const std::string second = "<PROGRAMID:4>LoTW\n<eoh>\n" + rec({{"CALL", "DL1BBB"}, {"QSL_RCVD", "N"}});
    p.chooser->answer = p.write("first.adi", kReport);
    ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
    p.scroll_side_panel_down();
    ASSERT_TRUE(p.shown("📂 Apri la cartella dei dati"));
    EXPECT_FALSE(p.shown(restore)) << "nothing was replaced yet";

    p.scroll_side_panel(0);
    p.chooser->answer = p.write("second.adi", second);
    ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
    p.scroll_side_panel_down();
    ASSERT_TRUE(p.click(restore));
    EXPECT_EQ(files::read(lotw_cache_file()).value(), kReport);
    EXPECT_EQ(files::read(lotw_backup_file()).value(), second);
    ASSERT_EQ(p.app.lotw.size(), 1u);
    EXPECT_EQ(p.app.lotw[0].call(), "IK1AAA");
    EXPECT_EQ(p.app.lotw_summary, "1 record (1 confermati) — report precedente ripristinato");
    EXPECT_EQ(p.app.status_text, "LoTW: 1 record (1 confermati) — report precedente ripristinato");
    EXPECT_FALSE(p.app.status_is_error);
    EXPECT_TRUE(p.shown(restore)) << "the report replaced by the restore is the backup now";

    // The restored report is one of confirmations only: the panel grew by its note.
    p.scroll_side_panel_down();
    p.app.downloading = true;
    p.ui.frame(p.app);
    ASSERT_TRUE(p.click(restore));
    EXPECT_EQ(files::read(lotw_cache_file()).value(), kReport) << "a running download would replace it";
    p.app.downloading = false;
    p.ui.frame(p.app);
    ASSERT_TRUE(p.click(restore));
    EXPECT_EQ(files::read(lotw_cache_file()).value(), second);
    EXPECT_EQ(p.app.lotw[0].call(), "DL1BBB");

    ASSERT_TRUE(p.click("EN"));
    p.scroll_side_panel_down();
    ASSERT_TRUE(p.click("Restore the previous report"));
    EXPECT_EQ(p.app.status_text, "LoTW: 1 records (1 confirmed) — previous report restored");
    EXPECT_EQ(files::read(lotw_cache_file()).value(), kReport);
}

// A report of confirmations only cannot tell an unconfirmed QSO from one never uploaded: the
// hint under the chips and the upload export say so, and the whole download is offered.
TEST(TopBar, ConfirmationsOnlyReportSaysSo) {
    Panel p;
    p.chooser->answer = p.write("log.adi", kLog);
    ASSERT_TRUE(p.click("📂 Apri log ADIF…"));
    p.chooser->answer = p.write("confirmations.adi", kReport);
    ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
    ASSERT_TRUE(p.app.lotw_confirmations_only);
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Italian");
        ASSERT_TRUE(p.click(english ? "EN" : "IT"));
        p.ui.frame(p.app);
        const Drawn central = Drawn().in_window("###central"), side = Drawn().in_window("###side");
        EXPECT_TRUE(central.shows_wrapped(
            english ? "The LoTW report in use holds confirmations only: here \"Not on LoTW\" means "
                      "\"not confirmed\" and it is unknown whether the QSO was uploaded."
                    : "Il report LoTW in uso contiene solo conferme: «Non su LoTW» vuol dire «non "
                      "confermato», se il QSO sia stato caricato non si sa."))
            << central.dump();
        EXPECT_TRUE(side.shows_wrapped(
            english
                ? "Confirmations-only report: \"Not on LoTW\" means \"not confirmed\" and the upload state is unknown."
                : "Report di sole conferme: «Non su LoTW» vuol dire «non confermato»"));
        EXPECT_TRUE(p.shown(english ? "⬇ Download the whole LoTW report" : "⬇ Scarica tutto il report LoTW"));
    }
    // Without an account the offer says what is missing, as the download button does.
    ASSERT_TRUE(p.click("⬇ Download the whole LoTW report"));
    EXPECT_FALSE(p.app.downloading);
    EXPECT_TRUE(p.app.status_is_error);
    const std::string refused = p.app.status_text.value_or("");
    p.app.status_text.reset();
    ASSERT_TRUE(p.click("⬇ Download from LoTW"));
    EXPECT_EQ(p.app.status_text, refused);

    // A report that holds what LoTW received, confirmed or not, needs no such hint.
    const std::string whole =
        "ARRL Logbook of the World Status Report\n<APP_LoTW_LASTQSORX:19>2024-03-02 "
        "12:00:00\n<eoh>\n" +
        rec({{"CALL", "DL1BBB"},
             {"QSO_DATE", "20240302"},
             {"TIME_ON", "100000"},
             {"BAND", "40M"},
             {"MODE", "SSB"},
             {"QSL_RCVD", "N"}});
    p.chooser->answer = p.write("whole.adi", whole);
    ASSERT_TRUE(p.click("📄 Open LoTW report from file…"));
    EXPECT_FALSE(p.app.lotw_confirmations_only);
    p.ui.frame(p.app);
    EXPECT_FALSE(Drawn().in_window("###central").shows_wrapped("holds confirmations only"));
    EXPECT_FALSE(Drawn().in_window("###side").shows_wrapped("Confirmations-only report"));
    EXPECT_FALSE(p.shown("⬇ Download the whole LoTW report"));
}

TEST(SidePanel, OpenStationLog) {
    // Without sample data.
    {
        Panel p;
        p.chooser->answer = p.write("my log.adi", kLog);
        ASSERT_TRUE(p.click("📂 Apri log ADIF…"));
        ASSERT_EQ(p.chooser->requests.size(), 1u);
        EXPECT_EQ(p.chooser->requests[0].filters.at(0).name, "ADIF");
        EXPECT_EQ(p.app.log.size(), 2u);
        EXPECT_EQ(p.app.log_name, "my log.adi");
        EXPECT_EQ(p.app.status_text, "Log di stazione caricato: 2 QSO");
        EXPECT_EQ(p.app.outcome.rows.size(), 2u);
        const auto saved = files::read(settings_file());
        ASSERT_TRUE(saved);
        EXPECT_NE(saved.value().find("my log.adi"), std::string::npos);
    }
    // With sample data: they leave, and the cached download comes back.
    {
        Panel p(true);
        ASSERT_TRUE(files::write(lotw_cache_file(), kReport));
        p.chooser->answer = p.write("log.adi", kLog);
        ASSERT_TRUE(p.click("📂 Apri log ADIF…"));
        EXPECT_FALSE(p.app.settings.use_demo);
        EXPECT_EQ(p.app.log_name, "log.adi");
        EXPECT_EQ(p.app.lotw.size(), 1u);
        EXPECT_EQ(p.app.lotw_summary, "1 record (1 confermati) — ultimo download salvato");
        EXPECT_EQ(p.app.outcome.rows.size(), 3u);
    }
    // With sample data and no cached download: no LoTW records at all.
    {
        Panel p(true);
        p.chooser->answer = p.write("log.adi", kLog);
        ASSERT_TRUE(p.click("📂 Apri log ADIF…"));
        EXPECT_TRUE(p.app.lotw.empty());
        EXPECT_TRUE(p.app.lotw_summary.empty());
    }
    // A log that cannot be read changes nothing, the sample data included.
    {
        Panel p(true);
        p.chooser->answer = p.home.dir / "missing.adi";
        ASSERT_TRUE(p.click("📂 Apri log ADIF…"));
        ASSERT_TRUE(p.app.status_text);
        EXPECT_EQ(p.app.status_text->rfind("Impossibile aprire il log: ", 0), 0u);
        EXPECT_TRUE(p.app.settings.use_demo);
        EXPECT_EQ(p.app.log_name, "Log di esempio");
        EXPECT_EQ(p.app.lotw.size(), 10u);
    }
}

TEST(SidePanel, LeavingTheSampleData) {
    // Back to the saved station log and the cached download.
    {
        Panel p(true);
        p.app.settings.log_path = p.write("log.adi", kLog);
        ASSERT_TRUE(files::write(lotw_cache_file(), kReport));
        p.app.selected = 3;
        p.ui.frame(p.app);
        EXPECT_TRUE(p.shown("Chiudi i dati di esempio"));
        ASSERT_TRUE(p.click("Chiudi i dati di esempio"));
        EXPECT_FALSE(p.app.settings.use_demo);
        EXPECT_EQ(p.app.log_name, "log.adi");
        EXPECT_EQ(p.app.lotw_summary, "1 record (1 confermati) — ultimo download salvato");
        EXPECT_FALSE(p.app.selected);
        EXPECT_FALSE(p.app.status_text);  // the log comes back without a message
        EXPECT_EQ(p.app.outcome.rows.size(), 3u);
    }
    // Nothing saved: nothing to compare, and the welcome screen is back.
    {
        Panel p(true);
        ASSERT_TRUE(p.click("Chiudi i dati di esempio"));
        EXPECT_TRUE(p.app.log.empty());
        EXPECT_TRUE(p.app.log_name.empty());
        EXPECT_TRUE(p.app.lotw.empty());
        EXPECT_TRUE(p.app.outcome.rows.empty());
        p.ui.frame(p.app);
        EXPECT_TRUE(p.shown("▶ Prova con dati di esempio"));
        EXPECT_TRUE(p.shown("Tutti  0"));
        // And in again.
        p.app.selected = 1;
        ASSERT_TRUE(p.click("▶ Prova con dati di esempio"));
        EXPECT_TRUE(p.app.settings.use_demo);
        EXPECT_FALSE(p.app.selected);
        EXPECT_EQ(p.app.outcome.rows.size(), 13u);
    }
}

TEST(SidePanel, ExportsWriteTheirFiles) {
    Panel p(true);
    const struct {
        std::string_view button, proposed, status;
        std::size_t records;  // ADIF records in the file; 0 for the CSV
    } cases[] = {
        {"★ 6 nuove conferme (ADIF per il log)…", "nuove_conferme_lotw.adi", "Esportate 6 nuove conferme", 6},
        {"Non ancora su LoTW (ADIF da caricare)…", "da_caricare_su_lotw.adi", "Esportati 3 QSO", 3},
        {"Tabella del confronto (CSV)…", "confronto_lotw.csv", "Tabella esportata", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        const auto path = p.home.dir / c.proposed;
        p.chooser->answer = path;
        p.chooser->requests.clear();
        ASSERT_TRUE(p.click(c.button));
        ASSERT_EQ(p.chooser->requests.size(), 1u);
        EXPECT_EQ(p.chooser->requests[0].kind, platform::DialogRequest::Kind::Save);
        EXPECT_EQ(p.chooser->requests[0].proposed_name, c.proposed);
        EXPECT_TRUE(p.chooser->requests[0].filters.empty());
        EXPECT_EQ(p.app.status_text, c.status);
        EXPECT_FALSE(p.app.status_is_error);
        const auto bytes = files::read(path);
        ASSERT_TRUE(bytes);
        if (c.records) {
            const auto records = adif::parse(bytes.value());
            EXPECT_EQ(records.size(), c.records);
            if (c.records == 6) {
                for (const auto& q : records) EXPECT_EQ(q.get("LOTW_QSL_RCVD"), "Y") << q.call();
            }
        } else {
            EXPECT_EQ(bytes.value(), p.app.table_csv());
        }
    }
    // The CSV holds only what the table shows.
    p.click("In attesa  2");
    p.chooser->answer = p.home.dir / "pending.csv";
    ASSERT_TRUE(p.click("Tabella del confronto (CSV)…"));
    const auto pending = files::read(p.home.dir / "pending.csv").value();
    EXPECT_EQ(std::count(pending.begin(), pending.end(), '\n'), 3);
}

TEST(SidePanel, CancelledDialogsWriteAndShowNothing) {
    Panel p(true);
    p.chooser->answer = std::nullopt;
    const std::size_t rows = p.app.outcome.rows.size();
    for (std::string_view button : {"★ 6 nuove conferme (ADIF per il log)…", "Non ancora su LoTW (ADIF da caricare)…",
                                    "Tabella del confronto (CSV)…", "📄 Apri report LoTW da file…", "📂 Apri log ADIF…"})
        ASSERT_TRUE(p.click(button));
    EXPECT_EQ(p.chooser->requests.size(), 5u);
    EXPECT_FALSE(p.app.status_text);
    EXPECT_TRUE(p.app.settings.use_demo);
    EXPECT_EQ(p.app.outcome.rows.size(), rows);
    EXPECT_FALSE(std::filesystem::exists(lotw_cache_file()));
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST(SidePanel, ExportIntoAFolderThatCannotBeWritten) {
    Panel p(true);
    for (std::string_view button : {"★ 6 nuove conferme (ADIF per il log)…", "Non ancora su LoTW (ADIF da caricare)…",
                                    "Tabella del confronto (CSV)…"}) {
        p.chooser->answer = p.home.dir / "no such folder" / "out.txt";
        p.app.status_text.reset();
        ASSERT_TRUE(p.click(button));
        ASSERT_TRUE(p.app.status_text) << button;
        EXPECT_EQ(p.app.status_text->rfind("Errore: ", 0), 0u) << *p.app.status_text;
        EXPECT_TRUE(p.app.status_is_error);
    }
    // Nor over the station log.
    p.app.settings.log_path = p.write("station.adi", kLog);
    p.chooser->answer = p.app.settings.log_path;
    ASSERT_TRUE(p.click("Tabella del confronto (CSV)…"));
    EXPECT_EQ(p.app.status_text->rfind("Errore: ", 0), 0u);
    EXPECT_EQ(files::read(*p.app.settings.log_path).value(), kLog);
}

TEST(SidePanel, NewConfirmationsButtonNeedsSome) {
    Panel p;
    p.app.log = adif::parse(kLog);
    p.app.refresh();
    p.ui.frames(p.app, 2);
    ASSERT_TRUE(p.click("★ 0 nuove conferme (ADIF per il log)…"));
    EXPECT_TRUE(p.chooser->requests.empty());  // disabled
}

TEST(SidePanel, DataFolder) {
    Panel p;
    p.scroll_side_panel_down();
    ASSERT_TRUE(p.click("📂 Apri la cartella dei dati"));
    ASSERT_EQ(p.browser->opened.size(), 1u);
    EXPECT_EQ(p.browser->opened[0], data_dir());

    EXPECT_EQ(saved_download_line(std::nullopt), std::nullopt);
    EXPECT_EQ(saved_download_line(1023), "Ultimo download LoTW salvato: 0 KB");
    EXPECT_EQ(saved_download_line(1024), "Ultimo download LoTW salvato: 1 KB");
    lang::set_english(true);
    EXPECT_EQ(saved_download_line(5000), "Last saved LoTW download: 4 KB");
}

// The folder's facts follow what the program writes there; drawing reads nothing from the disk.
TEST(SidePanel, DataFolderFactsFollowTheProgramsWrites) {
    Panel p;
    EXPECT_EQ(p.app.data_folder.dir, data_dir());
    EXPECT_EQ(p.app.data_folder.saved_report_size, std::nullopt);
    p.chooser->answer = p.write("report.adi", kReport);
    ASSERT_TRUE(p.click("📄 Apri report LoTW da file…"));
    EXPECT_EQ(p.app.data_folder.saved_report_size, kReport.size());

    std::filesystem::remove_all(data_dir());
    p.scroll_side_panel_down();
    p.ui.frames(p.app, 3);
    EXPECT_FALSE(std::filesystem::exists(p.app.data_folder.dir)) << "a frame made the folder again";
}

TEST(SidePanel, FieldsEditTheSettings) {
    Panel p;
    ASSERT_TRUE(p.ui.type(p.app, "##my_call", "IK1ABC"));
    ASSERT_TRUE(p.ui.type(p.app, "##my_grid", "JN35"));
    ASSERT_TRUE(p.ui.type(p.app, "##lotw_user", "ik1abc"));
    ASSERT_TRUE(p.ui.type(p.app, "##lotw_password", "secret"));
    ASSERT_TRUE(p.click("Ricorda la password su questo PC"));
    EXPECT_EQ(p.app.settings.my_call, "IK1ABC");
    EXPECT_EQ(p.app.settings.my_grid, "JN35");
    EXPECT_EQ(p.app.settings.lotw_user, "ik1abc");
    EXPECT_EQ(p.app.settings.lotw_password, "secret");
    EXPECT_TRUE(p.app.settings.remember_password);
}

// A station log must hold ADIF: a picture, a binary or an empty file picked or dropped by
// mistake changes neither the log in use nor the settings; a header alone is a log.
TEST(SidePanel, StationLogMustHoldAdif) {
    const struct {
        const char* name;
        std::string bytes;
    } wrong[] = {
        {"photo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20)},
        {"empty.adi", ""},
        {"program.exe", std::string("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0", 16)},
        {"tags only.adi", "<CALL:0> <BAND:3>20m <MODE:3>FT8\n"},
    };
    for (const bool drop : {false, true}) {
        for (const auto& w : wrong) {
            SCOPED_TRACE(std::string(w.name) + (drop ? ", dropped" : ", from the button"));
            Panel p;
            ASSERT_TRUE(files::write(lotw_cache_file(), kReport));
            p.chooser->answer = p.write("station.adi", kLog);
            ASSERT_TRUE(p.click("📂 Apri log ADIF…"));
            const std::string settings_before = files::read(settings_file()).value();
            const auto path = p.write(w.name, w.bytes);
            if (drop) {
                p.app.on_drop(path);
            } else {
                p.chooser->answer = path;
                ASSERT_TRUE(p.click("📂 Apri log ADIF…"));
            }
            EXPECT_EQ(p.app.status_text, fmt::format("Nessun QSO ADIF in {}", w.name));
            EXPECT_TRUE(p.app.status_is_error);
            EXPECT_EQ(p.app.log.size(), 2u);
            EXPECT_EQ(p.app.log_name, "station.adi");
            EXPECT_EQ(p.app.settings.log_path, p.home.dir / "station.adi");
            p.app.on_exit();
            files::wait_for_writes();
            EXPECT_EQ(files::read(settings_file()).value(), settings_before);
            EXPECT_EQ(files::read(lotw_cache_file()).value(), kReport);
            EXPECT_FALSE(std::filesystem::exists(lotw_backup_file()));
        }
    }
    // In English; and a log with a header and no record yet is a log all the same.
    Panel p;
    ASSERT_TRUE(p.click("EN"));
    p.ui.frame(p.app);
    p.app.on_drop(p.write("photo.png", wrong[0].bytes));
    EXPECT_EQ(p.app.status_text, "No ADIF contacts in photo.png");
    p.chooser->answer = p.write("new log.adi", "ADIF export\n<ADIF_VER:5>3.1.4\n<EOH>\n");
    ASSERT_TRUE(p.click("📂 Open ADIF log…"));
    EXPECT_EQ(p.app.status_text, "Station log loaded: 0 QSOs");
    EXPECT_EQ(p.app.log_name, "new log.adi");
}

// A log written in Windows-1252 is read as such, and the status line says so once.
TEST(SidePanel, StationLogInWindows1252) {
    const std::filesystem::path fixture = test_data_dir() / "windows_1252.adi";
    for (const bool en : {false, true}) {
        Panel p;
        if (en) {
            ASSERT_TRUE(p.click("EN"));
            p.ui.frame(p.app);
        }
        p.chooser->answer = fixture;
        ASSERT_TRUE(p.click(en ? "📂 Open ADIF log…" : "📂 Apri log ADIF…"));
        EXPECT_EQ(p.app.status_text, en ? "Station log loaded: 4 QSOs — Log read as Windows-1252"
                                        : "Log di stazione caricato: 4 QSO — Log letto come Windows-1252");
        EXPECT_FALSE(p.app.status_is_error);
        ASSERT_EQ(p.app.log.size(), 4u);
        EXPECT_EQ(p.app.log[0].get("NAME"), "José Núñez");
        EXPECT_EQ(p.app.log[0].get("COUNTRY"), "Curaçao");
        EXPECT_EQ(p.app.log[1].get("COMMENT"), "Tnx für QSO – 73 €");
        // A log in UTF-8 says nothing of the kind.
        p.chooser->answer = p.write("utf8.adi", kLog);
        ASSERT_TRUE(p.click(en ? "📂 Open ADIF log…" : "📂 Apri log ADIF…"));
        EXPECT_EQ(p.app.status_text, en ? "Station log loaded: 2 QSOs" : "Log di stazione caricato: 2 QSO");
    }
}

TEST(Drop, ReportOrStationLog) {
    // A file whose header carries LoTW's fields is a report, through the same path as its button.
    {
        Panel p(true);
        p.app.on_drop(p.write("lotwreport.adi", kReport));
        EXPECT_EQ(p.app.lotw_summary, "1 record (1 confermati) — da file");
        EXPECT_EQ(files::read(lotw_cache_file()).value(), kReport);
        EXPECT_EQ(p.app.log_name, "Log di esempio");
        EXPECT_FALSE(p.app.settings.use_demo);
    }
    // Anything else is a station log; LoTW field names among the records do not count.
    {
        Panel p(true);
        const std::string log = kLog + rec({{"CALL", "K1X"}, {"APP_LoTW_MODE", "CW"}});
        p.app.on_drop(p.write("mine.adi", log));
        EXPECT_EQ(p.app.log_name, "mine.adi");
        EXPECT_EQ(p.app.log.size(), 3u);
        EXPECT_EQ(p.app.status_text, "Log di stazione caricato: 3 QSO");
        EXPECT_FALSE(p.app.settings.use_demo);
        EXPECT_TRUE(p.app.lotw.empty());
    }
    // Without a header at all.
    {
        Panel p;
        p.app.on_drop(p.write("bare.adi", rec({{"CALL", "K1X"}})));
        EXPECT_EQ(p.app.log_name, "bare.adi");
    }
    // A dropped report replaces the cache as the button does, keeping the one before; a
    // dropped station log leaves both alone.
    {
        Panel p;
        const std::string cached = "<eoh>\n" + rec({{"CALL", "W9AA"}, {"APP_LoTW_OWNCALL", "IK1ABC"}});
        ASSERT_TRUE(files::write(lotw_cache_file(), cached));
        p.app.on_drop(p.write("mine.adi", kLog));
        EXPECT_EQ(files::read(lotw_cache_file()).value(), cached);
        EXPECT_FALSE(std::filesystem::exists(lotw_backup_file()));
        p.app.on_drop(p.write("lotwreport.adi", kReport));
        EXPECT_EQ(files::read(lotw_cache_file()).value(), kReport);
        EXPECT_EQ(files::read(lotw_backup_file()).value(), cached);
    }
    {
        Panel p;
        p.app.on_drop(p.home.dir / "gone.adi");
        ASSERT_TRUE(p.app.status_text);
        EXPECT_EQ(p.app.status_text->rfind("Impossibile aprire il file: ", 0), 0u);
        EXPECT_TRUE(p.app.status_is_error);
    }
}

}  // namespace
