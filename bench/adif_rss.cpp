// Peak resident memory of loading one ADIF file as the program does: read it whole,
// parse it, free the text. Prints the figures and their ratio to the file's size.
//   bench_adif_rss --make N FILE   writes a generated station log of N records
//   bench_adif_rss FILE            reads and parses it
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/adif.hpp"
#include "gen_adif.hpp"

namespace {

double mb(double bytes) { return bytes / 1e6; }

// Current and peak resident set, from /proc (bytes).
std::pair<double, double> rss() {
    std::ifstream f("/proc/self/status");
    std::string key;
    double now = 0, peak = 0;
    while (f >> key) {
        if (key == "VmRSS:") f >> now;
        if (key == "VmHWM:") f >> peak;
    }
    return {now * 1024, peak * 1024};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--make") {
        const std::string text = gen_adif::station_log(std::strtoull(argv[2], nullptr, 10), 1);
        std::ofstream(argv[3], std::ios::binary) << text;
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_adif_rss FILE | --make N FILE\n");
        return 2;
    }
    const auto [base, base_peak] = rss();
    std::vector<adif::Qso> records;
    double file = 0, with_text = 0;
    {
        std::ifstream in(argv[1], std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        file = static_cast<double>(text.size());
        records = adif::parse(text);
        with_text = rss().first;
    }
    const auto [held, peak] = rss();
    std::size_t heap = 0;
    for (const auto& q : records) heap += q.fields().heap_bytes();
    std::printf("file %.0f MB, %zu records\n", mb(file), records.size());
    std::printf("before reading: %.0f MB resident\n", mb(base));
    std::printf("after parsing, text still held: %.0f MB (%.2f x file)\n", mb(with_text), with_text / file);
    std::printf("after freeing the text: %.0f MB (%.2f x file)\n", mb(held), held / file);
    std::printf("records: %.0f MB (%.0f bytes each: %zu Qso + %.0f field block)\n",
                mb(static_cast<double>(records.capacity() * sizeof(adif::Qso) + heap)),
                static_cast<double>(records.size() * sizeof(adif::Qso) + heap) / static_cast<double>(records.size()),
                sizeof(adif::Qso), static_cast<double>(heap) / static_cast<double>(records.size()));
    std::printf("peak: %.0f MB (%.2f x file)\n", mb(peak), peak / file);
    return 0;
}
