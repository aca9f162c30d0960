// The logic library on big generated logs: reading, the log check, the award tally and
// the table's search index, which a start and every move of the tolerance slider run.
// It links the library alone and sets nothing up, as a tool using the library would: run
// it under `taskset -c 0` and `taskset -c 0,1` for the one- and two-core figures. Times are
// the wall clock's.
#include <benchmark/benchmark.h>

#include <string>

#include "core/adif.hpp"
#include "core/awards.hpp"
#include "core/compare.hpp"
#include "core/pool.hpp"
#include "core/row_index.hpp"
#include "gen_adif.hpp"
#include "parse_bench.hpp"

namespace {

struct Data {
    std::vector<adif::Qso> log, lotw;
    compare::Outcome outcome;
};

// A log and a LoTW report of the same contacts (LoTW's own time shifts, mode spellings
// and a few extra calls included).
Data matched(std::size_t n) {
    const auto contacts = gen_adif::contacts(n, 11);
    Data d{adif::parse(gen_adif::station_log(contacts)), adif::parse(gen_adif::lotw_report(contacts, 1.0)), {}};
    d.outcome = compare::compare(d.log, d.lotw, 30);
    return d;
}

// n contacts on each side, a tenth of each side missing from the other.
Data tenth_unpaired(std::size_t n) {
    const auto all = gen_adif::contacts(n + n / 10, 12);
    std::vector<gen_adif::Contact> log, lotw;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i % 11 != 0) log.push_back(all[i]);
        if (i % 11 != 1) lotw.push_back(all[i]);
    }
    Data d{adif::parse(gen_adif::station_log(log)), adif::parse(gen_adif::lotw_report(lotw, 1.0)), {}};
    d.outcome = compare::compare(d.log, d.lotw, 30);
    return d;
}

// Worst cases for the lookups: every contact with one call, the log on CW and LoTW on
// FT8 (nothing pairs, every row looks for records of its call and similar calls), or
// every record of one key in the same minute.
Data one_call(std::size_t n, bool same_minute) {
    Data d;
    struct Fill {
        Data& d;
        ~Fill() { d.outcome = compare::compare(d.log, d.lotw, 30); }
    } fill{d};
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t minute = same_minute ? 0 : static_cast<std::int64_t>(i * 3);
        for (int side = 0; side < 2; ++side) {
            adif::Fields f;
            f.set("CALL", "K1ABC");
            f.set("BAND", "20m");
            f.set("MODE", same_minute || side == 0 ? "CW" : "FT8");
            f.set("QSO_DATE", "20240101");
            f.set("QSL_RCVD", "Y");
            adif::Qso q = adif::Qso::from_fields(std::move(f));
            q.minutes += minute;
            (side == 0 ? d.log : d.lotw).push_back(std::move(q));
        }
    }
    return d;
}

const Data& data(int which) {
    static const Data d100k = matched(100'000);
    if (which == 0) return d100k;
    if (which == 1) {
        static const Data d1m = matched(1'000'000);
        return d1m;
    }
    if (which == 2) {
        static const Data d = tenth_unpaired(1'000'000);
        return d;
    }
    if (which == 3) {
        static const Data d = one_call(100'000, false);
        return d;
    }
    static const Data d = one_call(20'000, true);
    return d;
}

void BM_Compare(benchmark::State& state) {
    const Data& d = data(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        compare::Outcome out = compare::compare(d.log, d.lotw, 30);
        benchmark::DoNotOptimize(out);
        // Dropping the result belongs to whoever replaces it, not to the check.
        state.PauseTiming();
        out = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(d.log.size() + d.lotw.size()));
    state.counters["rows"] = static_cast<double>(d.outcome.rows.size());
    state.counters["unpaired_lotw"] = static_cast<double>(d.outcome.count(compare::Status::OnlyOnLotw));
}

void BM_Awards(benchmark::State& state) {
    const Data& d = data(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        awards::Awards a = awards::compute(d.log, d.lotw, d.outcome.rows);
        benchmark::DoNotOptimize(a);
        state.PauseTiming();
        a = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(d.outcome.rows.size()));
}

void BM_Index(benchmark::State& state) {
    const Data& d = data(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        row_index::Index index(d.outcome, d.log, d.lotw);
        benchmark::DoNotOptimize(index);
        state.PauseTiming();
        index = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(d.outcome.rows.size()));
}

// A million-contact station log and its LoTW report, as texts.
struct Texts {
    std::string log, lotw;
};
const Texts& texts() {
    static const Texts t = [] {
        const auto contacts = gen_adif::contacts(1'000'000, 11);
        return Texts{gen_adif::station_log(contacts), gen_adif::lotw_report(contacts, 0.97)};
    }();
    return t;
}

void BM_Parse(benchmark::State& state) { parse_bench::parse(state, state.range(0) == 0 ? texts().log : texts().lotw); }

// What a start does with the two texts in the library: read both, check, tally, index.
void BM_WholeStart(benchmark::State& state) {
    for (auto _ : state) {
        auto log = adif::parse(texts().log);
        auto lotw = adif::parse(texts().lotw);
        auto outcome = compare::compare(log, lotw, 30);
        auto tally = awards::compute(log, lotw, outcome.rows);
        row_index::Index index(outcome, log, lotw);
        benchmark::DoNotOptimize(index);
        state.PauseTiming();
        index = {};
        tally = {};
        outcome = {};
        log = {};
        lotw = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(texts().log.size() + texts().lotw.size()));
    state.counters["threads"] = pool::size();
}

void names(benchmark::internal::Benchmark* b) { b->ArgName("data")->Unit(benchmark::kMillisecond)->UseRealTime(); }

}  // namespace

// data: 0 = 100k vs 100k, 1 = 1M vs 1M, 2 = 1M vs 1M with a tenth unpaired on each side,
// 3 = 100k contacts of one call that never pair, 4 = 20k contacts of one key in one minute.
BENCHMARK(BM_Compare)->Apply(names)->DenseRange(0, 4);
BENCHMARK(BM_Awards)->Apply(names)->DenseRange(1, 2);
BENCHMARK(BM_Index)->Apply(names)->DenseRange(1, 2);
// 0 = the station log, 1 = the LoTW report.
BENCHMARK(BM_Parse)->ArgName("file")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
