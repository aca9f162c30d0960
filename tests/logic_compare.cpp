// The log check: pairing, statuses, notes in both languages, similar callsigns, and the
// indexed comparison against a literal reference on random data.
#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "core/compare.hpp"
#include "core/compare_internal.hpp"
#include "core/stop.hpp"
#include "core/text.hpp"
#include "logic_qso.hpp"
#include "stop_check.hpp"

using logic_test::contact;
using logic_test::Language;
using logic_test::rows_text;
using Qsos = std::vector<adif::Qso>;

namespace {

// One scenario for the Pairing tests. The two lists are kept in the order given, because that
// order decides ties, and the expected rows name records by their index in these lists.
struct PairCase {
    // Becomes the last part of the GoogleTest test name, so it may hold only letters, digits and
    // underscores and must be unique within the table.
    const char* name;
    Qsos log;
    Qsos lotw;
    // Largest time difference in minutes that still pairs, inclusive: with 5, a contact 5 minutes
    // away pairs and one 6 minutes away does not. A negative value pairs nothing, not even equal
    // times.
    std::int64_t tolerance;
    // Expected rows as "log index/LoTW index Status: notes", with "-" for a missing side and " | "
    // between notes. Rows of the log come first in log order, then the LoTW records left unpaired,
    // in their own order.
    std::vector<std::string> rows;
};

// The last argument of contact used here is an offset in minutes from 10:00 on 05/10/2024, so 6
// shows up as 10:06 in a note. Pairing is greedy, not optimal: in greedy_in_log_order the contact
// at 0 takes the LoTW record at 3, although the later contact at 4 is only 1 minute away from it
// and ends up without a partner.
const PairCase kPairCases[] = {
    {"equal_differences_take_the_earlier_record",
     {contact("IK1ABC", "20m", "FT8", 0)},
     {contact("IK1ABC", "20m", "FT8", 3), contact("IK1ABC", "20m", "FT8", -3)},
     5,
     {"0/0 Pending: Time differs by 3 min",
      "-/1 Only on LoTW: The callsign is in your log but with a different band/mode/time"}},
    {"nearest_within_tolerance_wins",
     {contact("IK1ABC", "20m", "FT8", 0)},
     {contact("IK1ABC", "20m", "FT8", 4), contact("IK1ABC", "20m", "FT8", -1)},
     5,
     {"0/1 Pending: Time differs by 1 min",
      "-/0 Only on LoTW: The callsign is in your log but with a different band/mode/time"}},
    {"greedy_in_log_order",
     {contact("IK1ABC", "20m", "FT8", 0), contact("IK1ABC", "20m", "FT8", 4)},
     {contact("IK1ABC", "20m", "FT8", 3)},
     5,
     {"0/0 Pending: Time differs by 3 min", "1/- Not on LoTW"}},
    {"difference_equal_to_tolerance_pairs",
     {contact("IK1ABC", "20m", "CW", 0)},
     {contact("IK1ABC", "20m", "CW", 5)},
     5,
     {"0/0 Pending: Time differs by 5 min"}},
    {"one_minute_past_tolerance_does_not_pair",
     {contact("IK1ABC", "20m", "CW", 0)},
     {contact("IK1ABC", "20m", "CW", 6)},
     5,
     {"0/- Not on LoTW: LoTW has IK1ABC on 20m CW on 05/10/2024 10:06 — check band/mode/time",
      "-/0 Only on LoTW: The callsign is in your log but with a different band/mode/time"}},
    {"tolerance_zero_needs_the_same_minute",
     {contact("IK1ABC", "20m", "CW", 0), contact("IK1ABC", "20m", "CW", 10)},
     {contact("IK1ABC", "20m", "CW", 11), contact("IK1ABC", "20m", "CW", 0)},
     0,
     {"0/1 Pending", "1/- Not on LoTW: LoTW has IK1ABC on 20m CW on 05/10/2024 10:11 — check band/mode/time",
      "-/0 Only on LoTW: The callsign is in your log but with a different band/mode/time"}},
    {"voice_modes_pair_with_mode_note",
     {contact("IK1ABC", "20m", "SSB", 0)},
     {contact("IK1ABC", "20m", "USB", 0)},
     30,
     {"0/0 Pending: Mode: log SSB / LoTW USB"}},
    {"data_modes_pair",
     {contact("IK1ABC", "20m", "FT8", 0)},
     {contact("IK1ABC", "20m", "RTTY", 2)},
     30,
     {"0/0 Pending: Time differs by 2 min | Mode: log FT8 / LoTW RTTY"}},
    {"cw_does_not_pair_with_data",
     {contact("IK1ABC", "20m", "CW", 0)},
     {contact("IK1ABC", "20m", "FT8", 0)},
     30,
     {"0/- Not on LoTW: LoTW has IK1ABC on 20m FT8 on 05/10/2024 10:00 — check band/mode/time",
      "-/0 Only on LoTW: Your log has IK1ABC at the same time: wrong callsign?"}},
    {"band_must_match",
     {contact("IK1ABC", "20m", "CW", 0)},
     {contact("IK1ABC", "40m", "CW", 0)},
     30,
     {"0/- Not on LoTW: LoTW has IK1ABC on 40m CW on 05/10/2024 10:00 — check band/mode/time",
      "-/0 Only on LoTW: The callsign is in your log but with a different band/mode/time"}},
    {"empty_members_pair_with_empty_members",
     {contact("", "", "", 0), contact("IK1ABC", "20m", "", 0)},
     {contact("IK1ABC", "20m", "CW", 0), contact("", "", "", 0)},
     30,
     {"0/1 Pending", "1/- Not on LoTW: LoTW has IK1ABC on 20m CW on 05/10/2024 10:00 — check band/mode/time",
      "-/0 Only on LoTW: Your log has IK1ABC at the same time: wrong callsign?"}},
    {"undated_records_pair_with_each_other",
     {logic_test::qso({{"CALL", "IK1ABC"}, {"BAND", "20m"}, {"MODE", "CW"}})},
     {logic_test::qso({{"CALL", "IK1ABC"}, {"BAND", "20m"}, {"MODE", "CW"}, {"QSO_DATE", "2024"}})},
     0,
     {"0/0 Pending"}},
    {"not_on_lotw_note_names_the_nearest_unpaired_record_earlier_on_ties",
     {contact("IK1ABC", "20m", "CW", 0), contact("IK1ABC", "17m", "CW", -10)},
     {contact("IK1ABC", "15m", "CW", 10), contact("IK1ABC", "40m", "CW", -10), contact("IK1ABC", "17m", "CW", -10)},
     5,
     {"0/- Not on LoTW: LoTW has IK1ABC on 15m CW on 05/10/2024 10:10 — check band/mode/time", "1/2 Pending",
      "-/0 Only on LoTW: The callsign is in your log but with a different band/mode/time",
      "-/1 Only on LoTW: The callsign is in your log but with a different band/mode/time"}},
    {"not_on_lotw_without_note_when_every_record_of_the_call_is_paired",
     {contact("IK1ABC", "20m", "CW", 0), contact("IK1ABC", "40m", "CW", 0)},
     {contact("IK1ABC", "20m", "CW", 0)},
     5,
     {"0/0 Pending", "1/- Not on LoTW"}},
    {"similar_call_takes_the_first_unpaired_in_log_order",
     {contact("IK1ABD", "20m", "CW", -4), contact("IK1ABC", "20m", "CW", 0), contact("IK1AB", "20m", "SSB", 1)},
     {contact("IK1ABC", "20m", "FT8", 1), contact("IK1ABE", "20m", "FT8", 0)},
     5,
     {"0/- Not on LoTW", "1/- Not on LoTW: LoTW has IK1ABC on 20m FT8 on 05/10/2024 10:01 — check band/mode/time",
      "2/- Not on LoTW", "-/0 Only on LoTW: Your log has IK1ABD at the same time: wrong callsign?",
      "-/1 Only on LoTW: Your log has IK1ABD at the same time: wrong callsign?"}},
    {"similar_call_outside_tolerance_or_band_is_not_named",
     {contact("IK1ABD", "20m", "CW", 0), contact("IK1ABE", "40m", "CW", 0)},
     {contact("IK1ABC", "20m", "CW", 11)},
     10,
     {"0/- Not on LoTW", "1/- Not on LoTW", "-/0 Only on LoTW: Missing from the station log"}},
    {"paired_log_contact_is_no_similar_candidate",
     {contact("IK1ABD", "20m", "CW", 0)},
     {contact("IK1ABD", "20m", "CW", 0), contact("IK1ABC", "20m", "CW", 0)},
     10,
     {"0/0 Pending", "-/1 Only on LoTW: Missing from the station log"}},
    {"empty_log",
     {},
     {contact("IK1ABC", "20m", "CW", 0, {{"QSL_RCVD", "Y"}}), contact("K1AB", "20m", "CW", 0)},
     30,
     {"-/0 Only on LoTW: Missing from the station log | Confirmed by the other station",
      "-/1 Only on LoTW: Missing from the station log"}},
    {"empty_lotw",
     {contact("IK1ABC", "20m", "CW", 0, {{"LOTW_QSL_RCVD", "Y"}}),
      contact("K1AB", "20m", "CW", 0, {{"LOTW_QSL_SENT", "Y"}}), contact("K1XY", "20m", "CW", 0)},
     {},
     30,
     {"0/- Confirmed", "1/- Pending", "2/- Not on LoTW"}},
    {"negative_tolerance_pairs_nothing",
     {contact("IK1ABC", "20m", "CW", 0)},
     {contact("IK1ABC", "20m", "CW", 0)},
     -1,
     {"0/- Not on LoTW: LoTW has IK1ABC on 20m CW on 05/10/2024 10:00 — check band/mode/time",
      "-/0 Only on LoTW: The callsign is in your log but with a different band/mode/time"}},
};

// Carries no state of its own; it exists so that TEST_P can be run once per entry of the table.
class Pairing : public testing::TestWithParam<PairCase> {};

// The language has to be set before compare runs, because the note texts are stored in the
// outcome, and must stay set until rows_text has read the status labels, which follow the language
// current at that moment.
TEST_P(Pairing, Rows) {
    Language en(true);
    const PairCase& c = GetParam();
    EXPECT_EQ(rows_text(compare::compare(c.log, c.lotw, c.tolerance)), c.rows);
}

// Names each test after its table entry instead of a bare number, so a failure points straight at
// the scenario.
INSTANTIATE_TEST_SUITE_P(Compare, Pairing, testing::ValuesIn(kPairCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The status and new-confirmation flag of one paired or unpaired contact.
TEST(Compare, Statuses) {
    Language en(true);
    // When on_lotw is false the LoTW list stays empty, and qsl_rcvd then has no effect on the row.
    struct Case {
        std::vector<std::pair<std::string_view, std::string_view>> log_fields;
        bool on_lotw;
        std::string_view qsl_rcvd;
        std::string row;
    };
    // Flags are read without regard to case or surrounding blanks, but must otherwise match in
    // full: " y" counts as Y while "YES" and "YY" do not. In the log, both Y and V in
    // LOTW_QSL_RCVD mean confirmed. The new-confirmation mark needs a Y from LoTW and a log that
    // is not yet confirmed. LOTW_QSL_SENT lifts an unpaired contact to Pending, and a confirmation
    // in the log outranks it.
    const Case cases[] = {
        {{}, true, "y", "0/0 Confirmed +new: ★ New confirmation: add it to your log"},
        {{}, true, " Y ", "0/0 Confirmed +new: ★ New confirmation: add it to your log"},
        {{{"LOTW_QSL_RCVD", "V"}}, true, "Y", "0/0 Confirmed"},
        {{{"LOTW_QSL_RCVD", "y"}}, true, "Y", "0/0 Confirmed"},
        {{{"LOTW_QSL_RCVD", "N"}}, true, "Y", "0/0 Confirmed +new: ★ New confirmation: add it to your log"},
        {{}, true, "N", "0/0 Pending"},
        {{}, true, "YES", "0/0 Pending"},
        {{{"LOTW_QSL_RCVD", "Y"}}, true, "N", "0/0 Confirmed"},
        {{{"LOTW_QSL_RCVD", " v "}}, true, "", "0/0 Confirmed"},
        {{{"LOTW_QSL_SENT", "Y"}}, true, "", "0/0 Pending"},
        {{{"LOTW_QSL_RCVD", "Y"}}, false, "", "0/- Confirmed"},
        {{{"LOTW_QSL_RCVD", "R"}}, false, "", "0/- Not on LoTW"},
        {{{"LOTW_QSL_SENT", " y"}}, false, "", "0/- Pending"},
        {{{"LOTW_QSL_SENT", "YY"}}, false, "", "0/- Not on LoTW"},
        {{{"LOTW_QSL_SENT", "Y"}, {"LOTW_QSL_RCVD", "V"}}, false, "", "0/- Confirmed"},
    };
    for (const Case& c : cases) {
        adif::Fields f;
        // The fields under test go in first and the fixed ones after, so call, band and mode are
        // the same in each case and the pair cannot fail on its key.
        for (auto [k, v] : c.log_fields) f.set(k, v);
        f.set("CALL", "IK1ABC");
        f.set("BAND", "20m");
        f.set("MODE", "CW");
        Qsos log{adif::Qso::from_fields(std::move(f))};
        Qsos lotw;
        // Neither side gets a date or time. Undated records pair with each other at a difference
        // of zero, so no time note can creep into the expected text.
        if (c.on_lotw)
            lotw.push_back(
                logic_test::qso({{"CALL", "IK1ABC"}, {"BAND", "20m"}, {"MODE", "CW"}, {"QSL_RCVD", c.qsl_rcvd}}));
        const auto out = compare::compare(log, lotw, 30);
        // One row in both situations: a paired record is folded into the row of its contact, and
        // an empty LoTW list adds none. It is an ASSERT because the next lines read rows[0].
        ASSERT_EQ(out.rows.size(), 1u);
        EXPECT_EQ(logic_test::row_text(out, out.rows[0]), c.row) << c.qsl_rcvd;
        EXPECT_EQ(out.new_confirmations, out.rows[0].new_confirmation ? 1u : 0u);
    }
}

// One run producing every note, read in both languages; notes of a row keep their order.
TEST(Compare, NotesInBothLanguages) {
    // With a tolerance of 5, only the first contact finds a partner. EA8/K1AB and K1AB/P do not
    // pair because the key takes the call as written, yet they share the base call K1AB, so the
    // LoTW row gets the "wrong callsign?" note while the log row stays without one.
    const Qsos log{
        contact("IK1ABC", "20m", "SSB", 0),  // paired, new confirmation, time and mode differ
        contact("DL1XY", "40m", "CW", 0),    // not on LoTW, same call on 15m
        contact("EA8/K1AB", "30m", "FT8", 0),
    };
    const Qsos lotw{
        contact("IK1ABC", "20m", "USB", 2, {{"QSL_RCVD", "Y"}}),
        contact("DL1XY", "15m", "CW", 30),
        contact("K1AB/P", "30m", "FT8", 1, {{"QSL_RCVD", "Y"}}),
        contact("JA1AA", "20m", "FT8", 0),
    };
    struct Case {
        bool en;
        std::vector<std::vector<std::string>> notes;
    };
    // Outer lists follow the row order: three log rows, then LoTW records 1, 2 and 3. Within a
    // row, the new confirmation comes before the time difference and the mode, and for a LoTW-only
    // row the confirmation by the other station comes last.
    const Case cases[] = {
        {false,
         {{"★ Nuova conferma: da riportare nel log", "Orario diverso di 2 min", "Modo: log SSB / LoTW USB"},
          {"Su LoTW c'è DL1XY in 15m CW il 05/10/2024 10:30 — controlla banda/modo/orario"},
          {},
          {"Il nominativo è nel log ma con banda/modo/orario diversi"},
          {"Nel log c'è EA8/K1AB alla stessa ora: nominativo sbagliato?", "Confermato dal corrispondente"},
          {"Manca nel log di stazione"}}},
        {true,
         {{"★ New confirmation: add it to your log", "Time differs by 2 min", "Mode: log SSB / LoTW USB"},
          {"LoTW has DL1XY on 15m CW on 05/10/2024 10:30 — check band/mode/time"},
          {},
          {"The callsign is in your log but with a different band/mode/time"},
          {"Your log has EA8/K1AB at the same time: wrong callsign?", "Confirmed by the other station"},
          {"Missing from the station log"}}},
    };
    for (const Case& c : cases) {
        // Set anew before each run, since notes are built while compare works; switching the
        // language afterwards would leave the texts of an earlier outcome as they were.
        Language l(c.en);
        const auto out = compare::compare(log, lotw, 5);
        // Stops here on a wrong row count, because the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(out.rows.size(), c.notes.size());
        for (std::size_t i = 0; i < c.notes.size(); ++i) EXPECT_EQ(out.notes(out.rows[i]), c.notes[i]) << i;
        EXPECT_EQ(std::string(compare::Status(compare::Status::OnlyOnLotw).label()),
                  c.en ? "Only on LoTW" : "Solo su LoTW");
    }
    // Expected and produced notes are compared byte by byte, so the literals in this test must be
    // compiled as UTF-8.
    EXPECT_EQ(std::string_view("★").size(), 3u);  // U+2605 in UTF-8
}

TEST(Compare, StatusLabels) {
    using S = compare::Status;
    const std::tuple<S, const char*, const char*> cases[] = {
        {S::Confirmed, "Confermato", "Confirmed"},
        {S::Pending, "In attesa", "Pending"},
        {S::NotOnLotw, "Non su LoTW", "Not on LoTW"},
        {S::OnlyOnLotw, "Solo su LoTW", "Only on LoTW"},
    };
    // The same status value is asked for its label twice with the language switched in between,
    // which shows that the label is looked up at each call and not kept in the value.
    for (const auto& [s, it, en] : cases) {
        Language i(false);
        EXPECT_EQ(s.label(), it);
        lang::set_english(true);
        EXPECT_EQ(s.label(), en);
    }
    // Status needs an ordering because it serves as the key of a std::map in the counts.
    EXPECT_LT(S(S::Confirmed), S(S::OnlyOnLotw));
}

TEST(Compare, CountsAndTotals) {
    // A1A pairs and is a new confirmation, B1B has nothing on LoTW, and C1C has been sent and so
    // is Pending. With the two LoTW records on 6m that match no contact, this makes five rows: 1 +
    // 1 + 1 + 2.
    const Qsos log{contact("A1A", "20m", "CW", 0), contact("B1B", "20m", "CW", 0),
                   contact("C1C", "20m", "CW", 0, {{"LOTW_QSL_SENT", "Y"}})};
    const Qsos lotw{contact("A1A", "20m", "CW", 0, {{"QSL_RCVD", "Y"}}), contact("Z9Z", "6m", "CW", 0),
                    contact("Y9Y", "6m", "CW", 0)};
    const auto out = compare::compare(log, lotw, 30);
    using S = compare::Status;
    const std::map<S, std::size_t> expected{{S::Confirmed, 1}, {S::Pending, 1}, {S::NotOnLotw, 1}, {S::OnlyOnLotw, 2}};
    EXPECT_EQ(out.counts, expected);
    EXPECT_EQ(out.new_confirmations, 1u);
    // A status without rows has no entry in the map, so empty input gives an empty map. count()
    // must answer 0 for such a status.
    EXPECT_EQ(compare::compare({}, {}, 30).counts.size(), 0u);
    EXPECT_EQ(compare::compare({}, {}, 30).count(S::Pending), 0u);
}

// Rows with the same notes share one list, however the log was cut into stretches; a row
// without notes has the empty list.
TEST(Compare, RowsShareTheirNoteLists) {
    Language en(true);
    Qsos log, lotw;
    // Calls are distinct, so contact i can pair only with record i. The remainder i % 3 sets the
    // time difference and i % 2 the confirmation, which gives 2 x 3 = 6 combinations, one of them
    // (i divisible by 6) without notes.
    for (int i = 0; i < 120; ++i) {
        const std::string call = fmt::format("K{}A", i);
        log.push_back(contact(call, "20m", "CW", i * 10));
        lotw.push_back(contact(call, "20m", "CW", i * 10 + i % 3, {{"QSL_RCVD", i % 2 ? "Y" : ""}}));
    }
    // Pairs of thread count and stretch length. A stretch of 1000 is longer than the 120 contacts,
    // so the log stays in one piece; lengths 3 and 7 cut it into many, whose note lists have to be
    // merged without duplicates.
    for (const auto& [threads, stretch] : {std::pair{1u, 1000}, {4u, 3}, {3u, 7}}) {
        const auto out = compare::compare_tuned(log, lotw, 5, threads, 2, stretch);
        // New confirmation or not, times equal or 1 or 2 minutes apart.
        EXPECT_EQ(out.note_lists.size(), 6u) << threads << " threads";
        // Index 0 must be the empty list in each of these runs.
        EXPECT_TRUE(out.note_lists[0].empty());
        // The count alone could hide a duplicate next to a missing list, so the lists are also
        // compared pair by pair.
        for (std::size_t a = 0; a < out.note_lists.size(); ++a)
            for (std::size_t b = a + 1; b < out.note_lists.size(); ++b) EXPECT_NE(out.note_lists[a], out.note_lists[b]);
        EXPECT_TRUE(out.notes(out.rows[0]).empty());
        EXPECT_EQ(out.notes(out.rows[1]),
                  std::vector<std::string>({"★ New confirmation: add it to your log", "Time differs by 1 min"}));
        // Compares the list references held by the rows, not the texts. Contact 7 has the same
        // remainders as contact 1 (7 % 2 = 1, 7 % 3 = 1), so both must point to one list.
        EXPECT_EQ(out.rows[7].notes, out.rows[1].notes);
    }
    // A field that makes Row grow past 16 bytes breaks the build here. On a 64-bit platform two
    // std::optional<std::size_t> members would already take 32 bytes, so the two indices have to
    // be stored more tightly.
    static_assert(sizeof(compare::Row) == 16);
}

TEST(Compare, SimilarCall) {
    // Two calls are similar when they are equal, share the same base call, or differ by one
    // character changed or dropped. Lengths count characters, not bytes. The base is the longest
    // piece between slashes, the later one on a tie: AB/CD has base CD, so it matches CD but not
    // AB.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"IK1ABC", "IK1ABC", true},
        {"IK1ABC", "IK1ABD", true},    // last letter changed
        {"IK1ABC", "XK1ABC", true},    // first letter changed
        {"IK1ABC", "IK1AC", true},     // one letter dropped
        {"IK1ABC", "K1ABC", true},     // first letter dropped
        {"IK1AB", "IK1ABC", true},     // either order
        {"IK1ABC", "IK1BAC", false},   // two adjacent letters swapped
        {"IK1ABC", "IK1A", false},     // two letters dropped
        {"IK1ABC/P", "IK1ABC", true},  // same base call
        {"EA8/IK1ABC", "IK1ABC/P", true},
        {"IK1ABC/QRP", "IK1ABC", true},
        {"AB/CD", "CD", true},  // the last of equally long pieces is the base
        {"AB/CD", "AB", false},
        {"EA8/IK1ABC", "IK1ABD", false},  // bases differ, lengths differ by more than one
        {"IK1ÀBC", "IK1ABC", true},       // one character, two bytes
        {"IK1ÀBC", "IK1BC", true},
        {"ÀÉ1A", "AE1A", false},
        {"ÀÉ", "ÉÀ", false},
        {"Ö", "Ü", true},
        {"", "", true},
        {"", "A", true},
        {"", "AB", false},
        {"", "/", true},  // both bases are empty
    };
    // Checked both ways round, because the result must not depend on which call comes from the
    // log.
    for (const auto& [a, b, similar] : cases) {
        EXPECT_EQ(compare::similar_call(a, b), similar) << a << " / " << b;
        EXPECT_EQ(compare::similar_call(b, a), similar) << b << " / " << a;
    }
    EXPECT_FALSE(compare::similar_call("\xff\xfe", "ABCD"));  // stray bytes are walked safely
}

// The result is the newest LOTW_QSLRDATE among contacts the log marks as confirmed, or nothing
// when no such contact has a usable date.
TEST(Compare, LatestLogConfirmation) {
    struct Case {
        std::vector<std::pair<std::string_view, std::string_view>> contacts;  // (LOTW_QSL_RCVD, LOTW_QSLRDATE)
        std::optional<std::string> latest;
    };
    // A date counts only if it is exactly eight ASCII digits after trimming; seven or nine digits,
    // dashes and a full-width zero are skipped. Dates on unconfirmed contacts are ignored even
    // when later, so 20250101 under N loses to 20240105 under Y. In the last case the dashed 2024
    // date is dropped and the older 20231111 wins.
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"Y", "20240105"}, {"V", "20241231"}, {"y", "20240601"}}, "20241231"},
        {{{"Y", " 20240105 "}}, "20240105"},
        {{{"N", "20250101"}, {"Y", "20240105"}, {"", "20260101"}}, "20240105"},
        {{{"Y", ""}, {"Y", "2024010"}, {"Y", "202401050"}, {"Y", "2024-1-5"}, {"Y", "2024０105"}}, std::nullopt},
        {{{"Y", "2024-01-05"}, {"Y", "20231111"}}, "20231111"},
    };
    for (const Case& c : cases) {
        Qsos log;
        for (auto [rcvd, date] : c.contacts)
            log.push_back(logic_test::qso({{"CALL", "K1A"}, {"LOTW_QSL_RCVD", rcvd}, {"LOTW_QSLRDATE", date}}));
        EXPECT_EQ(compare::latest_log_confirmation(log), c.latest);
    }
}

// ---------------------------------------------------------------- reference

// The literal algorithm: quadratic scans, no indexes.
bool reference_similar(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Finds the base call: the longest piece between slashes, in code points.
    auto base = [](std::string_view s) {
        std::u32string best;
        std::u32string piece;
        // The added slash closes the last piece, so the loop needs no extra step after its end.
        const std::u32string cps = text::code_points(s) + U"/";
        bool first = true;
        for (char32_t c : cps) {
            if (c != U'/') {
                piece += c;
                continue;
            }
            // With >= a later piece of equal length replaces the earlier one: for AB/CD, first AB
            // and then CD is kept.
            if (first || piece.size() >= best.size()) best = piece;
            first = false;
            piece.clear();
        }
        return best;
    };
    if (base(a) == base(b)) return true;
    const std::u32string x = text::code_points(a), y = text::code_points(b);
    // Equal lengths allow at most one differing position. Swapping two neighbours changes two
    // positions, so IK1ABC and IK1BAC give d = 2 and are not similar.
    if (x.size() == y.size()) {
        std::size_t d = 0;
        for (std::size_t i = 0; i < x.size(); ++i) d += x[i] != y[i];
        return d < 2;
    }
    const std::u32string& l = x.size() > y.size() ? x : y;
    const std::u32string& s = x.size() > y.size() ? y : x;
    // From here on only a length difference of exactly one can match.
    if (l.size() != s.size() + 1) return false;
    // Tries leaving out each character of the longer call in turn: IK1ABC without the one at index
    // 4 becomes IK1AC.
    for (std::size_t i = 0; i < l.size(); ++i)
        if (l.substr(0, i) + l.substr(i + 1) == s) return true;
    return false;
}

// Distance in minutes regardless of direction. The result is unsigned, so a tolerance must be
// known to be non-negative before it is cast for the comparison; a cast -1 would become the
// largest value and accept everything.
std::uint64_t diff(const adif::Qso& a, const adif::Qso& b) {
    return static_cast<std::uint64_t>(std::abs(a.minutes - b.minutes));
}

// Builds the expected outcome by plain scans. Pairing is finished for the whole log before any row
// is written, because the notes depend on which LoTW records are still free at the end. Texts are
// made in the current language, so the outcome it is compared with must come from the same
// language setting.
compare::Outcome reference(const Qsos& log, const Qsos& lotw, std::int64_t tol) {
    using K = std::tuple<std::string, std::string, std::string>;
    // Call and band must match as they stand, while modes are reduced to their group, so SSB pairs
    // with USB.
    auto key = [](const adif::Qso& q) { return K{q.call(), q.band(), adif::mode_group(q.mode())}; };
    std::map<K, std::vector<std::size_t>> by_key;
    std::map<std::string, std::vector<std::size_t>> by_call;
    // Positions are added in ascending order. The scans below keep the first of equal candidates
    // and thereby prefer the earlier record.
    for (std::size_t p = 0; p < lotw.size(); ++p) {
        by_key[key(lotw[p])].push_back(p);
        by_call[std::string(lotw[p].call())].push_back(p);
    }
    std::vector<bool> paired(lotw.size());
    std::vector<std::optional<std::size_t>> pair(log.size());
    std::vector<std::size_t> unpaired;
    for (std::size_t i = 0; i < log.size(); ++i) {
        std::optional<std::size_t> best;
        // operator[] creates an empty list for a key LoTW does not have, so such a contact simply
        // goes through no candidates.
        for (std::size_t p : by_key[key(log[i])]) {
            if (paired[p] || tol < 0 || diff(log[i], lotw[p]) > static_cast<std::uint64_t>(tol)) continue;
            // The strict comparison keeps the earlier record on a tie: with records at +3 and -3
            // around a contact at 0, the first in the list stays.
            if (!best || diff(log[i], lotw[p]) < diff(log[i], lotw[*best])) best = p;
        }
        if (best) {
            paired[*best] = true;
            pair[i] = best;
        } else {
            // Collected in log order, which the search for similar calls relies on later. Contacts
            // that are confirmed or sent according to the log are included too, as long as they
            // have no partner.
            unpaired.push_back(i);
        }
    }
    compare::Outcome out;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const adif::Qso& l = log[i];
        compare::Row r;
        std::vector<std::string> notes;
        r.log = i;
        r.lotw = pair[i];
        if (pair[i]) {
            const adif::Qso& w = lotw[*pair[i]];
            if (diff(l, w) != 0)
                notes.push_back(lang::f("Orario diverso di {} min", "Time differs by {} min", diff(l, w)));
            // An empty mode on either side is not reported as a difference.
            if (!l.mode().empty() && !w.mode().empty() && l.mode() != w.mode())
                notes.push_back(lang::f("Modo: log {} / LoTW {}", "Mode: log {} / LoTW {}", l.mode(), w.mode()));
            if (compare::is_confirmed(w)) {
                r.status = compare::Status::Confirmed;
                if (!compare::log_confirmed(l)) {
                    r.new_confirmation = true;
                    // Inserted at the front so that it precedes the time and mode notes already
                    // added.
                    notes.insert(notes.begin(), std::string(lang::t("★ Nuova conferma: da riportare nel log",
                                                                    "★ New confirmation: add it to your log")));
                }
            } else {
                r.status = compare::log_confirmed(l) ? compare::Status::Confirmed : compare::Status::Pending;
            }
        } else if (compare::log_confirmed(l)) {
            // Without a partner, the flags in the log decide, with confirmation before upload.
            // Such rows get no note, even if LoTW has a free record of the same call.
            r.status = compare::Status::Confirmed;
        } else if (compare::log_uploaded(l)) {
            r.status = compare::Status::Pending;
        } else {
            r.status = compare::Status::NotOnLotw;
            std::optional<std::size_t> near;
            // Looks at free records of exactly this call, whatever their band, mode or distance in
            // time. With records at +10 and -10 around a contact at 0, the one earlier in the list
            // is named.
            for (std::size_t p : by_call[std::string(l.call())])
                if (!paired[p] && (!near || diff(l, lotw[p]) < diff(l, lotw[*near]))) near = p;
            if (near) {
                const adif::Qso& w = lotw[*near];
                notes.push_back(lang::f("Su LoTW c'è {} in {} {} il {} {} — controlla banda/modo/orario",
                                        "LoTW has {} on {} {} on {} {} — check band/mode/time", w.call(), w.band(),
                                        w.mode(), w.date_pretty(), w.time_pretty()));
            }
        }
        // The row keeps only what add_notes returns, a reference to the list inside this outcome,
        // so rows must be read together with the outcome they belong to.
        r.notes = out.add_notes(std::move(notes));
        out.rows.push_back(r);
    }
    for (std::size_t p = 0; p < lotw.size(); ++p) {
        if (paired[p]) continue;
        const adif::Qso& w = lotw[p];
        compare::Row r;
        std::vector<std::string> notes;
        r.lotw = p;
        r.status = compare::Status::OnlyOnLotw;
        std::optional<std::size_t> similar;
        // Takes the first match in log order, not the nearest, and the mode plays no part. For
        // IK1ABC at minute 1 with tolerance 5, IK1ABD at -4 is named because it comes first,
        // although IK1ABC itself stands at 0.
        for (std::size_t u : unpaired)
            if (log[u].band() == w.band() && tol >= 0 && diff(log[u], w) <= static_cast<std::uint64_t>(tol) &&
                reference_similar(log[u].call(), w.call())) {
                similar = u;
                break;
            }
        // The three reasons exclude each other: a similar contact at about the same time wins over
        // the same call elsewhere in the log, and only when both fail is the contact reported as
        // missing. The second search covers paired contacts too.
        if (similar)
            notes.push_back(lang::f("Nel log c'è {} alla stessa ora: nominativo sbagliato?",
                                    "Your log has {} at the same time: wrong callsign?", log[*similar].call()));
        else if (std::any_of(log.begin(), log.end(), [&](const adif::Qso& l) { return l.call() == w.call(); }))
            notes.emplace_back(lang::t("Il nominativo è nel log ma con banda/modo/orario diversi",
                                       "The callsign is in your log but with a different band/mode/time"));
        else
            notes.emplace_back(lang::t("Manca nel log di stazione", "Missing from the station log"));
        if (compare::is_confirmed(w)) {
            notes.emplace_back(lang::t("Confermato dal corrispondente", "Confirmed by the other station"));
        }
        r.notes = out.add_notes(std::move(notes));
        out.rows.push_back(r);
    }
    for (const auto& r : out.rows) {
        // Entries appear only for statuses that occur, which keeps the map equal to the one
        // compare produces.
        ++out.counts[r.status];
        out.new_confirmations += r.new_confirmation;
    }
    return out;
}

// Small alphabets so that keys, calls and minutes collide often.
Qsos random_list(std::mt19937& rng, std::size_t n, bool lotw) {
    // Long ones too: keys and calls beyond the sizes the indexes hold inline.
    static const char* calls[] = {"K1A",
                                  "K1B",
                                  "K1AB",
                                  "K1A/P",
                                  "EA8/K1A",
                                  "K1",
                                  "KÅ1A",
                                  "K1Å",
                                  "",
                                  "/",
                                  "EA8/IK1ABCDE/P",
                                  "EA8/IK1ABCDF/P",
                                  "VP2E/IK1ABCDE/MM",
                                  "VP2E/IK1ABCDE/M"};
    static const char* bands[] = {"20m", "40m", "", "a-band-name-too-long"};
    // SSB and USB, and FT8 and RTTY, fall into common mode groups, so pairs with differing modes
    // occur as well.
    static const char* modes[] = {"CW", "SSB", "USB", "FT8", "RTTY", "", "cw"};
    static const char* flags[] = {"", "Y", "N", "V", "y"};
    // Several picks stand in one argument list, whose evaluation order C++ leaves to the compiler.
    // A seed therefore repeats its lists with the same compiler, but perhaps not with another.
    auto pick = [&](const auto& arr) { return arr[rng() % std::size(arr)]; };
    Qsos out;
    for (std::size_t i = 0; i < n; ++i) {
        // Gives -20 to 19. The cast comes before the subtraction because the generator's values
        // are unsigned and would wrap below zero.
        const int minute = static_cast<int>(rng() % 40) - 20;
        if (lotw)
            out.push_back(contact(pick(calls), pick(bands), pick(modes), minute, {{"QSL_RCVD", pick(flags)}}));
        else
            out.push_back(contact(pick(calls), pick(bands), pick(modes), minute,
                                  {{"LOTW_QSL_RCVD", rng() % 4 == 0 ? pick(flags) : ""},
                                   {"LOTW_QSL_SENT", rng() % 4 == 0 ? pick(flags) : ""}}));
    }
    return out;
}

void expect_same(const compare::Outcome& got, const compare::Outcome& want, unsigned seed) {
    // An ASSERT leaves only this function, so the remaining variants and seeds of the caller still
    // run. The rows come first because a differing row explains differing totals.
    ASSERT_EQ(rows_text(got), rows_text(want)) << "seed " << seed;
    EXPECT_EQ(got.counts, want.counts) << "seed " << seed;
    EXPECT_EQ(got.new_confirmations, want.new_confirmations) << "seed " << seed;
}

// The check on the caller's thread and on the pool, with lists cut into stretches of a few
// records and filed into many parts, gives the same outcome.
void expect_same_every_way(const Qsos& log, const Qsos& lotw, std::int64_t tol, const compare::Outcome& want,
                           unsigned seed) {
    // Each triple is thread count, bits and stretch length. Stretches of 1, 3 and 7 put the cuts
    // at different places in the same lists.
    for (const auto& [threads, bits, stretch] : {std::tuple{1u, 4u, 1}, {4u, 0u, 3}, {3u, 6u, 7}})
        expect_same(compare::compare_tuned(log, lotw, tol, threads, bits, stretch), want, seed);
}

TEST(Compare, MatchesReferenceOnRandomData) {
    Language it(false);
    // Each seed starts its own generator, so a failing one can be run alone without the seeds
    // before it.
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        const Qsos log = random_list(rng, rng() % 40, false);
        const Qsos lotw = random_list(rng, rng() % 40, true);
        // Ranges from -1 to 10, which takes in both the tolerance that pairs nothing and the one
        // that needs the same minute.
        const std::int64_t tol = static_cast<std::int64_t>(rng() % 12) - 1;
        const auto got = compare::compare(log, lotw, tol);
        const auto want = reference(log, lotw, tol);
        expect_same(got, want, seed);
        expect_same_every_way(log, lotw, tol, want, seed);
        // Every LoTW record is used exactly once; new confirmations only on paired confirmed rows.
        std::vector<int> uses(lotw.size());
        // A LoTW record appears either in the row of its contact or in a row of its own. A use
        // count of 0 would mean a lost record, and 2 one that was paired twice or listed again
        // after pairing.
        for (const auto& r : got.rows) {
            if (r.lotw) ++uses[*r.lotw];
            if (r.new_confirmation) {
                EXPECT_TRUE(r.log && r.lotw && r.status == compare::Status::Confirmed);
            }
        }
        EXPECT_TRUE(std::all_of(uses.begin(), uses.end(), [](int u) { return u == 1; })) << "seed " << seed;
    }
}

// Many contacts of one call, spread over hours or crowded into a few minutes: the pairing,
// nearest-record and similar-call lookups see big groups with many ties.
TEST(Compare, MatchesReferenceWithCrowdedCalls) {
    Language en(true);
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        // Every third seed squeezes 300 contacts into four minutes, so there are many equal
        // differences; the others spread them over ten hours.
        const unsigned spread = seed % 3 == 0 ? 4 : 600;
        Qsos log, lotw;
        for (int i = 0; i < 300; ++i) {
            const char* band = rng() % 2 ? "20m" : "40m";
            const int minute = static_cast<int>(rng() % spread);
            log.push_back(contact(rng() % 3 ? "K1ABC" : "K1ABD", band, rng() % 2 ? "CW" : "FT8", minute));
            // K1ABD occurs only in the log and K1ABE only on LoTW, one letter apart from each
            // other and from K1ABC, so both stay unpaired and feed the similar-call search. The
            // 15m records match no band in the log and remain free for the nearest-record note.
            lotw.push_back(contact(rng() % 3 ? "K1ABC" : "K1ABE", rng() % 2 ? "20m" : "15m", rng() % 2 ? "CW" : "SSB",
                                   static_cast<int>(rng() % spread), {{"QSL_RCVD", rng() % 2 ? "Y" : ""}}));
        }
        // A crowded list gets 0 to 2 minutes, a spread one 0 to 29, so that the tolerance still
        // leaves some records out of reach.
        const std::int64_t tol = rng() % (spread == 4 ? 3 : 30);
        const auto want = reference(log, lotw, tol);
        expect_same(compare::compare(log, lotw, tol), want, seed);
        expect_same_every_way(log, lotw, tol, want, seed);
    }
}

// Big lists are split into parts by key; one key with more records than a part's share
// overflows it, and list order must still hold.
TEST(Compare, MatchesReferenceWhenOneKeyOverflowsItsPart) {
    Language en(true);
    std::mt19937 rng(3);
    Qsos log, lotw;
    // Nine records in ten share the key of K1ABC, 8100 of 9000, over 900 possible minutes. That is
    // about nine to a minute, so ties are settled by list order again and again.
    for (int i = 0; i < 9000; ++i)
        lotw.push_back(contact(i % 10 ? "K1ABC" : "K1ABD", "20m", "CW", static_cast<int>(rng() % 900),
                               {{"QSL_RCVD", i % 3 ? "Y" : ""}}));
    // Every seventh contact is K1ABE, which LoTW does not have; it is similar to both LoTW calls
    // and must be found as a candidate.
    for (int i = 0; i < 400; ++i)
        log.push_back(contact(i % 7 ? "K1ABC" : "K1ABE", "20m", "CW", static_cast<int>(rng() % 900)));
    const auto want = reference(log, lotw, 2);
    expect_same(compare::compare(log, lotw, 2), want, 3);
    expect_same_every_way(log, lotw, 2, want, 3);
}

TEST(Compare, SimilarMatchesReferenceOnRandomCalls) {
    // Å takes two bytes in UTF-8, so a comparison that counted bytes would disagree with the
    // reference. Few letters and frequent slashes make similar calls and equal bases likely.
    const char32_t alphabet[] = {U'A', U'B', U'1', U'/', U'Å'};
    std::mt19937 rng(7);
    auto make = [&] {
        std::string s;
        // Zero to five characters, so empty calls and calls made only of slashes turn up too.
        for (std::size_t n = rng() % 6; n > 0; --n) text::append_utf8(s, alphabet[rng() % std::size(alphabet)]);
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string a = make(), b = make();
        ASSERT_EQ(compare::similar_call(a, b), reference_similar(a, b)) << a << " / " << b;
    }
}

// A check whose stop flag is set before it starts or while it runs ends with stop::Stopped
// and no result, on the caller's thread and on the pool; one whose flag stays clear gives
// the outcome of a check without one.
TEST(Compare, AStoppedCheckGivesNoResult) {
    Language en(true);
    Qsos log, lotw;
    // Calls come back after 7000 contacts, which is also 7000 minutes later and far outside the
    // tolerance. LoTW lacks every fourth contact and has only 20m, and where i % 5 is 4 the
    // difference exceeds the tolerance of 3, so the lists hold paired and unpaired records alike.
    for (int i = 0; i < 60000; ++i) {
        const std::string call = fmt::format("K{}A", i % 7000);
        log.push_back(contact(call, i % 3 ? "20m" : "40m", "CW", i));
        if (i % 4) lotw.push_back(contact(call, "20m", "CW", i + i % 5, {{"QSL_RCVD", i % 2 ? "Y" : ""}}));
    }
    // The baseline is the same check on one thread without a flag, since the quadratic reference
    // would take far too long on lists of this size.
    const auto want = compare::compare_tuned(log, lotw, 3, 1, 0, 1000);
    for (const unsigned threads : {1u, 2u, 8u}) {
        std::atomic<bool> flag{false};
        // A flag that is passed but stays clear must not change the outcome. The thread count goes
        // in where the seed is expected and so appears in the failure message under that word.
        expect_same(compare::compare_tuned(log, lotw, 3, threads, 0, 1000, &flag), want, threads);

        // The check is handed over as a function of the flag, so that the helper can run it with
        // flags of its own.
        stop_check::expect_stops(
            [&](stop::Flag f) { return compare::compare_tuned(log, lotw, 3, threads, 0, 1000, f); },
            fmt::format("{} threads", threads));
    }
}

}  // namespace
