// LoTW's activity list: reading it, looking callsigns up, and the ages the views show.
#include <map>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/activity.hpp"
#include "core/lang.hpp"
#include "logic_qso.hpp"

using logic_test::Language;

namespace {

// Feeds small CSV texts to activity::parse and activity::read, checks the table, counts and
// messages that come back, then the day arithmetic and the wording built on it. parse takes a text
// apart and reports what it skipped, while read decides whether the result is fit to use. Days are
// integers counted from 1970-01-01, and day(), which gives nullopt for a date that cannot be read,
// supplies most of the expected values.
std::optional<std::int32_t> day(const char* date) { return activity::day_number(date); }

// One text for parse and what must come back. lines counts the non-blank lines, malformed ones
// included; size counts the callsigns left in the table, so repeated calls make it smaller than
// lines minus malformed.
struct ParseCase {
    const char* name;
    std::string csv;
    std::size_t lines, malformed;
    bool cut;
    // A nullopt date means that the lookup must find nothing.
    std::vector<std::pair<const char*, std::optional<const char*>>> lookups;  // call → date
    std::size_t size;
};

// In malformed_lines_skipped 11 lines go in, 9 are refused and 2 calls remain. A last line without
// a line feed is accepted when it is complete, as in crlf_and_no_final_line_feed. In
// cut_in_the_time the seconds lack a digit, so the line counts as malformed and also sets cut.
const ParseCase kParseCases[] = {
    {"plain_lines",
     "K1ABC,2024-03-01,12:00:00\nIK1ABC,2023-12-31,23:59:59\n",
     2,
     0,
     false,
     {{"K1ABC", "2024-03-01"}, {"IK1ABC", "2023-12-31"}, {"K1AB", std::nullopt}, {"K1ABCD", std::nullopt}},
     2},
    {"crlf_and_no_final_line_feed",
     "K1ABC,2024-03-01,12:00:00\r\nIK1ABC,2023-12-31,23:59:59",
     2,
     0,
     false,
     {{"K1ABC", "2024-03-01"}, {"IK1ABC", "2023-12-31"}},
     2},
    {"byte_order_mark", "\xEF\xBB\xBFK1ABC,2024-03-01,12:00:00\n", 1, 0, false, {{"K1ABC", "2024-03-01"}}, 1},
    {"blank_lines_are_not_lines", "\n\r\n  \nK1ABC,2024-03-01,12:00:00\n\n", 1, 0, false, {{"K1ABC", "2024-03-01"}}, 1},
    {"lowercase_calls_upper_cased",
     "ik1abc,2024-03-01,12:00:00\nea8/iu1kq/p,2024-02-01,00:00:00\n",
     2,
     0,
     false,
     {{"IK1ABC", "2024-03-01"}, {"ik1abc", "2024-03-01"}, {"EA8/IU1KQ/P", "2024-02-01"}},
     2},
    {"duplicates_keep_the_newest",
     "K1ABC,2022-01-01,00:00:00\nK1ABC,2024-03-01,12:00:00\nK1ABC,2023-01-01,00:00:00\nk1abc,2021-01-01,00:00:00\n",
     4,
     0,
     false,
     {{"K1ABC", "2024-03-01"}},
     1},
    {"malformed_lines_skipped",
     "K1ABC,2024-03-01,12:00:00\n"
     "NODATE\n"
     "W1AW,2024-02-30,12:00:00\n"    // no such day
     "W2AW,2024-1-01,12:00:00\n"     // short month
     "W3AW,2024-01-01\n"             // no time
     "W4AW,2024-01-01,25:00:00\n"    // no such hour
     "W5AW,2024-01-01,12:00:00,x\n"  // a fourth field
     ",2024-01-01,12:00:00\n"        // no callsign
     "W6<b>,2024-01-01,12:00:00\n"   // not a callsign
     "W7AW,1969-12-31,12:00:00\n"    // before the table's first day
     "IK1ABC,2023-12-31,23:59:59\n",
     11,
     9,
     false,
     {{"K1ABC", "2024-03-01"}, {"IK1ABC", "2023-12-31"}, {"W1AW", std::nullopt}, {"W3AW", std::nullopt}},
     2},
    {"blanks_around_fields", " K1ABC , 2024-03-01 ,12:00:00 \n", 1, 0, false, {{"K1ABC", "2024-03-01"}}, 1},
    {"cut_inside_the_last_line",
     "K1ABC,2024-03-01,12:00:00\nIK1ABC,2023-12-3",
     2,
     1,
     true,
     {{"K1ABC", "2024-03-01"}, {"IK1ABC", std::nullopt}},
     1},
    {"cut_in_the_time", "K1ABC,2024-03-01,12:00:0", 1, 1, true, {{"K1ABC", std::nullopt}}, 0},
    {"leap_day",
     "K1ABC,2024-02-29,00:00:00\nK2ABC,2023-02-29,00:00:00\n",
     2,
     1,
     false,
     {{"K1ABC", "2024-02-29"}, {"K2ABC", std::nullopt}},
     1},
    {"empty", "", 0, 0, false, {{"K1ABC", std::nullopt}}, 0},
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, TableAndCounts) {
    const ParseCase& c = GetParam();
    const activity::Parsed p = activity::parse(c.csv);
    EXPECT_EQ(p.lines, c.lines);
    EXPECT_EQ(p.malformed, c.malformed);
    EXPECT_EQ(p.cut, c.cut);
    EXPECT_EQ(p.table.size(), c.size);
    for (const auto& [call, date] : c.lookups) {
        const auto found = p.table.find(call);
        if (date)
            EXPECT_EQ(found, day(*date)) << call;
        else
            EXPECT_EQ(found, std::nullopt) << call;
    }
}

INSTANTIATE_TEST_SUITE_P(Activity, Parse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// find tries the call as given and then goes straight to the home call. EA8/IU1KQ/P has no entry,
// so it gets the date of IU1KQ, not the later one of EA8/IU1KQ. The home part may stand after a
// prefix or before a suffix, and a lone slash or an empty call finds nothing.
TEST(Activity, PortableFormsFallBackToTheHomeCall) {
    const auto t = activity::parse(
                       "IU1KQ,2024-01-10,00:00:00\n"
                       "EA8/IU1KQ,2024-03-01,00:00:00\n"
                       "K1ABC,2020-05-05,00:00:00\n")
                       .table;
    struct Case {
        const char* call;
        std::optional<const char*> date;
    } cases[] = {
        {"EA8/IU1KQ", "2024-03-01"},    // its own entry first
        {"EA8/IU1KQ/P", "2024-01-10"},  // no entry: the home call's
        {"IU1KQ/P", "2024-01-10"},     {"VP2E/K1ABC", "2020-05-05"}, {"K1ABC/QRP", "2020-05-05"},
        {"EA8/IU1XX/P", std::nullopt}, {"/", std::nullopt},          {"", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.date)
            EXPECT_EQ(t.find(c.call), day(*c.date)) << c.call;
        else
            EXPECT_EQ(t.find(c.call), std::nullopt) << c.call;
    }
}

// Against a plain map on random lists, in and out of order, with repeats.
TEST(Activity, LookupAgreesWithAMapOnRandomLists) {
    // A fixed seed makes std::mt19937 give the same sequence on each run, so a failing round can
    // be repeated.
    std::mt19937 rng(25);
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/";
    for (int round = 0; round < 20; ++round) {
        std::map<std::string, std::int32_t> expected;
        std::string csv;
        const int n = 1 + static_cast<int>(rng() % 400);
        for (int i = 0; i < n; ++i) {
            std::string call;
            // Even rounds draw 1 to 14 characters, odd rounds 1 to 4.
            const std::size_t len = 1 + rng() % (round % 2 ? 4 : 14);  // short ones repeat often
            // letters holds 37 characters with the slash last, at index 36, so % 36 never picks
            // it. The random calls are therefore plain ones.
            for (std::size_t k = 0; k < len; ++k) call += letters[rng() % 36];
            // Days 12,000 to 19,999, that is 2002-11-09 to 2024-10-03, drawn in no order.
            const std::int32_t d = static_cast<std::int32_t>(12'000 + rng() % 8'000);
            csv += fmt::format("{},{},12:00:00\n", call, activity::date_text(d));
            auto [it, fresh] = expected.emplace(call, d);
            // A repeated call keeps its latest day, wherever in the list that line stands.
            if (!fresh) it->second = std::max(it->second, d);
        }
        const auto t = activity::parse(csv).table;
        ASSERT_EQ(t.size(), expected.size());
        for (const auto& [call, d] : expected) EXPECT_EQ(t.find_exact(call), d) << call;
        // Sixteen characters, two more than the longest random call, so this one cannot be in the
        // list.
        EXPECT_EQ(t.find_exact("ZZZZZZZZZZZZZZZZ"), std::nullopt);
    }
}

// read puts up with a few stray lines: 1 in 201 (about 0.5%) passes, 3 in 203 (about 1.5%) do not.
// A text with no callsign at all gets its own message instead of the count of unreadable lines, as
// the web page shows with its single line.
TEST(Activity, ReadRefusesWhatIsNotTheList) {
    Language english(true);
    std::string good;
    for (int i = 0; i < 200; ++i) good += fmt::format("K{}ABC,2024-03-01,12:00:00\n", i);
    struct Case {
        const char* name;
        std::string csv;
        std::optional<std::string> error;
    } cases[] = {
        {"whole", good, std::nullopt},
        {"one stray line in 201", good + "garbage\n", std::nullopt},
        {"cut short", good + "K9ZZZ,2024-0", "the file is cut short"},
        {"a web page", "<html><body>Service unavailable</body></html>\n", "no callsigns in it"},
        {"empty", "", "no callsigns in it"},
        {"three stray lines in 203", good + "x\ny\nz\n", "3 unreadable lines of 203"},
    };
    for (const auto& c : cases) {
        const auto r = activity::read(c.csv);
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << c.name;
            // The stray line must add no entry, so both accepted texts give the same 200 calls.
            EXPECT_EQ(r.value().size(), 200u) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), *c.error) << c.name;
        }
    }
    Language italian(false);
    // No callsign can be read from this text either, yet the message about the cut is the one
    // expected, so the cut takes precedence over the empty table.
    EXPECT_EQ(activity::read("K1ABC,2024-0").error(), "il file è troncato");
    EXPECT_EQ(activity::read("x\n").error(), "nessun nominativo");
}

TEST(Activity, Days) {
    EXPECT_EQ(day("1970-01-01"), 0);
    EXPECT_EQ(day("1970-01-02"), 1);
    EXPECT_EQ(day("2000-03-01"), 11'017);
    EXPECT_EQ(day("2024-02-29"), 19'782);
    for (const char* bad : {"2023-02-29", "2024-13-01", "2024-00-10", "2024-01-32", "2024/01/01", "20240101", ""})
        EXPECT_EQ(day(bad), std::nullopt) << bad;
    // Going from text to day and back must give the same text, also before 1970, where the day
    // number is negative. 2149-06-06 is day 65,535, the largest an unsigned 16-bit number holds.
    for (const char* d : {"0000-01-01", "1600-02-29", "1970-01-01", "2000-02-29", "2024-12-31", "2149-06-06"})
        EXPECT_EQ(activity::date_text(*day(d)), d);
    EXPECT_EQ(activity::day_of(0), 0);
    EXPECT_EQ(activity::day_of(86'399), 0);
    EXPECT_EQ(activity::day_of(86'400), 1);
    // A second before the epoch belongs to the previous day, so the division has to round down;
    // plain integer division would truncate to 0.
    EXPECT_EQ(activity::day_of(-1), -1);
    // 1,709,294,400 / 86,400 is 19,783.5, and the half day is dropped.
    EXPECT_EQ(activity::day_of(1'709'294'400), *day("2024-03-01"));  // 2024-03-01 12:00 UTC
}

// Week reaches to 7 days, Month to 30, Year to 365, and Old takes the rest and nullopt. The texts
// have limits of their own: days up to 29, then whole months of 30 days (65 / 30 gives 2), then
// from 365 whole years of 365 (1,480 / 365 gives 4). So 31 days is Age::Year but still reads "1
// mo".
TEST(Activity, AgesAndTheirTexts) {
    const std::int32_t today = *day("2024-03-01");
    struct Case {
        std::optional<std::int32_t> ago;
        activity::Age age;
        const char* it;
        const char* en;
    } cases[] = {
        {-3, activity::Age::Week, "0 gg", "0 d"},  // a clock out of step
        {0, activity::Age::Week, "0 gg", "0 d"},
        {1, activity::Age::Week, "1 g", "1 d"},
        {3, activity::Age::Week, "3 gg", "3 d"},
        {7, activity::Age::Week, "7 gg", "7 d"},
        {8, activity::Age::Month, "8 gg", "8 d"},
        {29, activity::Age::Month, "29 gg", "29 d"},
        {30, activity::Age::Month, "1 mese", "1 mo"},
        {31, activity::Age::Year, "1 mese", "1 mo"},
        {65, activity::Age::Year, "2 mesi", "2 mo"},
        {364, activity::Age::Year, "12 mesi", "12 mo"},
        {365, activity::Age::Year, "1 anno", "1 y"},
        {366, activity::Age::Old, "1 anno", "1 y"},
        {4 * 365 + 20, activity::Age::Old, "4 anni", "4 y"},
        {std::nullopt, activity::Age::Old, "mai", "never"},
    };
    for (const auto& c : cases) {
        // An ago of -3 puts the upload three days after today; it must count as Week and read as 0
        // days, not as a negative age.
        const std::optional<std::int32_t> when = c.ago ? std::optional(today - *c.ago) : std::nullopt;
        EXPECT_EQ(activity::age(when, today), c.age) << c.en;
        {
            // The inner block destroys the Italian object before the English one is built, so the
            // two do not overlap.
            Language italian(false);
            EXPECT_EQ(activity::age_text(when, today), c.it);
        }
        Language english(true);
        EXPECT_EQ(activity::age_text(when, today), c.en);
    }
}

// The note joins the date, day first in both languages, with the text of age_text, and the advice
// follows the Age. For 2023-12-01 the distance is 94 days: 94 / 30 gives "3 mo", and 94 falls in
// Age::Year, hence "now and then".
TEST(Activity, PendingNoteAndAdvice) {
    const std::int32_t today = *day("2024-03-04");
    struct Case {
        std::optional<const char*> date;
        const char *note_it, *note_en, *advice_en;
    } cases[] = {
        {"2024-03-01", "Ultimo upload LoTW di DL3MBE: 01/03/2024 (3 gg)",
         "DL3MBE last uploaded to LoTW: 01/03/2024 (3 d)",
         "Uploads to LoTW every week: the confirmation should come by itself"},
        {"2024-02-10", "Ultimo upload LoTW di DL3MBE: 10/02/2024 (23 gg)",
         "DL3MBE last uploaded to LoTW: 10/02/2024 (23 d)",
         "Uploads to LoTW every month: wait, or remind them of the QSO"},
        {"2023-12-01", "Ultimo upload LoTW di DL3MBE: 01/12/2023 (3 mesi)",
         "DL3MBE last uploaded to LoTW: 01/12/2023 (3 mo)", "Uploads to LoTW now and then: ask them to confirm"},
        {"2020-01-01", "Ultimo upload LoTW di DL3MBE: 01/01/2020 (4 anni)",
         "DL3MBE last uploaded to LoTW: 01/01/2020 (4 y)", "No LoTW upload for over a year: ask for a paper QSL"},
        {std::nullopt, "Ultimo upload LoTW di DL3MBE: mai", "DL3MBE last uploaded to LoTW: never",
         "Has never uploaded to LoTW: ask for a paper QSL"},
    };
    for (const auto& c : cases) {
        const std::optional<std::int32_t> when = c.date ? day(*c.date) : std::nullopt;
        {
            Language italian(false);
            EXPECT_EQ(activity::last_upload_note("DL3MBE", when, today), c.note_it);
            const std::string_view a = activity::advice(when, today);
            // Comparing two booleans tests both directions: the paper QSL must be suggested for
            // Age::Old, nullopt included, and must not be for the other ages.
            EXPECT_EQ(a.find("chiedi la QSL cartacea") != std::string_view::npos,
                      activity::age(when, today) == activity::Age::Old)
                << a;
        }
        Language english(true);
        EXPECT_EQ(activity::last_upload_note("DL3MBE", when, today), c.note_en);
        EXPECT_EQ(activity::advice(when, today), c.advice_en);
    }
}

}  // namespace
