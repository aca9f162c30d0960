// Reader, writer and merge speed on generated million-record logs. The yardstick is a
// bare memchr scan of the same bytes for "<". Times and rates are the wall clock's: the
// reader and the refresh work on the pool, where the main thread's CPU time tells nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core/adif.hpp"
#include "gen_adif.hpp"
#include "parse_bench.hpp"
#include "platform/files.hpp"
#include "test_shell.hpp"

namespace {

constexpr std::size_t kRecords = 1'000'000;

const std::vector<gen_adif::Contact>& contacts() {
    static const auto c = gen_adif::contacts(kRecords, 1);
    return c;
}
const std::string& station_log() {
    static const std::string s = gen_adif::station_log(contacts(), 2);
    return s;
}
const std::string& lotw_report() {
    static const std::string s = gen_adif::lotw_report(gen_adif::contacts(kRecords * 10 / 7, 5), 0.7, 6);
    return s;
}

using parse_bench::bytes_rate;
using parse_bench::parse;

void scan(benchmark::State& state, const std::string& text) {
    std::size_t hits = 0;
    for (auto _ : state) {
        const char* p = text.data();
        const char* end = p + text.size();
        while ((p = static_cast<const char*>(std::memchr(p, '<', end - p)))) {
            ++hits;
            ++p;
        }
        benchmark::DoNotOptimize(hits);
    }
    bytes_rate(state, text.size(), 0);
}

void BM_MemchrScan_StationLog(benchmark::State& s) { scan(s, station_log()); }
void BM_Parse_StationLog(benchmark::State& s) { parse(s, station_log()); }
void BM_MemchrScan_LotwReport(benchmark::State& s) { scan(s, lotw_report()); }
void BM_Parse_LotwReport(benchmark::State& s) { parse(s, lotw_report()); }

void BM_Write_StationLog(benchmark::State& state) {
    const auto records = adif::parse(station_log());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = adif::write(records);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        out = {};
        state.ResumeTiming();
    }
    bytes_rate(state, bytes, records.size());
}

void BM_CopyQso(benchmark::State& state) {
    const auto records = adif::parse(gen_adif::station_log(10'000, 9));
    for (auto _ : state) {
        std::vector<adif::Qso> copy = records;
        benchmark::DoNotOptimize(copy.data());
    }
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * records.size()), benchmark::Counter::kIsRate);
}

// A real App holding a million LoTW records (read from a report, as at start-up) takes a
// 10 k-record incremental report: half repeat held records, half are new. The time is the
// call on the UI thread (parse, merge, the snapshot for the cache and the refresh of the
// comparison); the cache file is written meanwhile on a thread of its own, and cache_ms is
// the time from the start of the call until the cache was on disk.
void BM_MergeLotw(benchmark::State& state) {
    TempHome home;
    TestShell shell;
    App app(shell, Settings{});
    const std::string report = gen_adif::incremental_report(contacts(), 5'000, 5'000, 8);
    std::size_t cache_bytes = 0, held = 0;
    double cache_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        app.lotw = adif::parse(lotw_report());
        held = app.lotw.size();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        app.merge_lotw(report);
        state.PauseTiming();
        files::wait_for_writes();
        cache_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        cache_bytes = std::filesystem::file_size(lotw_cache_file());
        state.ResumeTiming();
    }
    state.counters["held"] = static_cast<double>(held);
    state.counters["cache_MB"] = static_cast<double>(cache_bytes) / 1e6;
    state.counters["cache_ms"] = cache_ms;
}

// The parts of that merge on their own.
void BM_MergeRecords(benchmark::State& state) {
    const std::string report = gen_adif::incremental_report(contacts(), 5'000, 5'000, 8);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<adif::Qso> held = adif::parse(lotw_report());
        state.ResumeTiming();
        adif::merge(held, adif::parse(report));
        benchmark::DoNotOptimize(held.data());
        state.PauseTiming();
        held = {};
        state.ResumeTiming();
    }
}

// What the UI thread does for the cache: a snapshot sharing every record's fields.
void BM_CacheSnapshot(benchmark::State& state) {
    const auto held = adif::parse(lotw_report());
    for (auto _ : state) {
        std::vector<adif::Fields> snapshot;
        snapshot.reserve(held.size());
        for (const auto& q : held) snapshot.push_back(q.fields());
        benchmark::DoNotOptimize(snapshot.data());
        state.PauseTiming();
        snapshot = {};
        state.ResumeTiming();
    }
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * held.size()), benchmark::Counter::kIsRate);
}

void BM_WriteLotwCache(benchmark::State& state) {
    const auto held = adif::parse(lotw_report());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = adif::write(held);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    bytes_rate(state, bytes, held.size());
}

// The text in pieces, as the cache writer makes it (the pieces go nowhere).
void BM_StreamLotwCache(benchmark::State& state) {
    const auto held = adif::parse(lotw_report());
    std::vector<adif::Fields> snapshot;
    for (const auto& q : held) snapshot.push_back(q.fields());
    std::size_t bytes = 0;
    const adif::Sink sink = [&bytes](std::string_view piece) {
        bytes += piece.size();
        benchmark::DoNotOptimize(piece.data());
        return true;
    };
    for (auto _ : state) {
        bytes = 0;
        adif::write_to(sink, snapshot);
    }
    bytes_rate(state, bytes, held.size());
}

// The whole job of the cache writer thread: the text in pieces into a temporary file,
// flushed to the disk and renamed over the cache.
void BM_CacheFileReplace(benchmark::State& state) {
    TempHome home;
    const auto held = adif::parse(lotw_report());
    std::vector<adif::Fields> snapshot;
    for (const auto& q : held) snapshot.push_back(q.fields());
    for (auto _ : state) {
        files::AtomicWriter writer(lotw_cache_file());
        adif::write_to([&writer](std::string_view piece) { return writer.write(piece); }, snapshot);
        if (!writer.commit()) state.SkipWithError("cache write failed");
    }
    bytes_rate(state, std::filesystem::file_size(lotw_cache_file()), held.size());
}

// Resident memory a cache write adds at its peak: the whole text built first, as before,
// against the text in pieces (Linux: the peak is reset through /proc/self/clear_refs).
double resident_mb(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atof(line + std::strlen(key));
    std::fclose(f);
    return kb / 1e3;
}

template <class Write>
double added_peak_mb(Write write) {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const double before = resident_mb("VmRSS:");
    write();
    return resident_mb("VmHWM:") - before;
}

void BM_CachePeakMemory(benchmark::State& state) {
    TempHome home;
    const auto held = adif::parse(lotw_report());
    std::vector<adif::Fields> snapshot;
    for (const auto& q : held) snapshot.push_back(q.fields());
    double whole = 0, pieces = 0;
    for (auto _ : state) {
        whole = added_peak_mb([&] { (void)files::write_atomic(lotw_cache_file(), adif::write(held)); });
        pieces = added_peak_mb([&] {
            files::AtomicWriter writer(lotw_cache_file());
            adif::write_to([&writer](std::string_view piece) { return writer.write(piece); }, snapshot);
            (void)writer.commit();
        });
    }
    state.counters["whole_text_MB"] = whole;
    state.counters["in_pieces_MB"] = pieces;
    state.counters["cache_MB"] = static_cast<double>(std::filesystem::file_size(lotw_cache_file())) / 1e6;
}

void BM_RefreshAfterMerge(benchmark::State& state) {
    TempHome home;
    TestShell shell;
    App app(shell, Settings{});
    app.lotw = adif::parse(lotw_report());
    for (auto _ : state) app.refresh();
    state.counters["held"] = static_cast<double>(app.lotw.size());
}

}  // namespace

BENCHMARK(BM_MemchrScan_StationLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Parse_StationLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemchrScan_LotwReport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Parse_LotwReport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write_StationLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyQso)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MergeRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CacheSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLotwCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamLotwCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheFileReplace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CachePeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RefreshAfterMerge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MergeLotw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
