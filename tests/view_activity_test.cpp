// LoTW activity in the views, through the headless driver: the pending rows' note, colour and
// hover advice in the table, and the ages and the filter on the awards' missing list.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "adif_record.hpp"
#include "app/app.hpp"
#include "core/lang.hpp"
#include "core/text.hpp"
#include "drawn_text.hpp"
#include "test_shell.hpp"
#include "ui/palette.hpp"
#include "ui/widgets.hpp"
#include "ui_driver.hpp"

namespace {

using adif_record::rec;

// Four pending contacts (one of a portable call) and a confirmed one; LoTW holds all five.
// Germany (230) waits for three calls, France (227) for one, Japan (339) is confirmed.
constexpr std::pair<const char*, const char*> kContacts[] = {
    {"DL1AAA", "230"}, {"G4BBB", "230"}, {"F5CCC", "227"}, {"EA8/IK2DDD/P", "230"}, {"JA1EEE", "339"}};

// The station log, or LoTW's report of the same contacts (each side writes them its own way).
std::string fixture(bool lotw) {
    // Text before <EOH> is the ADIF header; only LoTW's side names its program there.
    std::string out = lotw ? "lotw\n<PROGRAMID:4>LoTW\n<EOH>\n" : "log\n<EOH>\n";
    int day = 1;
    for (const auto& [call, dxcc] : kContacts) {
        // The count restarts at each call, so both sides give a contact the same date, from
        // 20240301 to 20240305, and the two can be paired. The format leaves one digit for the
        // day, which limits the table to nine contacts.
        const std::string date = fmt::format("2024030{}", day++);
        if (lotw)
            out += rec({{"CALL", call},
                        {"QSO_DATE", date},
                        {"TIME_ON", "100000"},
                        {"BAND", "20M"},
                        {"MODE", "CW"},
                        {"DXCC", dxcc},
                        {"QSL_RCVD", std::string_view(call) == "JA1EEE" ? "Y" : "N"}});
        else
            out += rec({{"CALL", call},
                        {"QSO_DATE", date},
                        {"TIME_ON", "1000"},
                        {"BAND", "20m"},
                        {"MODE", "CW"},
                        {"DXCC", dxcc}});
    }
    return out;
}

// Today is 2024-03-10: DL1AAA uploaded 3 days ago, G4BBB 400 days ago, F5CCC never, IK2DDD
// (at home) 20 days ago, JA1EEE (confirmed) yesterday.
const char* kActivity =
    "DL1AAA,2024-03-07,10:00:00\nG4BBB,2023-02-04,10:00:00\nIK2DDD,2024-02-19,10:00:00\nJA1EEE,2024-03-09,10:00:00\n";

// The member order matters: home redirects the configuration folder before the application is
// constructed, and shell exists before app, which is built on it. Destruction runs the other way,
// so the application goes first and the folder last.
struct Fixture {
    TempHome home;
    TestShell shell;
    UiDriver ui{ImVec2(1920, 1080)};  // wide enough for the notes column
    App app{shell, Settings{}};

    // Clock, logs and activity list are in place before refresh, which works out the rows from
    // them. The two frames leave a widget record, so a test can hover or click at once. With
    // with_list false the activity list is simply never set.
    explicit Fixture(bool with_list = true) {
        lang::set_english(false);
        // A fixed clock keeps the expected ages constant: an upload on 2024-03-07 is 3 days old
        // whenever the tests run.
        app.net_config.now = [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1'710'072'000));  // 2024-03-10 12:00
        };
        app.log = adif::parse(fixture(false));
        app.lotw = adif::parse(fixture(true));
        if (with_list) app.lotw_activity = activity::read(kActivity).value();
        app.refresh();
        ui.frames(app, 2);
    }
    // The language is global state and several tests end in English, so it is put back for
    // whatever runs next in the same process.
    ~Fixture() { lang::set_english(false); }

    // A row's log is an optional index into app.log, so rows without a log entry are skipped. The
    // callsign must match in full, as in "EA8/IK2DDD/P". An unknown call records a failure and
    // returns 0, so the caller carries on with the first row in a test that has already failed.
    std::size_t row_of(std::string_view call) const {
        for (std::size_t i = 0; i < app.outcome.rows.size(); ++i)
            if (app.outcome.rows[i].log && app.log[*app.outcome.rows[i].log].call() == call) return i;
        ADD_FAILURE() << call;
        return 0;
    }
    // The table labels its rows by their index in outcome.rows, not by their place in the log.
    std::string row_label(std::string_view call) const { return fmt::format("##row-{}", row_of(call)); }
    // The pointer over a row, without a click; a tooltip shows from the second frame.
    void hover(std::string_view call) {
        // A failed ASSERT leaves only this helper, and the calling test goes on. The row's centre
        // is read before the frames are drawn, as they replace the record.
        const ItemRecord* row = ui.find(row_label(call));
        ASSERT_NE(row, nullptr) << ui.labels();
        // GetIO belongs to the current context, so that is selected before the pointer is moved.
        ImGui::SetCurrentContext(ui.context);
        ImGui::GetIO().MousePos = row->rect.GetCenter();
        ui.frames(app, 2);
    }
};

// Checks the note and the callsign's colour for each age band present in the fixture, in both
// languages. EA8/IK2DDD/P is the case to watch: the activity list holds only IK2DDD, so the age
// must be found through the home call while the note still shows the call as logged.
TEST(ViewActivity, PendingRowsCarryTheLastUpload) {
    Fixture f;
    // The ages below are counted from this day: from 2023-02-04 it is 365 days to 2024-02-04 and
    // 35 more to 2024-03-10, so 400, shown as one year.
    ASSERT_EQ(f.app.today(), *activity::day_number("2024-03-10"));
    struct Case {
        const char* call;
        const char *it, *en;
        ImU32 colour;
    } cases[] = {
        {"DL1AAA", "Ultimo upload LoTW di DL1AAA: 07/03/2024 (3 gg)", "DL1AAA last uploaded to LoTW: 07/03/2024 (3 d)",
         palette::activity_week},
        {"G4BBB", "Ultimo upload LoTW di G4BBB: 04/02/2023 (1 anno)", "G4BBB last uploaded to LoTW: 04/02/2023 (1 y)",
         palette::activity_old},
        {"F5CCC", "Ultimo upload LoTW di F5CCC: mai", "F5CCC last uploaded to LoTW: never", palette::activity_old},
        {"EA8/IK2DDD/P", "Ultimo upload LoTW di EA8/IK2DDD/P: 19/02/2024 (20 gg)",
         "EA8/IK2DDD/P last uploaded to LoTW: 19/02/2024 (20 d)", palette::activity_month},
    };
    // Switching the language changes nothing already drawn, so a new frame comes before the text
    // is examined.
    for (const bool english : {false, true}) {
        lang::set_english(english);
        f.ui.frame(f.app);
        const Drawn drawn;
        for (const auto& c : cases) {
            EXPECT_TRUE(drawn.shows(english ? c.en : c.it)) << c.call << "\n" << drawn.dump();
            EXPECT_TRUE(drawn.drawn_in(c.call, c.colour)) << c.call;
            EXPECT_FALSE(drawn.drawn_in(c.call, palette::white)) << c.call;
        }
        // The confirmed contact waits for nothing: no note, a white callsign.
        EXPECT_FALSE(drawn.shows(english ? "JA1EEE last" : "LoTW di JA1EEE")) << drawn.dump();
        // JA1EEE does have an upload in the list, yesterday's, so the white callsign comes from
        // the confirmation and not from missing data.
        EXPECT_TRUE(drawn.drawn_in("JA1EEE", palette::white));
    }
}

// The advice follows the age: 3 days means it will come, 20 days means wait or remind, and both
// 400 days and no upload at all lead to the paper QSL.
TEST(ViewActivity, HoverSaysWhatToDo) {
    Fixture f;
    struct Case {
        const char* call;
        const char *it, *en;
    } cases[] = {
        {"DL1AAA", "la conferma arriverà da sola", "the confirmation should come by itself"},
        {"EA8/IK2DDD/P", "aspetta, o ricordagli il QSO", "wait, or remind them of the QSO"},
        {"G4BBB", "chiedi la QSL cartacea", "ask for a paper QSL"},
        {"F5CCC", "chiedi la QSL cartacea", "ask for a paper QSL"},
    };
    for (const bool english : {false, true}) {
        lang::set_english(english);
        for (const auto& c : cases) {
            // The two frames drawn by hover also bring in the new language, so no separate frame
            // is needed.
            f.hover(c.call);
            const Drawn drawn;
            EXPECT_TRUE(drawn.shows(english ? c.en : c.it)) << c.call << "\n" << drawn.dump();
        }
        // The confirmed contact has no advice to give.
        f.hover("JA1EEE");
        const Drawn drawn;
        // Every advice text is looked for, which also shows that the tooltip of the row hovered
        // before is gone.
        for (const auto& c : cases) EXPECT_FALSE(drawn.shows(english ? c.en : c.it)) << drawn.dump();
    }
}

// Without an activity list nothing is claimed: no note, no colour, no advice.
TEST(ViewActivity, NothingWithoutAList) {
    // F5CCC is the telling call here: with a list it is "never", in the old colour, with paper QSL
    // advice. No list at all must not be taken for a list that lacks the call.
    Fixture f(false);
    for (const bool english : {false, true}) {
        lang::set_english(english);
        f.hover("F5CCC");
        const Drawn drawn;
        EXPECT_FALSE(drawn.shows(english ? "last uploaded" : "Ultimo upload")) << drawn.dump();
        EXPECT_FALSE(drawn.shows(english ? "paper QSL" : "cartacea"));
        EXPECT_TRUE(drawn.drawn_in("F5CCC", palette::white));
        for (const ImU32 c :
             {palette::activity_week, palette::activity_month, palette::activity_year, palette::activity_old})
            EXPECT_FALSE(drawn.drawn_in("F5CCC", c));
    }
}

// ---------------------------------------------------------------- the awards' calls to ask

const AwardItem* item(const std::vector<AwardItem>& items, std::string_view key) {
    // Null means that no item has the key, which the tests use to show that an entity is absent.
    // The pointer refers into the given list, so it must not be kept across a frame or refresh
    // that may rebuild it.
    for (const AwardItem& i : items)
        if (i.key == key) return &i;
    return nullptr;
}

// Looks at the awards both as drawn and as data: call and age must appear as one piece in the
// age's colour, and the items in award_lists must agree.
TEST(ViewActivity, CallsToAskCarryTheirAges) {
    Fixture f;
    f.app.show_awards = true;
    struct Case {
        const char* shown;
        const char *it, *en;
        ImU32 colour;
    } cases[] = {
        {"DL1AAA (20m CW)", "3 gg", "3 d", palette::activity_week},
        {"EA8/IK2DDD/P (20m CW)", "20 gg", "20 d", palette::activity_month},
        {"G4BBB (20m CW)", "1 anno", "1 y", palette::activity_old},
        {"F5CCC (20m CW)", "mai", "never", palette::activity_old},
    };
    for (const bool english : {false, true}) {
        lang::set_english(english);
        f.ui.frames(f.app, 2);
        const Drawn drawn;
        for (const auto& c : cases) {
            const std::string piece = std::string(c.shown) + " " + (english ? c.en : c.it);
            EXPECT_TRUE(drawn.drawn_in(piece, c.colour)) << piece << "\n" << drawn.dump();
        }
        // Read after the frames, and asserted non-null and of size 3 because the lines below
        // dereference it and index up to marks[2].
        const AwardItem* germany = item(f.app.award_lists.to_confirm, "230");
        ASSERT_NE(germany, nullptr);
        ASSERT_EQ(germany->marks.size(), 3u);
        EXPECT_EQ(germany->marks[0].text, "DL1AAA (20m CW)");
        // Log order would put G4BBB second and EA8/IK2DDD/P third; here the 400-day-old G4BBB must
        // come last.
        EXPECT_EQ(germany->marks[2].level, activity::Age::Old);
        EXPECT_NE(item(f.app.award_lists.to_confirm, "227"), nullptr);
        EXPECT_EQ(item(f.app.award_lists.to_confirm, "339"), nullptr);  // confirmed
    }
    // One band and one mode: the bare calls.
    lang::set_english(true);
    // Every contact is 20m CW, so this choice removes none of them; only the "(20m CW)" after each
    // call becomes redundant and goes.
    f.app.award_band = "20m";
    f.app.award_mode = "CW";
    f.ui.frames(f.app, 2);
    EXPECT_TRUE(Drawn().drawn_in("DL1AAA 3 d", palette::activity_week)) << Drawn().dump();
    EXPECT_TRUE(Drawn().drawn_in("F5CCC never", palette::activity_old));
}

// Switches the filter on and off through the real checkbox, once in each language. Each round must
// end with it off, since the next one starts by expecting the unfiltered list.
TEST(ViewActivity, LoTWUsersOnlyFilter) {
    Fixture f;
    f.app.show_awards = true;
    for (const bool english : {false, true}) {
        lang::set_english(english);
        f.ui.frames(f.app, 2);
        const char* label = english ? "LoTW users only (last year)" : "solo chi usa LoTW (ultimo anno)";
        // The 2 counts entities, Germany and France, not the four pending calls.
        const std::string summary = english ? "2 already worked," : "2 già lavorate e";
        EXPECT_TRUE(Drawn().shows(summary)) << Drawn().dump();
        ASSERT_TRUE(f.ui.click(f.app, label)) << f.ui.labels();
        EXPECT_TRUE(f.app.award_lotw_users_only);
        f.ui.frame(f.app);
        const Drawn on;
        EXPECT_TRUE(on.shows(english ? "DL1AAA (20m CW) 3 d" : "DL1AAA (20m CW) 3 gg")) << on.dump();
        EXPECT_TRUE(on.shows("EA8/IK2DDD/P (20m CW)"));
        // At 400 days G4BBB falls outside the last year, but Germany stays listed through DL1AAA
        // and IK2DDD. France has only F5CCC, which never uploaded, so the whole item goes.
        EXPECT_FALSE(on.shows("G4BBB (20m CW)"));
        EXPECT_FALSE(on.shows("F5CCC (20m CW)"));
        EXPECT_TRUE(
            on.shows(english ? "Items hidden: 1 (none of their callsigns uploaded to LoTW in the last year)"
                             : "Voci nascoste: 1 (nessuno dei loro nominativi ha caricato su LoTW nell'ultimo anno)"))
            << on.dump();
        EXPECT_TRUE(on.shows(summary));  // the count of what is missing does not change
        EXPECT_EQ(item(f.app.award_lists.to_confirm, "227"), nullptr);
        // Counts hidden items, not calls: two calls have disappeared, but only France as an item.
        EXPECT_EQ(f.app.award_lists.hidden_by_activity, 1u);
        // And off again.
        ASSERT_TRUE(f.ui.click(f.app, label));
        EXPECT_FALSE(f.app.award_lotw_users_only);
        f.ui.frame(f.app);
        EXPECT_TRUE(Drawn().shows("F5CCC (20m CW)"));
    }
}

// The QSOs to upload first are apart from the calls to ask: no ages (their state is ours, not
// the other station's) and never hidden by the filter.
TEST(ViewActivity, QsosToUploadCarryNoAgesAndStayUnderTheFilter) {
    // OK1FFF is added to the station log alone, so LoTW has no counterpart for it and its entity,
    // 503, belongs under the contacts to upload.
    Fixture f;
    f.app.log.push_back(adif::parse(rec({{"CALL", "OK1FFF"},
                                         {"QSO_DATE", "20240308"},
                                         {"TIME_ON", "1000"},
                                         {"BAND", "20m"},
                                         {"MODE", "CW"},
                                         {"DXCC", "503"}}))[0]);
    // The fixture's own refresh ran before this contact existed, so the rows have to be worked out
    // again.
    f.app.refresh();
    f.app.show_awards = true;
    lang::set_english(true);
    f.ui.frames(f.app, 2);
    // Three entities are now worked but unconfirmed; the headings below split them into 1 to
    // upload and 2 to confirm.
    EXPECT_TRUE(Drawn().shows("3 already worked,")) << Drawn().dump();
    EXPECT_TRUE(Drawn().shows("⚠ To upload first (1) — QSOs not on LoTW yet:")) << Drawn().dump();
    EXPECT_TRUE(Drawn().shows("⏳ To be confirmed (2) — QSOs already made, pending on LoTW:"));
    EXPECT_TRUE(Drawn().shows("OK1FFF (20m CW)"));
    // The activity list has no OK1FFF, so an age, if one were shown, would read "never".
    EXPECT_FALSE(Drawn().shows("OK1FFF (20m CW) never"));
    ASSERT_NE(item(f.app.award_lists.to_upload, "503"), nullptr);
    // The item exists but holds no marks, which is how an entry without ages looks in the data.
    EXPECT_TRUE(item(f.app.award_lists.to_upload, "503")->marks.empty());
    EXPECT_EQ(item(f.app.award_lists.to_confirm, "503"), nullptr);

    ASSERT_TRUE(f.ui.click(f.app, "LoTW users only (last year)")) << f.ui.labels();
    f.ui.frame(f.app);
    // The filter hides France, taking the second heading from 2 to 1, while the upload group and
    // the total of 3 stay as they were.
    const Drawn on;
    EXPECT_TRUE(on.shows("⏳ To be confirmed (1) — QSOs already made, pending on LoTW:")) << on.dump();
    EXPECT_TRUE(on.shows("⚠ To upload first (1) — QSOs not on LoTW yet:"));
    EXPECT_TRUE(on.shows("OK1FFF (20m CW)"));
    EXPECT_TRUE(on.shows("3 already worked"));
}

// A new list (a download) rebuilds the ages; without a list there are no ages and no filter.
TEST(ViewActivity, CallsToAskFollowTheList) {
    // Starts with no list, so the later checks show what its arrival alone changes.
    Fixture f(false);
    f.app.show_awards = true;
    lang::set_english(true);
    f.ui.frames(f.app, 2);
    // The checkbox is not drawn at all without a list, so there is no widget to find.
    EXPECT_EQ(f.ui.find("LoTW users only (last year)"), nullptr);
    // The calls appear in alphabetical order, not log order, where G4BBB comes before
    // EA8/IK2DDD/P.
    EXPECT_TRUE(Drawn().shows("DL1AAA (20m CW), EA8/IK2DDD/P (20m CW), G4BBB (20m CW)")) << Drawn().dump();
    EXPECT_TRUE(item(f.app.award_lists.to_confirm, "230")->marks.empty());

    // The list arrives as a message, not by setting the field as the fixture does. The test does
    // not call refresh afterwards, so the ages must turn up through apply and the frames that
    // follow.
    f.app.apply(Msg{Msg::Activity{activity::read(kActivity).value(), std::nullopt, false, true}});
    f.ui.frames(f.app, 2);
    EXPECT_NE(f.ui.find("LoTW users only (last year)"), nullptr);
    EXPECT_TRUE(Drawn().drawn_in("DL1AAA (20m CW) 3 d", palette::activity_week));
}

}  // namespace
