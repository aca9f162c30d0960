// A start on files big enough for every threaded path: the cached report read beside the
// station log, the log read in pieces on the pool, and refresh's tally, search index and
// counters worked out side by side. What the start shows is what the plain one-thread
// functions give for the same files, whatever number of threads the pool is allowed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>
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
        for (const auto& p : e.pending) s += " " + p.call + "@" + p.band + "/" + p.group;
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

INSTANTIATE_TEST_SUITE_P(PoolSizes, AppThreads, testing::Values(1u, 2u, 15u),
                         [](const testing::TestParamInfo<unsigned>& p) { return fmt::format("threads_{}", p.param); });

}  // namespace
