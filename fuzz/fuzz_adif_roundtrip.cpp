// Fuzzes writing what the reader produced: reading it back must give the same fields. The
// reader run in small pieces, or on windows of the text, must agree with the one-pass reader
// record for record, and the compact records keep their normalised members whatever is
// changed later.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"

#include "core/adif.hpp"
#include "core/adif_internal.hpp"
#include "core/text.hpp"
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

bool same(const adif::Qso& a, const adif::Qso& b) {
    return a.call() == b.call() && a.band() == b.band() && a.mode() == b.mode() && a.date() == b.date() &&
           a.time() == b.time() && a.place == b.place && a.minutes == b.minutes && a.fields() == b.fields();
}

// Pieces of a few bytes, so that the joins and the re-reads past a wrong guess are reached;
// one input in four on three threads, the rest on the caller's alone (threads cost time).
void check_pieces(std::string_view input, const std::vector<adif::Qso>& plain) {
    const unsigned last = input.empty() ? 0 : static_cast<unsigned char>(input.back());
    const std::size_t piece = 1 + last % 24;
    // The pieces' reader takes UTF-8 or Windows-1252: a UTF-16 text is converted before.
    const std::string converted = text::utf16_to_utf8(input);
    const auto pieces = adif::parse_in_pieces(text::starts_utf16(input) ? std::string_view(converted) : input, piece,
                                              (last / 24) % 4 == 0 ? 3 : 1);
    check(pieces.size() == plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) check(same(pieces[i], plain[i]));
}

// Read a window of a few dozen bytes at a time, behind a header or as it is, the records are
// the whole text's, and so are the notes, unless the reader asks for the whole text.
void check_windows(std::string_view input) {
    const unsigned last = input.empty() ? 0 : static_cast<unsigned char>(input.back());
    std::string text = (last / 7) % 2 ? "<eoh>" : "";
    text += input;
    adif::ReadNotes plain_notes;
    const auto plain = adif::parse(text, plain_notes);
    const adif::ReadAt read_at = [&](char* out, std::uint64_t at, std::size_t n) {
        if (at + n > text.size()) return false;
        std::memcpy(out, text.data() + at, n);
        return true;
    };
    adif::StreamBuffer buffer;
    adif::ReadNotes notes;
    const auto got = adif::parse_streamed_in(text.size(), read_at, buffer, 16 + last % 48, 1 + last % 7, 1, notes, {});
    if (!got) return;
    check(notes.windows_1252 == plain_notes.windows_1252 && notes.end_tag == plain_notes.end_tag);
    check(got->size() == plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) check(same((*got)[i], plain[i]));
}

// The compact members read the same from a record built from its fields alone, and stay
// as they were when fields are changed afterwards, those they were built from included.
void check_members(const adif::Qso& q) {
    check(same(adif::Qso::from_fields(q.fields()), q));
    adif::Qso changed = q;
    for (const char* name : {"CALL", "BAND", "MODE", "SUBMODE", "QSO_DATE", "TIME_ON", "FREQ", "NOTES"})
        changed.set(name, " x ");
    check(changed.call() == q.call() && changed.band() == q.band() && changed.mode() == q.mode() &&
          changed.date() == q.date() && changed.time() == q.time() && changed.minutes == q.minutes);
    check(changed.get("CALL") == " x " && changed.get("NOTES") == " x ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto first = adif::parse(input);
    check_pieces(input, first);
    check_windows(input);
    for (const adif::Qso& q : first) check_members(q);
    const std::string written = adif::write(first);
    const auto again = adif::parse(written);
    std::size_t k = 0;
    bool dropped = false;
    for (const adif::Qso& q : first) {
        const adif::Fields expected = non_empty(q.fields());
        dropped = dropped || expected.size() != q.fields().size();
        if (expected.empty()) continue;  // nothing left to write but the end tag
        check(k < again.size());
        check(again[k].fields() == expected);
        check(again[k].call() == q.call() && again[k].minutes == q.minutes && again[k].mode() == q.mode());
        ++k;
    }
    check(k == again.size());
    // Writing again gives the same text.
    if (!dropped) check(adif::write(again) == written);
    return 0;
}
