#pragma once
// Timing the reader, shared by the benchmarks that read whole texts.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/adif.hpp"

namespace parse_bench {

/// Bytes and records per second, and the text's size.
inline void bytes_rate(benchmark::State& state, std::size_t bytes, std::size_t records) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * records), benchmark::Counter::kIsRate);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

/// adif::parse of the text, each iteration.
inline void parse(benchmark::State& state, const std::string& text) {
    std::size_t n = 0;
    for (auto _ : state) {
        auto records = adif::parse(text);
        n = records.size();
        benchmark::DoNotOptimize(records.data());
        // Freeing the records is not part of reading them.
        state.PauseTiming();
        records = {};
        state.ResumeTiming();
    }
    bytes_rate(state, text.size(), n);
}

}  // namespace parse_bench
