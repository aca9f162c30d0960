// The ADIF writer, the read-write round trip, the merge of incremental reports and the
// fields merged into a new confirmation.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/adif.hpp"
#include "gen_adif.hpp"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Goes through from_fields, as opposed to setting members one by one, so call() and minutes are
// worked out from the same fields the tests later compare.
adif::Qso make(const Pairs& fields) {
    adif::Fields f;
    for (const auto& [k, v] : fields) f.set(k, v);
    return adif::Qso::from_fields(std::move(f));
}

// Every expected text starts with these bytes, so a change to the writer's header must be made
// here too. The lengths count bytes: 5 for "3.1.4", 11 for "LoTW Kardel".
const std::string kHeader = "Esportato da LoTW Kardel\n<ADIF_VER:5>3.1.4\n<PROGRAMID:11>LoTW Kardel\n<EOH>\n";

TEST(Writer, ByteExact) {
    const struct {
        const char* what;
        std::vector<Pairs> records;
        // What follows kHeader. Names compare by byte, so QSLMSG precedes QSL_RCVD ('M' is 0x4D,
        // '_' is 0x5F) and QSO_DATE precedes the longer QSO_DATE_OFF. Lengths are bytes as well:
        // "Zürich" has six characters but gives 7, since ü takes two bytes in UTF-8.
        std::string body;
    } cases[] = {
        {"no records", {}, ""},
        {"a record without fields", {{}}, "<EOR>\n"},
        {"names sorted by bytes",
         {{{"QSO_DATE", "20240315"}, {"CALL", "IK1ABC"}, {"TIME_ON", "1432"}, {"MODE", "FT8"}, {"BAND", "20m"}}},
         "<BAND:3>20m <CALL:6>IK1ABC <MODE:3>FT8 <QSO_DATE:8>20240315 <TIME_ON:4>1432 <EOR>\n"},
        {"underscore after capitals, prefixes first",
         {{{"QSO_DATE_OFF", "1"}, {"QSL_RCVD", "Y"}, {"QSO_DATE", "2"}, {"QSLMSG", "m"}}},
         "<QSLMSG:1>m <QSL_RCVD:1>Y <QSO_DATE:1>2 <QSO_DATE_OFF:1>1 <EOR>\n"},
        {"byte lengths, values as stored",
         {{{"QTH", "Zürich"}, {"NOTES", "  a b "}}},
         "<NOTES:6>  a b  <QTH:7>Zürich <EOR>\n"},
        {"records in the given order, each sorted on its own",
         {{{"CALL", "B"}, {"BAND", "2m"}}, {{"BAND", "6m"}, {"CALL", "A"}}, {{"CALL", "C"}}},
         "<BAND:2>2m <CALL:1>B <EOR>\n<BAND:2>6m <CALL:1>A <EOR>\n<CALL:1>C <EOR>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<adif::Qso> records;
        for (const auto& r : c.records) records.push_back(make(r));
        EXPECT_EQ(adif::write(records), kHeader + c.body);
    }
}

// The members are changed after the record is built, while its fields still hold " k1a ". The
// output must come from the fields: CALL keeps its blanks and length 5, and no BAND appears.
TEST(Writer, NormalisedMembersAreNotWritten) {
    adif::Qso q = make({{"CALL", " k1a "}});
    q.call() = "CHANGED";
    q.band() = "20m";
    const adif::Qso* one[] = {&q};
    EXPECT_EQ(adif::write(one), kHeader + "<CALL:5> k1a  <EOR>\n");
}

// Compares parsed records instead of text, because writing sorts the names and puts its own header
// in front, so the bytes may differ from the input even when nothing is lost.
void expect_round_trip(std::string_view text) {
    const auto first = adif::parse(text);
    const auto again = adif::parse(adif::write(first));
    // Must stop here on a mismatch: the loop indexes both lists by the size of the first.
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_TRUE(again[i].fields() == first[i].fields()) << "record " << i;
        // The call and minutes are held beside the fields, so equal fields alone would not show
        // that they were derived alike.
        EXPECT_EQ(again[i].call(), first[i].call());
        EXPECT_EQ(again[i].minutes, first[i].minutes);
    }
}

TEST(Writer, RoundTrip) {
    // Awkward input on purpose: a value that contains "<a>" and is delimited by its length alone,
    // the bytes C3 28, which are not valid UTF-8, a last record without <EOR>, one name in two
    // spellings, and a value that is a line break.
    const char* docs[] = {
        "<ADIF_VER:5>3.1.4<PROGRAMID:3>abc<CALL:3>K1A<EOR>",  // header fields join the first record
        "<eoh><CALL:6>IK1ABC<QTH:7>Zürich<NOTES:6> <a>b <EOR><QTH:2>\xC3\x28<EOR><CALL:3>W1A",
        "<eoh><EOR:3>xyz<call:1>a<Call:1>b<EOR><N:1>\n<EOR>",
    };
    for (const char* d : docs) {
        SCOPED_TRACE(d);
        expect_round_trip(d);
    }
    const auto contacts = gen_adif::contacts(2000, 11);
    expect_round_trip(gen_adif::station_log(contacts, 12));
    expect_round_trip(gen_adif::lotw_report(contacts, 0.7, 13));
}

TEST(Writer, InPiecesAsWhole) {
    const auto contacts = gen_adif::contacts(6000, 21);
    std::vector<adif::Qso> records = adif::parse(gen_adif::station_log(contacts, 22));
    // A record longer than a piece, between ordinary ones.
    records[10].set("NOTES", std::string(3 << 20, 'n'));
    const std::string whole = adif::write(records);

    // These point into records, which must not grow or be reassigned while refs is in use.
    std::vector<const adif::Qso*> refs;
    std::vector<adif::Fields> fields;
    for (const auto& q : records) {
        refs.push_back(&q);
        fields.push_back(q.fields());
    }
    std::string joined;
    std::size_t pieces = 0;
    // Returning true asks for the next piece. Both counters live outside the sink, so joined has
    // to be cleared before each further run; pieces is checked after the first run and is not
    // reset.
    const adif::Sink sink = [&](std::string_view piece) {
        joined += piece;
        ++pieces;
        return true;
    };
    ASSERT_TRUE(adif::write_to(sink, refs));
    EXPECT_EQ(joined, whole);
    // Guards the test itself: if everything came in one or two pieces, the comparison above would
    // say little about the joins between them.
    EXPECT_GT(pieces, 2u);
    joined.clear();
    ASSERT_TRUE(adif::write_to(sink, fields));
    EXPECT_EQ(joined, whole);

    joined.clear();
    // The span's type is spelled out because an empty list has no element type from which to pick
    // the overload.
    ASSERT_TRUE(adif::write_to(sink, std::span<const adif::Fields>{}));
    EXPECT_EQ(joined, kHeader) << "no records: the header alone";

    // A sink that fails stops the writing.
    std::size_t calls = 0;
    EXPECT_FALSE(adif::write_to(
        [&](std::string_view) {
            ++calls;
            return false;
        },
        refs));
    EXPECT_EQ(calls, 1u);
}

TEST(Fields, CopiesShareAcrossThreads) {
    // Copies share one block: each thread reads, changes and drops its own copies.
    const auto records = adif::parse(gen_adif::station_log(500, 31));
    std::vector<std::thread> threads;
    // char and not bool: vector<bool> packs its elements into shared words, so threads writing
    // neighbouring elements would race.
    std::vector<char> ok(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&records, &ok, t] {
            bool good = true;
            for (int round = 0; round < 20; ++round) {
                std::vector<adif::Qso> copy = records;
                // Changes records 0, 7, 14 and so on. The check below expects "t" in those and
                // fields equal to the original in the rest, so a write leaking into a shared block
                // shows up in either group.
                for (std::size_t i = 0; i < copy.size(); i += 7) copy[i].set("NOTES", "t");
                for (std::size_t i = 0; i < copy.size(); ++i)
                    good = good && copy[i].get("CALL") == records[i].get("CALL") &&
                           (i % 7 ? copy[i].fields() == records[i].fields() : copy[i].get("NOTES") == "t");
            }
            ok[t] = good;
        });
    // The threads hold references to records and ok, so they must end before the results are read
    // and before either goes out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok, std::vector<char>(4, 1));
    for (const auto& q : records) EXPECT_EQ(q.get("NOTES"), "") << "the originals are untouched";
}

// ---------------------------------------------------------------- merge

adif::Qso lotw(const char* call, const char* band, const char* mode, const char* date, const char* time,
               const char* tag = "") {
    // TAG plays no part in matching; it marks which record survived a merge.
    return make({{"CALL", call}, {"BAND", band}, {"MODE", mode}, {"QSO_DATE", date}, {"TIME_ON", time}, {"TAG", tag}});
}

std::vector<std::string> tags(const std::vector<adif::Qso>& records) {
    std::vector<std::string> out;
    for (const auto& q : records) out.emplace_back(q.get("TAG"));
    return out;
}

TEST(Merge, Keys) {
    const struct {
        const char* what;
        std::vector<adif::Qso> held, report;
        // The tags expected after the merge, in order, so position counts too. In the duplicate
        // case k1 replaces h, n1 is appended, n2 replaces n1 (180030 shortens to 1800) and k2
        // replaces k1, which leaves k2, n2. In the last case "14", "" and "143" all have fewer
        // than four characters, so they share one key and r replaces e, the later held one.
        std::vector<std::string> tags;
    } cases[] = {
        {"nothing new", {lotw("K1A", "20M", "FT8", "20240315", "1432", "h")}, {}, {"h"}},
        {"same key, other mode: replaced",
         {lotw("K1A", "20M", "FT8", "20240315", "1432", "h"), lotw("W1B", "40M", "CW", "20240315", "1500", "w")},
         {lotw("k1a", "20m", "FT4", "20240315", "143259", "r")},
         {"r", "w"}},
        {"another minute: appended",
         {lotw("K1A", "20M", "FT8", "20240315", "1432", "h")},
         {lotw("K1A", "20M", "FT8", "20240315", "1433", "r")},
         {"h", "r"}},
        {"another band or date: appended",
         {lotw("K1A", "20M", "FT8", "20240315", "1432", "h")},
         {lotw("K1A", "40M", "FT8", "20240315", "1432", "b"), lotw("K1A", "20M", "FT8", "20240316", "1432", "d")},
         {"h", "b", "d"}},
        {"a later duplicate of the report wins, appended or replacing",
         {lotw("K1A", "20M", "FT8", "20240315", "1432", "h")},
         {lotw("N1C", "6M", "FT8", "20240315", "1800", "n1"), lotw("K1A", "20M", "FT8", "20240315", "1432", "k1"),
          lotw("N1C", "6M", "SSB", "20240315", "180030", "n2"), lotw("K1A", "20M", "CW", "20240315", "1432", "k2")},
         {"k2", "n2"}},
        {"held duplicates: the later held one is replaced",
         {lotw("K1A", "20M", "FT8", "20240315", "1432", "h1"), lotw("K1A", "20M", "FT8", "20240315", "1432", "h2")},
         {lotw("K1A", "20M", "FT8", "20240315", "1432", "r")},
         {"h1", "r"}},
        {"short times have an empty HHMM",
         {lotw("K1A", "20M", "FT8", "20240315", "14", "h"), lotw("K1A", "20M", "FT8", "20240315", "", "e")},
         {lotw("K1A", "20M", "FT8", "20240315", "143", "r")},
         {"h", "r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // merge changes its first argument in place, and the table is const.
        std::vector<adif::Qso> held = c.held;
        adif::merge(held, c.report);
        EXPECT_EQ(tags(held), c.tags);
    }
}

TEST(Merge, KeyUsesCharactersNotBytes) {
    const adif::Qso q = make({{"CALL", "K1A"}, {"TIME_ON", "1€2€9"}});
    // The euro sign takes three bytes, so the first four characters are eight bytes long; cutting
    // at four bytes would give "1€". Below, "1€2" is five bytes but three characters, too short
    // for a time.
    EXPECT_EQ(adif::merge_key(q).hhmm, "1€2€");
    EXPECT_EQ(adif::merge_key(make({{"TIME_ON", "1€2"}})).hhmm, "");
}

// ---------------------------------------------------------------- new confirmations

TEST(Confirmation, MergedFields) {
    const adif::Qso report = make({{"CALL", "K1A"},
                                   {"QSLRDATE", " 20240320 "},
                                   {"CQZ", "05"},
                                   {"ITUZ", " 08 "},
                                   {"GRIDSQUARE", "FN31"},
                                   {"STATE", "CT"},
                                   {"CNTY", "CT,HARTFORD"},
                                   {"DXCC", "291"}});
    // A QSLRDATE of blanks alone has to count as absent.
    const adif::Qso no_date = make({{"CALL", "K1A"}, {"QSLRDATE", "  "}, {"STATE", "CT"}});
    const struct {
        const char* what;
        Pairs log;
        // Refers to report or no_date above, which outlive the table.
        const adif::Qso& lotw;
        Pairs expected;
    } cases[] = {
        {"blank or absent values are filled, trimmed",
         {{"CALL", "K1A"}, {"STATE", "  "}, {"CQZ", ""}},
         report,
         {{"CALL", "K1A"},
          {"STATE", "CT"},
          {"CQZ", "05"},
          {"LOTW_QSL_RCVD", "Y"},
          {"LOTW_QSLRDATE", "20240320"},
          {"ITUZ", "08"},
          {"GRIDSQUARE", "FN31"},
          {"CNTY", "CT,HARTFORD"},
          {"DXCC", "291"}}},
        {"existing values are never overwritten, except the LoTW pair",
         {{"CALL", "K1A"},
          {"STATE", "TX"},
          {"CQZ", " 4"},
          {"ITUZ", "7"},
          {"GRIDSQUARE", "EM10"},
          {"CNTY", "X"},
          {"DXCC", "1"},
          {"LOTW_QSL_RCVD", "N"},
          {"LOTW_QSLRDATE", "20000101"}},
         report,
         {{"CALL", "K1A"},
          {"STATE", "TX"},
          {"CQZ", " 4"},
          {"ITUZ", "7"},
          {"GRIDSQUARE", "EM10"},
          {"CNTY", "X"},
          {"DXCC", "1"},
          {"LOTW_QSL_RCVD", "Y"},
          {"LOTW_QSLRDATE", "20240320"}}},
        {"no QSLRDATE: none added",
         {{"CALL", "K1A"}},
         no_date,
         {{"CALL", "K1A"}, {"LOTW_QSL_RCVD", "Y"}, {"STATE", "CT"}}},
        {"no QSLRDATE: the log's own stays",
         {{"CALL", "K1A"}, {"LOTW_QSLRDATE", "20230101"}},
         no_date,
         {{"CALL", "K1A"}, {"LOTW_QSL_RCVD", "Y"}, {"LOTW_QSLRDATE", "20230101"}, {"STATE", "CT"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const adif::Qso log = make(c.log);
        const adif::Qso out = adif::with_confirmation(log, c.lotw);
        // A value counts as missing when it is empty or blank, so STATE "  " becomes CT, while CQZ
        // " 4" stays with its blank. Only the LoTW pair may replace a value: N becomes Y, and the
        // date changes when the report has one.
        EXPECT_TRUE(out.fields() == make(c.expected).fields()) << adif::write(std::vector<adif::Qso>{out});
        // The merged record must keep the log's identity, whatever the report adds.
        EXPECT_EQ(out.call(), log.call());
        EXPECT_EQ(out.minutes, log.minutes);
    }
}

}  // namespace
