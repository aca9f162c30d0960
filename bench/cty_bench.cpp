// Resolving callsigns to entities and zones: every record of a log is resolved as it is
// read, so a million-contact log must not wait on it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/cty.hpp"
#include "gen_adif.hpp"

namespace {

// A million calls as a log holds them: the generated contacts' calls, one in ten in a
// portable form, one in fifty a listed exception.
const std::vector<std::string>& calls() {
    static const std::vector<std::string> out = [] {
        const char* listed[] = {"3D2CR", "4U1ITU", "KG4AW", "R1FJL", "VP8SGI", "W1AW/KG4", "3D2AG/P", "FO/DL1AWI"};
        std::vector<std::string> v;
        const auto contacts = gen_adif::contacts(1'000'000, 21);
        v.reserve(contacts.size());
        for (std::size_t i = 0; i < contacts.size(); ++i) {
            const std::string& c = contacts[i].call;
            switch (i % 50) {
                case 7: v.push_back("EA8/" + c + "/P"); break;
                case 17: v.push_back(c + "/P"); break;
                case 27: v.push_back(c + "/KH6"); break;
                case 37: v.push_back(c + "/9"); break;
                case 47: v.push_back(c + "/MM"); break;
                case 49: v.push_back(listed[(i / 50) % std::size(listed)]); break;
                default: v.push_back(c);
            }
        }
        return v;
    }();
    return out;
}

void BM_Resolve(benchmark::State& state) {
    const auto& all = calls();
    (void)cty::resolve("IK1ABC");  // the tables are built once, before timing
    std::size_t known = 0;
    for (auto _ : state) {
        known = 0;
        for (const std::string& c : all) known += static_cast<bool>(cty::resolve(c));
        benchmark::DoNotOptimize(known);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
    state.counters["resolved"] = static_cast<double>(known);
}

}  // namespace

// One pass over a million callsigns, on one thread (target: under 150 ms).
BENCHMARK(BM_Resolve)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
