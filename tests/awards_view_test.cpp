// The awards view through the headless driver: matrix clicks, the award choice, what the
// missing lists hold in the chosen cell, and the small pieces it is drawn with.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "app/app.hpp"
#include "core/dxcc_list.hpp"
#include "core/lang.hpp"
#include "drawn_text.hpp"
#include "logic_qso.hpp"
#include "platform/files.hpp"
#include "test_shell.hpp"
#include "ui/awards_view.hpp"
#include "ui/widgets.hpp"
#include "ui_driver.hpp"

namespace {

using logic_test::Language;

using logic_test::contact;

// An App on the awards view. Confirmed contacts are LoTW records on their own (they count as
// confirmed); worked ones are station-log contacts that LoTW does not hold, marked uploaded
// (waiting for the other station) or not (to upload first).
struct Fixture {
    Language italian{false};
    TempHome home;
    TestShell shell;
    UiDriver ui;
    App app{shell, Settings{}};

    Fixture() { app.show_awards = true; }
    void confirmed(adif::Qso q) {
        q.set("QSL_RCVD", "Y");
        app.lotw.push_back(std::move(q));
    }
    void worked(adif::Qso q) {
        q.set("LOTW_QSL_SENT", "Y");
        app.log.push_back(std::move(q));
    }
    void not_uploaded(adif::Qso q) { app.log.push_back(std::move(q)); }
    void show() {
        app.refresh();
        ui.frames(app, 2);
    }
    std::string cell(std::string_view band, std::string_view group) const {
        return fmt::format("###cell/{}/{}", band, group);
    }
    const AwardItem* find(const std::vector<AwardItem>& items, std::string_view key) const {
        for (const auto& i : items)
            if (i.key == key) return &i;
        return nullptr;
    }
};

// A small log over three bands and three groups, for DXCC, WAZ and WAS.
void small_log(Fixture& f) {
    f.confirmed(contact("K1AA", "20m", "SSB", 0, {{"DXCC", "291"}, {"CQZ", "5"}, {"STATE", "MA"}}));
    f.confirmed(contact("I1AA", "40m", "CW", 10, {{"DXCC", "248"}, {"CQZ", "15"}}));
    f.worked(contact("JA1AA", "15m", "FT8", 20, {{"DXCC", "339"}, {"CQZ", "25"}}));
    f.worked(contact("W6AA", "20m", "FT8", 30, {{"DXCC", "291"}, {"CQZ", "3"}, {"STATE", "CA"}}));
}

// A real WSJT-X log, with no DXCC, COUNTRY or CQZ, and the LoTW report of the same station:
// the calls give the entities and zones of the contacts LoTW does not describe.
TEST(AwardsView, WsjtxLogWithoutCountries) {
    Fixture f;
    const std::filesystem::path data = test_data_dir();
    ASSERT_TRUE(f.app.load_log(data / "wsjtx_log.adi", false));
    f.app.set_lotw(files::read(data / "wsjtx_lotw_report.adi").value(), "da file");
    f.show();
    EXPECT_EQ(f.app.award_lists.dxcc, (AwardCount{3, 3}));  // Canada and the US confirmed; Japan from LoTW
    EXPECT_EQ(f.app.award_lists.waz, (AwardCount{3, 4}));   // zone 5 (KG4LKY, N4CLY) only worked
    EXPECT_EQ(f.app.award_lists.was, (AwardCount{2, 2}));   // STATE comes from LoTW only
    EXPECT_EQ(f.app.award_lists.five_band, 5u);
    ASSERT_TRUE(f.ui.click(f.app, "WAZ (zone CQ)")) << f.ui.labels();
    f.ui.frame(f.app);
    ASSERT_EQ(f.app.award_lists.to_upload.size(), 1u);
    EXPECT_EQ(f.app.award_lists.to_upload[0].key, "05");
    EXPECT_EQ(f.app.award_lists.tiles[4], TileState::Worked);
    EXPECT_EQ(f.app.award_lists.tiles[3], TileState::Confirmed);  // zone 4: VE5RAC and K8BL
}

TEST(AwardsView, EveryCellSetsBandAndGroupAndAllMixedClears) {
    Fixture f;
    small_log(f);
    f.show();
    const std::vector<std::string> bands{"15m", "20m", "40m"};
    ASSERT_EQ(f.app.award_lists.bands.size(), bands.size() + 1);
    for (const std::string& band : bands) {
        for (const char* group : {"CW", "FONIA", "DATI"}) {
            ASSERT_TRUE(f.ui.click(f.app, f.cell(band, group))) << f.ui.labels();
            EXPECT_EQ(f.app.award_band, band);
            EXPECT_EQ(f.app.award_mode, group);
        }
        ASSERT_TRUE(f.ui.click(f.app, f.cell(band, "mixed")));
        EXPECT_EQ(f.app.award_band, band);
        EXPECT_EQ(f.app.award_mode, std::nullopt);
    }
    ASSERT_TRUE(f.ui.click(f.app, f.cell("all", "DATI")));
    EXPECT_EQ(f.app.award_band, std::nullopt);
    EXPECT_EQ(f.app.award_mode, "DATI");
    ASSERT_TRUE(f.ui.click(f.app, f.cell("all", "mixed"), false));
    EXPECT_EQ(f.app.award_band, std::nullopt);
    EXPECT_EQ(f.app.award_mode, std::nullopt);
    // Back on all bands and groups (from the next frame on): every entity worked anywhere counts.
    EXPECT_EQ(f.app.award_lists.chosen, (AwardCount{0, 2}));
    f.ui.frame(f.app);
    EXPECT_EQ(f.app.award_lists.chosen, (AwardCount{2, 3}));
    EXPECT_EQ(f.app.award_lists.to_confirm.size(), 1u);  // 339, only worked
    EXPECT_EQ(f.app.award_lists.never_worked.size(), 337u);
}

// Worked but not confirmed splits by where the contacts are: on LoTW, waiting (ask the other
// station), or not there (upload first). An item with both kinds is in both lists, counted once.
TEST(AwardsView, CallsToAskApartFromQsosToUpload) {
    Fixture f;
    f.worked(contact("JA1AA", "15m", "FT8", 0, {{"DXCC", "339"}, {"CQZ", "25"}}));
    f.not_uploaded(contact("JA2BB", "15m", "FT8", 10, {{"DXCC", "339"}, {"CQZ", "25"}}));
    f.not_uploaded(contact("I1AA", "15m", "CW", 20, {{"DXCC", "248"}, {"CQZ", "15"}}));
    f.worked(contact("K1AA", "20m", "SSB", 30, {{"DXCC", "291"}, {"CQZ", "5"}}));
    f.confirmed(contact("K2AA", "20m", "SSB", 40, {{"DXCC", "291"}, {"CQZ", "5"}}));
    f.show();
    const AwardLists& l = f.app.award_lists;
    std::vector<std::pair<std::string, std::string>> ask, upload;
    for (const AwardItem& i : l.to_confirm) ask.emplace_back(i.key, i.detail);
    for (const AwardItem& i : l.to_upload) upload.emplace_back(i.key, i.detail);
    using Items = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(ask, (Items{{"339", "JA1AA (15m Digitale)"}}));
    EXPECT_EQ(upload, (Items{{"248", "I1AA (15m CW)"}, {"339", "JA2BB (15m Digitale)"}}));
    EXPECT_EQ(l.worked_missing, 2u);
    EXPECT_EQ(l.never_worked.size(), 337u);
    // Each list under its own heading and count; the summary counts Japan once.
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Italian");
        Language language(english);
        f.ui.frames(f.app, 2);
        const Drawn drawn;
        EXPECT_TRUE(drawn.shows(english ? "339 items missing: 2 already worked, 337 never worked."
                                        : "Ti mancano 339 voci: 2 già lavorate e 337 mai lavorate."))
            << drawn.dump();
        EXPECT_TRUE(drawn.shows(english ? "⏳ To be confirmed (1) — QSOs already made, pending on LoTW:"
                                        : "⏳ Da far confermare (1) — QSO già fatti, in attesa su LoTW:"));
        EXPECT_TRUE(
            drawn.shows(english ? "Callsigns worked (ask them to confirm)" : "Nominativi lavorati (da sollecitare)"));
        EXPECT_TRUE(drawn.shows(english ? "⚠ To upload first (2) — QSOs not on LoTW yet:"
                                        : "⚠ Da caricare prima (2) — QSO non ancora su LoTW:"));
        EXPECT_TRUE(drawn.shows(english ? "Callsigns worked (upload these QSOs to LoTW)"
                                        : "Nominativi lavorati (carica questi QSO su LoTW)"));
        EXPECT_TRUE(drawn.shows(english ? "JA2BB (15m Digital)" : "JA2BB (15m Digitale)"));
        EXPECT_TRUE(drawn.shows(english ? "I1AA (15m CW)" : "I1AA (15m CW)"));
    }
    // LoTW holds none of the contacts the log marks as uploaded: a report of confirmations only,
    // so some of those to upload may be on LoTW already.
    ASSERT_TRUE(f.app.lotw_confirmations_only);
    f.ui.frames(f.app, 2);
    const char* maybe_there = "Il report in uso contiene solo conferme: qualcuno di questi QSO può essere già su LoTW.";
    EXPECT_TRUE(Drawn().in_window("###central").shows_wrapped(maybe_there)) << Drawn().dump();
    f.app.lotw_confirmations_only = false;
    f.ui.frame(f.app);
    EXPECT_FALSE(Drawn().in_window("###central").shows_wrapped(maybe_there));

    // In one cell the calls stand alone; 20m phone holds a confirmation, so nothing is missing there.
    ASSERT_TRUE(f.ui.click(f.app, f.cell("15m", "DATI")));
    f.ui.frame(f.app);
    ASSERT_EQ(l.to_confirm.size(), 1u);
    EXPECT_EQ(l.to_confirm[0].detail, "JA1AA");
    ASSERT_EQ(l.to_upload.size(), 1u);
    EXPECT_EQ(l.to_upload[0].detail, "JA2BB");
    EXPECT_EQ(l.worked_missing, 1u);
    ASSERT_TRUE(f.ui.click(f.app, f.cell("20m", "FONIA")));
    f.ui.frame(f.app);
    EXPECT_TRUE(l.to_confirm.empty());
    EXPECT_TRUE(l.to_upload.empty());
    EXPECT_EQ(l.worked_missing, 0u);
}

TEST(AwardsView, MatrixCountsPerCell) {
    Fixture f;
    small_log(f);
    f.show();
    const AwardLists& l = f.app.award_lists;
    // Rows: all, 15m, 20m, 40m; columns: mixed, CW, phone, data.
    ASSERT_EQ(l.matrix.size(), 4u);
    EXPECT_EQ(l.matrix[0][0], (AwardCount{2, 3}));
    EXPECT_EQ(l.matrix[0][3], (AwardCount{0, 2}));
    EXPECT_EQ(l.matrix[2][2], (AwardCount{1, 1}));  // 20m phone: 291 confirmed
    EXPECT_EQ(l.matrix[2][3], (AwardCount{0, 1}));  // 20m data: 291 worked only
    EXPECT_EQ(l.matrix[3][2], (AwardCount{0, 0}));  // 40m phone: nothing
}

TEST(AwardsView, SwitchingAwardKeepsTheChoice) {
    Fixture f;
    small_log(f);
    f.show();
    ASSERT_TRUE(f.ui.click(f.app, f.cell("20m", "FONIA")));
    ASSERT_TRUE(f.ui.click(f.app, "WAS (stati USA)")) << f.ui.labels();
    EXPECT_EQ(f.app.award_kind, awards::Kind::Was);
    EXPECT_EQ(f.app.award_band, "20m");
    EXPECT_EQ(f.app.award_mode, "FONIA");
    f.ui.frame(f.app);
    // WAS was worked on 20m only: its matrix has no 40m or 15m row.
    EXPECT_TRUE(f.ui.find(f.cell("20m", "CW")));
    EXPECT_FALSE(f.ui.find(f.cell("40m", "CW")));
    EXPECT_FALSE(f.ui.find(f.cell("15m", "CW")));
    EXPECT_EQ(f.app.award_lists.chosen, (AwardCount{1, 1}));  // MA on 20m phone
    EXPECT_EQ(f.app.award_lists.never_worked.size(), 49u);    // CA is worked on data only
    ASSERT_TRUE(f.ui.click(f.app, "WAZ (zone CQ)"));
    EXPECT_EQ(f.app.award_kind, awards::Kind::Waz);
    EXPECT_EQ(f.app.award_band, "20m");
    // A band the new award never worked shows zero and everything never worked.
    ASSERT_TRUE(f.ui.click(f.app, "DXCC"));
    f.app.award_band = "6m";
    f.ui.frame(f.app);
    EXPECT_EQ(f.app.award_lists.chosen, (AwardCount{0, 0}));
    EXPECT_EQ(f.app.award_lists.never_worked.size(), 340u);
}

TEST(AwardsView, ZoneWorkedOnDataOnlyIsNeverWorkedForPhone) {
    Fixture f;
    f.confirmed(contact("K1AA", "40m", "SSB", 0, {{"DXCC", "291"}, {"CQZ", "5"}}));
    f.worked(contact("JA1AA", "20m", "FT8", 10, {{"DXCC", "339"}, {"CQZ", "25"}}));
    f.app.award_kind = awards::Kind::Waz;
    f.app.award_band = "20m";
    f.app.award_mode = "FONIA";
    f.show();
    const AwardLists& l = f.app.award_lists;
    EXPECT_FALSE(f.find(l.to_confirm, "25"));
    EXPECT_TRUE(f.find(l.never_worked, "25"));
    ASSERT_EQ(l.tiles.size(), 40u);
    EXPECT_EQ(l.tiles[24], TileState::Never);
    EXPECT_EQ(l.never_worked.size(), 40u);
    // On 20m data the same zone waits for its confirmation.
    ASSERT_TRUE(f.ui.click(f.app, f.cell("20m", "DATI")));
    f.ui.frame(f.app);
    ASSERT_TRUE(f.find(l.to_confirm, "25"));
    EXPECT_EQ(f.find(l.to_confirm, "25")->detail, "JA1AA");
    EXPECT_EQ(l.tiles[24], TileState::Worked);
    // Zone 5 is confirmed on 40m: in neither list on all bands.
    ASSERT_TRUE(f.ui.click(f.app, f.cell("all", "mixed")));
    f.ui.frame(f.app);
    EXPECT_EQ(l.tiles[4], TileState::Confirmed);
    EXPECT_FALSE(f.find(l.to_confirm, "05"));
    EXPECT_FALSE(f.find(l.never_worked, "05"));
}

TEST(AwardsView, TenUnconfirmedCallsListEightAndTheRest) {
    Fixture f;
    Language en(true);
    for (int i = 0; i < 10; ++i)
        f.worked(
            contact(fmt::format("K{}AB", i), "20m", "SSB", i * 5, {{"DXCC", "291"}, {"COUNTRY", "UNITED STATES"}}));
    f.worked(contact("K0AB", "20m", "SSB", 90, {{"DXCC", "291"}}));  // a repeat is listed once
    f.app.award_band = "20m";
    f.app.award_mode = "FONIA";
    f.show();
    const AwardItem* usa = f.find(f.app.award_lists.to_confirm, "291");
    ASSERT_TRUE(usa);
    EXPECT_EQ(usa->name, "United States Of America");  // the list's name, not the log's
    EXPECT_EQ(usa->detail, "K0AB, K1AB, K2AB, K3AB, K4AB, K5AB, K6AB, K7AB … and 2 more");

    // Without a group each call carries its band and mode.
    ASSERT_TRUE(f.ui.click(f.app, f.cell("all", "mixed")));
    f.ui.frame(f.app);
    usa = f.find(f.app.award_lists.to_confirm, "291");
    ASSERT_TRUE(usa);
    EXPECT_EQ(usa->detail.rfind("K0AB (20m Phone), K1AB (20m Phone), ", 0), 0u) << usa->detail;
    EXPECT_TRUE(usa->detail.ends_with("K7AB (20m Phone) … and 2 more")) << usa->detail;

    // The language follows the switch.
    lang::set_english(false);
    f.ui.frame(f.app);
    usa = f.find(f.app.award_lists.to_confirm, "291");
    ASSERT_TRUE(usa);
    EXPECT_TRUE(usa->detail.ends_with("K7AB (20m Fonia) … e altri 2")) << usa->detail;
}

// The calls column of every to-confirm item, in every cell, is what the tally's own query
// lists, shortened: on a random log with repeated calls, bands and modes.
TEST(AwardsView, CallsAgreeWithTheTallyInEveryCell) {
    Fixture f;
    Language en(true);
    std::mt19937 rng(7);
    const char* bands[] = {"20m", "40m", "15m"};
    const char* modes[] = {"CW", "SSB", "FT8", "RTTY"};
    const char* codes[] = {"291", "248", "339"};
    for (int i = 0; i < 400; ++i) {
        // Short calls, and long ones that share their first 8 bytes or differ by a zero byte.
        static const std::string tails[] = {"", "/P", "/MM", std::string("\0", 1), "X"};
        const std::string call = rng() % 4 ? fmt::format("K{}{}", rng() % 4, static_cast<char>('A' + rng() % 12))
                                           : fmt::format("IK1ABCD{}", rng() % 2) + tails[rng() % 5];
        auto q = contact(call, bands[rng() % 3], modes[rng() % 4], i, {{"DXCC", codes[rng() % 3]}, {"CQZ", "5"}});
        if (rng() % 5 == 0)
            f.confirmed(std::move(q));
        else
            f.worked(std::move(q));
    }
    f.show();
    for (auto kind : {awards::Kind::Dxcc, awards::Kind::Waz}) {
        f.app.award_kind = kind;
        f.ui.frame(f.app);
        const auto& table = kind == awards::Kind::Dxcc ? f.app.awards.dxcc : f.app.awards.waz;
        for (const auto& band : f.app.award_lists.bands) {
            for (const auto& group : matrix_groups()) {
                f.app.award_band = band;
                f.app.award_mode = group;
                f.ui.frame(f.app);
                std::size_t checked = 0;
                for (const auto& [key, e] : table.entries) {
                    const std::string k = kind == awards::Kind::Dxcc ? std::to_string(key) : fmt::format("{:02}", key);
                    const AwardItem* item = f.find(f.app.award_lists.to_confirm, k);
                    if (!e.is_worked(band, group) || e.is_confirmed(band, group)) {
                        EXPECT_FALSE(item) << k;
                        continue;
                    }
                    ASSERT_TRUE(item) << k;
                    EXPECT_EQ(item->detail, calls_text(e.pending_calls(band, group)))
                        << k << " " << band.value_or("-") << " " << group.value_or("-");
                    ++checked;
                }
                EXPECT_EQ(checked, f.app.award_lists.to_confirm.size());
            }
        }
    }
}

TEST(AwardsView, MissingListTexts) {
    Language en(true);
    EXPECT_EQ(calls_text({}), "");
    EXPECT_EQ(calls_text({"A"}), "A");
    const std::vector<std::string> eight{"A", "B", "C", "D", "E", "F", "G", "H"};
    EXPECT_EQ(calls_text(eight), "A, B, C, D, E, F, G, H");
    auto nine = eight;
    nine.push_back("I");
    EXPECT_EQ(calls_text(nine), "A, B, C, D, E, F, G, H … and 1 more");

    EXPECT_EQ(confirmed_elsewhere(nullptr), "—");
    awards::Entry e;
    e.worked.insert({"20m", "CW"});
    EXPECT_EQ(confirmed_elsewhere(&e), "—");
    for (const char* b : {"20m", "10m", "40m", "15m", "160m", "17m", "80m"}) e.confirmed.insert({b, "FONIA"});
    e.confirmed.insert({"20m", "CW"});
    // Set order: band text, then group text; only the first 6.
    EXPECT_EQ(confirmed_elsewhere(&e), "10m Phone, 15m Phone, 160m Phone, 17m Phone, 20m CW, 20m Phone");
}

TEST(AwardsView, NeverWorkedEntityShowsWhereItIsConfirmed) {
    Fixture f;
    Language en(true);
    f.confirmed(contact("I1AA", "40m", "CW", 0, {{"DXCC", "248"}}));
    f.confirmed(contact("I1AA", "20m", "FT8", 5, {{"DXCC", "248"}}));
    f.app.award_band = "10m";
    f.show();
    const AwardLists& l = f.app.award_lists;
    const AwardItem* italy = f.find(l.never_worked, "248");
    ASSERT_TRUE(italy);
    EXPECT_EQ(italy->name, "Italy");
    EXPECT_EQ(italy->detail, "20m Digital, 40m CW");
    const AwardItem* canada = f.find(l.never_worked, "1");
    ASSERT_TRUE(canada);
    EXPECT_EQ(canada->detail, "—");
    EXPECT_EQ(l.never_worked.front().key, "1");  // by code
    // Deleted entities are no items.
    EXPECT_FALSE(f.find(l.never_worked, "2"));
}

// The missing lists' headings and column titles show whole in the sample data's view, in both
// languages and at the window widths people use: the titles, and a call to ask wider than its
// column, wrap inside their columns rather than run past the frame's edge.
TEST(AwardsView, MissingListHeadingsShowWhole) {
    for (const float width : {1024.0f, 1229.0f, 1360.0f, 1920.0f}) {
        for (const bool english : {false, true}) {
            SCOPED_TRACE(fmt::format("{} wide, {}", width, english ? "English" : "Italian"));
            Language language(english);
            TempHome home;
            TestShell shell;
            UiDriver ui(ImVec2(width, 2000));  // the lists' headings in view
            App app{shell, Settings{}};
            app.load_demo();
            app.refresh();
            app.show_awards = true;
            ui.frames(app, 3);
            ASSERT_FALSE(app.award_lists.to_confirm.empty());
            ASSERT_FALSE(app.award_lists.to_upload.empty());
            ASSERT_FALSE(app.award_lists.never_worked.empty());
            ImGui::SetCurrentContext(ui.context);
            const ImGuiWindow* central = ImGui::FindWindowByName("###central");
            ASSERT_NE(central, nullptr);
            const Drawn drawn = Drawn().in_window("###central");
            const std::vector<std::string_view> headings =
                english ? std::vector<std::string_view>{"To be confirmed (2) — QSOs already made, pending on LoTW:",
                                                        "Callsigns worked (ask them to confirm)",
                                                        "To upload first (1) — QSOs not on LoTW yet:",
                                                        "Callsigns worked (upload these QSOs to LoTW)",
                                                        "Never worked here (329) — to chase on the air:",
                                                        "Confirmed on other bands/modes"}
                        : std::vector<std::string_view>{"Da far confermare (2) — QSO già fatti, in attesa su LoTW:",
                                                        "Nominativi lavorati (da sollecitare)",
                                                        "Da caricare prima (1) — QSO non ancora su LoTW:",
                                                        "Nominativi lavorati (carica questi QSO su LoTW)",
                                                        "Mai lavorati qui (329) — da cercare in aria:",
                                                        "Confermata in altre bande/modi"};
            for (const std::string_view h : headings) EXPECT_TRUE(drawn.shows_wrapped(h)) << h << "\n" << drawn.dump();
            // A name wider than its column ends in "…" (the whole name is its hover text).
            const std::vector<std::string> lines = drawn.lines();
            const auto germany = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.find("230FederalRepublic") != std::string::npos;
            });
            ASSERT_NE(germany, lines.end()) << drawn.dump();
            EXPECT_TRUE(germany->find("FederalRepublicOfGermany") != std::string::npos ||
                        germany->find("…") != std::string::npos)
                << *germany;
            // Nothing of the view reaches past the central area's visible edge, and no text of
            // the lists past its column's.
            for (const Drawn::Glyph& g : drawn.glyphs)
                EXPECT_LE(g.right, central->InnerClipRect.Max.x + 0.5f) << "a glyph at " << g.pos.y;
            ImGuiContext& c = *ui.context;
            int tables = 0;
            for (int i = 0; i < c.Tables.GetMapSize(); ++i) {
                const ImGuiTable* t = c.Tables.TryGetMapData(i);
                if (!t || t->LastFrameActive != c.FrameCount || !central->Rect().Contains(t->OuterRect.Min)) continue;
                ++tables;
                for (int k = 0; k < t->ColumnsCount; ++k) {
                    const ImGuiTableColumn& col = t->Columns[k];
                    const Drawn cell =
                        drawn.within(ImVec2(col.MinX, t->OuterRect.Min.y), ImVec2(col.MaxX, t->OuterRect.Max.y));
                    for (const Drawn::Glyph& g : cell.glyphs)
                        EXPECT_LE(g.right, col.ClipRect.Max.x + 0.5f) << "column " << k << ":\n" << cell.dump();
                }
            }
            EXPECT_EQ(tables, 3);
        }
    }
}

TEST(AwardsView, FiveBandCardStopsAt500) {
    Fixture f;
    std::vector<std::uint32_t> codes;
    for (const auto& e : dxcc_list::all())
        if (!e.deleted && codes.size() < 120) codes.push_back(e.code);
    int minute = 0;
    for (const char* band : {"80m", "40m", "20m", "15m", "10m"})
        for (std::uint32_t code : codes)
            f.confirmed(contact("K1AA", band, "CW", minute++, {{"DXCC", std::to_string(code)}}));
    f.show();
    EXPECT_EQ(f.app.award_lists.five_band, 500u);
    EXPECT_EQ(f.app.award_lists.dxcc, (AwardCount{120, 120}));
}

TEST(AwardsView, DeletedEntitiesCountedApart) {
    Fixture f;
    f.confirmed(contact("I1AA", "40m", "CW", 0, {{"DXCC", "248"}}));
    f.worked(contact("XX1AA", "40m", "CW", 5, {{"DXCC", "2"}}));
    f.show();
    EXPECT_EQ(f.app.award_lists.deleted, (AwardCount{0, 1}));
    EXPECT_EQ(f.app.award_lists.dxcc, (AwardCount{1, 1}));
}

TEST(AwardsView, EmptyDxccTableShowsTheHint) {
    Fixture f;
    // Zones and nothing else (a maritime mobile is in no entity): the view waits for a DXCC entity.
    f.worked(contact("JA1AA/MM", "20m", "FT8", 0, {{"CQZ", "25"}}));
    f.show();
    ASSERT_FALSE(f.app.awards.waz.entries.empty());
    EXPECT_FALSE(f.ui.find(f.cell("all", "mixed")));
    EXPECT_FALSE(f.ui.find("WAS (stati USA)"));
    f.worked(contact("JA1AA", "20m", "FT8", 5, {{"DXCC", "339"}}));
    f.show();
    EXPECT_TRUE(f.ui.find(f.cell("all", "mixed"))) << f.ui.labels();
    EXPECT_TRUE(f.ui.find("WAS (stati USA)"));
}

TEST(AwardsView, CompletedCellListsNothing) {
    Fixture f;
    f.confirmed(contact("K1AA", "20m", "SSB", 0, {{"DXCC", "291"}, {"CQZ", "5"}, {"STATE", "MA"}}));
    f.app.award_kind = awards::Kind::Was;
    f.show();
    ASSERT_TRUE(f.ui.click(f.app, f.cell("20m", "FONIA")));
    f.ui.frame(f.app);
    EXPECT_EQ(f.app.award_lists.never_worked.size(), 49u);
    EXPECT_EQ(f.app.award_lists.tiles[20], TileState::Confirmed);  // MA
}

TEST(AwardsView, ListsFollowANewTally) {
    Fixture f;
    f.worked(contact("I1AA", "40m", "CW", 0, {{"DXCC", "248"}}));
    f.show();
    ASSERT_TRUE(f.find(f.app.award_lists.to_confirm, "248"));
    f.confirmed(contact("I1AA", "40m", "CW", 0, {{"DXCC", "248"}}));
    f.show();
    EXPECT_FALSE(f.find(f.app.award_lists.to_confirm, "248"));
    EXPECT_EQ(f.app.award_lists.dxcc, (AwardCount{1, 1}));
}

TEST(AwardsWidgets, MatrixFillRamp) {
    struct Case {
        std::size_t confirmed, worked, total;
        ImU32 fill;
    };
    const Case cases[] = {
        {0, 0, 340, IM_COL32(34, 40, 54, 255)},      {5, 0, 340, IM_COL32(34, 40, 54, 255)},
        {0, 3, 340, IM_COL32(70, 60, 40, 255)},      {340, 340, 340, IM_COL32(40, 150, 80, 255)},
        {500, 500, 340, IM_COL32(40, 150, 80, 255)}, {20, 30, 40, IM_COL32(55, 105, 60, 255)},
        {1, 1, 0, IM_COL32(40, 150, 80, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matrix_fill(c.confirmed, c.worked, c.total), c.fill)
            << c.confirmed << "/" << c.worked << " of " << c.total;
}

// Draws one tile in a window and reports its item size and how far its label's glyphs reach.
struct TileDrawn {
    ImVec2 size;
    float text_min_x = 1e9f, text_max_x = -1e9f;
    float box_min_x = 0, box_max_x = 0;
};

TileDrawn draw_tile(UiDriver& ui, std::string_view label) {
    ImGui::SetCurrentContext(ui.context);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::Begin("tiles");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int before = dl->VtxBuffer.Size;
    tile(label, IM_COL32(60, 70, 90, 255));
    TileDrawn out;
    out.size = ImGui::GetItemRectSize();
    out.box_min_x = ImGui::GetItemRectMin().x;
    out.box_max_x = ImGui::GetItemRectMax().x;
    // The rounded box comes first; every later vertex belongs to the label.
    int first_text = before;
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    while (first_text < dl->VtxBuffer.Size && dl->VtxBuffer[first_text].col != white) ++first_text;
    for (int i = first_text; i < dl->VtxBuffer.Size; ++i) {
        out.text_min_x = std::min(out.text_min_x, dl->VtxBuffer[i].pos.x);
        out.text_max_x = std::max(out.text_max_x, dl->VtxBuffer[i].pos.x);
    }
    ImGui::End();
    ImGui::Render();
    return out;
}

TEST(AwardsWidgets, TileIsFixedAndLongLabelsRunPast) {
    UiDriver ui;
    const TileDrawn three = draw_tile(ui, "ABC");
    EXPECT_EQ(three.size.x, 34);
    EXPECT_EQ(three.size.y, 22);
    EXPECT_GE(three.text_min_x, three.box_min_x);
    EXPECT_LE(three.text_max_x, three.box_max_x);
    // Centred: the same room on both sides, give or take a pixel.
    EXPECT_NEAR(three.text_min_x - three.box_min_x, three.box_max_x - three.text_max_x, 1.5f);

    const TileDrawn longer = draw_tile(ui, "ABCDEFGHIJ");
    EXPECT_EQ(longer.size.x, 34);
    EXPECT_LT(longer.text_min_x, longer.box_min_x);
    EXPECT_GT(longer.text_max_x, longer.box_max_x);
}

}  // namespace
