// The awards view on a tally of a million contacts, drawn headless: one frame as the user
// looks at it, and the frame after a click on another matrix cell (the lists rebuilt).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include "app/app.hpp"
#include "core/adif.hpp"
#include "gen_adif.hpp"
#include "test_shell.hpp"
#include "ui_driver.hpp"

namespace {

struct Fixture {
    TestShell shell;
    UiDriver ui{ImVec2(1360, 840)};
    App app{shell, Settings{}};

    // With `share` of the contacts in a LoTW report (0: the log alone, nothing confirmed).
    Fixture(std::size_t n, double share) {
        const auto contacts = gen_adif::contacts(n, 11);
        app.log = adif::parse(gen_adif::station_log(contacts));
        if (share > 0)
            app.lotw = adif::parse(gen_adif::lotw_report(contacts, share));
        else
            for (auto& q : app.log) q.set("LOTW_QSL_RCVD", "N");
        app.refresh();
    }

    // The view in a window as big as the central area of the default window.
    void frame() {
        ImGui::SetCurrentContext(ui.context);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(285, 60));
        ImGui::SetNextWindowSize(ImVec2(575, 740));
        ImGui::Begin("###central");
        ImGui::BeginChild("###awards-scroll");
        app.awards_view();
        ImGui::EndChild();
        ImGui::End();
        ImGui::Render();
    }
};

// data 0: a million-contact log with 70 % of it in the LoTW report; data 1: the same log
// before any download, so every worked entity waits for confirmations of all its contacts.
Fixture& fixture(int data) {
    if (data == 0) {
        static Fixture f(1'000'000, 0.7);
        return f;
    }
    static Fixture f(1'000'000, 0.0);
    return f;
}

// The cells of the award's matrix, in order.
std::vector<std::pair<awards::Filter, awards::Filter>> cells(const App& app) {
    std::vector<std::pair<awards::Filter, awards::Filter>> out;
    for (const auto& band : app.award_lists.bands)
        for (const auto& group : matrix_groups()) out.emplace_back(band, group);
    return out;
}

void set_kind(Fixture& f, int kind) {
    f.app.award_kind = static_cast<awards::Kind::Value>(kind);
    f.app.award_band.reset();
    f.app.award_mode.reset();
    f.frame();
}

void BM_AwardsViewFrame(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(1)));
    set_kind(f, static_cast<int>(state.range(0)));
    f.frame();
    for (auto _ : state) f.frame();
    state.counters["to_confirm"] = static_cast<double>(f.app.award_lists.to_confirm.size());
    state.counters["never_worked"] = static_cast<double>(f.app.award_lists.never_worked.size());
}

// Each iteration chooses the next cell of the matrix (all bands, mixed, every band and group)
// and draws the frame that shows it.
void BM_AwardsViewChangeCell(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(1)));
    set_kind(f, static_cast<int>(state.range(0)));
    const auto all = cells(f.app);
    std::size_t i = 0;
    for (auto _ : state) {
        std::tie(f.app.award_band, f.app.award_mode) = all[i++ % all.size()];
        f.frame();
    }
    state.counters["cells"] = static_cast<double>(all.size());
}

// The cell with the longest lists: back to all bands and groups from 20m CW.
void BM_AwardsViewToAllMixed(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(1)));
    set_kind(f, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        f.app.award_band = "20m";
        f.app.award_mode = "CW";
        f.frame();
        f.app.award_band.reset();
        f.app.award_mode.reset();
        state.ResumeTiming();
        f.frame();
    }
}

// The first frame after a new tally (or language): counts, matrix, the award's calls sorted
// by band and group, and the lists of all bands and groups.
void BM_AwardsViewNewTally(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(1)));
    set_kind(f, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ++f.app.awards_generation;
        f.frame();
    }
}

// Each iteration shows the next award (all bands, mixed), as a click on the award choice does;
// every award has been seen once already.
void BM_AwardsViewSwitchAward(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (int k = 0; k < 3; ++k) set_kind(f, k);
    int k = 0;
    for (auto _ : state) {
        f.app.award_kind = static_cast<awards::Kind::Value>(k++ % 3);
        f.frame();
    }
}

void kinds(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kind", "data"})->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);
}

}  // namespace

// kind: 0 = DXCC, 1 = WAZ, 2 = WAS. Times are CPU time of the UI thread.
BENCHMARK(BM_AwardsViewFrame)->Apply(kinds);
BENCHMARK(BM_AwardsViewChangeCell)->Apply(kinds);
BENCHMARK(BM_AwardsViewToAllMixed)->Apply(kinds);
BENCHMARK(BM_AwardsViewNewTally)->Apply(kinds);
BENCHMARK(BM_AwardsViewSwitchAward)->ArgName("data")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
