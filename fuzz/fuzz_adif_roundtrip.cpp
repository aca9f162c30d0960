// Fuzzes writing what the reader produced: reading it back must give the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.hpp"

#include "core/adif.hpp"
#include "fuzz_adif_replay.hpp"

namespace {

using fuzz::check;

// The fields without empty values: a value cut to nothing at the end of the text is kept
// by the reader but written as a zero length, which reads back as no field.
adif::Fields non_empty(const adif::Fields& f) {
    adif::Fields out;
    for (std::size_t i = 0; i < f.size(); ++i)
        if (!f.value(i).empty()) out.set(f.name(i), f.value(i));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto first = adif::parse(input);
    const std::string written = adif::write(first);
    const auto again = adif::parse(written);
    std::size_t k = 0;
    bool dropped = false;
    for (const adif::Qso& q : first) {
        const adif::Fields expected = non_empty(q.fields);
        dropped = dropped || expected.size() != q.fields.size();
        if (expected.empty()) continue;  // nothing left to write but the end tag
        check(k < again.size());
        check(again[k].fields == expected);
        check(again[k].call == q.call && again[k].minutes == q.minutes && again[k].mode == q.mode);
        ++k;
    }
    check(k == again.size());
    // Writing again gives the same text.
    if (!dropped) check(adif::write(again) == written);
    return 0;
}
