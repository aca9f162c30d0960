// The award tally and the DXCC entity list.
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "core/awards.hpp"
#include "core/awards_internal.hpp"
#include "core/dxcc_list.hpp"
#include "core/pool.hpp"
#include "core/text.hpp"
#include "logic_qso.hpp"
#include "stop_check.hpp"

using logic_test::Language;
using logic_test::qso;
using Qsos = std::vector<adif::Qso>;
using S = compare::Status;
using awards::Kind;

namespace {

using FieldList = std::vector<std::pair<std::string_view, std::string_view>>;

// Builds contacts and comparison rows by hand or at random, has awards::compute tally them and
// compares the resulting tables as text. The data go from rec through In and tally to the award
// tables, and table_text turns these into lines that the cases can spell out. Random rows are
// checked against reference_tally, a plain second implementation that adds row by row, and also
// with the work split into runs and threads. The last tests cover stopping a tally and the DXCC
// entity list that names and classifies the codes.
adif::Qso rec(std::string_view call, std::string_view band, std::string_view mode, const FieldList& extra = {}) {
    adif::Fields f;
    f.set("CALL", call);
    f.set("BAND", band);
    f.set("MODE", mode);
    for (auto [k, v] : extra) f.set(k, v);
    return adif::Qso::from_fields(std::move(f));
}

// One row of the tally's input: status with an optional log contact and LoTW record.
struct In {
    S status;
    std::optional<adif::Qso> log;
    std::optional<adif::Qso> lotw = std::nullopt;
};

// Gives the two sides their own vectors and links them through indices, the form awards::compute
// expects. A side missing from an In leaves the row's index empty.
awards::Awards tally(const std::vector<In>& in) {
    Qsos log, lotw;
    std::vector<compare::Row> rows;
    for (const In& i : in) {
        compare::Row r;
        r.status = i.status;
        if (i.log) {
            // The index is taken before push_back, when the size is still the position the record
            // will get.
            r.log = log.size();
            log.push_back(*i.log);
        }
        if (i.lotw) {
            r.lotw = lotw.size();
            lotw.push_back(*i.lotw);
        }
        rows.push_back(r);
    }
    return awards::compute(log, lotw, rows);
}

// Entries of a table as "key name count worked|confirmed|pending".
template <class Key>
std::vector<std::string> table_text(const awards::Table<Key>& t) {
    // "291  1 20m/FONIA||K6AA@20m/FONIA" reads: key 291, empty name (hence the two spaces), one
    // contact, worked on 20m phone, nothing confirmed, one call pending. Changing the format means
    // changing the expected strings of each tally case.
    std::vector<std::string> out;
    for (const auto& [key, e] : t.entries) {
        std::string s = fmt::format("{} {} {}", key, e.name, e.count);
        // std::set iterates in sorted order, so the text does not depend on the order of the
        // contacts: 20m/DATI comes before 20m/FONIA.
        auto sets = [](const std::set<awards::BandGroup>& set) {
            std::string x;
            for (const auto& [b, g] : set) x += (x.empty() ? "" : ",") + b + "/" + g;
            return x;
        };
        std::string pend;
        for (const auto& p : e.pending)
            pend += fmt::format("{}{}@{}/{}", pend.empty() ? "" : ",", p.call, p.band, p.group);
        out.push_back(s + " " + sets(e.worked) + "|" + sets(e.confirmed) + "|" + pend);
    }
    return out;
}

// Input rows with the expected lines of the four tables, in key order; an empty list means that
// the table must have no entry.
struct TallyCase {
    const char* name;
    std::vector<In> rows;
    std::vector<std::string> dxcc, deleted, waz, was;
};

// In lotw_fields_come_first the log says entity 2 and zone 9, LoTW says 1 and 4, and the tally
// must show 1 and 4. A blank LoTW value gives way to the log's, but an unreadable one does not:
// "abc" hides the log's 15, so the row enters no DXCC table while its zone 31 still counts. With
// the field absent on both sides the value comes from the callsign, so IK1ABC gives 248 and zone
// 15.
const TallyCase kTallyCases[] = {
    {"pending_us_contact_in_all_three_tables",
     {{S::Pending, rec("K6AA", "20m", "SSB", {{"DXCC", "291"}, {"CQZ", "5"}, {"STATE", "ca"}}), std::nullopt}},
     {"291  1 20m/FONIA||K6AA@20m/FONIA"},
     {},
     {"5 Zone 5 1 20m/FONIA||K6AA@20m/FONIA"},
     {"CA CA 1 20m/FONIA||K6AA@20m/FONIA"}},
    {"lotw_fields_come_first",
     {{S::Confirmed, rec("VE3A", "20m", "CW", {{"DXCC", "2"}, {"COUNTRY", "ABU AIL"}, {"CQZ", "9"}}),
       rec("VE3A", "20m", "CW", {{"DXCC", "1"}, {"COUNTRY", "CANADA"}, {"CQZ", "4"}})}},
     {"1 Canada 1 20m/CW|20m/CW|"},
     {},
     {"4 Zone 4 1 20m/CW|20m/CW|"},
     {}},
    {"blank_lotw_value_falls_back_to_the_log",
     {{S::Confirmed, rec("EA1A", "40m", "FT8", {{"DXCC", "281"}, {"COUNTRY", "Spain"}}),
       rec("EA1A", "40m", "FT8", {{"DXCC", "  "}, {"COUNTRY", ""}})}},
     {"281 Spain 1 40m/DATI|40m/DATI|"},
     {},
     {"14 Zone 14 1 40m/DATI|40m/DATI|"},  // no CQZ on either: the call's zone
     {}},
    {"unreadable_lotw_dxcc_blocks_dxcc_only",
     {{S::Confirmed, rec("KH6A", "20m", "CW", {{"DXCC", "15"}, {"CQZ", "31"}, {"STATE", "HI"}}),
       rec("KH6A", "20m", "CW", {{"DXCC", "abc"}})}},
     {},
     {},
     {"31 Zone 31 1 20m/CW|20m/CW|"},
     {}},
    {"deleted_entity_goes_to_its_own_table",
     {{S::Confirmed, std::nullopt, rec("4W1A", "20m", "CW", {{"DXCC", "+2"}, {"COUNTRY", "ABU  AIL   IS."}})}},
     {},
     {"2 Abu Ail Is. 1 20m/CW|20m/CW|"},
     {"28 Zone 28 1 20m/CW|20m/CW|"},
     {}},
    {"zone_and_state_bounds",
     {{S::Pending, rec("K1A", "20m", "CW", {{"DXCC", "291"}, {"CQZ", "0"}, {"STATE", "DC"}})},
      {S::Pending, rec("K1B", "20m", "CW", {{"DXCC", "291"}, {"CQZ", "41"}, {"STATE", "TXX"}})},
      {S::Pending, rec("VE1A", "20m", "CW", {{"DXCC", "1"}, {"CQZ", "40"}, {"STATE", "TX"}})},
      {S::Pending, rec("KL7A", "20m", "CW", {{"DXCC", "6"}, {"CQZ", "1"}, {"STATE", " ak "}})},
      {S::Pending, rec("KH6B", "20m", "CW", {{"DXCC", "110"}, {"STATE", "ıa"}})}},
     {"1  1 20m/CW||VE1A@20m/CW", "6  1 20m/CW||KL7A@20m/CW", "110  1 20m/CW||KH6B@20m/CW",
      "291  2 20m/CW||K1A@20m/CW,K1B@20m/CW"},
     {},
     // CQZ 0 and 41 are present, so they stand; KH6B has none and takes its call's zone.
     {"1 Zone 1 1 20m/CW||KL7A@20m/CW", "31 Zone 31 1 20m/CW||KH6B@20m/CW", "40 Zone 40 1 20m/CW||VE1A@20m/CW"},
     {"AK AK 1 20m/CW||KL7A@20m/CW", "IA IA 1 20m/CW||KH6B@20m/CW"}},
    {"only_on_lotw_counts_when_confirmed",
     {{S::OnlyOnLotw, std::nullopt, rec("JA1A", "15m", "CW", {{"DXCC", "339"}, {"QSL_RCVD", "N"}})},
      {S::OnlyOnLotw, std::nullopt, rec("JA1B", "20m", "CW", {{"DXCC", "339"}, {"QSL_RCVD", "Y"}})}},
     {"339  1 20m/CW|20m/CW|"},
     {},
     {"25 Zone 25 1 20m/CW|20m/CW|"},
     {}},
    {"rows_without_band_or_mode_or_dxcc_are_skipped",
     {{S::Confirmed, rec("G1A", "", "CW", {{"DXCC", "223"}})},
      {S::Confirmed, rec("G1B", "20m", "", {{"DXCC", "223"}})},
      {S::NotOnLotw, rec("G1C", "20m", "CW", {{"DXCC", "0"}, {"CQZ", "+14"}})},
      {S::Confirmed, std::nullopt, std::nullopt}},
     {},
     {},
     {"14 Zone 14 1 20m/CW||G1C@20m/CW"},
     {}},
    {"first_non_empty_name_sticks_and_sets_hold_pairs_once",
     {{S::Pending, rec("F1A", "20m", "SSB", {{"DXCC", "227"}})},
      {S::Confirmed, rec("F1B", "20m", "FT8", {{"DXCC", "227"}, {"COUNTRY", "FRANCE"}})},
      {S::Confirmed, rec("F1C", "20m", "FT8", {{"DXCC", "227"}, {"COUNTRY", "GAUL"}})}},
     {"227 France 3 20m/DATI,20m/FONIA|20m/DATI|F1A@20m/FONIA"},
     {},
     {"14 Zone 14 3 20m/DATI,20m/FONIA|20m/DATI|F1A@20m/FONIA"},
     {}},
    // Records without the fields, as most logs are: the call decides, a field present wins.
    {"no_fields_the_call_decides",
     {{S::Pending, rec("IK1ABC", "20m", "FT8")}, {S::Confirmed, rec("EA8/IK1ABC/P", "20m", "FT8")}},
     {"29 Canary Is. 1 20m/DATI|20m/DATI|", "248 Italy 1 20m/DATI||IK1ABC@20m/DATI"},
     {},
     {"15 Zone 15 1 20m/DATI||IK1ABC@20m/DATI", "33 Zone 33 1 20m/DATI|20m/DATI|"},
     {}},
    {"a_field_present_wins_over_the_call",
     {{S::Confirmed, rec("IK1ABC", "20m", "CW", {{"DXCC", "29"}, {"CQZ", "33"}})},
      {S::Confirmed, rec("IK1ABC", "40m", "CW", {{"COUNTRY", "SARDINIA"}})}},
     {"29  1 20m/CW|20m/CW|", "248 Sardinia 1 40m/CW|40m/CW|"},
     {},
     {"15 Zone 15 1 40m/CW|40m/CW|", "33 Zone 33 1 20m/CW|20m/CW|"},
     {}},
    {"maritime_mobile_counts_nowhere", {{S::Confirmed, rec("K1ABC/MM", "20m", "CW")}}, {}, {}, {}, {}},
    {"was_takes_the_state_with_the_resolved_entity",
     {{S::Pending, rec("K6AA", "20m", "SSB", {{"STATE", "CA"}})},
      {S::Pending, rec("IK1ABC", "20m", "SSB", {{"STATE", "CA"}})}},
     {"248 Italy 1 20m/FONIA||IK1ABC@20m/FONIA", "291 United States Of America 1 20m/FONIA||K6AA@20m/FONIA"},
     {},
     {"3 Zone 3 1 20m/FONIA||K6AA@20m/FONIA", "15 Zone 15 1 20m/FONIA||IK1ABC@20m/FONIA"},
     {"CA CA 1 20m/FONIA||K6AA@20m/FONIA"}},
};

class Tally : public testing::TestWithParam<TallyCase> {};

TEST_P(Tally, Tables) {
    // The expected zone names are the English ones, "Zone 5" and not "Zona 5".
    Language en(true);
    const TallyCase& c = GetParam();
    const auto a = tally(c.rows);
    EXPECT_EQ(table_text(a.dxcc), c.dxcc);
    EXPECT_EQ(table_text(a.deleted), c.deleted);
    EXPECT_EQ(table_text(a.waz), c.waz);
    EXPECT_EQ(table_text(a.was), c.was);
}

INSTANTIATE_TEST_SUITE_P(Awards, Tally, testing::ValuesIn(kTallyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Awards, ZoneNamesFollowTheLanguage) {
    for (bool en : {false, true}) {
        Language l(en);
        const auto a = tally({{S::Pending, rec("K1A", "20m", "CW", {{"CQZ", "5"}}), std::nullopt}});
        // at() throws if the zone has no entry, so a missing one fails the test instead of being
        // created empty.
        EXPECT_EQ(a.waz.entries.at(5).name, en ? "Zone 5" : "Zona 5");
    }
}

TEST(Awards, CountWithFilters) {
    const auto a = tally({
        {S::Confirmed, rec("DL1A", "20m", "FT8", {{"DXCC", "230"}})},
        {S::Pending, rec("DL1B", "20m", "SSB", {{"DXCC", "230"}})},
        {S::Pending, rec("F1A", "40m", "CW", {{"DXCC", "227"}})},
        {S::Confirmed, std::nullopt, rec("4W1A", "20m", "CW", {{"DXCC", "2"}})},
    });
    using P = std::pair<std::size_t, std::size_t>;
    // The pair holds the entities confirmed and the entities worked within the filter; nullopt
    // lets any band or group through. On 20m Germany is confirmed by FT8 but only worked by SSB,
    // so DATI gives {1, 1} and FONIA {0, 1}. With CW the answer is {0, 1}, for France alone: the
    // confirmed 4W1A contact belongs to a deleted entity, which the DXCC count leaves out.
    const std::tuple<awards::Filter, awards::Filter, P> cases[] = {
        {"20m", "DATI", {1, 1}},
        {"20m", "FONIA", {0, 1}},
        {"20m", std::nullopt, {1, 1}},
        {std::nullopt, "CW", {0, 1}},
        {std::nullopt, std::nullopt, {1, 2}},
        {"10m", std::nullopt, {0, 0}},
    };
    for (const auto& [band, group, want] : cases) EXPECT_EQ(a.count(Kind::Dxcc, band, group), want);
    // No CQZ anywhere: the zones of the calls (14 for DL and F, 28 for 4W).
    EXPECT_EQ(a.count(Kind::Waz, std::nullopt, std::nullopt), P(2, 2));
    // Bands come in the order of award_bands, which starts at 160m, not in text order, where "20m"
    // would be first.
    EXPECT_EQ(a.bands_used(Kind::Dxcc), (std::vector<std::string>{"40m", "20m"}));
    EXPECT_TRUE(a.bands_used(Kind::Was).empty());
    // An empty set matches nothing, even with both filters open, so an entry without confirmations
    // is not taken for confirmed.
    EXPECT_FALSE(awards::Entry::matches({}, std::nullopt, std::nullopt));
}

// 130 entities confirmed on 20m count as 100 and the 40 on 80m count in full, which makes 140. The
// 70 on 40m are unconfirmed and add nothing, and 17m is not one of the bands counted. The mode
// group plays no part. Codes go straight into the dxcc table, so the deleted entity 2 counts here
// like the others.
TEST(Awards, FiveBandIsCappedPerBand) {
    awards::Awards a;
    for (std::uint32_t code = 1; code <= 130; ++code) {
        a.dxcc.add(code, "", "X", "20m", "CW", true);
        if (code <= 40) a.dxcc.add(code, "", "X", "80m", "DATI", true);
        if (code <= 70) a.dxcc.add(code, "", "X", "40m", "CW", false);
        a.dxcc.add(code, "", "X", "17m", "CW", true);  // not a 5-band band
    }
    EXPECT_EQ(a.five_band(), 100u + 40u);
}

TEST(Awards, PendingCalls) {
    awards::Table<std::string> t;
    t.add("NY", "NY", "W2B", "20m", "FONIA", false);
    // An empty name after "NY" is what later contacts may bring; the entry keeps the first name
    // that is not empty.
    t.add("NY", "", "IK1ABC", "20m", "FONIA", false);
    // A repeat of the same call, band and group raises count but must show up once among the
    // pending calls.
    t.add("NY", "", "IK1ABC", "20m", "FONIA", false);
    t.add("NY", "", "W2A", "40m", "CW", false);
    t.add("NY", "", "W2C", "20m", "DATI", true);
    const awards::Entry& ny = t.entries.at("NY");
    struct Case {
        bool en;
        awards::Filter band, group;
        std::vector<std::string> calls;
    };
    // Calls come sorted, not in the order they were added. The band and mode in brackets disappear
    // only when both filters are set, since they would then be the same for each call. W2C is
    // confirmed, so the DATI filter yields an empty list.
    const Case cases[] = {
        {false, "20m", std::nullopt, {"IK1ABC (20m Fonia)", "W2B (20m Fonia)"}},
        {true, "20m", std::nullopt, {"IK1ABC (20m Phone)", "W2B (20m Phone)"}},
        {true, "20m", "FONIA", {"IK1ABC", "W2B"}},
        {false, std::nullopt, "CW", {"W2A (40m CW)"}},
        {true, std::nullopt, std::nullopt, {"IK1ABC (20m Phone)", "W2A (40m CW)", "W2B (20m Phone)"}},
        {true, "20m", "DATI", {}},
    };
    for (const Case& c : cases) {
        Language l(c.en);
        EXPECT_EQ(ny.pending_calls(c.band, c.group), c.calls);
    }
    // Five calls of add, the repeat and the confirmed one included.
    EXPECT_EQ(ny.count, 5u);
    EXPECT_TRUE(ny.is_confirmed("20m", "DATI"));
    EXPECT_FALSE(ny.is_confirmed("20m", "FONIA"));
    EXPECT_TRUE(ny.is_worked(std::nullopt, "CW"));
}

TEST(Awards, Labels) {
    struct Case {
        std::string_view group, it, en;
    };
    // The group codes stay the same in both languages and only the label changes. A code without a
    // label of its own, such as RTTY, comes back as it is, and so does the empty one.
    const Case modes[] = {{"CW", "CW", "CW"},
                          {"FONIA", "Fonia", "Phone"},
                          {"DATI", "Digitale", "Digital"},
                          {"RTTY", "RTTY", "RTTY"},
                          {"", "", ""}};
    for (const Case& c : modes) {
        Language l(false);
        EXPECT_EQ(awards::mode_label(c.group), c.it);
        // Switches the language under the live Language object, so the same value is labelled
        // twice within one pass.
        lang::set_english(true);
        EXPECT_EQ(awards::mode_label(c.group), c.en);
    }
    const std::tuple<Kind, const char*, const char*> kinds[] = {{Kind::Dxcc, "DXCC", "DXCC"},
                                                                {Kind::Waz, "WAZ (zone CQ)", "WAZ (CQ zones)"},
                                                                {Kind::Was, "WAS (stati USA)", "WAS (US states)"}};
    for (const auto& [k, it, en] : kinds) {
        Language l(false);
        EXPECT_EQ(k.label(), it);
        lang::set_english(true);
        EXPECT_EQ(k.label(), en);
    }
}

TEST(Awards, Title) {
    // title keeps a capital at the start of each word, lowers the rest and squeezes runs of
    // blanks, tabs included, into one space. "st." becomes "St.", so a lowercase first letter is
    // raised. The Å and Î case shows that it works on letters beyond ASCII and not on bytes.
    const std::pair<const char*, const char*> cases[] = {
        {"ITALY", "Italy"},
        {"UNITED STATES  OF\tAMERICA", "United States Of America"},
        {"  st. PAUL i. ", "St. Paul I."},
        {"ÅLAND ÎLES", "Åland Îles"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(awards::title(in), want) << in;
}

TEST(Awards, FixedLists) {
    EXPECT_EQ(awards::award_bands().size(), 19u);
    EXPECT_EQ(awards::award_bands().front(), "160m");
    EXPECT_EQ(awards::award_bands().back(), "3cm");
    EXPECT_EQ(awards::was_states().size(), 50u);
    // DC is left out of the states, so a contact with STATE DC counts for no WAS entry.
    EXPECT_EQ(std::count(awards::was_states().begin(), awards::was_states().end(), "DC"), 0);
}

// The literal tally through Table::add, against the tally on random rows.
awards::Awards reference_tally(const Qsos& log, const Qsos& lotw, const std::vector<compare::Row>& rows) {
    // Follows the rules one row at a time with no shortcuts, so that a disagreement points to the
    // faster tally or to a rule changed in one place only. A change in how awards::compute picks
    // its values has to be made here too.
    awards::Awards a;
    for (const auto& row : rows) {
        const adif::Qso* l = row.log ? &log[*row.log] : nullptr;
        const adif::Qso* w = row.lotw ? &lotw[*row.lotw] : nullptr;
        bool confirmed = row.status == S::Confirmed;
        // A contact found only on LoTW counts when its own record is confirmed; otherwise the row
        // is dropped and does not become pending. Such a row must have a LoTW index, since w is
        // dereferenced.
        if (row.status == S::OnlyOnLotw) {
            if (!compare::is_confirmed(*w)) continue;
            confirmed = true;
        }
        // Call, band and mode come from the log when it has the contact, while the award fields
        // below prefer LoTW. A row needs at least one of the two records here.
        const adif::Qso& own = l ? *l : *w;
        const std::string group(adif::mode_group(own.mode()));
        if (own.band().empty() || group.empty()) continue;
        // The LoTW value wins unless it is missing or blank after trimming; then the log's is
        // used. With DXCC "  " on LoTW and 281 in the log the result is 281. The view points into
        // the record, so nothing is copied.
        auto field = [&](const char* name) {
            std::string_view v = w ? text::trim(w->get(name)) : std::string_view{};
            return v.empty() && l ? text::trim(l->get(name)) : v;
        };
        // Anything that is not a plain number becomes 0, which no table accepts. One leading plus
        // is allowed: "+339" gives 339.
        auto number = [](std::string_view v) -> std::uint32_t {
            if (v.starts_with('+')) v.remove_prefix(1);
            if (v.empty() || v.size() > 10 ||
                !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return 0;
            // At most ten digits get this far, so the value fits in 64 bits and stoull cannot
            // throw; what exceeds 32 bits is turned into 0 on the next line.
            const auto n = std::stoull(std::string(v));
            return n > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(n);
        };
        // Without the field, the value resolved from the call.
        const std::string_view dxcc_field = field("DXCC"), cqz_field = field("CQZ"), country = field("COUNTRY");
        // The test is for an empty field, not for a zero result: "abc" or "0" is present, so it
        // gives 0 and the call's entity is not used in its place.
        const std::uint32_t dxcc = dxcc_field.empty() ? own.place.dxcc : number(dxcc_field);
        // Works like the entity: a CQZ of 41 stands, fails the range check below and leaves the
        // row without a zone, whatever the call would say.
        const std::uint32_t zone = cqz_field.empty() ? own.place.cqz : number(cqz_field);
        // The entity list supplies a name only when both COUNTRY and DXCC are empty. With DXCC 291
        // and no COUNTRY the name stays empty, while COUNTRY SARDINIA without DXCC gives entity
        // 248 the name Sardinia.
        const std::string_view name = country.empty() && dxcc_field.empty() ? dxcc_list::name(dxcc) : country;
        // Each entity code goes to just one of the two tables, so deleted entities never raise the
        // current total.
        if (dxcc != 0)
            (dxcc_list::is_deleted(dxcc) ? a.deleted : a.dxcc)
                .add(dxcc, awards::title(name), own.call(), own.band(), group, confirmed);
        if (zone >= 1 && zone <= 40)
            a.waz.add(zone, fmt::format("Zone {}", zone), own.call(), own.band(), group, confirmed);
        // Upper-casing comes before the lookup so that "ny" counts as NY. It has to handle more
        // than ASCII: the dotless "ı" of "ıa" becomes I, and the contact counts for IA.
        const std::string state = text::to_upper(field("STATE"));
        const auto& states = awards::was_states();
        // The state counts only with the United States, Alaska or Hawaii. Elsewhere the same
        // letters mean something else: IK1ABC with STATE CA must not count for California.
        if ((dxcc == 291 || dxcc == 6 || dxcc == 110) && std::find(states.begin(), states.end(), state) != states.end())
            a.was.add(state, state, own.call(), own.band(), group, confirmed);
    }
    return a;
}

TEST(Awards, MatchesReferenceOnRandomRows) {
    Language en(true);
    // Mixes good codes with blank, padded, signed, unreadable, zero and unknown ones, so that each
    // way of choosing a value comes up over the 100 seeds.
    const char* dxccs[] = {"291", "6", "110", "1", "2", "230", "", " 15 ", "abc", "+339", "0", "99999"};
    const char* zones[] = {"5", "0", "41", "40", "", "x", "+3"};
    const char* states[] = {"CA", "ny", "DC", "", "ıa", "TX"};
    const char* countries[] = {"", "UNITED STATES", "ITALY", "federal republic of GERMANY"};
    const char* bands[] = {"20m", "40m", "", "2190m", "1.25m", "verylongband"};
    const char* modes[] = {"CW", "SSB", "FT8", ""};
    // Calls of the US, of the Canaries and of no entity, for the records without the fields.
    const char* calls[] = {"K1A", "K1B", "EA8/K1A", "K1A/MM"};
    for (unsigned seed = 1; seed <= 100; ++seed) {
        std::mt19937 rng(seed);
        // The order in which C++ evaluates function arguments is unspecified, so a seed may build
        // other records under another compiler. Within one run both tallies see the same data.
        auto pick = [&](const auto& arr) { return arr[rng() % std::size(arr)]; };
        auto make = [&](bool lotw) {
            Qsos out;
            // n can be 0, so an empty log or an empty report also turns up.
            for (int i = 0, n = static_cast<int>(rng() % 60); i < n; ++i)
                out.push_back(logic_test::contact(pick(calls), pick(bands), pick(modes), rng() % 20,
                                                  {{"DXCC", pick(dxccs)},
                                                   {"CQZ", pick(zones)},
                                                   {"STATE", pick(states)},
                                                   {"COUNTRY", pick(countries)},
                                                   {lotw ? "QSL_RCVD" : "LOTW_QSL_RCVD", rng() % 2 ? "Y" : ""}}));
            return out;
        };
        // Held in optionals so that the records can be destroyed before the results are read.
        std::optional<Qsos> log = make(false), lotw = make(true);
        const auto rows = compare::compare(*log, *lotw, 5).rows;
        const auto want = reference_tally(*log, *lotw, rows);
        // One pass, and runs of rows tallied apart (on threads or not) and joined; each is read
        // as a copy, after the tally it was copied from and the records are gone.
        const std::pair<std::size_t, unsigned> ways[] = {{1, 1}, {3, 1}, {7, 4}, {1000, 2}};
        std::vector<awards::Awards> got;
        for (const auto& [runs, threads] : ways) {
            const auto made = runs == 1 ? awards::compute(*log, *lotw, rows)
                                        : awards::compute_in_runs(*log, *lotw, rows, runs, threads);
            // made is const, so push_back copies it, and the original dies at the end of the pass.
            // A copied tally that still pointed into the original would be caught when it is read
            // below.
            got.push_back(made);
        }
        // Frees the records before the comparison: names and calls in the tallies must be their
        // own, not views into the log or the report.
        log.reset();
        lotw.reset();
        for (std::size_t k = 0; k < got.size(); ++k) {
            ASSERT_EQ(table_text(got[k].dxcc), table_text(want.dxcc)) << seed << " runs " << ways[k].first;
            ASSERT_EQ(table_text(got[k].deleted), table_text(want.deleted)) << seed << " runs " << ways[k].first;
            ASSERT_EQ(table_text(got[k].waz), table_text(want.waz)) << seed << " runs " << ways[k].first;
            ASSERT_EQ(table_text(got[k].was), table_text(want.was)) << seed << " runs " << ways[k].first;
        }
    }
}

// A tally whose stop flag is set, before or while it runs, ends with stop::Stopped, in one pass
// and in runs on 1, 2 and 8 threads; with a flag that stays clear it is the tally without one.
TEST(Awards, AStoppedTallyGivesNoResult) {
    Language en(true);
    const char* states[] = {"CA", "NY", "TX", "", "DC"};
    Qsos log, lotw;
    std::vector<compare::Row> rows;
    for (int i = 0; i < 120000; ++i) {
        // Two rows in three belong to entity 291 and the others spread over the codes 1 to 400,
        // deleted and unused ones among them. For i = 6 the code is 7 and the zone 7. The 5,000
        // calls repeat through the 120,000 rows, so entries gather contacts from distant rows and
        // must be joined across runs.
        const std::string call = fmt::format("K{}A", i % 5000), dxcc = std::to_string(i % 3 ? 291 : 1 + i % 400),
                          zone = std::to_string(1 + i % 40);
        log.push_back(logic_test::contact(call, i % 2 ? "20m" : "40m", i % 3 ? "FT8" : "SSB", i,
                                          {{"DXCC", dxcc}, {"CQZ", zone}, {"STATE", states[i % 5]}}));
        compare::Row r;
        r.log = i;
        // A quarter of the rows are pending, so the order and merging of the pending calls are
        // compared too.
        r.status = i % 4 ? S::Confirmed : S::Pending;
        rows.push_back(r);
    }
    // A single run on one thread is the yardstick for the other combinations.
    const auto want = awards::compute_in_runs(log, lotw, rows, 1, 1);
    auto same = [&](const awards::Awards& got, unsigned threads) {
        EXPECT_EQ(table_text(got.dxcc), table_text(want.dxcc)) << threads;
        EXPECT_EQ(table_text(got.deleted), table_text(want.deleted)) << threads;
        EXPECT_EQ(table_text(got.waz), table_text(want.waz)) << threads;
        EXPECT_EQ(table_text(got.was), table_text(want.was)) << threads;
    };
    // const, so nothing here can set it: a tally given this flag has to run to its end.
    const std::atomic<bool> clear{false};
    for (const unsigned threads : {1u, 2u, 8u}) {
        // On one thread the tally is one pass; on more, runs joined.
        pool::set_size(threads);
        same(awards::compute(log, lotw, rows, &clear), threads);
        // The lambda passes on whichever flag the helper supplies; the result is dropped, as only
        // the way the call ends matters.
        stop_check::expect_stops([&](stop::Flag flag) { awards::compute(log, lotw, rows, flag); },
                                 fmt::format("{} threads", threads));
        // Two runs for each thread, so 2, 4 and 16: even a single thread has to join partial
        // tallies.
        const std::size_t runs = 2 * threads;
        same(awards::compute_in_runs(log, lotw, rows, runs, threads, &clear), threads);
        stop_check::expect_stops(
            [&](stop::Flag flag) { awards::compute_in_runs(log, lotw, rows, runs, threads, flag); },
            fmt::format("{} runs on {} threads", runs, threads));
    }
    // The size set in the loop outlives this test; without the call, later tests in the same
    // process would start with the 8 of the last pass.
    pool::set_size(0);
}

// ---------------------------------------------------------------- DXCC list

TEST(DxccList, CountsAndBounds) {
    const auto& all = dxcc_list::all();
    ASSERT_EQ(all.size(), 402u);
    // 62 of the 402 are deleted, which leaves 340 current entities.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& e) { return e.deleted; }), 62);
    EXPECT_EQ(all.front().code, 1u);
    EXPECT_EQ(all.front().name, "CANADA");
    EXPECT_EQ(all.back().code, 522u);
    EXPECT_EQ(all.back().name, "REPUBLIC OF KOSOVO");
    // The order is strictly by code.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& a, auto& b) { return a.code < b.code; }));
    // Both calls must return the same object, so the list is not rebuilt and references to its
    // entries stay usable.
    EXPECT_EQ(&dxcc_list::all(), &all);
    const std::string_view text = dxcc_list::entities_text();
    // 402 lines need 401 line feeds when the last has none, which the check of the last character
    // confirms.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 401);
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    EXPECT_NE(text.back(), '\n');
    // Codes without an entity, such as 0 and 999, count as not deleted instead of failing.
    const std::pair<std::uint32_t, bool> deleted[] = {{2, true}, {1, false}, {291, false}, {0, false}, {999, false}};
    for (auto [code, is] : deleted) EXPECT_EQ(dxcc_list::is_deleted(code), is) << code;
}

TEST(DxccList, Parse) {
    // Each line is code, name and an optional mark, trimmed, and fields after the third are
    // ignored. A line needs a readable code and a bar: "x", "no bar" and 4294967296, one more than
    // 32 bits hold, are dropped without stopping the rest. Only a capital D marks a deleted
    // entity, so entity 7 stays current. An empty name is kept, and the last line counts without a
    // line feed, as entity 8 shows.
    const auto list = dxcc_list::parse(
        "1|CANADA|\r\n"
        " +2 | ABU AIL IS. | D |extra\n"
        "3|NAME ONLY\n"
        "x|BAD|\n"
        "4294967296|TOO BIG|\n"
        "no bar\n"
        "\n"
        "7|LOWER|d\n"
        "8||D");
    std::vector<std::string> got;
    for (const auto& e : list) got.push_back(fmt::format("{}:{}:{}", e.code, e.name, e.deleted));
    EXPECT_EQ(got, (std::vector<std::string>{"1:CANADA:false", "2:ABU AIL IS.:true", "3:NAME ONLY:false",
                                             "7:LOWER:false", "8::true"}));
}

}  // namespace
