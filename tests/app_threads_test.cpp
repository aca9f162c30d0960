// A start on files big enough for every threaded path: the cached report read beside the
// station log, the log read in pieces on the pool, and refresh's tally, search index and
// counters worked out side by side. What the start shows is what the plain one-thread
// functions give for the same files, whatever number of threads the pool is allowed.
// And the window's refresh on a worker of its own, beside the frames that keep drawing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "core/adif_internal.hpp"
#include "core/awards_internal.hpp"
#include "core/compare_internal.hpp"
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

TEST_F(AppRefresh, NewRecordsStopTheWorkerAndAreCheckedAtOnce) {
    app.set_tolerance(45);
    ui.frame(app);
    ASSERT_TRUE(app.refreshing());
    app.apply_lotw(summarise_lotw(adif::parse(gen_adif::lotw_report(gen_adif::contacts(500, 64), 0.5, 65)), "x"));
    ui.frame(app);
    EXPECT_FALSE(app.refreshing());
    EXPECT_EQ(logic_test::rows_text(app.outcome), compared_at(45));
    // A message of the stopped refresh, had it been sent, changes nothing.
    ui.frame(app);
    EXPECT_EQ(logic_test::rows_text(app.outcome), compared_at(45));
}

INSTANTIATE_TEST_SUITE_P(PoolSizes, AppThreads, testing::Values(1u, 2u, 15u),
                         [](const testing::TestParamInfo<unsigned>& p) { return fmt::format("threads_{}", p.param); });

}  // namespace
