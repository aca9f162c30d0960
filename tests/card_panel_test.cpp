// The card panel: the card texts of a row, the actions, the style rows and the background,
// driven through the headless view driver.
#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <fstream>
#include <thread>

#include "app/capture.hpp"
#include "core/card.hpp"
#include "core/demo.hpp"
#include "core/lang.hpp"
#include "core/text.hpp"
#include "drawn_text.hpp"
#include "path_chooser.hpp"
#include "platform/files.hpp"
#include "platform/image_io.hpp"
#include "test_shell.hpp"
#include "ui/palette.hpp"
#include "ui_driver.hpp"

namespace {

struct LangScope {
    bool before = lang::is_en();
    explicit LangScope(bool en) { lang::set_english(en); }
    ~LangScope() { lang::set_english(before); }
};

// A small log and report with one row of each status and three confirmations.
std::string station_log() {
    std::string s = "<EOH>\n";
    s += demo::rec({{"CALL", "JA1QRT"},
                    {"BAND", "20m"},
                    {"FREQ", "14.074"},
                    {"MODE", "FT8"},
                    {"QSO_DATE", "20241005"},
                    {"TIME_ON", "071200"},
                    {"RST_SENT", "-08"},
                    {"RST_RCVD", "-12"},
                    {"COUNTRY", "Japan"},
                    {"CQZ", "25"}});
    s += demo::rec({{"CALL", "DL3MBE"},
                    {"BAND", "40m"},
                    {"FREQ", "7.074"},
                    {"MODE", "FT8"},
                    {"QSO_DATE", "20241026"},
                    {"TIME_ON", "1920"},
                    {"RST_SENT", "-10"},
                    {"COUNTRY", "Germany"}});
    s += demo::rec({{"CALL", "G4KFQ"},
                    {"BAND", "80m"},
                    {"FREQ", "3.573"},
                    {"MODE", "FT8"},
                    {"QSO_DATE", "20241109"},
                    {"TIME_ON", "221500"},
                    {"COUNTRY", "England"},
                    {"GRIDSQUARE", "IO91"},
                    {"LOTW_QSLRDATE", " 20241111 "}});
    s += demo::rec({{"CALL", "PY2XB"},
                    {"BAND", "15m"},
                    {"FREQ", "21.025"},
                    {"MODE", "CW"},
                    {"QSO_DATE", "20241012"},
                    {"TIME_ON", "143800"},
                    {"COUNTRY", "Brazil"}});
    s += demo::rec({{"CALL", "EA8/IU1KQ/P"},
                    {"BAND", "17m"},
                    {"FREQ", "18.100"},
                    {"MODE", "FT8"},
                    {"QSO_DATE", "20241012"},
                    {"TIME_ON", "100000"}});
    return s;
}

std::string lotw_report() {
    std::string s = "<EOH>\n";
    s += demo::rec({{"CALL", "JA1QRT"},
                    {"BAND", "20M"},
                    {"FREQ", "14.07400"},
                    {"MODE", "FT8"},
                    {"QSO_DATE", "20241005"},
                    {"TIME_ON", "071215"},
                    {"QSL_RCVD", "Y"},
                    {"QSLRDATE", "20241007"},
                    {"COUNTRY", "JAPAN"},
                    {"GRIDSQUARE", "PM95"},
                    {"STATION_CALLSIGN", "iu1kq"},
                    {"MY_GRIDSQUARE", "jn35"},
                    {"CQZ", "25"}});
    s += demo::rec({{"CALL", "DL3MBE"},
                    {"BAND", "40M"},
                    {"MODE", "FT8"},
                    {"QSO_DATE", "20241026"},
                    {"TIME_ON", "192000"},
                    {"QSL_RCVD", "N"},
                    {"COUNTRY", "FEDERAL REPUBLIC OF GERMANY"}});
    s += demo::rec({{"CALL", "PY2XB"},
                    {"BAND", "15M"},
                    {"MODE", "CW"},
                    {"QSO_DATE", "20241012"},
                    {"TIME_ON", "143800"},
                    {"QSL_RCVD", "Y"},
                    {"QSLRDATE", "20241020"},
                    {"COUNTRY", "   "}});
    s += demo::rec({{"CALL", "EA8/IU1KQ/P"},
                    {"BAND", "17M"},
                    {"MODE", "FT8"},
                    {"QSO_DATE", "20241012"},
                    {"TIME_ON", "100000"},
                    {"QSL_RCVD", "Y"},
                    {"QSLRDATE", "20241013"}});
    s += demo::rec({{"CALL", "LU4DXE"},
                    {"BAND", "20M"},
                    {"FREQ", "14.07400"},
                    {"MODE", "FT8"},
                    {"QSO_DATE", "20241215"},
                    {"TIME_ON", "165200"},
                    {"QSL_RCVD", "Y"},
                    {"QSLRDATE", "20241222"},
                    {"COUNTRY", "ARGENTINA"},
                    {"STATION_CALLSIGN", "IU1KQ"}});
    return s;
}

// An App on that data, its dialogs answered by a chooser, drawn headless.
struct Fixture {
    TempHome home;
    TestShell shell;
    UiDriver ui;
    App app{shell, Settings{}};
    PathChooser* chooser = nullptr;

    explicit Fixture(Settings s = {}) {
        app.settings = std::move(s);
        app.log = adif::parse(station_log());
        app.set_lotw(lotw_report(), "test");
        app.refresh();
        auto c = std::make_unique<PathChooser>();
        chooser = c.get();
        app.dialogs = std::move(c);
    }
    /// Frames until the background being decoded has arrived (or a few seconds have gone).
    void await_background() {
        // By the clock, not by frames: under Wine on a loaded machine one frame can take long.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (app.background_loading && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ui.frame(app);
        }
        EXPECT_FALSE(app.background_loading);
    }
    std::size_t row_of(std::string_view call) const {
        for (std::size_t i = 0; i < app.outcome.rows.size(); ++i) {
            const auto& r = app.outcome.rows[i];
            const adif::Qso& q = r.log ? app.log[*r.log] : app.lotw[*r.lotw];
            if (q.call() == call) return i;
        }
        ADD_FAILURE() << "no row for " << call;
        return 0;
    }
    bool click(std::string_view label, bool settle = true) {
        const bool found = ui.click(app, label, settle);
        EXPECT_TRUE(found) << label << " not in " << ui.labels();
        return found;
    }
};

// ---------------------------------------------------------------- card texts

TEST(CardFor, RowsOfEveryStatus) {
    Fixture f;
    struct Case {
        std::string_view call;
        compare::Status status;
        card::CardData want;
    };
    const Case cases[] = {
        // Confirmed: LoTW first for country, grid and confirmation; reports from the log; the
        // own call and grid from the LoTW record as stored when the settings have none.
        {"JA1QRT",
         compare::Status::Confirmed,
         {"iu1kq", "", "", "jn35", "JA1QRT", "JAPAN", "PM95", "05/10/2024", "07:12", "20m", "14.074", "FT8", "-08",
          "-12", "07/10/2024", false}},
        // Pending: LoTW's country; no confirmation date anywhere.
        {"DL3MBE",
         compare::Status::Pending,
         {"", "", "", "", "DL3MBE", "FEDERAL REPUBLIC OF GERMANY", "", "26/10/2024", "19:20", "40m", "7.074", "FT8",
          "-10", "", "", false}},
        // Not on LoTW: everything from the log, the confirmation from its LOTW_QSLRDATE.
        {"G4KFQ",
         compare::Status::NotOnLotw,
         {"", "", "", "", "G4KFQ", "England", "IO91", "09/11/2024", "22:15", "80m", "3.573", "FT8", "", "",
          "11/11/2024", false}},
        // A blank LoTW country falls back to the log's.
        {"PY2XB",
         compare::Status::Confirmed,
         {"", "", "", "", "PY2XB", "Brazil", "", "12/10/2024", "14:38", "15m", "21.025", "CW", "", "", "20/10/2024",
          false}},
        // Only on LoTW: the LoTW record is the primary one, and there are no reports.
        {"LU4DXE",
         compare::Status::OnlyOnLotw,
         {"IU1KQ", "", "", "", "LU4DXE", "ARGENTINA", "", "15/12/2024", "16:52", "20m", "14.074", "FT8", "", "",
          "22/12/2024", false}},
    };
    for (const Case& c : cases) {
        const compare::Row& row = f.app.outcome.rows[f.row_of(c.call)];
        EXPECT_EQ(row.status, c.status) << c.call;
        const card::CardData d = f.app.card_for(row);
        const card::CardData& w = c.want;
        EXPECT_EQ(d.my_call, w.my_call) << c.call;
        EXPECT_EQ(d.my_name, w.my_name) << c.call;
        EXPECT_EQ(d.my_qth, w.my_qth) << c.call;
        EXPECT_EQ(d.my_grid, w.my_grid) << c.call;
        EXPECT_EQ(d.call, w.call) << c.call;
        EXPECT_EQ(d.country, w.country) << c.call;
        EXPECT_EQ(d.grid, w.grid) << c.call;
        EXPECT_EQ(d.date, w.date) << c.call;
        EXPECT_EQ(d.time, w.time) << c.call;
        EXPECT_EQ(d.band, w.band) << c.call;
        EXPECT_EQ(d.freq, w.freq) << c.call;
        EXPECT_EQ(d.mode, w.mode) << c.call;
        EXPECT_EQ(d.rst_sent, w.rst_sent) << c.call;
        EXPECT_EQ(d.rst_rcvd, w.rst_rcvd) << c.call;
        EXPECT_EQ(d.confirmed_on, w.confirmed_on) << c.call;
        EXPECT_EQ(d.english, w.english) << c.call;
    }
}

// A card says what its row is and no more, in the card's language, whatever the interface's.
TEST(CardFor, FooterAndStampOfEveryStatus) {
    const LangScope interface(false);
    struct Case {
        std::string_view call;
        card::CardKind kind;
        std::string_view footer_it, footer_en, stamp_it, stamp_en;
    } cases[] = {
        {"JA1QRT", card::CardKind::Confirmed,
         "Confermato su ARRL Logbook of The World il 07/10/2024   ·   Tnx QSO & 73!",
         "Confirmed via ARRL Logbook of The World on 07/10/2024   ·   Tnx QSO & 73!", "CONFERMATO", "CONFIRMED"},
        {"DL3MBE", card::CardKind::Pending, "QSO caricato su LoTW — in attesa della conferma del corrispondente",
         "QSO uploaded to LoTW — waiting for the other station's confirmation", "IN ATTESA", "PENDING"},
        {"G4KFQ", card::CardKind::NotOnLotw, "QSO non ancora su LoTW — da caricare per averne la conferma",
         "QSO not on LoTW yet — upload it to have it confirmed", "NON CARICATO", "NOT UPLOADED"},
        {"LU4DXE", card::CardKind::Pending, "QSO caricato su LoTW — in attesa della conferma del corrispondente",
         "QSO uploaded to LoTW — waiting for the other station's confirmation", "IN ATTESA", "PENDING"},
    };
    for (const bool english : {false, true}) {
        Settings s;
        s.card_english = english;
        Fixture f(s);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.call) + (english ? " in English" : " in Italian"));
            const compare::Row& row = f.app.outcome.rows[f.row_of(c.call)];
            const card::CardKind kind = App::card_kind(&row);
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(card::footer_text(f.app.card_for(row), kind), english ? c.footer_en : c.footer_it);
            EXPECT_EQ(card::stamp_text(kind, english), english ? c.stamp_en : c.stamp_it);
        }
        EXPECT_EQ(App::card_kind(nullptr), card::CardKind::Sample);
        EXPECT_EQ(card::footer_text(f.app.sample_card(), card::CardKind::Sample),
                  english ? "Sample preview — pick a confirmed QSO in the table"
                          : "Anteprima di esempio — scegli un QSO confermato dalla tabella");
    }
}

// The photo box speaks the card's language; a card being saved shows the own call instead
// of a request's passing state (nothing at all without an own call).
TEST(CardFor, PhotoPlaceholders) {
    const LangScope interface(false);
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English card" : "Italian card");
        Settings s;
        s.card_english = english;
        s.my_call = "iu1kq";
        Fixture f(s);
        const card::CardData d = f.app.card_for(f.app.outcome.rows[f.row_of("JA1QRT")]);
        EXPECT_EQ(f.app.photo_placeholder(d), english ? "QRZ photo on request" : "Foto da QRZ su richiesta");
        f.app.photos["JA1QRT"] = PhotoState{PhotoState::Loading{}};
        EXPECT_EQ(f.app.photo_placeholder(d), english ? "Downloading the photo from QRZ…" : "Scarico la foto da QRZ…");
        f.app.photos["JA1QRT"] = PhotoState{PhotoState::Failed{"404"}};
        EXPECT_EQ(f.app.photo_placeholder(d), english ? "No photo on QRZ" : "Nessuna foto su QRZ");
        f.app.capture = PendingCapture{Capture{Capture::Kind::Card, f.home.dir / "card.png"}, 3, false};
        EXPECT_EQ(f.app.photo_placeholder(d), "IU1KQ");
        card::CardData nameless = d;
        nameless.my_call.clear();
        EXPECT_EQ(f.app.photo_placeholder(nameless), "");
        // A screenshot of the whole window is no saved card.
        f.app.capture = PendingCapture{Capture{Capture::Kind::Run, f.home.dir / "run.png"}, 3, false};
        EXPECT_EQ(f.app.photo_placeholder(d), english ? "No photo on QRZ" : "Nessuna foto su QRZ");
    }
}

TEST(CardFor, OwnStationFromTheSettings) {
    struct Case {
        Settings s;
        std::string_view my_call, my_name, my_qth, my_grid;
        bool english;
    };
    auto settings = [](std::string call, std::string name, std::string qth, std::string grid, bool demo, bool card_en) {
        Settings s;
        s.my_call = std::move(call);
        s.my_name = std::move(name);
        s.my_qth = std::move(qth);
        s.my_grid = std::move(grid);
        s.use_demo = demo;
        s.card_english = card_en;
        return s;
    };
    const Case cases[] = {
        // Trimmed and upper-cased call and grid; name and town as stored.
        {settings(" iu1kq ", " Marco ", "Torino", " jn35 ", false, true), "IU1KQ", " Marco ", "Torino", "JN35", true},
        // Nothing set: the LoTW record's station fields.
        {settings("", "", "", "", false, false), "iu1kq", "", "", "jn35", false},
        // Blank counts as nothing.
        {settings("   ", "", "", "  ", false, false), "iu1kq", "", "", "jn35", false},
        // Sample data with neither name nor town: the sample operator.
        {settings("", "", "", "", true, false), "iu1kq", "Marco", "Torino", "jn35", false},
        // Sample data with a town of one's own: nothing made up.
        {settings("", "", "Genova", "", true, false), "iu1kq", "", "Genova", "jn35", false},
    };
    for (const Case& c : cases) {
        Fixture f(c.s);
        const card::CardData d = f.app.card_for(f.app.outcome.rows[f.row_of("JA1QRT")]);
        EXPECT_EQ(d.my_call, c.my_call);
        EXPECT_EQ(d.my_name, c.my_name);
        EXPECT_EQ(d.my_qth, c.my_qth);
        EXPECT_EQ(d.my_grid, c.my_grid);
        EXPECT_EQ(d.english, c.english);
        // The sample card takes its own station from the settings alone.
        const card::CardData s = f.app.sample_card();
        EXPECT_EQ(s.my_call, text::to_upper(text::trim(c.s.my_call)));
        EXPECT_EQ(s.my_grid, text::to_upper(text::trim(c.s.my_grid)));
        EXPECT_EQ(s.call.size(), 5u);
        EXPECT_EQ(s.date, "12/10/2024");
        EXPECT_EQ(s.confirmed_on, "20/10/2024");
    }
}

TEST(CardFor, ProposedFileName) {
    const struct {
        std::string_view call, date, name;
    } cases[] = {
        {"JA1QRT", "05/10/2024", "QSL_JA1QRT_05102024.png"},
        {"EA8/IU1KQ/P", "12/10/2024", "QSL_EA8-IU1KQ-P_12102024.png"},
        {"K1ABC", "", "QSL_K1ABC_.png"},
        {"", "2024", "QSL__2024.png"},
        // Every character Windows refuses in a name becomes "-", on every system.
        {"EA8\\IU1KQ", "12/10/2024", "QSL_EA8-IU1KQ_12102024.png"},
        {R"(A:B*C?D"E<F>G|H)", "12/10/2024", "QSL_A-B-C-D-E-F-G-H_12102024.png"},
        {"K1ABC", "12:10?2024", "QSL_K1ABC_12-10-2024.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(card::file_name(c.call, c.date), c.name);
}

TEST(CardFor, DetailRows) {
    Fixture f;
    LangScope en(true);
    const compare::Row& row = f.app.outcome.rows[f.row_of("JA1QRT")];
    const auto rows = card::detail_rows(&f.app.log[*row.log], &f.app.lotw[*row.lotw]);
    struct Want {
        std::string_view label, log, lotw;
        bool differ;
    };
    const Want want[] = {
        {"Callsign", "JA1QRT", "JA1QRT", false},
        {"Date", "05/10/2024", "05/10/2024", false},
        {"UTC time", "07:12:00", "07:12:15", true},
        {"Band", "20m", "20M", false},  // letter case alone is no difference
        {"Frequency", "14.074", "14.07400", false},
        {"Mode", "FT8", "FT8", false},
        {"Country", "Japan", "JAPAN", false},
        {"Locator", "", "PM95", false},  // one side only: not highlighted
        {"CQ zone", "25", "25", false},
        {"QSL received", "", "Y", false},
        {"Confirmation date", "", "07/10/2024", false},
    };
    ASSERT_EQ(rows.size(), std::size(want));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, want[i].label);
        EXPECT_EQ(rows[i].log, want[i].log) << want[i].label;
        EXPECT_EQ(rows[i].lotw, want[i].lotw) << want[i].label;
        EXPECT_EQ(rows[i].differ, want[i].differ) << want[i].label;
    }
    // Only on LoTW: the log column is empty throughout.
    const compare::Row& only = f.app.outcome.rows[f.row_of("LU4DXE")];
    for (const auto& r : card::detail_rows(nullptr, &f.app.lotw[*only.lotw])) {
        EXPECT_TRUE(r.log.empty());
        EXPECT_FALSE(r.differ);
    }
}

// Dates and times as the table writes them, frequencies as numbers within half a kilohertz,
// bands and other texts without letter case.
TEST(CardFor, DetailValuesReadAndCompareAsTheyMean) {
    LangScope en(true);
    const struct {
        std::string_view field, log, lotw, shown_log, shown_lotw;
        bool differ;
    } cases[] = {
        {"FREQ", "14.074", "14.07400", "14.074", "14.07400", false},
        {"FREQ", "14.075492", "14.07549", "14.075492", "14.07549", false},
        {"FREQ", "14.0744", "14.074", "14.0744", "14.074", false},
        {"FREQ", "14.0746", "14.074", "14.0746", "14.074", true},
        {"FREQ", "7.074", "14.074", "7.074", "14.074", true},
        {"FREQ", "14,074", "14.074", "14,074", "14.074", true},  // not a number: compared as text
        {"BAND", "20m", "20M", "20m", "20M", false},
        {"BAND", "20m", "40M", "20m", "40M", true},
        {"TIME_ON", "122245", "122245", "12:22:45", "12:22:45", false},
        {"TIME_ON", "1222", "122200", "12:22:00", "12:22:00", false},  // HHMM is whole minutes
        {"TIME_ON", "1222", "122245", "12:22:00", "12:22:45", true},
        {"TIME_ON", "12h22", "122200", "12h22", "12:22:00", true},  // odd text as stored
        {"QSO_DATE", "20221205", "20221205", "05/12/2022", "05/12/2022", false},
        {"QSO_DATE", "20221205", "20221206", "05/12/2022", "06/12/2022", true},
        {"LOTW_QSLRDATE", " 20241111 ", "20241111", "11/11/2024", "11/11/2024", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.field, c.log, c.lotw));
        const auto log = adif::parse("<EOH>\n" + demo::rec({{"CALL", "K1ABC"}, {c.field, c.log}}));
        const auto lotw = adif::parse("<EOH>\n" + demo::rec({{"CALL", "K1ABC"}, {c.field, c.lotw}}));
        ASSERT_EQ(log.size(), 1u);
        ASSERT_EQ(lotw.size(), 1u);
        const auto rows = card::detail_rows(&log[0], &lotw[0]);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].log, c.shown_log);
        EXPECT_EQ(rows[1].lotw, c.shown_lotw);
        EXPECT_EQ(rows[1].differ, c.differ);
    }
}

// ---------------------------------------------------------------- the panel in the view driver

TEST(CardPanel, SampleCardHasItsButtonsDisabled) {
    Fixture f;
    f.ui.frames(f.app, 2);
    EXPECT_NE(f.ui.find("📷 Foto da QRZ###card-photo"), nullptr) << f.ui.labels();
    EXPECT_EQ(f.ui.find("Dettagli del QSO###card-details"), nullptr);  // no details without a row
    f.chooser->answers.push_back(f.home.dir / "x.png");
    for (std::string_view label :
         {"📷 Foto da QRZ###card-photo", "💾 Salva immagine PNG###card-save", "◀###card-prev", "▶###card-next"})
        f.click(label);
    EXPECT_TRUE(f.app.photos.empty());
    EXPECT_TRUE(f.chooser->requests.empty());
    EXPECT_FALSE(f.app.selected);
    EXPECT_FALSE(f.app.capture);
    // The card fills the panel's width at 14:9, and the capture would crop to it.
    const float w = f.app.capture_rect.max_x - f.app.capture_rect.min_x;
    EXPECT_NEAR(f.app.capture_rect.max_y - f.app.capture_rect.min_y, w * 9 / 14, 0.01);
    EXPECT_GE(w, 200);
    // Enlarging works for the sample card too, and the large form leads back.
    EXPECT_TRUE(f.click("🔍 Ingrandisci###card-zoom"));
    EXPECT_TRUE(f.app.card_zoom);
    f.ui.frame(f.app);
    EXPECT_EQ(f.ui.find("🔍 Ingrandisci###card-zoom"), nullptr);
    f.click("⬅ Torna alla tabella###card-back");
    EXPECT_FALSE(f.app.card_zoom);
}

// What the check found about the contact comes first in its details, above the fields.
TEST(CardPanel, DetailsListTheNotesFirst) {
    for (const bool english : {false, true}) {
        LangScope lang_scope(english);
        Fixture f;
        ImGui::SetCurrentContext(f.ui.context);
        ImGui::GetIO().DisplaySize = ImVec2(1360, 2000);  // the whole panel in view
        // The contact only LoTW has: the note says it is missing from the station log.
        f.app.selected = f.row_of("LU4DXE");
        const auto& notes = f.app.outcome.notes(f.app.outcome.rows[*f.app.selected]);
        ASSERT_FALSE(notes.empty());
        f.ui.frames(f.app, 2);
        const Drawn drawn;
        const std::vector<std::string> lines = drawn.lines();
        auto line_of = [&](std::string_view text) {
            const std::string want = Drawn::squeezed(text);
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (lines[i].find(want) != std::string::npos) return i;
            return lines.size();
        };
        const std::size_t fields = line_of(english ? "Field" : "Campo");
        ASSERT_LT(fields, lines.size()) << drawn.dump();
        for (const std::string& n : notes) {
            EXPECT_LT(line_of(n), fields) << n << "\n" << drawn.dump();
            EXPECT_TRUE(drawn.drawn_in(n, palette::notes)) << n;
        }
    }
}

TEST(CardPanel, PendingAndNotOnLotwCannotBeSaved) {
    for (std::string_view call : {"DL3MBE", "G4KFQ", "LU4DXE"}) {
        Fixture f;
        f.app.selected = f.row_of(call);
        f.ui.frames(f.app, 2);
        EXPECT_NE(f.ui.find("Dettagli del QSO###card-details"), nullptr) << call;
        f.chooser->answers.push_back(f.home.dir / "x.png");
        f.click("💾 Salva immagine PNG###card-save");
        EXPECT_TRUE(f.chooser->requests.empty()) << call;
        EXPECT_FALSE(f.app.capture) << call;
    }
}

TEST(CardPanel, StepsWrapAmongVisibleConfirmedRows) {
    Fixture f;
    std::vector<std::size_t> confirmed;
    for (std::size_t i : f.app.visible)
        if (f.app.outcome.rows[i].status == compare::Status::Confirmed) confirmed.push_back(i);
    ASSERT_EQ(confirmed.size(), 3u);
    f.app.selected = confirmed.front();
    f.ui.frames(f.app, 2);
    f.click("◀###card-prev");
    EXPECT_EQ(f.app.selected, confirmed.back());  // wraps to the last one
    f.click("▶###card-next");
    EXPECT_EQ(f.app.selected, confirmed.front());  // and back past the end
    f.click("▶###card-next");
    EXPECT_EQ(f.app.selected, confirmed[1]);
    // A selected row that is not confirmed steps to the first confirmed one.
    f.app.selected = f.row_of("DL3MBE");
    f.ui.frame(f.app);
    f.click("▶###card-next");
    EXPECT_EQ(f.app.selected, confirmed.front());
}

TEST(CardPanel, ThemeAndCardLanguageRows) {
    for (const bool en : {false, true}) {
        LangScope scope(en);
        Fixture f;
        f.ui.frames(f.app, 2);
        const struct {
            std::string_view label;
            card::Theme theme;
        } themes[] = {
            {en ? "Classic paper###theme-Carta" : "Carta classica###theme-Carta", card::Theme::Carta},
            {en ? "Sunset###theme-Tramonto" : "Tramonto###theme-Tramonto", card::Theme::Tramonto},
            {en ? "Forest###theme-Bosco" : "Bosco###theme-Bosco", card::Theme::Bosco},
            {en ? "Night###theme-Notte" : "Notte###theme-Notte", card::Theme::Notte},
        };
        for (const auto& t : themes) {
            f.click(t.label);
            EXPECT_EQ(f.app.settings.theme, t.theme) << t.label;
        }
        f.click("English###card-lang-en");
        EXPECT_TRUE(f.app.settings.card_english);
        EXPECT_TRUE(f.app.sample_card().english);
        f.click("Italiano###card-lang-it");
        EXPECT_FALSE(f.app.settings.card_english);
    }
}

// Writes a small picture that the decoder accepts.
std::filesystem::path picture(const std::filesystem::path& dir, std::string_view name) {
    Image img;
    img.width = 8;
    img.height = 4;
    img.rgba.assign(8 * 4 * 4, 200);
    const auto path = dir / name;
    EXPECT_TRUE(save_png(img, path));
    return path;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(CardPanel, BackgroundChosenThenRemoved) {
    Fixture f;
    const auto path = picture(f.home.dir, "sky.png");
    f.chooser->answers.push_back(path);
    f.ui.frames(f.app, 2);
    EXPECT_EQ(f.ui.find("Rimuovi sfondo###card-bg-remove"), nullptr);
    // No frame after the click's own: the decoder's answer could be applied in it.
    f.click("🖼 Sfondo personale…###card-bg", false);
    ASSERT_EQ(f.chooser->requests.size(), 1u);
    const platform::DialogRequest& r = f.chooser->requests[0];
    EXPECT_EQ(r.kind, platform::DialogRequest::Kind::Open);
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0].name, "Immagine");
    EXPECT_EQ(r.filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "bmp"}));
    EXPECT_FALSE(f.app.card_background) << "decoded on a thread of its own";
    EXPECT_TRUE(f.app.background_loading);
    EXPECT_FALSE(f.app.settings.background_path);
    f.await_background();
    ASSERT_TRUE(f.app.card_background);
    EXPECT_EQ(f.app.card_background->name, "sfondo");
    EXPECT_EQ(f.app.settings.background_path, path);

    // The card draws it over its whole rectangle.
    f.ui.frame(f.app);
    bool drawn = false;
    for (const ImDrawList* list : std::span(ImGui::GetDrawData()->CmdLists, ImGui::GetDrawData()->CmdListsCount))
        for (const ImDrawCmd& cmd : list->CmdBuffer) drawn |= cmd.TextureId == f.app.card_background->id;
    EXPECT_TRUE(drawn);

    std::weak_ptr<platform::Texture> texture = f.app.card_background;
    f.click("Rimuovi sfondo###card-bg-remove");
    EXPECT_FALSE(f.app.card_background);
    EXPECT_FALSE(f.app.settings.background_path);
    f.ui.frame(f.app);
    EXPECT_EQ(f.ui.find("Rimuovi sfondo###card-bg-remove"), nullptr);
    EXPECT_TRUE(texture.expired());  // released once the frame that showed it was drawn
    // A cancelled dialog changes nothing.
    f.click("🖼 Sfondo personale…###card-bg");
    EXPECT_FALSE(f.app.card_background);
    EXPECT_FALSE(f.app.settings.background_path);
}

TEST(CardPanel, UnreadableBackgroundChangesNothing) {
    for (const bool en : {false, true}) {
        LangScope scope(en);
        Fixture f;
        const auto good = picture(f.home.dir, "good.png");
        f.app.set_card_background(good);
        f.await_background();
        ASSERT_TRUE(f.app.card_background);
        const platform::TexturePtr before = f.app.card_background;

        // PNG signature and a header declaring 100000 x 100000 pixels.
        std::string huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x06\0\0\0", 29);
        huge += std::string(4, '\0');
        std::string png;
        {
            Image img;
            img.width = img.height = 64;
            img.rgba.assign(64 * 64 * 4, 90);
            ASSERT_TRUE(save_png(img, f.home.dir / "whole.png"));
            png = files::read(f.home.dir / "whole.png").value();
        }
        write_file(f.home.dir / "cut.png", png.substr(0, png.size() / 2));
        write_file(f.home.dir / "notes.png", "not a picture at all\n");
        write_file(f.home.dir / "huge.png", huge);
        write_file(f.home.dir / "empty.jpg", "");
        const std::filesystem::path bad[] = {f.home.dir / "missing.png", f.home.dir / "cut.png",
                                             f.home.dir / "notes.png",   f.home.dir / "huge.png",
                                             f.home.dir / "empty.jpg",   f.home.dir};
        for (const auto& path : bad) {
            f.app.status_text.reset();
            f.chooser->answers.push_back(path);
            f.ui.frames(f.app, 2);
            f.click(en ? "🖼 Custom background…###card-bg" : "🖼 Sfondo personale…###card-bg");
            f.await_background();
            EXPECT_EQ(f.app.status_text, en ? "Unreadable image" : "Immagine non leggibile") << path;
            EXPECT_TRUE(f.app.status_is_error) << path;
            EXPECT_EQ(f.app.card_background, before) << path;
            EXPECT_EQ(f.app.settings.background_path, good) << path;
        }
        // A picture that loads then takes the error away.
        f.chooser->answers.push_back(good);
        f.click(en ? "🖼 Custom background…###card-bg" : "🖼 Sfondo personale…###card-bg");
        f.await_background();
        EXPECT_NE(f.app.card_background, before);
        EXPECT_FALSE(f.app.status_text);
        EXPECT_FALSE(f.app.status_is_error);
    }
}

// Only the latest choice counts: a picture decoded for an earlier choice, or for one the
// user has removed since, is dropped when it arrives.
TEST(CardPanel, OnlyTheLatestBackgroundIsInstalled) {
    Fixture f;
    const auto first = picture(f.home.dir, "first.png"), second = picture(f.home.dir, "second.png");
    const Image pixels = load_picture_file(first).value();
    f.app.set_card_background(first);
    f.app.set_card_background(second);
    f.await_background();
    EXPECT_EQ(f.app.settings.background_path, second);
    EXPECT_EQ(f.shell.uploaded.size(), 1u);
    // A stale answer, as a slow decode of an earlier choice would bring it.
    f.app.sender.send(Msg{Msg::Background{first, pixels, f.app.background_request - 1, true}});
    f.app.drain_messages();
    EXPECT_EQ(f.app.settings.background_path, second);
    EXPECT_EQ(f.shell.uploaded.size(), 1u);

    f.app.set_card_background(first);
    f.app.remove_card_background();
    EXPECT_FALSE(f.app.background_loading);
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        f.ui.frame(f.app);
    }
    EXPECT_FALSE(f.app.card_background) << "removed, and the pending one not put back";
    EXPECT_FALSE(f.app.settings.background_path);
}

// At start the window opens without waiting for the background; one that cannot be read
// then is left out silently, its setting kept for a later start.
TEST(CardPanel, BackgroundAtStartComesWithoutHoldingTheWindow) {
    TempHome home;
    TestShell shell;
    UiDriver ui;
    const auto good = picture(home.dir, "good.png");
    for (const auto& path : {good, home.dir / "missing.png"}) {
        Settings s;
        s.background_path = path;
        ASSERT_TRUE(store_settings(s));
        auto app = App::create(shell, LaunchOptions{});
        EXPECT_FALSE(app->card_background);
        EXPECT_TRUE(app->background_loading);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (app->background_loading && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ui.frame(*app);
        }
        EXPECT_EQ(bool(app->card_background), path == good);
        EXPECT_FALSE(app->status_text);
        EXPECT_EQ(app->settings.background_path, path);
    }
}

TEST(CardPanel, SaveAsksForTheProposedNameThenCaptures) {
    Fixture f;
    f.app.selected = f.row_of("EA8/IU1KQ/P");
    f.ui.frames(f.app, 2);
    // Cancelled: nothing happens.
    f.click("💾 Salva immagine PNG###card-save");
    ASSERT_EQ(f.chooser->requests.size(), 1u);
    EXPECT_FALSE(f.app.capture);
    EXPECT_FALSE(f.app.card_zoom);
    const platform::DialogRequest& r = f.chooser->requests[0];
    EXPECT_EQ(r.kind, platform::DialogRequest::Kind::Save);
    EXPECT_EQ(r.proposed_name, "QSL_EA8-IU1KQ-P_12102024.png");
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0].name, "PNG");
    EXPECT_EQ(r.filters[0].extensions, std::vector<std::string>{"png"});

    const auto path = f.home.dir / "new folder" / "card.png";
    f.chooser->answers.push_back(path);
    f.click("💾 Salva immagine PNG###card-save", false);
    EXPECT_TRUE(f.app.card_zoom);
    ASSERT_TRUE(f.app.capture);
    EXPECT_EQ(f.app.capture->capture.kind, Capture::Kind::Card);
    EXPECT_EQ(f.app.capture->capture.path, path);
    // The click's own frame counted one of the three; two more, then the window's pixels.
    f.ui.frames(f.app, 2);
    EXPECT_EQ(f.shell.screenshot_requests, 0);
    f.ui.frame(f.app);
    EXPECT_EQ(f.shell.screenshot_requests, 1);
    const Rect card = f.app.capture_rect;
    EXPECT_NEAR(card.max_y - card.min_y, (card.max_x - card.min_x) * 9 / 14, 0.01);
    // The large form of the default 1360 x 840 window: bounded by the height.
    EXPECT_GT(card.max_x - card.min_x, 600);

    auto image = std::make_shared<Image>();
    image->width = 1360;
    image->height = 840;
    image->rgba.assign(std::size_t{1360} * 840 * 4, 255);
    f.shell.deliver_screenshot(image);
    f.ui.frame(f.app);
    EXPECT_EQ(f.app.status_text, "Cartolina salvata: " + path.string());
    EXPECT_FALSE(f.app.status_is_error);
    EXPECT_TRUE(f.app.card_zoom);  // the card stays large
    const Image saved = decode_image(files::read(path).value()).value();
    EXPECT_EQ(saved.width, static_cast<int>(card.max_x) - static_cast<int>(card.min_x));
    EXPECT_EQ(saved.height, static_cast<int>(card.max_y) - static_cast<int>(card.min_y));
}

// What the card panel draws, in the card's language whatever the interface's: the footer of
// each status, and the photo box's text, which on a card being saved is the own call.
TEST(CardPanel, FootersAndPlaceholdersAsDrawn) {
    const LangScope interface(false);
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English card" : "Italian card");
        Settings s;
        s.card_english = english;
        s.my_call = "IU1KQ";
        Fixture f(s);
        const struct {
            const char* call;
            const char* it;
            const char* en;
        } rows[] = {
            {"G4KFQ", "QSO non ancora su LoTW — da caricare per averne la conferma",
             "QSO not on LoTW yet — upload it to have it confirmed"},
            {"DL3MBE", "QSO caricato su LoTW — in attesa della conferma del corrispondente",
             "QSO uploaded to LoTW — waiting for the other station's confirmation"},
            {"JA1QRT", "Confermato su ARRL Logbook of The World il 07/10/2024",
             "Confirmed via ARRL Logbook of The World on 07/10/2024"},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.call);
            f.app.selected = f.row_of(r.call);
            f.ui.frames(f.app, 2);
            const Drawn drawn;
            EXPECT_TRUE(drawn.shows(english ? r.en : r.it)) << drawn.dump();
            EXPECT_FALSE(drawn.shows(english ? r.it : r.en));
            EXPECT_TRUE(drawn.shows(english ? "QRZ photo on request" : "Foto da QRZ su richiesta"));
            EXPECT_FALSE(drawn.shows(english ? "Foto da QRZ su richiesta" : "QRZ photo on request"));
        }
        // Not uploaded: the card's stamp says so; no upload is claimed anywhere on it.
        f.app.selected = f.row_of("G4KFQ");
        f.ui.frames(f.app, 2);
        EXPECT_TRUE(Drawn().shows(english ? "NOT UPLOADED" : "NON CARICATO"));
        EXPECT_FALSE(Drawn().shows(english ? "uploaded to LoTW" : "caricato su LoTW"));

        // Saving a confirmed card without photo: the own call in the photo box, no placeholder.
        const auto own_calls_on_card = [&f] {
            const Rect& r = f.app.capture_rect;
            const Drawn card = Drawn().within(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y));
            std::size_t n = 0;
            for (const std::string& line : card.lines()) n += line.find("IU1KQ") != std::string::npos;
            return n;
        };
        f.app.selected = f.row_of("JA1QRT");
        f.app.card_zoom = true;
        f.ui.frames(f.app, 2);
        const std::size_t shown = own_calls_on_card();
        EXPECT_GE(shown, 1u);
        f.chooser->answers.push_back(f.home.dir / "card.png");
        f.click("💾 Salva immagine PNG###card-save", false);
        ASSERT_TRUE(f.app.capture);
        f.ui.frame(f.app);
        const Drawn saving;
        EXPECT_FALSE(saving.shows(english ? "QRZ photo on request" : "Foto da QRZ su richiesta")) << saving.dump();
        EXPECT_EQ(own_calls_on_card(), shown + 1) << "the call in the photo box as well";
    }
}

TEST(CardPanel, PhotoButtonAsksAgainEveryTime) {
    Fixture f;
    f.app.net_config.qrz_base = "https://127.0.0.1:9";  // nothing listens: every request fails
    f.app.net_config.connect_timeout = std::chrono::milliseconds(2000);
    f.app.selected = f.row_of("JA1QRT");

    // A ready photo is drawn in the box; asking again drops it only after that frame. The
    // clicks draw no frame after their own: a refused request may already have failed then.
    Image img;
    img.width = img.height = 2;
    img.rgba.assign(16, 120);
    f.app.photos["JA1QRT"] = PhotoState{PhotoState::Ready{f.shell.upload_texture("qrz-JA1QRT", img, true)}};
    std::weak_ptr<platform::Texture> photo = std::get<PhotoState::Ready>(f.app.photos["JA1QRT"].value).texture;
    f.ui.frames(f.app, 2);
    f.click("📷 Foto da QRZ###card-photo", false);
    ASSERT_TRUE(f.app.photos.count("JA1QRT"));
    EXPECT_TRUE(std::holds_alternative<PhotoState::Loading>(f.app.photos["JA1QRT"].value));
    f.ui.frame(f.app);
    EXPECT_TRUE(photo.expired());

    auto wait_failed = [&] {
        for (int i = 0; i < 500; ++i) {
            f.ui.frame(f.app);
            if (std::holds_alternative<PhotoState::Failed>(f.app.photos["JA1QRT"].value)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    ASSERT_TRUE(wait_failed());
    // After a failure the same button starts a new request.
    f.click("📷 Foto da QRZ###card-photo", false);
    EXPECT_TRUE(std::holds_alternative<PhotoState::Loading>(f.app.photos["JA1QRT"].value));
    ASSERT_TRUE(wait_failed());
}

}  // namespace
