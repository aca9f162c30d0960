// A start on files big enough for every threaded path: the cached report read beside the
// station log, the log read in pieces on the pool, and refresh's tally, search index and
// counters worked out side by side. What the start shows is what the plain one-thread
// functions give for the same files, whatever number of threads the pool is allowed.
// And the window's refresh on a worker of its own, beside the frames that keep drawing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "app/app.hpp"
#include "core/adif_internal.hpp"
#include "core/awards_internal.hpp"
#include "core/compare_internal.hpp"
#include "core/lang.hpp"
#include "core/pool.hpp"
#include "core/row_index_internal.hpp"
#include "gen_adif.hpp"
#include "logic_qso.hpp"
#include "platform/files.hpp"
#include "app/settings.hpp"
#include "test_shell.hpp"
#include "ui_driver.hpp"

namespace {

template <class Key>
std::vector<std::string> table_text(const awards::Table<Key>& t) {
    std::vector<std::string> out;
    for (const auto& [key, e] : t.entries) {
        std::string s = fmt::format("{} {} {} |", key, e.name, e.count);
        for (const auto& [band, group] : e.worked) s += " " + band + "/" + group;
        s += " |";
        for (const auto& [band, group] : e.confirmed) s += " " + band + "/" + group;
        s += " |";
        for (const auto& p : e.pending) s += fmt::format(" {}@{}/{}", p.call, p.band, p.group);
        out.push_back(std::move(s));
    }
    return out;
}

class AppThreads : public testing::TestWithParam<unsigned> {
protected:
    void SetUp() override { pool::set_size(GetParam()); }
    void TearDown() override { pool::set_size(0); }
};

TEST_P(AppThreads, BigStartMatchesThePlainFunctions) {
    UiDriver driver;  // the toolkit's context, which the start sets up
    TempHome home;
    TestShell shell;
    const auto contacts = gen_adif::contacts(60'000, 51);
    const std::string log_text = gen_adif::station_log(contacts, 52);
    const std::string report = gen_adif::lotw_report(contacts, 0.7, 53);
    // Over the size at which the reader takes the pool.
    ASSERT_GT(log_text.size(), std::size_t{8} << 20);
    const auto log_path = home.dir / "log.adi";
    ASSERT_TRUE(files::write(log_path, log_text));
    std::filesystem::create_directories(lotw_cache_file().parent_path());
    ASSERT_TRUE(files::write(lotw_cache_file(), report));
    Settings settings;
    settings.log_path = log_path;
    ASSERT_TRUE(store_settings(settings));

    const auto app = App::create(shell, LaunchOptions{});
    ASSERT_TRUE(app);

    const auto log = adif::parse_in_pieces(log_text, log_text.size(), 1);
    const auto lotw = adif::parse_in_pieces(report, report.size(), 1);
    // Over the size at which refresh works on three threads.
    ASSERT_GE(log.size() + lotw.size(), 100'000u);
    ASSERT_EQ(app->log.size(), log.size());
    ASSERT_EQ(app->lotw.size(), lotw.size());
    for (std::size_t i = 0; i < log.size(); ++i) ASSERT_TRUE(app->log[i].fields() == log[i].fields()) << "log " << i;
    for (std::size_t i = 0; i < lotw.size(); ++i)
        ASSERT_TRUE(app->lotw[i].fields() == lotw[i].fields()) << "lotw " << i;

    const auto outcome = compare::compare_tuned(log, lotw, app->settings.tolerance, 1, 0, 1);
    ASSERT_EQ(logic_test::rows_text(app->outcome), logic_test::rows_text(outcome));

    const auto tally = awards::compute_in_runs(log, lotw, outcome.rows, 1, 1);
    EXPECT_EQ(table_text(app->awards.dxcc), table_text(tally.dxcc));
    EXPECT_EQ(table_text(app->awards.deleted), table_text(tally.deleted));
    EXPECT_EQ(table_text(app->awards.waz), table_text(tally.waz));
    EXPECT_EQ(table_text(app->awards.was), table_text(tally.was));

    std::size_t confirmed = 0, uploaded = 0;
    for (const auto& q : log) {
        confirmed += compare::log_confirmed(q);
        uploaded += compare::log_uploaded(q);
    }
    EXPECT_EQ(app->log_confirmed_count, confirmed);
    EXPECT_EQ(app->log_uploaded_count, uploaded);
    EXPECT_EQ(app->log_latest_confirmation, compare::latest_log_confirmation(log));
    EXPECT_EQ(app->latest_confirmation, app->latest_known_confirmation());

    // The index the table searches: every line, and a search with a filter.
    const auto index = row_index::build_tuned(app->outcome, app->log, app->lotw, 1, app->outcome.rows.size());
    std::vector<std::size_t> want;
    index.select(std::nullopt, {}, want);
    EXPECT_EQ(app->visible, want);
    std::vector<std::size_t> got;
    const std::vector<std::string> k = {"K"};
    app->search_index.select(compare::Status::Confirmed, k, got);
    index.select(compare::Status::Confirmed, k, want);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want);
}

// The window's refresh on its worker: the rows shown stay until the new comparison arrives,
// in the frame that drains it; a newer request overtakes an older one; a change of the
// records stops the worker first. The data are big enough that the worker takes a while.
class AppRefresh : public testing::Test {
protected:
    void SetUp() override {
        app.refresh_in_background = true;
        const auto contacts = gen_adif::contacts(30'000, 61);
        app.log = adif::parse(gen_adif::station_log(contacts, 62));
        app.lotw = adif::parse(gen_adif::lotw_report(contacts, 0.7, 63));
        // LoTW has this one 20 minutes later: paired within 30 minutes, not within 10.
        app.log.push_back(logic_test::contact("ZZ9ZZ", "20m", "CW", 0));
        app.lotw.push_back(logic_test::contact("ZZ9ZZ", "20m", "CW", 20, {{"QSL_RCVD", "Y"}}));
        app.settings.tolerance = 30;
        app.refresh();
    }
    // Frames, as the window draws them when the worker's message wakes it, until the new
    // comparison is in.
    void until_refreshed() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (app.refreshing() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ui.frame(app);
        }
        ASSERT_FALSE(app.refreshing());
    }
    std::vector<std::string> compared_at(std::int64_t tolerance) const {
        return logic_test::rows_text(compare::compare(app.log, app.lotw, tolerance));
    }

    UiDriver ui;
    TempHome home;
    TestShell shell;
    App app{shell, Settings{}};
};

TEST_F(AppRefresh, AToleranceChangeKeepsTheRowsUntilTheNewOnesArrive) {
    const auto before = logic_test::rows_text(app.outcome);
    const auto visible = app.visible;
    const std::uint64_t generation = app.awards_generation;
    ASSERT_EQ(before, compared_at(30));

    // The rows shown are the same rows while the worker runs (compared by where they are:
    // rows_text switches the language the worker builds its notes in).
    const compare::Row* shown = app.outcome.rows.data();
    app.set_tolerance(10);
    ui.frame(app);
    EXPECT_TRUE(app.refreshing());
    EXPECT_TRUE(ui.find("##refreshing")) << "the busy mark";
    EXPECT_EQ(app.outcome.rows.data(), shown);
    EXPECT_EQ(app.visible, visible);
    EXPECT_EQ(app.awards_generation, generation);

    until_refreshed();
    EXPECT_EQ(app.awards_generation, generation + 1);
    EXPECT_EQ(logic_test::rows_text(app.outcome), compared_at(10));
    EXPECT_NE(logic_test::rows_text(app.outcome), before);
    EXPECT_TRUE(app.search_index.built_for(app.outcome.rows));
    EXPECT_EQ(app.visible.size(), app.outcome.rows.size());
    ui.frame(app);
    EXPECT_FALSE(ui.find("##refreshing"));
}

// The checks overtaken are stopped, within the check or between its steps, and give nothing:
// the one comparison taken in is the last value's.
TEST_F(AppRefresh, QuickChangesEndOnTheLastValue) {
    const std::uint64_t generation = app.awards_generation;
    for (const std::int64_t minutes : {10, 50, 0, 20}) {
        app.set_tolerance(minutes);
        ui.frame(app);
    }
    until_refreshed();
    ui.frames(app, 3);
    EXPECT_EQ(app.awards_generation, generation + 1);
    EXPECT_EQ(app.settings.tolerance, 20);
    EXPECT_EQ(logic_test::rows_text(app.outcome), compared_at(20));
    EXPECT_TRUE(app.search_index.built_for(app.outcome.rows));

    // One more left running when the window closes: the worker stops before the records go.
    app.set_tolerance(40);
    ui.frame(app);
}

// The slider dragged in the side panel: the rows shown stay while the values passed are
// checked, and the one comparison taken in is that of the value where it was let go.
TEST_F(AppRefresh, TheSliderDraggedKeepsTheRowsAndEndsWhereItWasLetGo) {
    ui.frames(app, 2);
    const compare::Row* shown = app.outcome.rows.data();
    const auto visible = app.visible;
    const std::uint64_t generation = app.awards_generation;
    ASSERT_TRUE(ui.drag(app, "##tolerance", 0.75f, 0.1f));
    ASSERT_TRUE(app.refreshing());
    EXPECT_TRUE(ui.find("##refreshing")) << "the busy mark";
    EXPECT_EQ(app.outcome.rows.data(), shown);
    EXPECT_EQ(app.visible, visible);
    EXPECT_EQ(app.awards_generation, generation);
    const std::int64_t let_go = app.settings.tolerance;
    EXPECT_LT(let_go, 30);

    until_refreshed();
    ui.frames(app, 3);
    EXPECT_EQ(app.awards_generation, generation + 1);
    EXPECT_EQ(app.settings.tolerance, let_go);
    EXPECT_EQ(logic_test::rows_text(app.outcome), compared_at(let_go));
}

// The new comparison arrives with the lines of the search and filter in use, also when they
// changed while the worker ran; a frame that changes nothing searches nothing again.
TEST_F(AppRefresh, TheNewRowsComeSearchedAndFiltered) {
    struct Case {
        std::int64_t tolerance;
        std::optional<std::string> typed_meanwhile;
    };
    for (const Case& c : {Case{10, std::nullopt}, Case{40, "K1"}, Case{15, ""}}) {
        app.set_search("K");
        app.set_status_filter(compare::Status::Confirmed);
        ui.frame(app);
        app.set_tolerance(c.tolerance);
        ui.frame(app);
        ASSERT_TRUE(app.refreshing());
        if (c.typed_meanwhile) {
            app.set_search(*c.typed_meanwhile);
            ui.frame(app);
        }
        until_refreshed();
        row_index::Index index(app.outcome, app.log, app.lotw);
        std::vector<std::size_t> want;
        index.select(compare::Status::Confirmed, row_index::search_words(app.search), want);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(app.visible, want) << c.tolerance;
        ui.frame(app);
        EXPECT_NE(app.table_search.found(), row_index::Search::Found::Again) << c.tolerance;
    }
}

// New records stop the refresh that was asked and come with a check of their own, the
// tolerance asked meanwhile included.
TEST_F(AppRefresh, NewRecordsComeCheckedAtTheToleranceAsked) {
    app.set_tolerance(45);
    ui.frame(app);
    ASSERT_TRUE(app.refreshing());
    auto fresh = adif::parse(gen_adif::lotw_report(gen_adif::contacts(500, 64), 0.5, 65));
    const std::size_t n = fresh.size();
    app.apply_lotw(summarise_lotw(std::move(fresh), "x"));
    ui.frame(app);
    until_refreshed();
    EXPECT_EQ(app.lotw.size(), n);
    EXPECT_TRUE(app.lotw_summary.ends_with("— x")) << app.lotw_summary;
    EXPECT_EQ(logic_test::rows_text(app.outcome), compared_at(45));
    // A message of the stopped refresh, had it been sent, changes nothing.
    ui.frames(app, 2);
    EXPECT_EQ(logic_test::rows_text(app.outcome), compared_at(45));
}

// Files opened, dropped or restored in the window, and downloads arriving: read, parsed and
// checked on the worker while the window shows the old records, rows and status line, then
// all of it in one frame; whatever is asked meanwhile, the end is what the plain path gives.
class AppLoad : public testing::Test {
protected:
    void SetUp() override {
        const auto a = gen_adif::contacts(5'000, 71), b = gen_adif::contacts(6'000, 72),
                   c = gen_adif::contacts(3'000, 73);
        texts = {gen_adif::station_log(a, 74),      gen_adif::station_log(b, 75),
                 gen_adif::station_log(c, 76),      gen_adif::lotw_report(a, 0.7, 77),
                 gen_adif::lotw_report(b, 0.6, 78), gen_adif::incremental_report(b, 300, 200, 79)};
    }
    // The files, in a data folder of the run's own, and the station log A with the cached
    // report of A opened before anything else.
    struct Run {
        TempHome home;
        TestShell shell;
        App app{shell, Settings{}};
        std::filesystem::path path(std::string_view name) const { return home.dir / name; }
    };
    void set_up(Run& run) const {
        const char* names[] = {"a.adi", "b.adi", "c.adi", "lotw_a.adi", "lotw_b.adi"};
        for (std::size_t i = 0; i < 5; ++i) ASSERT_TRUE(files::write(run.path(names[i]), texts[i]));
        ASSERT_TRUE(files::write(run.path("picture.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
        ASSERT_TRUE(
            files::write(run.path("plain.adi"),
                         std::string("<CALL:4>K1AB<BAND:3>20m<MODE:2>CW<QSO_DATE:8>20240101<TIME_ON:4>1200<EOR>")));
        std::filesystem::create_directories(lotw_cache_file().parent_path());
        ASSERT_TRUE(files::write(lotw_cache_file(), texts[3]));
        run.app.open_station_log(run.path("a.adi"));
        run.app.reload_cached_report();
        run.app.refresh();
        run.app.status_text.reset();
    }
    void download(App& app, std::size_t text, bool incremental) const {
        app.downloading = true;
        app.lotw_download_id = 9;
        app.lotw_asked_since = "2024-01-01";
        app.apply(Msg{Msg::LotwDone{Expected<std::string>(texts[text]), incremental, 9}});
    }

    // What the window shows of the records; checked against the records it shows.
    struct Seen {
        std::size_t log = 0, lotw = 0;
        std::string log_name, lotw_summary;
        std::optional<std::filesystem::path> log_path;
        std::optional<std::string> status;
        bool error = false, demo = false;
        std::vector<std::string> rows;
        bool operator==(const Seen&) const = default;
        friend void PrintTo(const Seen& s, std::ostream* os) {
            *os << fmt::format("log {} '{}' {}, lotw {} '{}', status '{}'{}{}, {} rows", s.log, s.log_name,
                               s.log_path ? files::utf8(s.log_path->filename()) : "-", s.lotw, s.lotw_summary,
                               s.status.value_or("-"), s.error ? " (error)" : "", s.demo ? ", sample data" : "",
                               s.rows.size());
        }
    };
    static Seen seen(const App& app) {
        Seen s{app.log.size(),
               app.lotw.size(),
               app.log_name,
               app.lotw_summary,
               app.settings.log_path ? std::optional(app.settings.log_path->filename()) : std::nullopt,
               app.status_text,
               app.status_is_error,
               app.settings.use_demo,
               logic_test::rows_text(app.outcome)};
        EXPECT_EQ(s.rows, logic_test::rows_text(compare::compare(app.log, app.lotw, app.settings.tolerance)));
        return s;
    }
    // The rows shown point into the records shown, in every frame.
    static void expect_rows_fit(const App& app) {
        for (const compare::Row& r : app.outcome.rows) {
            ASSERT_TRUE(!r.log || *r.log < app.log.size());
            ASSERT_TRUE(!r.lotw || *r.lotw < app.lotw.size());
        }
        ASSERT_TRUE(app.search_index.built_for(app.outcome.rows));
    }
    using Action = std::function<void(Run&)>;
    // The actions, a frame after each, then frames until everything asked is in.
    Seen run(const std::vector<Action>& actions, bool background) {
        Run r;
        set_up(r);
        r.app.refresh_in_background = background;
        for (const Action& act : actions) {
            act(r);
            ui.frame(r.app);
            expect_rows_fit(r.app);
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (r.app.refreshing() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ui.frame(r.app);
            expect_rows_fit(r.app);
        }
        EXPECT_FALSE(r.app.refreshing());
        ui.frame(r.app);
        return seen(r.app);
    }
    Action open(std::string name) const {
        return [name](Run& r) { r.app.open_station_log(r.path(name)); };
    }
    Action open_report(std::string name) const {
        return [name](Run& r) { r.app.open_lotw_report(r.path(name)); };
    }

    std::vector<std::string> texts;
    UiDriver ui;
};

// The window keeps the old log, rows and status line, with the busy mark, until the new log
// is checked; then the records, the rows, the name, the path and the message come at once.
TEST_F(AppLoad, AnOpenKeepsTheOldViewUntilItIsTakenIn) {
    Run r;
    set_up(r);
    // Big enough that the worker takes a while.
    const std::string text = gen_adif::station_log(gen_adif::contacts(30'000, 81), 82);
    ASSERT_TRUE(files::write(r.path("big.adi"), text));
    App& app = r.app;
    app.refresh_in_background = true;
    app.set_status("before", false);
    const adif::Qso* old_log = app.log.data();
    const compare::Row* old_rows = app.outcome.rows.data();
    const Seen before = seen(app);

    app.open_station_log(r.path("big.adi"));
    ASSERT_TRUE(app.refreshing());
    EXPECT_EQ(seen(app), before);
    ui.frame(app);
    if (app.refreshing()) {
        EXPECT_TRUE(ui.find("##refreshing")) << "the busy mark";
        EXPECT_EQ(app.log.data(), old_log);
    }
    int frames = 0;
    for (; app.refreshing() && frames < 60'000; ++frames) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ui.frame(app);
        expect_rows_fit(app);
        // Never the new records with the old rows or the old name, nor a message ahead of them.
        if (app.log.data() == old_log) {
            EXPECT_EQ(app.outcome.rows.data(), old_rows);
            EXPECT_EQ(app.status_text, "before");
            EXPECT_EQ(app.log_name, "a.adi");
        }
    }
    ASSERT_FALSE(app.refreshing());
    const Seen after = seen(app);
    EXPECT_EQ(after.log_name, "big.adi");
    EXPECT_EQ(after.log_path, std::filesystem::path("big.adi"));
    EXPECT_EQ(after.status, fmt::format("Log di stazione caricato: {} QSO", app.log.size()));
    EXPECT_EQ(app.log.size(), adif::parse(text).size());
    EXPECT_EQ(load_settings().log_path, r.path("big.adi")) << "saved with the swap";
    ui.frame(app);
    EXPECT_FALSE(ui.find("##refreshing"));
}

// A change made at once on this thread while one is with the worker (as without a worker):
// the worker's check of the lists as they were is not taken in; the rows always fit the
// lists shown, and the end holds both changes, checked.
TEST_F(AppLoad, AChangeMadeAtOnceMeanwhileIsNotMixedUp) {
    Run r;
    set_up(r);
    App& app = r.app;
    app.refresh_in_background = true;
    app.open_station_log(r.path("b.adi"));
    app.refresh_in_background = false;
    app.open_lotw_report(r.path("lotw_b.adi"));
    app.refresh_in_background = true;
    const std::size_t lotw = app.lotw.size();
    for (int frames = 0; frames < 60'000 && (frames < 3 || app.refreshing()); ++frames) {
        ui.frame(app);
        // What every frame drew: the rows of the lists it showed.
        ASSERT_EQ(logic_test::rows_text(app.outcome),
                  logic_test::rows_text(compare::compare(app.log, app.lotw, app.settings.tolerance)))
            << "frame " << frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(app.refreshing());
    const Seen end = seen(app);
    EXPECT_EQ(end.log_name, "b.adi");
    EXPECT_EQ(end.lotw, lotw);
    EXPECT_TRUE(end.lotw_summary.ends_with("da file")) << end.lotw_summary;
}

// The cases below in three tests, so that a test run shares them among its processors.
class AppLoadMeanwhile : public AppLoad, public testing::WithParamInterface<std::size_t> {};

// Whatever comes while a change is pending, the end state is the plain path's.
TEST_P(AppLoadMeanwhile, WhatComesMeanwhileEndsAsThePlainPathEnds) {
    struct Case {
        const char* name;
        std::vector<Action> actions;
    };
    const Action tolerance = [](Run& r) { r.app.set_tolerance(10); };
    const Action demo = [](Run& r) { r.app.load_demo(); };
    const Action full_download = [this](Run& r) { download(r.app, 4, false); };
    const Action merge = [this](Run& r) { download(r.app, 5, true); };
    const std::vector<Case> cases = {
        {"one open", {open("b.adi")}},
        {"two opens", {open("b.adi"), open("c.adi")}},
        {"open, tolerance", {open("b.adi"), tolerance}},
        {"tolerance, open", {tolerance, open("b.adi")}},
        {"open, a picture", {open("b.adi"), open("picture.png")}},
        {"open, a missing file", {open("b.adi"), open("missing.adi")}},
        {"a picture, then nothing", {open("picture.png")}},
        {"open, no LoTW report", {open("b.adi"), open_report("plain.adi")}},
        {"open, report", {open("b.adi"), open_report("lotw_b.adi")}},
        {"open, full download", {open("b.adi"), full_download}},
        {"open, merged download", {open("b.adi"), merge}},
        {"report, restore", {open_report("lotw_b.adi"), [](Run& r) { r.app.restore_lotw_backup(); }}},
        {"drop report, drop log",
         {[](Run& r) { r.app.on_drop(r.path("lotw_b.adi")); }, [](Run& r) { r.app.on_drop(r.path("c.adi")); }}},
        {"open, sample data", {open("b.adi"), demo}},
        {"sample data, open", {demo, open("c.adi")}},
        {"sample data, leave", {demo, [](Run& r) { r.app.leave_demo(); }}},
        {"sample data, download", {demo, full_download}},
        {"open, sample data, leave", {open("c.adi"), demo, [](Run& r) { r.app.leave_demo(); }}},
        // The summary loses its source in the language of the moment, for the report opened before.
        {"report, languages",
         {open_report("lotw_b.adi"), [](Run& r) { r.app.set_language(true); },
          [](Run& r) { r.app.set_language(false); }}},
    };
    for (std::size_t i = GetParam(); i < cases.size(); i += 3) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Seen plain = run(c.actions, false);
        const Seen background = run(c.actions, true);
        EXPECT_EQ(background, plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Thirds, AppLoadMeanwhile, testing::Values(0u, 1u, 2u));

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The window opens the big log under an address-space limit; 0 when it went as expected.
int open_too_big(const std::filesystem::path& small, const std::filesystem::path& big) {
    lang::set_english(true);
    UiDriver ui;
    TestShell shell;
    App app{shell, Settings{}};
    app.no_save = true;
    app.refresh_in_background = true;
    const auto settle = [&] {
        for (int i = 0; i < 20'000 && app.refreshing(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ui.frame(app);
        }
    };
    // The worker started before the limit.
    app.open_station_log(small);
    settle();
    if (app.log.size() != 1) return 10;
    // The text fits, with room for the program's own needs; its records never do.
    std::ifstream status("/proc/self/status");
    std::string key;
    rlim_t vm_kb = 0;
    while (status >> key)
        if (key == "VmSize:") status >> vm_kb;
    const rlimit limit{vm_kb * 1024 + (64u << 20) + 2 * static_cast<rlim_t>(std::filesystem::file_size(big)),
                       RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 11;
    app.open_station_log(big);
    settle();
    if (app.refreshing()) return 12;
    if (app.status_text.value_or("") != "Cannot open the log: not enough memory" || !app.status_is_error) return 13;
    if (app.log.size() != 1 || app.log_name != "small.adi" || app.settings.log_path != small) return 14;
    if (app.outcome.rows.size() != 1) return 15;
    return 0;
}

// A log whose records need more memory than the process may have, opened in the window: the
// log shown stays, with its rows and its path, and the status line says why. The window runs
// in a child process of its own (started afresh: threads do not survive a fork).
TEST(AppLoadMemoryDeathTest, ALogTooBigForTheMemoryLeavesTheLogShown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempHome home;
    const auto small = home.dir / "small.adi", big = home.dir / "big.adi";
    ASSERT_TRUE(files::write(small, std::string("<CALL:4>K1AB<BAND:3>20m<MODE:2>CW<QSO_DATE:8>20240101"
                                                "<TIME_ON:4>1200<EOR>")));
    {
        std::string text = "<eoh>\n";
        for (int i = 0; i < 3'000'000; ++i) text += "<CALL:1>A<eor>";
        ASSERT_TRUE(files::write(big, text));
    }
    EXPECT_EXIT(
        {
            const int code = open_too_big(small, big);
            std::error_code ec;
            std::filesystem::remove_all(home.dir, ec);
            ::_exit(code);
        },
        testing::ExitedWithCode(0), "");
}
#endif

INSTANTIATE_TEST_SUITE_P(PoolSizes, AppThreads, testing::Values(1u, 2u, 15u),
                         [](const testing::TestParamInfo<unsigned>& p) { return fmt::format("threads_{}", p.param); });

}  // namespace
