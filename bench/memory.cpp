// Heap taken by each thing the program holds for a big log, from the allocator's own count
// (glibc's mallinfo2) before and after it is built: the records of both lists, the rows of
// the comparison, the award tally and the table's search index.
//   bench_memory DIR [TOLERANCE]   the files bench_startup make wrote under DIR
//   bench_memory --tiny N          N tiny records (call, band, mode, date, time) and no report
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/adif.hpp"
#include "core/awards.hpp"
#include "core/compare.hpp"
#include "core/row_index.hpp"

namespace fs = std::filesystem;

namespace {

double heap_mb() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / 1e6;
}

double peak_mb() {
    std::ifstream f("/proc/self/status");
    std::string key;
    double kb = 0;
    while (f >> key)
        if (key == "VmHWM:") f >> kb;
    return kb / 1e3;
}

// The whole file in a text of exactly its size: a text grown while reading would hold up to
// twice the file at its last step, which the peak would then show.
std::string read(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (ec) return {};
    std::string text(size, '\0');
    std::ifstream in(p, std::ios::binary);
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string tiny_log(std::size_t n) {
    std::string out = "<EOH>\n";
    out.reserve(n * 80);
    char buf[160];
    const char* bands[] = {"20m", "40m", "15m", "10m", "80m"};
    const char* modes[] = {"FT8", "CW", "SSB"};
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t minute = 30'000'000 + i * 2;
        std::snprintf(
            buf, sizeof buf,
            "<CALL:6>K%01zu%c%c%c%c<BAND:3>%s<MODE:%zu>%s<QSO_DATE:8>2020%02zu%02zu<TIME_ON:4>%02zu%02zu<EOR>\n",
            i % 10, 'A' + static_cast<int>(i / 10 % 26), 'A' + static_cast<int>(i / 260 % 26),
            'A' + static_cast<int>(i / 6760 % 26), 'A' + static_cast<int>(i / 175760 % 26), bands[i % 5],
            std::strlen(modes[i % 3]), modes[i % 3], 1 + i / 40000 % 12, 1 + i / 1440 % 28, minute / 60 % 24,
            minute % 60);
        out += buf;
    }
    return out;
}

struct Table {
    double at = heap_mb();
    void line(const char* what, std::size_t n) {
        const double now = heap_mb();
        std::printf("%-22s %9zu %9.1f MB %7.1f B each\n", what, n, now - at, n ? (now - at) * 1e6 / n : 0.0);
        at = now;
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<adif::Qso> log, lotw;
    std::int64_t tolerance = 10;
    const double start = heap_mb();
    Table t;
    if (argc == 3 && std::string(argv[1]) == "--tiny") {
        {
            std::string text = tiny_log(std::strtoull(argv[2], nullptr, 10));
            t.at = heap_mb();
            log = adif::parse(text);
            t.line("log records", log.size());
        }
        malloc_trim(0);
        t.at = heap_mb();
    } else if (argc >= 2) {
        const fs::path dir = argv[1];
        if (argc > 2) tolerance = std::atoll(argv[2]);
        {
            std::string text = read(dir / "station.adi");
            t.at = heap_mb();
            log = adif::parse(text);
            t.line("log records", log.size());
        }
        {
            std::string text = read(dir / "home" / "MOTA-LOTW" / "lotw_ultimo_download.adi");
            t.at = heap_mb();
            lotw = adif::parse(text);
            t.line("LoTW records", lotw.size());
        }
        malloc_trim(0);
        t.at = heap_mb();
    } else {
        std::fprintf(stderr, "usage: bench_memory DIR [TOLERANCE] | --tiny N\n");
        return 2;
    }
    const double records = t.at;
    compare::Outcome outcome = compare::compare(log, lotw, tolerance);
    std::size_t notes = 0;
    for (const auto& r : outcome.rows) notes += outcome.notes(r).size();
    t.line("rows (with notes)", outcome.rows.size());
    const awards::Awards tally = awards::compute(log, lotw, outcome.rows);
    t.line("award tally", outcome.rows.size());
    const row_index::Index index(outcome, log, lotw);
    t.line("search index", outcome.rows.size());
    std::printf("%-22s %9zu (%zu distinct lists)\n", "notes", notes, outcome.note_lists.size());
    std::printf("%-22s %9s %9.1f MB (records %.1f MB)\n", "total held", "", heap_mb() - start, records - start);
    std::printf("peak resident %.0f MB\n", peak_mb());
    return 0;
}
