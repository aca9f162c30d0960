// The search index against the plain rules, on random rows: the same lines in the same order,
// built on the caller's thread and on the pool in stretches of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/adif.hpp"
#include "core/row_index.hpp"
#include "core/row_index_internal.hpp"
#include "core/text.hpp"

namespace {

// The rules as written: filter, search, then a stable sort newest first.
std::vector<std::size_t> plain(const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
                               const std::vector<adif::Qso>& lotw, std::optional<compare::Status> filter,
                               std::string_view q) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (filter && rows[i].status != *filter) continue;
        const adif::Qso* r = row_index::display_record(rows[i], log, lotw);
        const std::string call(r ? r->call() : "");
        // The record's own COUNTRY, or the country its call resolves to when it has none.
        const std::string_view own = r ? r->get("COUNTRY") : std::string_view();
        const std::string country = text::to_upper(own.empty() && r ? r->resolved_country() : own);
        const std::string band = r ? text::to_upper(r->band()) : "";
        const std::string mode(r ? r->mode() : "");
        if (q.empty() || call.find(q) != std::string::npos || country.find(q) != std::string::npos || band == q ||
            mode == q)
            out.push_back(i);
    }
    auto key = [&](std::size_t i) {
        const adif::Qso* r = row_index::display_record(rows[i], log, lotw);
        return r ? r->minutes : 0;
    };
    std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return key(a) > key(b); });
    return out;
}

std::string rec(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
    std::string out;
    for (auto [k, v] : fields)
        if (!v.empty()) out += fmt::format("<{}:{}>{} ", k, v.size(), v);
    return out + "<EOR>\n";
}

// far: a date thousands of years ahead, so that the times no longer fit the packed sort keys.
void check_random_rows(bool far) {
    std::mt19937 rng(7);
    auto pick = [&](const std::vector<std::string_view>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    };
    using Texts = std::vector<std::string_view>;
    const Texts calls = {"IK1AB", "I1ZZ", "K1ABC", "KK1K", "ZZ9Z", "EA8", "A", "9A1AA", "IKIK"};
    const Texts countries = {"", "Italy", "ITALY", "Åland Islands", "aland", "Mauritania", " ", "Côte d'Ivoire", "k"};
    const Texts common_bands = {"20m", "20M", "40m", "", "2m", "70cm"};
    std::vector<std::string> rare_bands;  // more than a few distinct bands in all, each seldom
    for (int cm = 100; cm < 140; ++cm) rare_bands.push_back(fmt::format("{}cm", cm));
    Texts bands;
    for (int i = 0; i < 5; ++i) bands.insert(bands.end(), common_bands.begin(), common_bands.end());
    bands.insert(bands.end(), rare_bands.begin(), rare_bands.end());
    const Texts modes = {"FT8", "CW", "SSB", "FT4", "", "K"};
    const Texts dates = {"20240101", far ? "00010101" : "20240102", "", far ? "99991231" : "20231231"};
    const Texts times = {"1000", "1000", "0000", "2359"};
    std::string log_text = "<EOH>\n", lotw_text = "<EOH>\n";
    for (int i = 0; i < 300; ++i) {
        std::string& out = i % 3 ? log_text : lotw_text;
        out += rec({{"CALL", pick(calls)},
                    {"COUNTRY", pick(countries)},
                    {"BAND", pick(bands)},
                    {"MODE", pick(modes)},
                    {"QSO_DATE", pick(dates)},
                    {"TIME_ON", pick(times)}});
    }
    const auto log = adif::parse(log_text);
    const auto lotw = adif::parse(lotw_text);
    if (far) {
        const auto [lo, hi] = std::minmax_element(log.begin(), log.end(),
                                                  [](const auto& a, const auto& b) { return a.minutes < b.minutes; });
        ASSERT_GT(hi->minutes - lo->minutes, std::int64_t{0xffffffff});
    }
    std::vector<compare::Row> rows;
    std::uniform_int_distribution<int> status(0, 3);
    for (std::size_t i = 0; i < log.size(); ++i) {
        compare::Row r;
        r.log = i;
        if (i % 4 == 0) r.lotw = i % lotw.size();
        r.status = static_cast<compare::Status::Value>(status(rng));
        rows.push_back(r);
    }
    for (std::size_t i = 0; i < lotw.size(); i += 2) {
        compare::Row r;
        r.lotw = i;
        r.status = compare::Status::OnlyOnLotw;
        rows.push_back(r);
    }
    // Neither record (empty texts, time 0), here and there among the others.
    for (std::size_t at = 0; at < rows.size(); at += 37) rows.insert(rows.begin() + at, compare::Row{});
    rows.push_back(compare::Row{});

    const std::string queries[] = {
        "",   "I",   "IK",   "K1",  "ZZ",   "ITALY", "ÅLAND", "ALAND", "20M", "2M",
        "FT", "K",   "A",    "9",   "CÔTE", "'",     "ZZZZZ", " ",     "1ZZ", std::string("A\0B", 3),
        "\0", "Y\0", "70CM", "FT8", "CW",   "105CM"};
    auto check = [&](const std::vector<compare::Row>& list, const row_index::Index& index, std::string_view how) {
        EXPECT_TRUE(index.built_for(list)) << how;
        std::vector<std::size_t> got;
        for (const std::string& q : queries) {
            for (int f = -1; f < 4; ++f) {
                const auto filter =
                    f < 0 ? std::nullopt : std::optional<compare::Status>(static_cast<compare::Status::Value>(f));
                index.select(filter, q, got);
                EXPECT_EQ(got, plain(list, log, lotw, filter, q)) << how << " query [" << q << "] filter " << f;
            }
        }
    };
    check(rows, row_index::Index(rows, log, lotw), "as built for the table");
    // threads, stretch: from one row per stretch (more stretches than threads) to few stretches.
    const std::pair<unsigned, std::size_t> tunings[] = {{1, 1}, {2, 1}, {3, 7}, {8, 1}, {8, 40}, {64, 1}, {4, 1000}};
    const std::vector<compare::Row> none;
    for (auto [threads, stretch] : tunings) {
        const std::string how = fmt::format("{} threads, stretch {}", threads, stretch);
        check(rows, row_index::build_tuned(rows, log, lotw, threads, stretch), how);
        check(none, row_index::build_tuned(none, log, lotw, threads, stretch), how + ", no rows");
    }
}

TEST(RowIndex, MatchesThePlainRulesOnRandomRows) {
    check_random_rows(false);
    check_random_rows(true);
}

TEST(RowIndex, ByteAndPairMasks) {
    EXPECT_EQ(row_index::byte_mask("A") & row_index::byte_mask("B"), 0u);
    EXPECT_EQ(row_index::byte_mask("ABC") & row_index::byte_mask("B"), row_index::byte_mask("B"));
    EXPECT_EQ(row_index::pair_mask("A"), 0u);
    EXPECT_EQ(row_index::pair_mask(std::string_view("A\0B", 3)), 0u);  // no pair across the separator
    const auto ik = row_index::pair_mask("IK");
    EXPECT_EQ(row_index::pair_mask("XIK1") & ik, ik);
}

}  // namespace

// The country column: the shown record's own COUNTRY when it has a byte, else the LoTW record's.
TEST(RowIndex, ShownCountry) {
    auto qso = [](std::optional<std::string_view> country) {
        adif::Fields f;
        f.set("CALL", "IK1AAA");
        if (country) f.set("COUNTRY", *country);
        return adif::Qso::from_fields(std::move(f));
    };
    const struct {
        const char* what;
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
    for (const auto& c : cases) {
        std::vector<adif::Qso> log, lotw;
        compare::Row row;
        if (c.log) {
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
