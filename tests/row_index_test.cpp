// The search index against the plain rules, on random rows: the same lines in the same order,
// built on the caller's thread and on the pool in stretches of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "adif_record.hpp"
#include "core/adif.hpp"
#include "core/row_index.hpp"
#include "core/row_index_internal.hpp"
#include "core/text.hpp"
#include "stop_check.hpp"

namespace {

// The rules as written: filter, every word found, then a stable sort in the order asked for
// (newest first by default, equal keys in that order, empty texts last).
std::vector<std::size_t> plain(const compare::Outcome& outcome, const std::vector<adif::Qso>& log,
                               const std::vector<adif::Qso>& lotw, std::optional<compare::Status> filter,
                               const std::vector<std::string>& words, row_index::Order order = {}) {
    const std::vector<compare::Row>& rows = outcome.rows;
    // May be null: a row can have neither record. The lambdas below then fall back to empty texts
    // and time 0 instead of reading through it.
    auto record = [&](std::size_t i) { return row_index::display_record(rows[i], log, lotw); };
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A filter of nullopt keeps every status; otherwise the row's status must equal the one
        // asked for.
        if (filter && rows[i].status != *filter) continue;
        const adif::Qso* r = record(i);
        const std::string call(r ? r->call() : "");
        // The record's own COUNTRY, or the country its call resolves to when it has none.
        const std::string_view own = r ? r->get("COUNTRY") : std::string_view();
        // The resolved country stands in only when COUNTRY is empty and there is a record to
        // resolve. Call and mode are compared as the record gives them, while country, band and
        // notes are upper-cased here to meet the upper-case words of search_words.
        const std::string country = text::to_upper(own.empty() && r ? r->resolved_country() : own);
        const std::string band = r ? text::to_upper(r->band()) : "";
        const std::string mode(r ? r->mode() : "");
        auto found = [&](const std::string& q) {
            // Call and country match on any part, band and mode only as a whole. "IK" finds IK1AB,
            // but "20" does not find the band 20M and "FT" does not find the mode FT8.
            if (call.find(q) != std::string::npos || country.find(q) != std::string::npos || band == q || mode == q)
                return true;
            // Each note is searched by itself, so a word can't match across the end of one note
            // and the start of the next.
            const auto& notes = outcome.notes(rows[i]);
            return std::any_of(notes.begin(), notes.end(),
                               [&](const std::string& n) { return text::to_upper(n).find(q) != std::string::npos; });
        };
        // Each word may be found in a different field: "20m ft8" takes one from the band and one
        // from the mode. With no words, all_of is true and every row that passed the filter stays.
        if (std::all_of(words.begin(), words.end(), found)) out.push_back(i);
    }
    auto minutes = [&](std::size_t i) { return record(i) ? record(i)->minutes : 0; };
    // Rows with equal times keep their row order. This list is also the starting point of the
    // orders below, which is how their ties come out newest first.
    std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return minutes(a) > minutes(b); });
    if (order == row_index::Order{}) return out;
    if (order.column == row_index::Column::Date) {
        // Oldest first is not the default list reversed, because ties stay in row order. With rows
        // 0 and 1 at minute 5 and row 2 at minute 9, the default gives 2, 0, 1 and this gives 0,
        // 1, 2.
        std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return a < b; });
        std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return minutes(a) < minutes(b); });
        return out;
    }
    // The sort key of a row; empty when it has no record. Country sorts by country_text, trimmed
    // and upper-cased, which is computed separately from the country the search looks at above.
    auto key = [&](std::size_t i) -> std::string {
        const adif::Qso* r = record(i);
        switch (order.column) {
            case row_index::Column::Call: return std::string(r ? r->call() : "");
            case row_index::Column::Band: return r ? text::to_upper(r->band()) : "";
            case row_index::Column::Mode: return std::string(r ? r->mode() : "");
            default: break;
        }
        return text::to_upper(text::trim(row_index::country_text(rows[i], log, lotw)));
    };
    auto before = [&](const std::string& x, const std::string& y) {
        // Tested before the direction is looked at, so empty texts come last both ascending and
        // descending.
        if (x.empty() != y.empty()) return y.empty();
        if (order.column == row_index::Column::Band) {
            // Bands go by wavelength, not by text: ascending puts 160M before 40M before 20M. A
            // band with no readable wavelength gives 0 and follows the readable ones in both
            // directions; two of those, or two of equal length, fall through to the text
            // comparison.
            const double mx = row_index::band_metres(x), my = row_index::band_metres(y);
            if ((mx == 0) != (my == 0)) return my == 0;
            if (mx != my) return order.descending ? mx < my : mx > my;
        }
        // Descending swaps the operands rather than reversing the list, so equal keys stay newest
        // first either way.
        return order.descending ? y < x : x < y;
    };
    std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return before(key(a), key(b)); });
    return out;
}

using adif_record::Empty;
using adif_record::rec;

// far: a date thousands of years ahead, so that the times no longer fit the packed sort keys.
void check_random_rows(bool far) {
    // A fixed seed, so a failure comes back with the same rows on the same standard library.
    std::mt19937 rng(7);
    auto pick = [&](const std::vector<std::string_view>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    };
    using Texts = std::vector<std::string_view>;
    // Calls that contain one another's parts: "K1" lies in IK1AB, K1ABC and KK1K, and IKIK holds
    // "IK" twice, though its row must still be listed once.
    const Texts calls = {"IK1AB", "I1ZZ", "K1ABC", "KK1K", "ZZ9Z", "EA8", "A", "9A1AA", "IKIK"};
    const Texts countries = {"", "Italy", "ITALY", "Åland Islands", "aland", "Mauritania", " ", "Côte d'Ivoire", "k"};
    const Texts common_bands = {"20m", "20M", "40m", "", "2m", "70cm"};
    std::vector<std::string> rare_bands;  // more than a few distinct bands in all, each seldom
    for (int cm = 100; cm < 140; ++cm) rare_bands.push_back(fmt::format("{}cm", cm));
    Texts bands;
    // Five copies of the 6 common texts give 30 entries beside the 40 rare ones. A common text is
    // drawn 5 times in 70 and a rare band once in 70, about 4 times in 300 records.
    for (int i = 0; i < 5; ++i) bands.insert(bands.end(), common_bands.begin(), common_bands.end());
    bands.insert(bands.end(), rare_bands.begin(), rare_bands.end());
    const Texts modes = {"FT8", "CW", "SSB", "FT4", "", "K"};
    const Texts dates = {"20240101", far ? "00010101" : "20240102", "", far ? "99991231" : "20231231"};
    // "1000" is listed twice to make equal times frequent, so that the order among ties is really
    // put to the test.
    const Texts times = {"1000", "1000", "0000", "2359"};
    std::string log_text = "<EOH>\n", lotw_text = "<EOH>\n";
    for (int i = 0; i < 300; ++i) {
        // Two records in three go to the station log, the rest to LoTW.
        std::string& out = i % 3 ? log_text : lotw_text;
        out += rec({{"CALL", pick(calls)},
                    {"COUNTRY", pick(countries)},
                    {"BAND", pick(bands)},
                    {"MODE", pick(modes)},
                    {"QSO_DATE", pick(dates)},
                    {"TIME_ON", pick(times)}},
                   Empty::Skip);
    }
    const auto log = adif::parse(log_text);
    const auto lotw = adif::parse(lotw_text);
    if (far) {
        const auto [lo, hi] = std::minmax_element(log.begin(), log.end(),
                                                  [](const auto& a, const auto& b) { return a.minutes < b.minutes; });
        // The far case means nothing unless the span really passes 32 bits. From year 1 to the end
        // of 9999 there are 3,652,058 days, or about 5.26 thousand million minutes, against a
        // limit of about 4.29 thousand million.
        ASSERT_GT(hi->minutes - lo->minutes, std::int64_t{0xffffffff});
    }
    compare::Outcome outcome;
    std::vector<compare::Row>& rows = outcome.rows;
    std::uniform_int_distribution<int> status(0, 3);
    // Notes shared by many rows, one of them only once, and rows without any.
    const std::vector<std::vector<std::string>> notes = {{},
                                                         {},
                                                         {"Time differs by 10 min"},
                                                         {"Orario diverso di 5 min", "Modo: log SSB / LoTW USB"},
                                                         {"Già confermato · nota"},
                                                         {"Missing from the station log"},
                                                         {"K1ABC at the same time: wrong callsign?"}};
    for (std::size_t i = 0; i < log.size(); ++i) {
        compare::Row r;
        r.log = i;
        // One row in four has both records. The modulo wraps round when the log is longer than
        // LoTW, so two rows may share a LoTW record; lotw must not be empty here.
        if (i % 4 == 0) r.lotw = i % lotw.size();
        r.status = static_cast<compare::Status::Value>(status(rng));
        // Only the first six entries are dealt out in turn. The seventh is kept for row 5 below,
        // which makes it the note that occurs once.
        r.notes = outcome.add_notes(notes[i % 6]);
        rows.push_back(r);
    }
    rows[5].notes = outcome.add_notes(notes[6]);
    // Every second LoTW record also gets a row of its own, with no log side, so the display record
    // has to come from LoTW.
    for (std::size_t i = 0; i < lotw.size(); i += 2) {
        compare::Row r;
        r.lotw = i;
        r.status = compare::Status::OnlyOnLotw;
        r.notes = outcome.add_notes(notes[5]);
        rows.push_back(r);
    }
    // Neither record (empty texts, time 0), here and there among the others.
    for (std::size_t at = 0; at < rows.size(); at += 37) rows.insert(rows.begin() + at, compare::Row{});
    // Together with the insertion at 0, this makes both the first and the last row one without a
    // record.
    rows.push_back(compare::Row{});

    // "10 MIN" and "MIN 10" are the same two words and must find the same rows. "105CM" names one
    // of the rare bands. The query with a zero byte is given its length, since a plain literal
    // would end at that byte.
    const std::string queries[] = {
        "",      "I",      "IK",       "K1",         "ZZ",          "ITALY",    "ÅLAND",  "ALAND",
        "20M",   "2M",     "FT",       "K",          "A",           "9",        "CÔTE",   "'",
        "ZZZZZ", " ",      "1ZZ",      "70CM",       "FT8",         "CW",       "105CM",  std::string("A\0B", 3),
        "\0",    "Y\0",    "ik italy", "20m ft8",    " k  a ",      "time min", "già",    "MISSING i",
        "wrong", "10 MIN", "MIN 10",   "station ik", "k1abc wrong", "SSB/ usb", "· nota", "ft8 20m zz9z"};
    const row_index::Order orders[] = {{},
                                       {row_index::Column::Date, false},
                                       {row_index::Column::Call, false},
                                       {row_index::Column::Call, true},
                                       {row_index::Column::Band, false},
                                       {row_index::Column::Band, true},
                                       {row_index::Column::Mode, false},
                                       {row_index::Column::Mode, true},
                                       {row_index::Column::Country, false},
                                       {row_index::Column::Country, true}};
    // Takes the index by value and arranges that same copy in one order after another, so each
    // layout also has to come out right when it starts from the one before. With all ten orders
    // this makes 10 x 40 queries x 5 filters = 2000 comparisons.
    auto check = [&](const compare::Outcome& list, row_index::Index index, std::string_view how,
                     std::span<const row_index::Order> in_order, unsigned threads = 1, std::size_t stretch = 1) {
        EXPECT_TRUE(index.built_for(list.rows)) << how;
        std::vector<std::size_t> got;
        for (const row_index::Order order : in_order) {
            row_index::arrange_tuned(index, order, list.rows, log, lotw, threads, stretch);
            for (const std::string& q : queries) {
                const std::vector<std::string> words = row_index::search_words(q);
                // -1 stands for no filter; 0 to 3 are the status values the rows were given above.
                for (int f = -1; f < 4; ++f) {
                    const auto filter =
                        f < 0 ? std::nullopt : std::optional<compare::Status>(static_cast<compare::Status::Value>(f));
                    // got still holds the previous answer, so select has to replace its contents,
                    // not add to them.
                    index.select(filter, words, got);
                    EXPECT_EQ(got, plain(list, log, lotw, filter, words, order))
                        << how << " query [" << q << "] filter " << f << " order " << int(order.column)
                        << order.descending;
                }
            }
        }
    };
    check(outcome, row_index::Index(outcome, log, lotw), "as built for the table", orders);
    // threads, stretch: from one row per stretch (more stretches than threads) to few stretches.
    // Every build lays out alike what the orders read; the orders sorted on the pool (callsign)
    // are checked with each tuning.
    const std::pair<unsigned, std::size_t> tunings[] = {{1, 1}, {2, 1}, {3, 7}, {8, 1}, {8, 40}, {64, 1}, {4, 1000}};
    // No rows, though both logs have records: the index must size itself by the rows.
    const compare::Outcome none;
    // The first four orders: the default, oldest first, and callsign both ways.
    const std::span<const row_index::Order> some(orders, 4);
    // The last tuning has a stretch longer than the whole list, which stays under 300 rows, so
    // everything falls into one stretch.
    for (auto [threads, stretch] : tunings) {
        const std::string how = fmt::format("{} threads, stretch {}", threads, stretch);
        check(outcome, row_index::build_tuned(outcome, log, lotw, threads, stretch), how, some, threads, stretch);
        check(none, row_index::build_tuned(none, log, lotw, threads, stretch), how + ", no rows", orders, threads,
              stretch);
    }
}

TEST(RowIndex, MatchesThePlainRulesOnRandomRows) {
    // Both runs start from the same seed and choose among equally many dates, so they draw the
    // same picks and differ only in the date texts.
    check_random_rows(false);
    check_random_rows(true);
}

// Typing a search a key at a time: each answer is the full search's, and only a search that
// can only lose lines reuses the last answer.
TEST(RowIndex, SearchTypedFurtherNarrowsTheLastAnswer) {
    std::string text = "<EOH>\n";
    const std::pair<std::string_view, std::string_view> records[] = {
        {"IK1AB", "20m"}, {"IK1ZZ", "40m"}, {"K1FT", "20m"}, {"IK2AA", "20m"}, {"F1IK", "2m"}, {"IK1FT8", "80m"}};
    int day = 10;
    // A braced list is evaluated left to right, so the mode sees day before the increment. IK1AB
    // is CW on the 10th, IK1ZZ is FT8 on the 11th, and so on.
    for (auto [call, band] : records)
        text += rec({{"CALL", call},
                     {"BAND", band},
                     {"MODE", day % 2 ? "FT8" : "CW"},
                     {"QSO_DATE", fmt::format("202401{}", day++)},
                     {"TIME_ON", "1200"}});
    const auto log = adif::parse(text);
    compare::Outcome outcome;
    std::vector<compare::Row>& rows = outcome.rows;
    rows.resize(log.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].log = i;
        rows[i].status = i % 2 ? compare::Status::Pending : compare::Status::Confirmed;
    }
    // Row 3 is IK2AA. Its note is what "ik 20" and "ik 20 min" find, since "20" alone is not a
    // whole band.
    rows[3].notes = outcome.add_notes({"Time differs by 20 min"});
    row_index::Index index(outcome, log, {});
    // One object for all the steps, because it carries the earlier answers from one search to the
    // next.
    row_index::Search search;
    std::vector<std::size_t> got;
    using F = row_index::Search::Found;
    // The order of the steps matters, as each expected outcome depends on the answers kept so far.
    // "ik1 2" misses IK1AB on 20m because bands match whole, yet "ik1 20m" must find it; so that
    // search narrows the answer to "ik1", not the one just given.
    const struct {
        std::string_view typed;
        F found;
    } steps[] = {
        // A band or a mode typed out is no narrowing of the word before it, but of the words before that.
        {"", F::Afresh},
        {"i", F::Afresh},
        {"ik", F::Narrowed},
        {"ik1", F::Narrowed},
        {"ik1 ", F::Again},
        {"ik1 2", F::Narrowed},
        {"ik1 20m", F::Narrowed},
        {"ik1 20m f", F::Narrowed},
        {"ik1 20m ft", F::Narrowed},
        {"ik1 20m ft8", F::Narrowed},
        {"ik1 20m ft", F::Narrowed},
        {"IK1 20M FT", F::Again},
        {"ik 20", F::Narrowed},
        {"ik 20 min", F::Narrowed},
        {"ik 20 mi", F::Narrowed},
        {"ik 20", F::Again},
        {"ik 2", F::Narrowed},
        {"k", F::Afresh},
        {"", F::Afresh},
        {"ik", F::Afresh},
    };
    for (const auto& step : steps) {
        const std::vector<std::string> words = row_index::search_words(step.typed);
        search.select(index, std::nullopt, words, got);
        // The list must be right whichever way it was reached; found() then tells whether the
        // expected shortcut was taken.
        EXPECT_EQ(got, plain(outcome, log, {}, std::nullopt, words)) << step.typed;
        EXPECT_EQ(search.found(), step.found) << step.typed;
    }
    // Another filter, another order or another index: searched afresh.
    search.select(index, compare::Status::Pending, row_index::search_words("ik1"), got);
    // "ik1" would narrow the "ik" of the last step, but that answer was made without a filter.
    EXPECT_EQ(search.found(), F::Afresh);
    EXPECT_EQ(got, plain(outcome, log, {}, compare::Status::Pending, row_index::search_words("ik1")));
    // The kept answers list rows in the old order, so none can be reused after this, even though
    // "ik1z" extends "ik1".
    index.arrange({row_index::Column::Call, false}, rows, log, {});
    search.select(index, compare::Status::Pending, row_index::search_words("ik1z"), got);
    EXPECT_EQ(search.found(), F::Afresh);
    EXPECT_EQ(got, plain(outcome, log, {}, compare::Status::Pending, row_index::search_words("ik1z"),
                         {row_index::Column::Call, false}));
    // Built from the same rows, but another object: the search must notice the change of index
    // even when the words only grow longer.
    row_index::Index again(outcome, log, {});
    search.select(again, compare::Status::Pending, row_index::search_words("ik1zz"), got);
    EXPECT_EQ(search.found(), F::Afresh);
    // A long search typed and erased a key at a time: each answer right, however deep.
    const std::string typed = "i k 1 a b z z z z z z z z z z z z z z z z z z z z z z z z z z";
    // Each letter is a word of its own, so the words pile up with every second key. Only IK1AB has
    // both an A and a B in its call and it has no Z, so the answer is empty from the first z on.
    for (std::size_t n = 1; n <= typed.size(); ++n)
        search.select(again, std::nullopt, row_index::search_words(typed.substr(0, n)), got);
    // The decrement in the condition makes n run from size - 1 down to 0 without the unsigned
    // value wrapping inside the body. Erasing the last z has to bring the lost row back.
    for (std::size_t n = typed.size(); n-- > 0;) {
        const auto words = row_index::search_words(typed.substr(0, n));
        search.select(again, std::nullopt, words, got);
        EXPECT_EQ(got, plain(outcome, log, {}, std::nullopt, words)) << n;
    }
}

// Building, laying out and searching end with stop::Stopped once their flag is set, before or
// while they run, on 1, 2 and 8 threads; a stopped layout leaves the default order and a
// stopped search a search that answers rightly next time. A clear flag changes nothing.
TEST(RowIndex, StoppedBuildsAndSearchesGiveNoResult) {
    std::string text = "<EOH>\n";
    const char* countries[] = {"Italy", "United States", "", "Åland Islands"};
    // 120000 rows make 30 stretches of 4096, enough to share among eight threads and to be stopped
    // partway. Calls repeat often, which gives the callsign order many ties.
    for (int i = 0; i < 120000; ++i)
        text += rec({{"CALL", fmt::format("{}{}AB", i % 3 ? "IK" : "K", i % 7000)},
                     {"COUNTRY", countries[i % 4]},
                     {"BAND", i % 2 ? "20m" : "40m"},
                     {"MODE", i % 3 ? "FT8" : "CW"},
                     {"QSO_DATE", fmt::format("2024{:02}{:02}", 1 + i % 12, 1 + i % 28)},
                     {"TIME_ON", fmt::format("{:02}{:02}", i % 24, i % 60)}});
    const auto log = adif::parse(text);
    compare::Outcome outcome;
    outcome.rows.resize(log.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        outcome.rows[i].log = i;
        outcome.rows[i].status = static_cast<compare::Status::Value>(i % 4);
        outcome.rows[i].notes = outcome.add_notes(i % 5 ? std::vector<std::string>{} : std::vector<std::string>{"n"});
    }
    const std::vector<compare::Row>& rows = outcome.rows;
    const row_index::Order by_call{row_index::Column::Call, false}, by_country{row_index::Column::Country, true};
    const std::vector<std::string> words = row_index::search_words("ik1 italy");
    // What each order and search gives without a flag.
    auto answers = [&](row_index::Index& index, stop::Flag flag, unsigned threads) {
        // Six lists: for each of the three orders, the word search without a filter and then the
        // Pending rows without words. The first, want[0], is the word search in default order. The
        // index is left arranged by country.
        std::vector<std::vector<std::size_t>> out;
        for (const row_index::Order order : {row_index::Order{}, by_call, by_country}) {
            row_index::arrange_tuned(index, order, rows, log, {}, threads, 4096, flag);
            row_index::Search search;
            search.select(index, std::nullopt, words, out.emplace_back(), flag);
            search.select(index, compare::Status::Pending, {}, out.emplace_back(), flag);
        }
        return out;
    };
    // The reference is built on one thread in a single stretch that holds all the rows.
    row_index::Index plain_index = row_index::build_tuned(outcome, log, {}, 1, rows.size());
    const auto want = answers(plain_index, nullptr, 1);
    std::vector<std::size_t> got;
    const std::atomic<bool> clear{false};
    for (const unsigned threads : {1u, 2u, 8u}) {
        const std::string how = fmt::format("{} threads", threads);
        row_index::Index index = row_index::build_tuned(outcome, log, {}, threads, 4096, &clear);
        EXPECT_EQ(answers(index, &clear, threads), want) << how;
        stop_check::expect_stops(
            [&](stop::Flag flag) { row_index::build_tuned(outcome, log, {}, threads, 4096, flag); }, "build, " + how);

        stop_check::expect_stops(
            [&](stop::Flag flag) {
                // Laid out by default first, without the flag, because answers() and any earlier
                // round may leave the index by country. The flagged call then has a real change of
                // order to be stopped in.
                row_index::arrange_tuned(index, {}, rows, log, {}, threads, 4096);
                row_index::arrange_tuned(index, by_country, rows, log, {}, threads, 4096, flag);
            },
            "country order, " + how);
        EXPECT_EQ(index.arranged(), row_index::Order{}) << how;
        // Checks the lines themselves, not just the order the index reports after the stop.
        index.select(std::nullopt, words, got);
        EXPECT_EQ(got, want[0]) << how;

        // A word that every row holds, many times over: a search long enough to be stopped in.
        std::vector<std::string> slow(40, "AB");
        row_index::Search search;
        // Gives the search a complete answer to hold before it is stopped.
        search.select(index, std::nullopt, row_index::search_words("ik1"), got);
        stop_check::expect_stops([&](stop::Flag flag) { search.select(index, std::nullopt, slow, got, flag); },
                                 "search, " + how);
        // "ik1 italy" could narrow a kept answer, so a partial list left by the stopped search
        // would show up here as missing rows.
        search.select(index, std::nullopt, words, got);
        EXPECT_EQ(got, want[0]) << how;
    }
}

TEST(RowIndex, SearchWords) {
    using W = std::vector<std::string>;
    EXPECT_EQ(row_index::search_words(""), W{});
    // The no-break space separates words too, so a query of blanks alone gives no words.
    EXPECT_EQ(row_index::search_words(" \t\u00A0 "), W{});
    EXPECT_EQ(row_index::search_words("  ik1 \u2003 italy\t20m "), (W{"IK1", "ITALY", "20M"}));
    // Upper-casing may lengthen a word: one ß becomes SS.
    EXPECT_EQ(row_index::search_words("straße"), W{"STRASSE"});
    // The byte FF can't occur in UTF-8 and turns into the replacement character, so the word stays
    // valid text.
    EXPECT_EQ(row_index::search_words("a\xff"), W{"A\uFFFD"});
}

TEST(RowIndex, BandWavelengths) {
    // A number directly followed by m, cm or mm, in either case, gives metres; "submm" has a fixed
    // value. Anything else gives 0, which the band order takes as unknown, and "0m" counts as
    // unknown as well.
    const struct {
        std::string_view band;
        double metres;
    } cases[] = {
        {"2190m", 2190},   {"160m", 160},     {"20M", 20}, {"1.25m", 1.25}, {"70cm", 0.7}, {"13CM", 0.13},
        {"2.5mm", 0.0025}, {"submm", 0.0005}, {"", 0},     {"m", 0},        {"20", 0},     {"20 m", 0},
        {"x20m", 0},       {"20km", 0},       {"0m", 0},   {"1..2m", 0},
    };
    // Compares within a few units in the last place, since 70 cm turned into metres need not equal
    // the literal 0.7 bit for bit.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(row_index::band_metres(c.band), c.metres) << c.band;
}

TEST(RowIndex, ByteAndPairMasks) {
    EXPECT_EQ(row_index::byte_mask("A") & row_index::byte_mask("B"), 0u);
    // A text's mask holds all the bits of any part of it. A row whose mask lacks one of a word's
    // bits therefore can't contain the word.
    EXPECT_EQ(row_index::byte_mask("ABC") & row_index::byte_mask("B"), row_index::byte_mask("B"));
    // A single byte forms no pair, so a one-letter word sets no condition on pairs.
    EXPECT_EQ(row_index::pair_mask("A"), 0u);
    EXPECT_EQ(row_index::pair_mask(std::string_view("A\0B", 3)), 0u);  // no pair across the separator
    const auto ik = row_index::pair_mask("IK");
    // XIK1 has the pairs XI, IK and K1; only the bits of IK are compared, as the others add their
    // own.
    EXPECT_EQ(row_index::pair_mask("XIK1") & ik, ik);
}

}  // namespace

// The country column: the shown record's own COUNTRY when it has a byte, else the LoTW record's.
TEST(RowIndex, ShownCountry) {
    // No value leaves COUNTRY out altogether, while "" sets it to an empty text. The cases below
    // need both.
    auto qso = [](std::optional<std::string_view> country) {
        adif::Fields f;
        f.set("CALL", "IK1AAA");
        if (country) f.set("COUNTRY", *country);
        return adif::Qso::from_fields(std::move(f));
    };
    const struct {
        const char* what;
        // Only whether a value is present counts; the text itself is not read.
        std::optional<std::string_view> log, lotw;  // none: no record on that side
        std::optional<std::string_view> log_country, lotw_country;
        std::string_view shown;
    } cases[] = {
        {"own country", "", "", "Italy", "ITALIA", "Italy"},
        {"none of its own: LoTW's", "", "", std::nullopt, "ITALY", "ITALY"},
        {"an empty field counts as none", "", "", "", "ITALY", "ITALY"},
        {"a blank is a byte: no fallback", "", "", " ", "ITALY", " "},
        {"LoTW only", std::nullopt, "", std::nullopt, "JAPAN", "JAPAN"},
        {"log only, none of its own", "", std::nullopt, std::nullopt, std::nullopt, ""},
    };
    // In the last case the record has a call but no COUNTRY, and nothing is shown: this column
    // does not fall back to the country of the call.
    for (const auto& c : cases) {
        std::vector<adif::Qso> log, lotw;
        compare::Row row;
        if (c.log) {
            // Each side holds at most one record, so its index is 0; a side without one leaves the
            // row's field as it was created.
            row.log = 0;
            log.push_back(qso(c.log_country));
        }
        if (c.lotw) {
            row.lotw = 0;
            lotw.push_back(qso(c.lotw_country));
        }
        EXPECT_EQ(row_index::shown_country(row, log, lotw), c.shown) << c.what;
    }
}
