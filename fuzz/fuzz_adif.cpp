// Fuzzes the ADIF reader and the helpers applied to what it reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"

#include "adif_reference.hpp"
#include "core/adif.hpp"
#include "core/lotw_report.hpp"
#include "core/text.hpp"
#include "fuzz_adif_replay.hpp"

namespace {

using fuzz::check;

}  // namespace

// Runs adif::parse and the plain reader over the same text and compares them, then puts each
// record through its accessors and the raw input through the report helpers and the search. A
// failed check aborts; calls cast to void only have to return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    adif::ReadNotes notes;
    const auto records = adif::parse(input, notes);
    // A one-byte field such as <A:1>x takes six bytes before any end tag, so 11 bytes,
    // <A:1>x<EOR>, stay within 11 / 6 + 1 = 2 records.
    check(records.size() <= size / 6 + 1);
    // A UTF-16 text is read as its UTF-8 text.
    const std::string converted = text::starts_utf16(input) ? text::utf16_to_utf8(input) : std::string();
    const std::string_view read = text::starts_utf16(input) ? std::string_view(converted) : input;
    check(text::utf8_valid(converted));
    // A UTF-8 text is never read as Windows-1252; where no value was counted in characters
    // either, the records are the plain reader's.
    if (notes.windows_1252) check(!text::utf8_valid(read));
    const auto reference = adif_reference::read(read);
    // In <NOTES:4>café<EOR> the fourth byte is only the first half of é, so counted_characters is
    // set and the comparison is skipped. fields_of builds maps, so the storage order of fields
    // doesn't matter.
    if (!notes.windows_1252 && !reference.counted_characters)
        check(adif_reference::fields_of(records) == reference.records);
    for (const adif::Qso& q : records) {
        check(!q.fields().empty());
        for (std::size_t i = 0; i < q.fields().size(); ++i) {
            check(text::utf8_valid(q.fields().value(i)));
            check(!q.fields().name(i).empty());
            // Holds only while names are unique: a second field of the same name would make get
            // return the other one's value.
            check(q.get(q.fields().name(i)) == q.fields().value(i));
        }
        for (const std::string_view member : {q.call(), q.band(), q.mode(), q.date(), q.time()})
            check(text::utf8_valid(member));
        check(text::utf8_valid(q.date_pretty()));
        check(text::utf8_valid(q.time_pretty()));
        (void)q.freq_pretty();
        (void)adif::mode_group(q.mode());
        const adif::Qso copy = q;
        check(copy.fields() == q.fields());
    }
    (void)adif::has_header_end(input);
    // A LoTW report's marks and dates, read from the same header.
    const bool report = lotw_report::is_lotw_report(input, records);
    if (lotw_report::has_lotw_header(input)) check(report);
    const lotw_report::Dates dates = lotw_report::dates(input);
    for (const std::string& d : {dates.last_qsl, dates.last_qsorx})
        check(d.empty() || lotw_report::timestamp(d) == std::string_view(d));
    // The value must be a view into input itself, not into a temporary copy.
    if (const auto numrec = lotw_report::header_value(input, "APP_LoTW_NUMREC"))
        check(numrec->data() >= input.data() && numrec->data() + numrec->size() <= input.data() + input.size());
    // Seven bytes give a three-byte hay and the next three as needle. Empty input gives two empty
    // views, since substr accepts a start equal to the size.
    const std::size_t half = size / 2;
    const std::string_view hay = input.substr(0, half), needle = input.substr(half, 3);
    if (auto at = adif::find_ci(hay, needle)) {
        check(*at + needle.size() <= hay.size());
        for (std::size_t i = 0; i < needle.size(); ++i) {
            auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
            check(fold(hay[*at + i]) == fold(needle[i]));
        }
    }
    return 0;
}
