// Fuzzes the reader of LoTW's activity list: every callsign it keeps is found again, the
// counts add up, and a list that read accepts is what parse gave.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"

#include "core/activity.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const activity::Parsed p = activity::parse(input);
    fuzz::check(p.malformed <= p.lines);
    fuzz::check(p.table.size() <= p.lines - p.malformed);
    fuzz::check(!p.cut || p.malformed > 0);

    // Each well-formed line's callsign is in the table, at a date no older than the line's.
    std::size_t pos = 0;
    while (pos < input.size()) {
        std::size_t nl = input.find('\n', pos);
        if (nl == std::string_view::npos) nl = input.size();
        std::string_view line = input.substr(pos, nl - pos);
        pos = nl + 1;
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) continue;
        const activity::Parsed one = activity::parse(line);
        if (one.table.size() != 1) continue;
        const auto mine = one.table.find_exact(line.substr(0, comma));
        if (!mine) continue;  // blanks around the callsign
        const auto kept = p.table.find_exact(line.substr(0, comma));
        fuzz::check(kept.has_value() && *kept >= *mine);
    }

    const auto r = activity::read(input);
    if (r) fuzz::check(r.value().size() == p.table.size());
    (void)activity::age_text(p.table.find(input.substr(0, 40)), 20'000);
    return 0;
}
