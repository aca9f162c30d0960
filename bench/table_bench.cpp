// The contact table over a million-contact comparison: rebuilding the visible lines for a
// search keystroke or a status chip, searches typed a key at a time, a click on a column's
// title, preparing the search index once per comparison, one frame of the table alone, one
// frame of the whole window, the frames of a tolerance slider's drag and those of opening a
// log, and stopping a refresh. Times are CPU time of the UI thread, but the index's, which is
// built on the pool: its time is the wall clock's. The heap is set up as the program sets it up.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "app/app.hpp"
#include "core/adif.hpp"
#include "platform/process.hpp"
#include "core/row_index.hpp"
#include "gen_adif.hpp"
#include "test_shell.hpp"
#include "ui_driver.hpp"

namespace {

struct Fixture {
    TestShell shell;
    UiDriver ui{ImVec2(1360, 840)};
    App app{shell, Settings{}};

    Fixture() {
        // The heap set up as the program sets it up before it reads its files.
        platform::set_up_for_big_jobs();
        const auto contacts = gen_adif::contacts(1'000'000, 11);
        app.log = adif::parse(gen_adif::station_log(contacts));
        app.lotw = adif::parse(gen_adif::lotw_report(contacts, 0.7));
        app.refresh();
        app.no_save = true;
    }

    // The table in a window as big as the central area of the default window.
    void table_frame() {
        ImGui::SetCurrentContext(ui.context);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(285, 60));
        ImGui::SetNextWindowSize(ImVec2(575, 740));
        ImGui::Begin("###central");
        app.table();
        ImGui::End();
        ImGui::Render();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

const char* const kQueries[] = {"I", "IK", "IK1", "ITALY", "20M", "FT8", "ZZZZ", "A", "ORARIO", "IK ITALY 20M"};

// One keystroke that searches every line: the search text changes and the visible lines are rebuilt.
void BM_SearchKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    f.app.status_filter.reset();
    f.app.search = kQueries[state.range(0)];
    // Each time afresh: the same words again would only narrow the last answer.
    for (auto _ : state) {
        f.app.table_search.forget();
        f.app.update_visible();
    }
    state.SetLabel(kQueries[state.range(0)]);
    state.counters["rows"] = static_cast<double>(f.app.outcome.rows.size());
    state.counters["shown"] = static_cast<double>(f.app.visible.size());
    f.app.search.clear();
    f.app.update_visible();
}

// The CPU time of this thread, in milliseconds.
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Searches typed a key at a time from an empty box, and erased again a key at a time: each
// keystroke rebuilds the visible lines, narrowing the last answer where it can. The counters
// are the keystrokes' CPU times.
void BM_SearchTyped(benchmark::State& state) {
    Fixture& f = fixture();
    f.app.status_filter.reset();
    const std::string phrases[] = {"ik1", "italy 20m", "ft8 ja", "orario diverso", "manca", "k1 cw usa"};
    std::vector<double> keystrokes;
    for (auto _ : state) {
        for (const std::string& phrase : phrases) {
            for (std::size_t n = 1; n <= phrase.size(); ++n) {
                f.app.search = phrase.substr(0, n);
                const double t0 = thread_ms();
                f.app.update_visible();
                keystrokes.push_back(thread_ms() - t0);
            }
            for (std::size_t n = phrase.size(); n-- > 0;) {
                f.app.search = phrase.substr(0, n);
                const double t0 = thread_ms();
                f.app.update_visible();
                keystrokes.push_back(thread_ms() - t0);
            }
        }
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    auto at = [&](double q) {
        return keystrokes[static_cast<std::size_t>(q * static_cast<double>(keystrokes.size() - 1))];
    };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = keystrokes.back();
    state.counters["keys"] = static_cast<double>(keystrokes.size()) / static_cast<double>(state.iterations());
}

// A click on a column's title: the rows laid out in that column's order (and back to the default).
void BM_SortColumn(benchmark::State& state) {
    Fixture& f = fixture();
    f.app.search.clear();
    f.app.status_filter.reset();
    const auto column = static_cast<row_index::Column>(state.range(0));
    for (auto _ : state) {
        f.app.table_order = row_index::Order{column, false};
        f.app.update_visible();
        state.PauseTiming();
        f.app.table_order = row_index::Order{};
        f.app.update_visible();
        state.ResumeTiming();
    }
    const char* names[] = {"date", "callsign", "band", "mode", "country"};
    state.SetLabel(names[state.range(0)]);
}

// A click on each status chip in turn (and "all"), with an empty search and with "IK".
void BM_ChipClick(benchmark::State& state) {
    Fixture& f = fixture();
    f.app.search = state.range(0) ? "IK" : "";
    const std::optional<compare::Status> chips[] = {compare::Status::Confirmed, compare::Status::Pending,
                                                    compare::Status::NotOnLotw, compare::Status::OnlyOnLotw,
                                                    std::nullopt};
    std::size_t i = 0;
    for (auto _ : state) {
        f.app.status_filter = chips[i++ % 5];
        f.app.update_visible();
    }
    state.SetLabel(state.range(0) ? "search IK" : "no search");
    f.app.search.clear();
    f.app.status_filter.reset();
    f.app.update_visible();
}

// What each comparison adds for the search: the newest-first order and the search text.
void BM_PrepareIndex(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        row_index::Index index(f.app.outcome, f.app.log, f.app.lotw);
        benchmark::DoNotOptimize(index);
    }
}

void BM_TableFrame(benchmark::State& state) {
    Fixture& f = fixture();
    f.table_frame();
    for (auto _ : state) f.table_frame();
}

// The whole window (top bar, side panel, table, card panel, status line) at a million rows.
void BM_WindowFrame(benchmark::State& state) {
    Fixture& f = fixture();
    f.app.selected = f.app.visible.front();
    f.ui.frames(f.app, 3);
    for (auto _ : state) f.ui.frame(f.app);
}

// A drag of the tolerance slider: a new value every frame for two seconds of frames (60 a
// second), then frames until the last comparison is in. Refreshes run on their worker; the
// counters are the frames' wall-clock times, the most UI-thread CPU time of a frame, the
// wall-clock and UI-thread CPU times of the longest frame that installed a comparison, and
// the time from the last change to the frame that shows its comparison.
void BM_ToleranceDrag(benchmark::State& state) {
    Fixture& f = fixture();
    f.app.refresh_in_background = true;
    std::vector<double> frames;
    std::uint64_t installs = 0;
    double install_ms = 0, install_cpu_ms = 0;  // the longest frame that installed a comparison
    double cpu_ms = 0;                          // the most UI-thread CPU time of any frame
    double shown_after_ms = 0;                  // from the last change to its comparison shown, summed
    std::chrono::steady_clock::time_point last_change;
    std::int64_t minutes = f.app.settings.tolerance;
    f.ui.frames(f.app, 3);  // the window's first frames lay it out
    for (auto _ : state) {
        const std::uint64_t before = f.app.awards_generation;
        for (int i = 0; i < 120 || f.app.refreshing(); ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            if (i < 120) f.app.set_tolerance(minutes = minutes % 120 + 1);
            if (i == 119) last_change = t0;
            const std::uint64_t shown = f.app.awards_generation;
            const double cpu0 = thread_ms();
            f.ui.frame(f.app);
            frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            cpu_ms = std::max(cpu_ms, thread_ms() - cpu0);
            if (f.app.awards_generation != shown) {
                if (i >= 119)
                    shown_after_ms +=
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - last_change)
                            .count();
                install_ms = std::max(install_ms, frames.back());
                install_cpu_ms = std::max(install_cpu_ms, thread_ms() - cpu0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        installs += f.app.awards_generation - before;
    }
    f.app.refresh_in_background = false;
    std::sort(frames.begin(), frames.end());
    state.counters["p50_ms"] = frames[frames.size() / 2];
    state.counters["p95_ms"] = frames[frames.size() * 95 / 100];
    state.counters["max_ms"] = frames.back();
    state.counters["install_max_ms"] = install_ms;
    state.counters["install_cpu_ms"] = install_cpu_ms;
    state.counters["max_cpu_ms"] = cpu_ms;
    state.counters["last_shown_ms"] = shown_after_ms / static_cast<double>(state.iterations());
    state.counters["installs"] = static_cast<double>(installs) / static_cast<double>(state.iterations());
}

// Opening a station log of a million contacts in the window (another one than the log shown):
// frames at 60 a second from the click until the new log is shown. The click's frame includes
// the open itself, as the side panel's button calls it while drawing. The counters are the
// frames' wall-clock times, the most UI-thread CPU time of a frame, and the time from the
// click to the frame that shows the new log.
void BM_OpenLog(benchmark::State& state) {
    Fixture& f = fixture();
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "bench_table_open.adi";
    if (!std::filesystem::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        out << gen_adif::station_log(gen_adif::contacts(1'000'000, 12), 13);
    }
    f.app.refresh_in_background = true;
    std::vector<double> frames;
    double cpu_ms = 0, shown_ms = 0;
    f.ui.frames(f.app, 3);
    for (auto _ : state) {
        const auto click = std::chrono::steady_clock::now();
        bool first = true;
        do {
            const auto t0 = std::chrono::steady_clock::now();
            const double cpu0 = thread_ms();
            if (first) f.app.open_station_log(path);
            first = false;
            f.ui.frame(f.app);
            frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            cpu_ms = std::max(cpu_ms, thread_ms() - cpu0);
            if (f.app.refreshing()) std::this_thread::sleep_for(std::chrono::milliseconds(16));
        } while (f.app.refreshing());
        shown_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - click).count();
    }
    f.app.refresh_in_background = false;
    std::filesystem::remove(path);
    std::sort(frames.begin(), frames.end());
    state.counters["frames"] = static_cast<double>(frames.size()) / static_cast<double>(state.iterations());
    state.counters["p50_ms"] = frames[frames.size() / 2];
    state.counters["max_ms"] = frames.back();
    state.counters["max_cpu_ms"] = cpu_ms;
    state.counters["shown_ms"] = shown_ms / static_cast<double>(state.iterations());
}

// A refresh for a new tolerance stopped 0, 25, 50 ... ms after it began, as a change of the
// records, a newer request or the end of the App stops it: how long stopping waits for the
// worker (a refresh already over costs nothing to stop). Counters over every delay up to 1 s.
void BM_StopDuringRefresh(benchmark::State& state) {
    Fixture& f = fixture();
    f.app.refresh_in_background = true;
    std::vector<double> waits;
    std::int64_t minutes = f.app.settings.tolerance;
    for (auto _ : state) {
        for (int delay = 0; delay <= 1000; delay += 25) {
            f.app.set_tolerance(minutes = minutes % 120 + 1);
            f.app.recompute();
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            const auto t0 = std::chrono::steady_clock::now();
            f.app.stop_refresh();
            waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    // What was stopped is worked out again, here, so that the benchmarks after this one find it.
    f.app.refresh_in_background = false;
    f.ui.frame(f.app);
    std::sort(waits.begin(), waits.end());
    state.counters["p50_ms"] = waits[waits.size() / 2];
    state.counters["p95_ms"] = waits[waits.size() * 95 / 100];
    state.counters["max_ms"] = waits.back();
}

}  // namespace

BENCHMARK(BM_SearchKeystroke)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTyped)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortColumn)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChipClick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TableFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToleranceDrag)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_OpenLog)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_StopDuringRefresh)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
