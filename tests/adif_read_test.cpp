// The ADIF reader, the record-building rules and the display helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/adif.hpp"
#include "core/adif_internal.hpp"
#include "adif_reference.hpp"
#include "core/lotw_report.hpp"
#include "core/text.hpp"
#include "gen_adif.hpp"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Sorting drops the order in which the record stores its fields, so two records compare equal when
// they hold the same names and values. Expected lists must therefore be written in byte order of
// the names: BAND before CALL, CALL before QTH.
Pairs pairs(const adif::Fields& f) {
    Pairs out;
    for (std::size_t i = 0; i < f.size(); ++i) out.emplace_back(f.name(i), f.value(i));
    std::sort(out.begin(), out.end());
    return out;
}

// Keeps the order of the records as parsed; only the fields inside a record are sorted, by pairs.
// A record lost, split or out of place therefore shows up as a difference.
std::vector<Pairs> read(std::string_view text) {
    std::vector<Pairs> out;
    for (const auto& q : adif::parse(text)) out.push_back(pairs(q.fields()));
    return out;
}

// The inner lists must be sorted by name, since read returns them that way and the comparison goes
// element by element. The text is a std::string because some cases are put together from constants
// at run time.
struct ReadCase {
    const char* what;
    std::string text;
    std::vector<Pairs> records;
};

// 2^64 - 1 and 2^64, on either side of what an unsigned 64-bit length can hold. The first is a
// real length that swallows the rest of the text, the CALL tag included, so no record is left. The
// second overflows and counts as 0, so scanning goes on behind the tag and still finds CALL.
const std::string kMaxU64 = "18446744073709551615";
const std::string kOverU64 = "18446744073709551616";

TEST(Reader, Documents) {
    // The header search looks for the literal <eoh>, so <EOH:0> slips past it and is met later by
    // the tag scan, which drops the fields gathered so far. Lengths count bytes: Zürich takes 7,
    // so a length of 6 before "xy" gives Züric. A record without EOR at the end of the text
    // survives only if it has a CALL, while an EOR keeps a record that has fields even without
    // one.
    const ReadCase cases[] = {
        {"empty text", "", {}},
        {"four bytes", "<EOR", {}},
        {"no header: header fields join the first record",
         "<ADIF_VER:5>3.1.4 <CALL:3>K1A <EOR>",
         {{{"ADIF_VER", "3.1.4"}, {"CALL", "K1A"}}}},
        {"header skipped up to EOH", "Log <ADIF_VER:5>3.1.4 <EOH>\n<CALL:3>K1A <EOR>", {{{"CALL", "K1A"}}}},
        {"eoh in any case", "<PROGRAMID:1>X<EoH><CALL:3>K1A<eor>", {{{"CALL", "K1A"}}}},
        {"an EOH tag the search misses still clears the fields",
         "<PROGRAMID:1>X <EOH:0> <CALL:3>K1A <EOR>",
         {{{"CALL", "K1A"}}}},
        {"EOH late in the file clears only the record in progress",
         "<eoh><CALL:3>K1A<EOR><CALL:3>W1B<QTH:1>x< EOH ><CALL:3>N1C<EOR>",
         {{{"CALL", "K1A"}}, {{"CALL", "N1C"}}}},
        {"exact length", "<CALL:6>IK1ABC<EOR>", {{{"CALL", "IK1ABC"}}}},
        {"short length: the rest is skipped as text", "<CALL:3>IK1ABC<EOR>", {{{"CALL", "IK1"}}}},
        {"type piece ignored, lower-case name",
         "<QTH:4:S>Roma<call:6>ik1abc<EOR>",
         {{{"CALL", "ik1abc"}, {"QTH", "Roma"}}}},
        {"zero and unreadable lengths store nothing", "<NOTES:0>a<NOTES:x>b<NOTES>c<CALL:1>K<EOR>", {{{"CALL", "K"}}}},
        {"length with plus and blanks", "<A:+2>xy<B: 2 >zw<CALL:1>K<EOR>", {{{"A", "xy"}, {"B", "zw"}, {"CALL", "K"}}}},
        {"lengths of 1 to 8 digits and longer, leading zeros",
         "<A:0000002>xy<B:00000002>zw<C:000000000000000000000000002>uv<CALL:1>K<EOR>",
         {{{"A", "xy"}, {"B", "zw"}, {"C", "uv"}, {"CALL", "K"}}}},
        {"a length tag in the last bytes", "<CALL:1>K<A:2>b", {{{"A", "b"}, {"CALL", "K"}}}},
        {"a value cut to nothing is kept empty", "<CALL:1>K<A:2>", {{{"A", ""}, {"CALL", "K"}}}},
        {"a length piece without > ends scanning", "<CALL:1>K<A:2", {{{"CALL", "K"}}}},
        {"minus or trailing garbage give 0", "<A:-2>xy<B:2x>zw<CALL:1>K<EOR>", {{{"CALL", "K"}}}},
        {"value cut at the end, record kept for its CALL", "<QTH:2>ab<CALL:10>IK1", {{{"CALL", "IK1"}, {"QTH", "ab"}}}},
        {"huge declared length runs to the end",
         "<CALL:1>K<NOTES:99999999999>abc",
         {{{"CALL", "K"}, {"NOTES", "abc"}}}},
        {"largest 64-bit length runs to the end", "<NOTES:" + kMaxU64 + ">abc<CALL:1>K", {}},
        {"length over 64 bits is 0", "<NOTES:" + kOverU64 + ">abc<CALL:1>K", {{{"CALL", "K"}}}},
        {"last record without EOR and CALL dropped", "<CALL:1>K<EOR><QTH:1>x", {{{"CALL", "K"}}}},
        {"record ended by EOR kept without CALL", "<QTH:1>x<EOR>", {{{"QTH", "x"}}}},
        {"two EORs make one record", "<CALL:1>K<EOR><EOR>\n<eor>", {{{"CALL", "K"}}}},
        {"end tags in any case, length ignored",
         "<CALL:1>A<eor><CALL:1>B<Eor><CALL:1>C<EOR:0>",
         {{{"CALL", "A"}}, {{"CALL", "B"}}, {{"CALL", "C"}}}},
        {"byte lengths with multi-byte text",
         "<QTH:7>Zürich<CALL:1>K<EOR><QTH:6>Zürichxy<EOR>",
         {{{"CALL", "K"}, {"QTH", "Zürich"}}, {{"QTH", "Züric"}}}},
        {"a cut at the end of the text inside a character becomes U+FFFD",
         "<QTH:6>Zürich<CALL:1>K<NAME:2>Z\xC3",
         {{{"CALL", "K"}, {"NAME", "Z\xEF\xBF\xBD"}, {"QTH", "Zürich"}}}},
        {"invalid bytes in a UTF-8 text become U+FFFD",
         "<QTH:6>Zürich<NAME:3>a\xFF"
         "b<EOR>",
         {{{"NAME",
            "a\xEF\xBF\xBD"
            "b"},
           {"QTH", "Zürich"}}}},
        {"invalid bytes in a name", "<Q\xFFTH:1>x<EOR>", {{{"Q\xEF\xBF\xBDTH", "x"}}}},
        {"CR/LF and comments between fields",
         "<CALL:1>K\r\n// note\r\n<BAND:3>20m\r\n<EOR>\r\n",
         {{{"BAND", "20m"}, {"CALL", "K"}}}},
        {"< and > inside a value are data", "<NOTES:5><a>b<<CALL:1>K<EOR>", {{{"CALL", "K"}, {"NOTES", "<a>b<"}}}},
        {"later value of a name replaces the earlier", "<CALL:1>A<call:1>B<Call :1>C<EOR>", {{{"CALL", "C"}}}},
        {"full Unicode case mapping and blanks in names",
         "<stra\xC3\x9F"
         "e:1>x<\xC2\xA0"
         "call\xE3\x80\x80:1>K<EOR>",
         {{{"CALL", "K"}, {"STRASSE", "x"}}}},
        {"empty name: value skipped", "<:3>abc<CALL:1>K<EOR>", {{{"CALL", "K"}}}},
        {"a tag without > ends scanning", "<CALL:1>K<EOR><CALL:1>W<QTH:3", {{{"CALL", "K"}}, {{"CALL", "W"}}}},
        {"< as the last byte ends scanning", "<CALL:1>K<", {{{"CALL", "K"}}}},
        {"text opening with a stray <", "<<CALL:1>K<EOR>", {{{"<CALL", "K"}}}},
        {"EOH found inside a value starts scanning after it", "<COMMENT:5><eoh><CALL:1>K<EOR>", {{{"CALL", "K"}}}},
    };
    // The trace puts the case's description into a failure message, which would otherwise show two
    // nested lists and nothing to tell which text they came from.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.text), c.records);
    }
}

// Nothing is said here about what the records contain, only that parsing comes back and that the
// strings handed out are valid UTF-8, whichever byte the text stops at.
TEST(Reader, NoInputCrashes) {
    // Every prefix of a document with multi-byte text, cut dates and odd tags.
    const std::string doc =
        "h<eoh><CALL:4>K1ü<QSO_DATE:8>2024ü315<TIME_ON:4>1€<FREQ:3>1e9<MODE:4>MFSK<SUBMODE:0>"
        "<BAND:2>\xC3\x28<EOR><A:999999999999999999999999>x";
    // The bound is inclusive, so both the empty text and the whole document are tried. Each cut
    // may land inside a tag, a length, a value or a multi-byte character.
    for (std::size_t n = 0; n <= doc.size(); ++n) {
        const auto records = adif::parse(std::string_view(doc).substr(0, n));
        // The display helpers slice by position, and the document puts multi-byte characters where
        // those slices fall. The time "1€" is 4 bytes long, so the cut after byte 2 that turns
        // 1432 into 14:32 lands inside the euro sign, and the result must still be valid UTF-8.
        for (const auto& q : records) {
            EXPECT_TRUE(text::utf8_valid(q.date_pretty()));
            EXPECT_TRUE(text::utf8_valid(q.time_pretty()));
            for (std::size_t i = 0; i < q.fields().size(); ++i) EXPECT_TRUE(text::utf8_valid(q.fields().value(i)));
        }
    }
}

// ---------------------------------------------------------------- encodings and lengths

struct EncodingCase {
    // The expected records are UTF-8 whatever the input's encoding was, and windows_1252 is the
    // value expected in the notes after reading.
    const char* what;
    std::string text;
    std::vector<Pairs> records;
    bool windows_1252;
};

TEST(Reader, EncodingsAndCharacterCounts) {
    // A length is taken as bytes first and as characters only when the bytes do not fit. "Juán
    // Muñoz" has 10 characters in 12 bytes: 10 bytes would stop after the ñ, amid text, while 10
    // characters end just before the next tag, so the characters win. In "<A:2>é <" the 2 bytes
    // already end at a blank before a tag, so they stand. In "Zü, CH" 2 bytes would split the ü,
    // so 2 characters are taken.
    const EncodingCase cases[] = {
        // Windows-1252 (Latin-1 its subset), as older Windows loggers write: CRLF, lengths in bytes.
        {"Windows-1252 values become UTF-8, lengths on the original bytes",
         "Exported\r\n<EOH>\r\n<CALL:6>PJ2ABC<COUNTRY:7>Cura\xE7"
         "ao<NAME:10>Jos\xE9 N\xFA\xF1"
         "ez\r\n<EOR>\r\n<CALL:6>DL1\xC4\xD6\xDC<QTH:6>K\xF6ln \x80<EOR>\r\n",
         {{{"CALL", "PJ2ABC"}, {"COUNTRY", "Curaçao"}, {"NAME", "José Núñez"}},
          {{"CALL", "DL1ÄÖÜ"}, {"QTH", "Köln €"}}},
         true},
        {"the quotes and dashes of 0x80 to 0x9F",
         "<NOTES:10>\x93ok\x94 \x96 73\x85<CALL:1>K<EOR>",
         {{{"CALL", "K"}, {"NOTES", "“ok” – 73…"}}},
         true},
        {"one byte is enough in an ASCII text",
         "<QTH:4>Pe\xF1"
         "a<CALL:1>K<EOR>",
         {{{"CALL", "K"}, {"QTH", "Peña"}}},
         true},
        {"names read the same way",
         "<QTH\xA0:1>x<CALL:1>K<EOR><NAME:1>\xE9<EOR>",
         {{{"CALL", "K"}, {"QTH", "x"}}, {{"NAME", "é"}}},
         true},
        // UTF-8 stays UTF-8.
        {"valid UTF-8 is never reinterpreted", "<NAME:4>Ã©<CALL:1>K<EOR>", {{{"CALL", "K"}, {"NAME", "Ã©"}}}, false},
        {"one stray byte in a UTF-8 text: U+FFFD",
         "<NAME:10>José Núñez <QTH:4>K\xF6ln <CALL:1>K<EOR>",
         {{{"CALL", "K"}, {"NAME", "José Núñez"}, {"QTH", "K\xEF\xBF\xBDln"}}},
         false},
        // Producers that counted characters.
        {"a character count ending at the next tag, on its own line",
         "<name:10>Juán Muñoz\n<qth:8>El Cañón\n<call:5>K3UTF\n<eor>\n",
         {{{"CALL", "K3UTF"}, {"NAME", "Juán Muñoz"}, {"QTH", "El Cañón"}}},
         false},
        {"... and with no blank between the tags",
         "<name:10>Juán Muñoz<qth:8>El Cañón<call:5>K5UTF<eor>",
         {{{"CALL", "K5UTF"}, {"NAME", "Juán Muñoz"}, {"QTH", "El Cañón"}}},
         false},
        {"a byte count that would cut a character",
         "<QTH:2>Zü, CH<CALL:1>K<EOR>",
         {{{"CALL", "K"}, {"QTH", "Zü"}}},
         false},
        {"... or with a blank before the next tag", "<A:2>éé <CALL:1>K<EOR>", {{{"A", "éé"}, {"CALL", "K"}}}, false},
        {"a byte count ending before a blank stands", "<A:2>é <CALL:1>K<EOR>", {{{"A", "é"}, {"CALL", "K"}}}, false},
        {"bytes stand where the characters end amid text too",
         "<QTH:6>Zürichxy<CALL:1>K<EOR>",
         {{{"CALL", "K"}, {"QTH", "Züric"}}},
         false},
        {"a character count running to the end of the text",
         "<CALL:1>K<NAME:4>José",
         {{{"CALL", "K"}, {"NAME", "José"}}},
         false},
        {"emoji counted as characters",
         "<CALL:1>K<NOTES:3>73\xF0\x9F\x98\x80<EOR>",
         {{{"CALL", "K"}, {"NOTES", "73\xF0\x9F\x98\x80"}}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        adif::ReadNotes notes;
        std::vector<Pairs> got;
        for (const auto& q : adif::parse(c.text, notes)) got.push_back(pairs(q.fields()));
        EXPECT_EQ(got, c.records);
        // Checked in each case, since the right text with the wrong note would pass the comparison
        // above: an ASCII value reads the same in both encodings.
        EXPECT_EQ(notes.windows_1252, c.windows_1252);
        // In pieces on threads, the same.
        adif::ReadNotes piece_notes;
        // Pieces of 7 bytes are shorter than most tags, so the boundaries fall inside tags, values
        // and characters. The encoding has to be judged for the text as a whole: a piece that saw
        // just its own stray byte could take a UTF-8 text for Windows-1252.
        const auto pieces = adif::parse_in_pieces(c.text, 7, 3, {}, &piece_notes);
        got.clear();
        for (const auto& q : pieces) got.push_back(pairs(q.fields()));
        EXPECT_EQ(got, c.records);
        EXPECT_EQ(piece_notes.windows_1252, c.windows_1252);
    }
}

// A UTF-8 text as a Windows editor saves it as "Unicode": UTF-16 with its byte-order mark.
std::string utf16(std::string_view utf8, bool little) {
    // The mark is U+FEFF written in the chosen byte order, FF FE for little-endian and FE FF for
    // big-endian, which is how a reader tells the two apart.
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    // Writes one 16-bit unit. Its argument must be below 0x10000, since the bits above the low 16
    // would be lost in the two casts; larger code points are split into two units first.
    const auto unit = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += little ? lo : hi;
        out += little ? hi : lo;
    };
    for (const char32_t c : text::code_points(utf8)) {
        if (c < 0x10000) {
            unit(c);
        } else {
            // A code point past 0xFFFF becomes a surrogate pair: 0x10000 is taken off, the upper
            // 10 bits go to 0xD800 and the lower 10 to 0xDC00. For U+1F600 the rest is 0xF600,
            // which gives 0xD83D and then 0xDE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

TEST(Reader, Utf16TextsReadAsTheirUtf8) {
    // The lengths count characters: Curaçao is 7 characters in 8 bytes, and "73😀 " is 4 characters
    // with its closing blank. The converted text must thus go through the same choice between
    // bytes and characters as a text that was UTF-8 from the start.
    const std::string log =
        "Exported\r\n<ADIF_VER:5>3.1.4<EOH>\r\n<CALL:6>PJ2ABC<COUNTRY:7>Curaçao"
        "<NOTES:4>73😀 <EOR>\r\n<call:5>DL1ÄB<qth:4>Köln<eor>\r\n";
    const auto want = read(log);
    // The expected records come from the reader itself, so their number is fixed first. Otherwise
    // a reader that returned nothing for both forms would pass the comparisons below.
    ASSERT_EQ(want.size(), 2u);
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        const std::string text = utf16(log, little);
        adif::ReadNotes notes;
        std::vector<Pairs> got;
        for (const auto& q : adif::parse(text, notes)) got.push_back(pairs(q.fields()));
        EXPECT_EQ(got, want);
        EXPECT_FALSE(notes.windows_1252);
        EXPECT_TRUE(notes.end_tag);
        // Read a window at a time, it asks for the whole text.
        adif::StreamBuffer buffer;
        adif::ReadNotes streamed;
        // A false result means the reader gives up on windows and the caller must parse the whole
        // text instead. The callback serves any range inside the text, so the refusal comes from
        // the encoding and not from a failed read.
        EXPECT_FALSE(adif::parse_streamed(
            text.size(),
            [&](char* out, std::uint64_t at, std::size_t n) {
                if (at + n > text.size()) return false;
                std::memcpy(out, text.data() + at, n);
                return true;
            },
            buffer, streamed));
    }
    // A surrogate without its pair, and an odd last byte.
    EXPECT_EQ(text::utf16_to_utf8(std::string("\xFF\xFEK\0\x00\xD8x\0", 8) + "\x01"), "K\xEF\xBF\xBDx");
    // A low surrogate with no high one before it becomes a single U+FFFD. The explicit size of 4
    // is needed because the last byte is zero and would otherwise end the string early.
    EXPECT_EQ(text::utf16_to_utf8(std::string("\xFE\xFF\xDC\x00", 4)), "\xEF\xBF\xBD");
    // Without a byte-order mark the result is empty, so an empty result can mean that the text was
    // not recognised as UTF-16.
    EXPECT_EQ(text::utf16_to_utf8("<CALL:1>K"), "");
}

// The end_tag note and the number of records are independent. A header alone gives no records but
// sets the note, and a CALL with no EOR gives one record but leaves it clear. Either kind of end
// tag, EOH or EOR, sets it.
TEST(Reader, EndTagsTellADIFFromOtherFiles) {
    const struct {
        const char* what;
        std::string text;
        std::size_t records;
        bool end_tag;
    } cases[] = {
        {"empty", "", 0, false},
        {"a picture", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), 0, false},
        {"text with tags but no end", "<CALL:5>K1ABC <BAND:3>20m", 1, false},
        {"tags without CALL and no end", "<BAND:3>20m <MODE:3>FT8", 0, false},
        {"a header alone", "ADIF export\n<ADIF_VER:5>3.1.4\n<EOH>\n", 0, true},
        {"an end tag the header search does not see", "<PROGRAMID:1>X<EOH:0>", 0, true},
        {"records", "<CALL:1>K<EOR>", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        adif::ReadNotes notes;
        EXPECT_EQ(adif::parse(c.text, notes).size(), c.records);
        EXPECT_EQ(notes.end_tag, c.end_tag);
    }
}

TEST(Reader, MatchesTheReferenceWhereNothingWasCountedInCharacters) {
    // Pieces with multi-byte text and lengths right and wrong, among the hostile ones below.
    static const char* const kBits[] = {"<CALL:3>K1A",
                                        "<NAME:5>José ",
                                        "<NAME:4>José",
                                        "<NAME:4>José<",
                                        "<QTH:6>Zürich<",
                                        "<QTH:7>Zürich\n",
                                        "<X:2>éé",
                                        "<X:2>éé<EOR>",
                                        "ü",
                                        "é",
                                        "\xFF",
                                        "\xC3",
                                        "<EOR>",
                                        "<eoh>",
                                        "<EoH>",
                                        "<eoh",
                                        " ",
                                        "\n",
                                        "<A:1>",
                                        "<B:3>a€",
                                        "<",
                                        ">",
                                        "<NOTES:3>😀 ",
                                        "<NOTES:1>😀<"};
    // The seed is fixed and the values are reduced with a plain remainder, not a library
    // distribution, so the same texts come up in each run and with each standard library.
    std::mt19937_64 rng(11);
    std::size_t compared = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        // Joins 0 to 23 bits, so the empty text can come up too. Bits that are harmless alone
        // combine into new cases: "<" before "<A:1>" changes a name, and "<NAME:4>José" takes its
        // length in characters when the next bit opens a tag.
        for (std::size_t k = 0, n = rng() % 24; k < n; ++k) text += kBits[rng() % std::size(kBits)];
        adif::ReadNotes notes;
        const auto got = adif::parse(text, notes);
        const auto want = adif_reference::read(text);
        // Character counts and Windows-1252 are where the two readers may rightly differ, so such
        // texts are skipped and the rest must agree exactly.
        if (want.counted_characters || notes.windows_1252) continue;
        ++compared;
        ASSERT_EQ(adif_reference::fields_of(got), want.records) << text;
    }
    // Guards the skip above: if nearly all 5000 texts were left out, the loop would pass without
    // having compared much.
    EXPECT_GT(compared, 800u);
    // Logs as they come, too.
    for (const std::string& text :
         {gen_adif::station_log(500, 41), gen_adif::lotw_report(gen_adif::contacts(500, 42))}) {
        adif::ReadNotes notes;
        const auto got = adif::parse(text, notes);
        const auto want = adif_reference::read(text);
        // Generated logs must not fall under the exclusions of the random part, so these asserts
        // make sure that the comparison below covers them in full.
        ASSERT_FALSE(want.counted_characters);
        ASSERT_FALSE(notes.windows_1252);
        EXPECT_EQ(adif_reference::fields_of(got), want.records);
    }
}

// ---------------------------------------------------------------- reading in pieces

bool same_records(const std::vector<adif::Qso>& a, const std::vector<adif::Qso>& b) {
    // Compares the normalised members, then the fields twice: through their own operator== and as
    // sorted name and value text. The second check still notices a difference if the equality
    // operator were at fault. The order of records counts, that of fields does not.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const adif::Qso &x = a[i], &y = b[i];
        if (x.call() != y.call() || x.band() != y.band() || x.mode() != y.mode() || x.date() != y.date() ||
            x.time() != y.time() || x.minutes != y.minutes || !(x.fields() == y.fields()) ||
            pairs(x.fields()) != pairs(y.fields()))
            return false;
    }
    return true;
}

// Texts built to fool the guessed piece starts: end tags inside values, in names, in any
// case, with lengths, at the very end, and headers and stray brackets around them.
std::string hostile_text(std::mt19937_64& rng) {
    // Some end tags are data: in "<NOTES:7>x<eor>y" the value is exactly the 7 bytes after the
    // tag, so its <eor> ends nothing. In "<X <eor>" the end tag is part of a name, and the 99
    // bytes of Y can swallow whole records that follow.
    static const char* const kBits[] = {"<eor>",
                                        "<EOR>",
                                        "<EoR>",
                                        "<EOR:0>",
                                        "< eor>",
                                        "<CALL:3>K1A",
                                        "<call:2>W1",
                                        "<QTH:5><eor>",
                                        "<NOTES:7>x<eor>y",
                                        "<NOTES:12><eor><EOR>ab",
                                        "<A:1>",
                                        "<B:",
                                        "<eoh>",
                                        "<EOH>",
                                        "<",
                                        ">",
                                        ":",
                                        "\n",
                                        "txt",
                                        "<QSO_DATE:8>20240315",
                                        "<X <eor>",
                                        "<eor <eor>",
                                        "<Y:99><eor>",
                                        "<TIME_ON:4>1432",
                                        "<MODE:3>SSB",
                                        "<FREQ:6>14.074",
                                        "ü",
                                        "\xFF"};
    std::string out;
    const std::size_t n = rng() % 60;
    // Up to 59 bits in random order, so a bit may land in the value or the unfinished tag of the
    // one before it, and an end tag that is real in one text is data in the next.
    for (std::size_t i = 0; i < n; ++i) out += kBits[rng() % std::size(kBits)];
    return out;
}

TEST(Reader, PiecesAgreeWithOnePass) {
    // In the fourth text the middle <eor> is the 5-byte value of NOTES, so there are two records
    // and the second holds both NOTES and W. A piece that took that tag for a boundary would start
    // at W and lose the NOTES field.
    std::vector<std::string> texts = {
        "",
        "<eor>",
        "<CALL:1>K<EOR>",
        "<CALL:1>K<EOR><NOTES:5><eor><CALL:1>W<EOR>",
        "<eoh><CALL:1>K<eor><NOTES:20><eor><eor><eor><eor>xx<CALL:1>W<eor><CALL:1>N",
        "<CALL:1>K<X <eor><CALL:1>W<EOR><eor>",
        "h<eoh><CALL:1>K<EOR><QTH:1>x<EOH><eor><CALL:1>W<EOR:0><CALL:2>N1<eor>",
        gen_adif::station_log(300, 21),
        gen_adif::lotw_report(gen_adif::contacts(300, 22), 0.8, 23),
    };
    std::mt19937_64 rng(7);
    for (int i = 0; i < 400; ++i) texts.push_back(hostile_text(rng));
    for (const std::string& text : texts) {
        const auto plain = adif::parse(text);
        // From 1 byte, shorter than any tag, up to 4096, which takes each hostile text whole. One
        // thread and four are both tried, as the result must not depend on the way the work is
        // shared out.
        for (const std::size_t piece : {1, 5, 13, 64, 4096})
            for (const unsigned threads : {1u, 4u}) {
                SCOPED_TRACE(fmt::format("piece {} threads {} text {:.200}", piece, threads, text));
                EXPECT_TRUE(same_records(adif::parse_in_pieces(text, piece, threads), plain));
                // Told that the text is done with, the caller may wipe it: nothing may be read after.
                std::string copy = text;
                int done = 0;
                // The callback is the promise that the text is no longer needed, so by then the
                // records must hold their own copies and no thread may still be reading.
                const auto early = adif::parse_in_pieces(copy, piece, threads, [&] {
                    ++done;
                    // Overwriting with '<' changes each byte that was not one already, so a read
                    // after the callback gives a wrong record and not a chance match with the old
                    // text.
                    std::fill(copy.begin(), copy.end(), '<');
                });
                // Exactly once, for the empty text as well: a caller that frees its buffer in the
                // callback would leak it if the call never came and free it twice if it came
                // again.
                EXPECT_EQ(done, 1);
                EXPECT_TRUE(same_records(early, plain));
            }
    }
}

// A document given a window at a time from a text, as a file would give it.
struct Streamed {
    // Empty when the reader wants the whole text instead, and also when a read fails; the two
    // cannot be told apart here. That differs from an empty vector, which means a text read to its
    // end with no records in it.
    std::optional<std::vector<adif::Qso>> records;
    adif::ReadNotes notes;
    std::string head;
};

// Reads that end past fail_from are refused, which imitates a file that breaks off there. The
// default of SIZE_MAX lets through whatever lies inside the text. The buffer belongs to the caller
// and carries over from one call to the next.
Streamed read_in_windows(std::string_view text, std::size_t window, std::size_t piece, unsigned threads,
                         adif::StreamBuffer& buffer, std::size_t fail_from = SIZE_MAX) {
    Streamed out;
    const adif::ReadAt read_at = [&](char* to, std::uint64_t at, std::size_t n) {
        // A range must fit completely: a request that goes one byte too far is refused as a whole
        // and nothing is copied, so the reader never gets a short read.
        if (at + n > text.size() || at + n > fail_from) return false;
        std::copy_n(text.data() + at, n, to);
        return true;
    };
    // The head is handed over as a view and copied into a string at once, because the buffer is
    // used again by later calls while the result lives on.
    out.records = adif::parse_streamed_in(text.size(), read_at, buffer, window, piece, threads, out.notes,
                                          [&](std::string_view head) { out.head = head; });
    return out;
}

TEST(Reader, WindowsAgreeWithTheWholeText) {
    // Texts with a header and without, end tags inside values and names at every place a
    // window's edge may fall, and bytes that are not UTF-8: the records are the whole text's,
    // or the reader asks for the whole text.
    std::vector<std::string> texts = {
        "",
        "<eoh><CALL:1>K<eor><NOTES:20><eor><eor><eor><eor>xx<CALL:1>W<eor><CALL:1>N",
        "h<eoh><CALL:1>K<EOR><QTH:1>x<EOH><eor><CALL:1>W<EOR:0><CALL:2>N1<eor>",
        "<eoh>" + std::string(100, ' ') + "<CALL:1>K<eor>" + std::string(100, ' ') + "<CALL:1>W",
        "<CALL:1>K<EOR>" + std::string(200, 'x') + "<eoh><CALL:1>W<eor>",
        "<eoh><CALL:1>K<EOR><NOTES:4>\xC3\xA9t\xC3\xA9<eor><CALL:1>W<EOR><NOTES:2>\xFF<eor><CALL:1>N<eor>",
        "<eoh>\n<CALL:1>K<EOR><NOTES:300>" + std::string(280, 'n') + "<eor>" + std::string(15, 'm') +
            "<CALL:1>W<eor><CALL:2>N1<eor>",
    };
    std::mt19937_64 rng(11);
    // Odd rounds get a header and even ones do not. Two hostile texts are joined to make it
    // likelier that the smaller windows need several reads.
    for (int i = 0; i < 300; ++i) texts.push_back((i % 2 ? "x<EOH>\n" : "") + hostile_text(rng) + hostile_text(rng));
    // What the program writes, a record longer than a window, and a first window with far
    // fewer records than the rest (its guess at their number falls short): never the whole text.
    std::string dense = "<eoh>\n<CALL:1>K<NOTES:900>" + std::string(900, 'n') + "<eor>\n";
    // The first 932 bytes hold a single record and the ones after it take 15 bytes each. A first
    // window of 1000 bytes therefore has 5 whole records, while a later one has about 66.
    for (int i = 0; i < 300; ++i) dense += "<CALL:1>W<eor>\n";
    std::vector<std::string> in_windows = {
        gen_adif::station_log(300, 21),
        gen_adif::lotw_report(gen_adif::contacts(300, 22), 0.8, 23),
        "<eoh>\n<CALL:1>K<EOR><NOTES:300>" + std::string(300, 'n') + "<CALL:1>W<eor><CALL:2>N1<eor>",
        dense,
    };
    // Without a header (several loggers write none); not UTF-8 in a late window only, as a
    // whole or not (one more bad byte than good sequences, or as many, with sequences cut by
    // every edge a window or a part may have); a stray byte in UTF-8.
    const std::string plain_log = gen_adif::station_log(25, 27);
    // The 5 is the length of "<eoh>", so the text starts right behind the header's end. The
    // dereference relies on the generated log having a header.
    const std::string headerless = plain_log.substr(*adif::find_ci(plain_log, "<eoh>") + 5);
    // Replaces byte for byte, so an é turns into two question marks and the lengths in the tags
    // stay right. The cast is needed where char is signed, since bytes from 0x80 up would compare
    // as negative there.
    std::string ascii = plain_log;
    std::replace_if(
        ascii.begin(), ascii.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }, '?');
    // Three good sequences and three bad ones, 30 times each, make 90 against 90. A tie still
    // reads as UTF-8, and one more bad byte, 91 against 90, tips the whole text to Windows-1252.
    // The two asserts that follow pin down both sides of that limit.
    std::string balanced = "<eoh>\n";
    for (const char* good : {"\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x82\xAC"})
        for (int i = 0; i < 30; ++i) balanced += fmt::format("<CALL:1>K<NOTES:{}>{}<eor>\n", std::strlen(good), good);
    for (const char* bad : {"\xE9", "\xE2\x82", "\x80"})
        for (int i = 0; i < 30; ++i) balanced += fmt::format("<CALL:1>W<NOTES:{}>{}<eor>\n", std::strlen(bad), bad);
    ASSERT_FALSE(text::reads_as_windows_1252(balanced));
    ASSERT_TRUE(text::reads_as_windows_1252(balanced + "\xA0"));
    const std::vector<std::string> charsets = {
        headerless,
        "\r\n" + headerless + "<CALL:1>K<NOTES:2>\xE9\xE8<eor>",
        ascii + "<CALL:1>K<NAME:4>Jos\xE9<eor>\n",
        plain_log + "<CALL:1>K<NAME:4>Jos\xFF<eor>\n",
        balanced,
        balanced + "<CALL:1>N<NOTES:1>\xA0<eor>\n",
    };
    // Without its other non-ASCII bytes the log has one bad byte and no good sequence, which makes
    // it Windows-1252. The log with its accents left in outweighs a single bad byte and stays
    // UTF-8.
    ASSERT_TRUE(text::reads_as_windows_1252(charsets[2]));
    ASSERT_FALSE(text::reads_as_windows_1252(charsets[3]));
    in_windows.insert(in_windows.end(), charsets.begin(), charsets.end());
    adif::StreamBuffer buffer;  // used again and again, as a run reads two files into one
    std::size_t streamed = 0;
    // The first round runs the texts for which the reader may ask for the whole document, the
    // second those that it must manage in windows.
    for (const bool must : {false, true})
        for (const std::string& text : must ? in_windows : texts) {
            adif::ReadNotes plain_notes;
            const auto plain = adif::parse(text, plain_notes);
            // Windows from 16 bytes, less than most records, to 1 MiB. The smaller ones put edges
            // inside tags, values and characters, and force a record to be carried from one window
            // into the next.
            for (const std::size_t window : {16, 40, 100, 1000, 1 << 20})
                for (const auto& [piece, threads] : {std::pair{std::size_t{5}, 1u}, {std::size_t{13}, 3u}}) {
                    SCOPED_TRACE(
                        fmt::format("window {} piece {} threads {} text {:.200}", window, piece, threads, text));
                    const Streamed got = read_in_windows(text, window, piece, threads, buffer);
                    // Giving up is a failure only for the texts that must stream. For the others
                    // it is a valid answer, and there is nothing to compare.
                    ASSERT_TRUE(got.records || !must);
                    if (!got.records) continue;
                    ++streamed;
                    EXPECT_TRUE(same_records(*got.records, plain));
                    EXPECT_EQ(got.notes.end_tag, plain_notes.end_tag);
                    EXPECT_EQ(got.notes.windows_1252, plain_notes.windows_1252);
                    // What the head callback gets must be the start of the original bytes,
                    // whatever the encoding. An empty head passes too, as its length sets how much
                    // is compared.
                    EXPECT_EQ(got.head, text.substr(0, got.head.size()));
                }
        }
    // The ten texts that must stream give 100 results, from five windows and two ways of
    // splitting. The 307 others must add at least 208 more, so a reader that gave up on nearly all
    // of them would not pass.
    EXPECT_GT(streamed, texts.size());

    // The header is whole in the text given to head, and a report's dates read from it.
    const std::string generated = gen_adif::lotw_report(gen_adif::contacts(300, 24), 0.8, 25);
    // The generated header is cut off and replaced by one with a known date, while the records
    // from <eoh> onwards stay. The expected date is thus fixed here and does not depend on the
    // generator.
    const std::string report = "<PROGRAMID:4>LoTW\n<APP_LoTW_LASTQSL:19>2024-03-15 10:00:00\n" +
                               generated.substr(*adif::find_ci(generated, "<eoh>"));
    const Streamed got = read_in_windows(report, 1000, 100, 2, buffer);
    ASSERT_TRUE(got.records);
    // The head has to be less than the whole report, which shows that the dates were found in the
    // first part of the text alone.
    EXPECT_LT(got.head.size(), report.size());
    EXPECT_EQ(lotw_report::dates(got.head).last_qsl, "2024-03-15 10:00:00");
    EXPECT_TRUE(lotw_report::dates(got.head) == lotw_report::dates(report));

    // A document that cannot be read to its end gives nothing, wherever reading stops.
    const std::string log = gen_adif::station_log(100, 26);
    // Reading fails on the first request, inside the first window, halfway through and on the very
    // last byte. Records read before the failure are not handed out, so a log that breaks off
    // cannot pass for a shorter complete one.
    for (const std::size_t at : {std::size_t{0}, std::size_t{10}, log.size() / 2, log.size() - 1})
        EXPECT_FALSE(read_in_windows(log, 1000, 100, 2, buffer, at).records) << at;
}

TEST(Reader, SequencesCountedInParts) {
    // Counted in parts that begin at ASCII bytes, with 3 bytes after each, a text weighs as it
    // does whole.
    static const char* const kBits[] = {"a",        "<",           "\xC3\xA9",         "\xE9",     "\xE2\x82\xAC",
                                        "\xE2\x82", "\x80",        "\xF0\x9F\x98\x80", "\xF0\x9F", "\xFF",
                                        "\xC0\xAF", "\xED\xA0\x80"};
    std::mt19937_64 rng(5);
    for (int i = 0; i < 2000; ++i) {
        std::string t;
        for (std::size_t k = 0, n = rng() % 40; k < n; ++k) t += kBits[rng() % std::size(kBits)];
        // Counting adds to the object passed in, so one object can gather the parts of a text.
        // Counting the text in one go gives the totals to compare with, and its verdict must match
        // that of the function that takes a whole text.
        text::Sequences whole;
        text::count_sequences(t, 0, t.size(), whole);
        EXPECT_EQ(whole.reads_as_windows_1252(), text::reads_as_windows_1252(t));
        text::Sequences parts;
        std::size_t at = 0;
        while (at < t.size()) {
            // Aims 1 to 12 bytes ahead and then moves on past bytes from 0x80 up, so the next part
            // begins at an ASCII byte or the text is finished. A character is therefore never
            // split between two parts.
            std::size_t end = std::min(t.size(), at + 1 + rng() % 12);
            while (end < t.size() && static_cast<unsigned char>(t[end]) >= 0x80) ++end;
            // A UTF-8 sequence has at most 4 bytes, so 3 bytes past the end let a lead byte in the
            // last place be judged by what follows it. They are there to be looked at; the count
            // itself is limited to end - at. Near the end of the text substr gives fewer.
            const std::string part = t.substr(at, end - at + 3);
            const std::size_t stop = text::count_sequences(part, 0, end - at, parts);
            // An ASCII byte is where the count of the whole text comes too.
            if (end < t.size()) {
                // An ASCII byte cannot continue a sequence, so the count must stop exactly there.
                // Going further would count the following bytes again in the next part.
                EXPECT_EQ(stop, end - at);
            }
            at = end;
        }
        EXPECT_EQ(parts.valid, whole.valid) << t;
        EXPECT_EQ(parts.invalid, whole.invalid) << t;
    }
}

TEST(Reader, BigTextOnThePool) {
    // Over the size at which parse itself takes the pool.
    const std::string text = gen_adif::station_log(30'000, 31);
    // If the generator came to write shorter records, the text might fall below the size where
    // parse uses the pool, and the test would pass without trying it.
    ASSERT_GT(text.size(), std::size_t{8} << 20);
    // One piece as long as the text and one thread give the plain single pass that the parallel
    // results are measured against.
    const auto one_pass = adif::parse_in_pieces(text, text.size(), 1);
    EXPECT_EQ(one_pass.size(), 30'000u);
    EXPECT_TRUE(same_records(adif::parse(text), one_pass));
    EXPECT_TRUE(same_records(adif::parse_in_pieces(text, 100'000, 8), one_pass));
    std::string copy = text;
    int done = 0;
    // The same promise as for parse_in_pieces, through parse itself: one call, after which the
    // text may be overwritten while the records stay as they were.
    const auto early = adif::parse(copy, [&] {
        ++done;
        std::fill(copy.begin(), copy.end(), '<');
    });
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(same_records(early, one_pass));
}

// ---------------------------------------------------------------- record building

adif::Qso make(const Pairs& fields) {
    // Fields are set in the order given, so a name listed twice keeps its later value. Building
    // from a map this way skips the parser, and the names must already be in upper case as the
    // parser would store them.
    adif::Fields f;
    for (const auto& [k, v] : fields) f.set(k, v);
    return adif::Qso::from_fields(std::move(f));
}

// The five strings are the normalised members expected from the fields; an empty one means that
// the member could not be worked out.
struct BuildCase {
    Pairs fields;
    std::string call, band, mode, date, time;
};

TEST(Record, Normalised) {
    // BAND wins over FREQ unless it is blank. Band edges belong to the band: 14.35 is still 20m
    // and 14.36 is in none. A comma is not a decimal point, so "14,074" gives no band. SUBMODE
    // takes the place of MODE for MFSK and PSK, while SSB with USB stays SSB.
    const BuildCase cases[] = {
        {{{"CALL", " ik1abc\t"}}, "IK1ABC", "", "", "", ""},
        {{{"CALL", "\xE3\x80\x80k1a\xC2\xA0"}}, "K1A", "", "", "", ""},
        {{{"CALL",
           "stra\xC3\x9F"
           "e"}},
         "STRASSE",
         "",
         "",
         "",
         ""},
        {{{"BAND", " 20M "}}, "", "20m", "", "", ""},
        {{{"BAND", "20M"}, {"FREQ", "7.074"}}, "", "20m", "", "", ""},
        {{{"BAND", "  "}, {"FREQ", "7.074"}}, "", "40m", "", "", ""},
        {{{"FREQ", "14.074"}}, "", "20m", "", "", ""},
        {{{"FREQ", " 14.0 "}}, "", "20m", "", "", ""},
        {{{"FREQ", "14.35"}}, "", "20m", "", "", ""},
        {{{"FREQ", "14.36"}}, "", "", "", "", ""},
        {{{"FREQ", "13.9999"}}, "", "", "", "", ""},
        {{{"FREQ", "0.1357"}}, "", "2190m", "", "", ""},
        {{{"FREQ", "0.1378"}}, "", "2190m", "", "", ""},
        {{{"FREQ", "10500"}}, "", "3cm", "", "", ""},
        {{{"FREQ", "10500.001"}}, "", "", "", "", ""},
        {{{"FREQ", "1.4074e1"}}, "", "20m", "", "", ""},
        {{{"FREQ", "+21"}}, "", "15m", "", "", ""},
        {{{"FREQ", "14,074"}}, "", "", "", "", ""},
        {{{"FREQ", "abc"}}, "", "", "", "", ""},
        {{{"MODE", "MFSK"}, {"SUBMODE", "FT4"}}, "", "", "FT4", "", ""},
        {{{"MODE", " mfsk"}, {"SUBMODE", " ft4 "}}, "", "", "FT4", "", ""},
        {{{"MODE", "PSK"}, {"SUBMODE", "psk31"}}, "", "", "PSK31", "", ""},
        {{{"MODE", "PSK"}, {"SUBMODE", "  "}}, "", "", "PSK", "", ""},
        {{{"MODE", "SSB"}, {"SUBMODE", "USB"}}, "", "", "SSB", "", ""},
        {{{"MODE", "PSK63"}, {"SUBMODE", "X"}}, "", "", "PSK63", "", ""},
        {{{"QSO_DATE", " 20240315 "}, {"TIME_ON", " 1432 "}}, "", "", "", "20240315", "1432"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.fields));
        // Built from a field map, read from a document, and read after 300 fields that put
        // the known ones past the places a record refers to in a byte.
        std::string doc, crowded;
        // 300 fields are more than the 256 places a byte can number, so the known fields that
        // follow lie out of its reach and have to be found another way.
        for (int i = 0; i < 300; ++i) crowded += fmt::format("<F{}:1>x", i);
        // The length is that of the std::string, hence in bytes, so blanks and multi-byte
        // characters in the value come through whole.
        for (const auto& [k, v] : c.fields) doc += fmt::format("<{}:{}>{}", k, v.size(), v);
        const auto read = adif::parse(doc + "<EOR>");
        const auto read_crowded = adif::parse(crowded + doc + "<EOR>");
        ASSERT_EQ(read.size(), 1u);
        ASSERT_EQ(read_crowded.size(), 1u);
        for (const adif::Qso& q : {make(c.fields), read[0], read_crowded[0]}) {
            EXPECT_EQ(q.call(), c.call);
            EXPECT_EQ(q.band(), c.band);
            EXPECT_EQ(q.mode(), c.mode);
            EXPECT_EQ(q.date(), c.date);
            EXPECT_EQ(q.time(), c.time);
        }
        // Normalising must leave the source fields alone: a call given as " ik1abc" with a blank
        // is still stored with it. Otherwise writing the record out again would change the user's
        // data.
        EXPECT_EQ(pairs(make(c.fields).fields()), [&] {
            Pairs p = c.fields;
            std::sort(p.begin(), p.end());
            return p;
        }()) << "fields are kept raw";
    }
}

// The normalised members are set once: changing any field later, the ones they were built
// from included, leaves them as they were, in the record and in its copies.
TEST(Record, MembersStayWhenFieldsChange) {
    // The first call differs from its normalised form, the second is the same text. In the second
    // case a record could be tempted to point at the field instead of keeping the value, and the
    // change below would then show through.
    for (const std::string_view call : {" k1a ", "K1A"}) {
        SCOPED_TRACE(call);
        const adif::Qso q = make({{"CALL", std::string(call)},
                                  {"BAND", "20M"},
                                  {"MODE", "mfsk"},
                                  {"SUBMODE", "ft4"},
                                  {"QSO_DATE", "20240315 "},
                                  {"TIME_ON", "1432"}});
        adif::Qso changed = q;
        // Six of the names are already there and are replaced, while FREQ and NOTES are new, which
        // is why 8 fields are expected afterwards.
        for (const char* name : {"CALL", "BAND", "MODE", "SUBMODE", "QSO_DATE", "TIME_ON", "FREQ", "NOTES"})
            changed.set(name, "w9z");
        for (const adif::Qso* r : std::array<const adif::Qso*, 2>{&q, &changed}) {
            EXPECT_EQ(r->call(), "K1A");
            EXPECT_EQ(r->band(), "20m");
            EXPECT_EQ(r->mode(), "FT4");
            EXPECT_EQ(r->date(), "20240315");
            EXPECT_EQ(r->time(), "1432");
            // 15 March 2024 is day 19797 since 1970: 19797 × 1440 is 28,507,680, and 14:32 adds
            // 872.
            EXPECT_EQ(r->minutes, 28'508'552);
        }
        EXPECT_EQ(changed.get("CALL"), "w9z");
        EXPECT_EQ(changed.get("NOTES"), "w9z");
        EXPECT_EQ(changed.fields().size(), 8u);
        EXPECT_EQ(q.get("CALL"), call) << "the copy is independent";
        EXPECT_FALSE(q.fields().contains("NOTES"));
        changed.set("NOTES", "again");
        EXPECT_EQ(changed.call(), "K1A");
        EXPECT_EQ(changed.get("NOTES"), "again");
    }
}

// Bands and modes are interned process-wide; past what the table holds (a hostile file),
// a record keeps its own text.
TEST(Record, BandsAndModesPastTheTable) {
    // Each record brings a band and a mode not seen before, so the shared table has to run out on
    // the way. The length is one letter plus the digits of i: B7 takes 2 bytes and B69999 takes 6.
    std::string doc;
    for (int i = 0; i < 70'000; ++i)
        doc += fmt::format("<CALL:1>K<BAND:{0}>B{1}<MODE:{0}>m{1}<EOR>", 1 + std::to_string(i).size(), i);
    const auto records = adif::parse(doc);
    ASSERT_EQ(records.size(), 70'000u);
    for (int i = 0; i < 70'000; ++i) {
        ASSERT_EQ(records[i].band(), fmt::format("b{}", i));
        ASSERT_EQ(records[i].mode(), fmt::format("M{}", i));
    }
    // A record with text of its own must copy it and keep it through a later set, like the
    // interned ones. A new band appears only when a record is built afresh from the changed
    // fields.
    adif::Qso last = records.back();
    last.set("BAND", "20m");
    EXPECT_EQ(last.band(), "b69999");
    EXPECT_EQ(last.mode(), "M69999");
    EXPECT_EQ(adif::Qso::from_fields(last.fields()).band(), "20m");
}

TEST(Record, Minutes) {
    constexpr std::int64_t day = 1440;
    // Dates shorter than 8 characters give 0, which is also the value for 1970-01-01 00:00, so 0
    // alone does not tell a missing date. Days before 1970 are negative. The pieces are read by
    // position: "1" is too short for an hour and counts as 00:00, while "14" adds 840 minutes.
    // Month 13 runs over into the next year.
    const struct {
        const char* date;
        const char* time;
        std::int64_t minutes;
    } cases[] = {
        {"20240315", "1432", 28508552},
        {"20240315", "143259", 28508552},
        {"20240315", "14", 28508520},
        {"20240315", "1", 28507680},
        {"20240315", "", 28507680},
        {"2024031", "1432", 0},
        {"", "1432", 0},
        {"19700101", "0000", 0},
        {"19691231", "2359", -1},
        {"00010101", "0000", -719162 * day},
        {"99991231", "2359", 2932896 * day + 23 * 60 + 59},
        {"20241301", "0000", 20089 * day},        // month 13 as read: 2025-01-01
        {"20240100", "0000", (19723 - 1) * day},  // day 0 as read: 2023-12-31
        {"+1230101", "0000", -674603 * day},      // year 123
        {"-0010301", "0000", -719834 * day},      // year -1, 1 March
        {"2024xx15", "xx32", 19737 * day + 32},   // unreadable month: January
        {"2024\xC3\xBC"
         "15",
         "1\xE2\x82\xAC", 19737 * day},  // multi-byte pieces read as defaults
        {"20240315extra", "1432", 28508552},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        EXPECT_EQ(make({{"QSO_DATE", c.date}, {"TIME_ON", c.time}}).minutes, c.minutes);
    }
}

// ---------------------------------------------------------------- display helpers

TEST(Display, Helpers) {
    // Below 8 characters a date is shown as it stands, and beyond 8 the rest is ignored.
    const struct {
        const char* date;
        const char* pretty;
    } dates[] = {{"20240315", "15/03/2024"}, {"2024031", "2024031"}, {"", ""}, {"2024031599", "15/03/2024"}};
    for (const auto& c : dates) EXPECT_EQ(adif::pretty_date(c.date), c.pretty) << c.date;
    // The year would be the first 4 bytes, which here end inside the euro sign; what is shown must
    // be valid UTF-8 all the same.
    EXPECT_TRUE(text::utf8_valid(adif::pretty_date("20€0315")));

    const struct {
        const char* time;
        const char* pretty;
    } times[] = {{"1432", "14:32"}, {"143215", "14:32"}, {"143", "143"}, {"", ""}};
    for (const auto& c : times) EXPECT_EQ(make({{"TIME_ON", c.time}}).time_pretty(), c.pretty) << c.time;
    EXPECT_EQ(make({{"QSO_DATE", "20240315"}}).date_pretty(), "15/03/2024");

    // Three decimals, rounded. Neither 7.0745 nor 14.0745 is exact in binary, so the double lies
    // just beside the half and decides the direction: one goes down, the other up. Text that is
    // not a number gives nothing, not 0.000 MHz.
    const struct {
        const char* freq;
        const char* pretty;
    } freqs[] = {{"14.074", "14.074 MHz"},
                 {" 7.0745 ", "7.074 MHz"},
                 {"7", "7.000 MHz"},
                 {"14.0745", "14.075 MHz"},
                 {"0.0005", "0.001 MHz"},
                 {"abc", ""},
                 {"", ""}};
    for (const auto& c : freqs) EXPECT_EQ(make({{"FREQ", c.freq}}).freq_pretty(), c.pretty) << c.freq;
    EXPECT_EQ(make({}).freq_pretty(), "");
}

TEST(Display, ModeGroups) {
    // The match is exact: "cw" and "CW " both miss and fall into DATI, the group for whatever is
    // not listed. The function expects a mode already normalised to upper case and trimmed, and an
    // empty mode stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},          {"CW", "CW"},       {"SSB", "FONIA"},   {"AM", "FONIA"},
        {"FM", "FONIA"},   {"USB", "FONIA"},   {"LSB", "FONIA"},   {"DMR", "FONIA"},
        {"C4FM", "FONIA"}, {"PHONE", "FONIA"}, {"DSTAR", "FONIA"}, {"DIGITALVOICE", "FONIA"},
        {"FT8", "DATI"},   {"RTTY", "DATI"},   {"PSK31", "DATI"},  {"cw", "DATI"},
        {"ssb", "DATI"},   {"CW ", "DATI"},
    };
    for (const auto& [mode, group] : cases) EXPECT_EQ(adif::mode_group(mode), group) << mode;
}

TEST(Search, FindCi) {
    const struct {
        const char* hay;
        const char* needle;
        // No value means not found, which must be kept apart from 0, a match at the very start. An
        // empty needle is found at 0.
        std::optional<std::size_t> at;
    } cases[] = {
        {"abc<EoH>x", "<eoh>", 3},
        {"<eoh>", "<EOH>", 0},
        {"<eo", "<eoh>", std::nullopt},
        {"xx<eoh", "<eoh>", std::nullopt},
        {"abc", "", 0},
        {"aXbxB", "xb", 1},
        {"<e0h><eoh>", "<eoh>", 5},
        {"\xC3\x89", "\xC3\xA9", std::nullopt},  // only ASCII folds
        {"[\\]", "{|}", std::nullopt},
        {"eoh>", "eoh>", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(adif::find_ci(c.hay, c.needle), c.at) << c.hay << " / " << c.needle;

    EXPECT_TRUE(adif::has_header_end("<eOh>"));
    EXPECT_TRUE(adif::has_header_end("ARRL report\n<APP:1>x\n<EOH>\n"));
    EXPECT_FALSE(adif::has_header_end("<eoh"));
    // An HTML page sent in place of a report has no <eoh> and is told apart by that.
    EXPECT_FALSE(adif::has_header_end("<html>busy</html>"));
}

// ---------------------------------------------------------------- the record layout

TEST(Fields, SetGetCopy) {
    adif::Fields f;
    EXPECT_TRUE(f.empty());
    // A missing field reads as empty text, the same as a field set to nothing; contains is what
    // separates the two.
    EXPECT_EQ(f.get("CALL"), "");
    f.set("CALL", "K1A");
    f.set("QTH", "Roma");
    f.set("CALL", "W1B");  // replaces, keeps one entry
    EXPECT_EQ(f.size(), 2u);
    EXPECT_EQ(f.get("CALL"), "W1B");
    EXPECT_TRUE(f.contains("QTH"));
    EXPECT_FALSE(f.contains("qth")) << "names match exactly";
    EXPECT_FALSE(f.contains("NEVER_SEEN_NAME_42"));

    adif::Fields copy = f;
    // The new value is a view into the very record being changed, so set must copy it before it
    // moves or overwrites its storage.
    copy.set("QTH", copy.get("CALL"));  // a value viewing the record itself
    EXPECT_EQ(copy.get("QTH"), "W1B");
    EXPECT_EQ(f.get("QTH"), "Roma") << "copies are independent";
    EXPECT_FALSE(copy == f);
    copy.set("QTH", "Roma");
    EXPECT_TRUE(copy == f);

    adif::Fields reordered;
    reordered.set("QTH", "Roma");
    reordered.set("CALL", "W1B");
    EXPECT_TRUE(reordered == f) << "order does not matter";
    reordered.set("X", "");
    // A field with an empty value still counts as a field, so the records are no longer equal.
    EXPECT_FALSE(reordered == f);

    adif::Fields moved = std::move(copy);
    EXPECT_EQ(moved.get("CALL"), "W1B");
}

TEST(Fields, LargeValuesAndManyNames) {
    // Past the narrow layout: a value over 64 KiB and names beyond the first 65536 ids.
    const std::string big(70000, 'x');
    adif::Fields f;
    f.set("CALL", "K1A");
    f.set("NOTES", big);
    EXPECT_EQ(f.get("NOTES"), big);
    EXPECT_EQ(f.get("CALL"), "K1A");
    // Copying and comparing have to work in the wider layout as well, where the long value has
    // moved the record off the compact one.
    adif::Fields copy = f;
    EXPECT_TRUE(copy == f);

    std::string doc = "<CALL:1>K";
    // 70,000 new names in one record take the ids beyond 16 bits, and with CALL that makes 70,001
    // fields. The names stay interned for the rest of the process, which later tests have to allow
    // for.
    for (int i = 0; i < 70000; ++i) doc += "<N" + std::to_string(i) + ":1>v";
    doc += "<EOR>";
    const auto records = adif::parse(doc);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fields().size(), 70001u);
    EXPECT_EQ(records[0].get("N69999"), "v");
    EXPECT_EQ(records[0].call(), "K");
}

// Ordinary records share the list of their names (shaped); longer ones keep their own names
// (narrow), and so do records past the number of lists kept. All read alike.
TEST(Fields, EveryLayoutReadsTheSame) {
    using adif::Layout;
    // Looks at the stored bytes through FieldsAccess, since the layout does not show in what a
    // record returns.
    const auto layout = [](const adif::Qso& q) { return adif::layout_of(adif::FieldsAccess::data(q.fields())); };
    const std::string long_value(300, 'v');
    const auto records = adif::parse("<CALL:3>K1A<QTH:4>Roma<EOR><QTH:300>" + long_value + "<CALL:3>K1A<EOR>");
    ASSERT_EQ(records.size(), 2u);
    // Names past the first 65536 ever interned (earlier tests of this process) take the wide one.
    const auto small = [](std::string_view name) { return *adif::find_name(name) <= 0xFFFF; };
    // When the earlier tests have used up the small ids, the layouts asked for here cannot occur
    // and the check is left out. What the records return is checked either way.
    if (small("QTH")) {
        EXPECT_EQ(layout(records[0]), Layout::Shaped);
        EXPECT_EQ(layout(records[1]), Layout::Narrow);
    }
    EXPECT_EQ(records[1].get("QTH"), long_value);
    EXPECT_EQ(records[1].call(), "K1A");

    // Each record a different subset of 17 names: more lists than are kept.
    std::string doc;
    constexpr int kRecords = 70'000;
    // The bits of i choose the fields: 5 is binary 101 and gives S0 and S2. 17 bits reach 131,071,
    // so 70,000 records need no subset twice. Counting starts at 1 because 0 would have no fields
    // and make no record. The value is one digit, b % 10, to fit the declared length of 1.
    for (int i = 1; i <= kRecords; ++i) {
        for (int b = 0; b < 17; ++b)
            if (i >> b & 1) doc += fmt::format("<S{}:1>{}", b, b % 10);
        doc += "<EOR>";
    }
    const auto many = adif::parse(doc);
    ASSERT_EQ(many.size(), static_cast<std::size_t>(kRecords));
    if (small("S0")) {
        EXPECT_EQ(layout(many.front()), Layout::Shaped);
    }
    // Needs no condition on the ids: either the lists have run out by then or the wide layout is
    // in use, and neither is Shaped.
    EXPECT_NE(layout(many.back()), Layout::Shaped);
    // Steps of 997 sample 71 records from the first to near the last, so they cover lists kept
    // early and records that came after the limit. Record i stands at index i - 1.
    for (int i = 1; i <= kRecords; i += 997) {
        const adif::Qso& q = many[i - 1];
        std::size_t fields = 0;
        for (int b = 0; b < 17; ++b) {
            const std::string name = fmt::format("S{}", b);
            fields += (i >> b & 1);
            ASSERT_EQ(q.get(name), i >> b & 1 ? std::to_string(b % 10) : "") << i << " " << name;
        }
        EXPECT_EQ(q.fields().size(), fields);
        // Written out and read back, the record must have equal fields, whichever layout either of
        // them has.
        EXPECT_TRUE(adif::parse(adif::write(std::vector<adif::Qso>{q}))[0].fields() == q.fields()) << i;
    }
}

TEST(Fields, NamesFromManyThreads) {
    // Workers read reports while the UI thread reads the log: new names may be interned
    // from several threads at once.
    std::vector<std::thread> threads;
    std::vector<char> ok(4, 0);  // one byte per thread: no shared bits
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &ok] {
            auto name = [t](int i) { return fmt::format("T{}_{}", t, i); };
            std::string doc;
            // The names carry the thread's number, so the 8000 of them are distinct, while CALL is
            // used by all four threads. Interning new names and looking up a shared one thus
            // happen side by side.
            for (int i = 0; i < 2000; ++i) doc += fmt::format("<{}:1>v<CALL:1>K<EOR>", name(i));
            const auto records = adif::parse(doc);
            // The number of records is checked first, since the loop below indexes up to 1999.
            // After that it stops at the first wrong value.
            bool good = records.size() == 2000;
            for (int i = 0; good && i < 2000; ++i) good = records[i].get(name(i)) == "v";
            ok[t] = good;
        });
    // The results are read after the joins, which make the threads' writes visible here; a thread
    // still joinable when it is destroyed would also end the program.
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok, std::vector<char>(4, 1));
}

}  // namespace
