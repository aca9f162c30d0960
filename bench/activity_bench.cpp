// LoTW's activity list: reading the whole list (about 150,000 lines, read at every start and
// after each download) and looking callsigns up (every missing-list and pending row).
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "alloc_counter.hpp"
#include "core/activity.hpp"

namespace {

constexpr std::size_t kLines = 150'000;

// Callsigns shaped like real ones: a one- or two-character prefix, a digit, a suffix of one
// to three letters, now and then a portable form.
std::vector<std::string> calls(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    const auto letter = [&rng] { return static_cast<char>('A' + rng() % 26); };
    std::vector<std::string> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string c(1, letter());
        if (rng() % 3) c += rng() % 4 ? letter() : static_cast<char>('0' + rng() % 10);
        c += static_cast<char>('0' + rng() % 10);
        for (std::size_t k = 1 + rng() % 3; k > 0; --k) c += letter();
        if (rng() % 40 == 0) c = fmt::format("{}/{}", c, rng() % 2 ? "P" : "M");
        out.push_back(std::move(c));
    }
    return out;
}

// The list as LoTW serves it (sorted by callsign) or shuffled.
std::string list(bool sorted) {
    std::vector<std::string> c = calls(kLines, 7);
    if (sorted)
        std::sort(c.begin(), c.end());
    else
        std::shuffle(c.begin(), c.end(), std::mt19937(8));
    std::string csv;
    csv.reserve(kLines * 28);
    std::mt19937 rng(9);
    for (const auto& call : c)
        csv += fmt::format("{},{},{:02}:{:02}:{:02}\n", call, activity::date_text(12'000 + rng() % 8'000), rng() % 24,
                           rng() % 60, rng() % 60);
    return csv;
}

void BM_ActivityParse(benchmark::State& state) {
    const std::string csv = list(state.range(0) == 0);
    for (auto _ : state) {
        activity::Parsed p = activity::parse(csv);
        benchmark::DoNotOptimize(p);
        state.PauseTiming();
        p = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLines));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(csv.size()));
}

// Calls of a missing list: a third on the list, a third portable forms of listed calls, a
// third not listed at all.
void BM_ActivityLookup(benchmark::State& state) {
    const activity::Table table = activity::parse(list(true)).table;
    const std::vector<std::string> listed = calls(kLines, 7);
    std::vector<std::string> queries;
    const std::vector<std::string> absent = calls(1'000, 99);
    for (std::size_t i = 0; i < 3'000; ++i) {
        if (i % 3 == 0) queries.push_back(listed[i * 37 % kLines]);
        if (i % 3 == 1) queries.push_back("EA8/" + listed[i * 41 % kLines] + "/P");
        if (i % 3 == 2) queries.push_back(absent[i / 3]);
    }
    std::size_t found = 0;
    const long allocs_before = alloc_counter::count();
    for (auto _ : state) {
        for (const auto& q : queries) found += table.find(q).has_value();
        benchmark::DoNotOptimize(found);
    }
    const long allocs = alloc_counter::count() - allocs_before;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(queries.size()));
    state.counters["allocs_per_lookup"] =
        static_cast<double>(allocs) / static_cast<double>(state.iterations() * queries.size());
    state.counters["found_share"] =
        static_cast<double>(found) / static_cast<double>(state.iterations() * queries.size());
}

}  // namespace

// order: 0 = sorted by callsign as LoTW serves it, 1 = shuffled.
BENCHMARK(BM_ActivityParse)->ArgName("order")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ActivityLookup)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
