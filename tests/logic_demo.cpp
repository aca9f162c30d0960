// The sample data: format of the two texts and the scenario they give through the real
// reader, the log check and the tally.
#include <set>

#include <gtest/gtest.h>

#include "core/activity.hpp"
#include "core/awards.hpp"
#include "core/demo.hpp"
#include "logic_qso.hpp"

using logic_test::Language;

namespace {

// Field names of each record line, in writing order.
std::vector<std::vector<std::string>> names_by_record(std::string_view text) {
    // Each record must sit on one line ending in an upper-case <EOR>; header lines and lines with
    // another ending are passed over. Field names keep their case and order, so callers can
    // compare the writing order exactly.
    std::vector<std::vector<std::string>> out;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        // On a last line without a line feed, find gives npos, substr clamps to the end of the
        // text, and line_start then becomes text.size(), which ends the loop.
        const std::size_t lf = text.find('\n', line_start);
        const std::string_view line = text.substr(line_start, lf - line_start);
        line_start = lf == std::string_view::npos ? text.size() : lf + 1;
        if (!line.ends_with("<EOR>")) continue;
        std::vector<std::string> names;
        for (std::size_t i = 0; (i = line.find('<', i)) != std::string_view::npos;) {
            // In the closing <EOR> no colon follows, so colon is npos and greater than close, and
            // the walk stops there.
            const std::size_t colon = line.find(':', i), close = line.find('>', i);
            if (colon > close) break;  // <EOR>
            names.emplace_back(line.substr(i + 1, colon - i - 1));
            // Jumps over the value by its declared length, so a "<" inside a value is not taken
            // for a tag. In "<CALL:6>IK1ABC" the close is at 7, and the search goes on from 7 + 1
            // + 6 = 14.
            i = close + 1 + std::stoul(std::string(line.substr(colon + 1, close - colon - 1)));
        }
        out.push_back(std::move(names));
    }
    return out;
}

TEST(Demo, RecordFormat) {
    // Lengths count bytes, not characters: "Zürich" has six letters but seven bytes in UTF-8,
    // hence QTH:7.
    EXPECT_EQ(demo::rec({{"CALL", "IK1ABC"}, {"QTH", "Zürich"}}), "<CALL:6>IK1ABC <QTH:7>Zürich <EOR>\n");
    EXPECT_EQ(demo::rec({}), "<EOR>\n");
}

TEST(Demo, TextsAndFields) {
    const std::string log_text = demo::station_log(), lotw_text = demo::lotw_report();
    // A second call must give the same text, so the sample cannot depend on the clock or on random
    // values.
    EXPECT_EQ(demo::station_log(), log_text);
    EXPECT_TRUE(log_text.starts_with("Log di esempio\n<ADIF_VER:5>3.1.4\n<EOH>\n"));
    // The record count in this header, 10, has to stay in step with the number of records checked
    // further down.
    EXPECT_TRUE(lotw_text.starts_with(
        "ARRL Logbook of the World Status Report (esempio)\n<PROGRAMID:4>LoTW\n<APP_LoTW_NUMREC:2>10\n<eoh>\n"));

    const std::vector<std::string> log_names{"CALL",    "BAND",     "FREQ",     "MODE",    "QSO_DATE",
                                             "TIME_ON", "RST_SENT", "RST_RCVD", "COUNTRY", "STATION_CALLSIGN"};
    const auto log_records = names_by_record(log_text);
    ASSERT_EQ(log_records.size(), 11u);
    // Comparing whole vectors checks names, number and order together, so a field added to the
    // sample log has to be added to the list above too.
    for (const auto& names : log_records) EXPECT_EQ(names, log_names);

    std::vector<std::string> lotw_names{"CALL",
                                        "BAND",
                                        "FREQ",
                                        "MODE",
                                        "QSO_DATE",
                                        "TIME_ON",
                                        "QSL_RCVD",
                                        "COUNTRY",
                                        "DXCC",
                                        "STATION_CALLSIGN",
                                        "APP_LoTW_OWNCALL",
                                        "MY_GRIDSQUARE"};
    const auto lotw_records = names_by_record(lotw_text);
    ASSERT_EQ(lotw_records.size(), 10u);
    const auto lotw = adif::parse(lotw_text);
    // The loop below indexes the raw lines and the parsed records with the same i, so both sizes
    // are asserted first and a mismatch stops the test before an index runs out of range.
    ASSERT_EQ(lotw.size(), 10u);
    std::vector<std::string> confirmed_names = lotw_names;
    // A confirmed record carries these two fields after the common ones; an unconfirmed one must
    // not have them.
    confirmed_names.insert(confirmed_names.end(), {"QSLRDATE", "GRIDSQUARE"});
    for (std::size_t i = 0; i < lotw.size(); ++i)
        EXPECT_EQ(lotw_records[i], compare::is_confirmed(lotw[i]) ? confirmed_names : lotw_names) << i;

    const auto log = adif::parse(log_text);
    ASSERT_EQ(log.size(), 11u);
    const std::string own(log[0].get("STATION_CALLSIGN"));
    EXPECT_EQ(own.size(), 5u);
    for (const auto& q : log) {
        EXPECT_EQ(q.get("STATION_CALLSIGN"), own);
        // Times are HHMMSS, so substr(4) is the seconds: the log is written to the whole minute.
        EXPECT_EQ(q.time().substr(4), "00");
        // The log may not carry any LoTW status of its own, as the scenario below expects its
        // confirmed matches to be new ones.
        EXPECT_FALSE(q.fields().contains("LOTW_QSL_RCVD") || q.fields().contains("LOTW_QSL_SENT"));
    }
    std::set<std::string> bands, modes;
    for (const auto* list : {&log, &lotw})
        for (const auto& q : *list) {
            bands.emplace(q.band());
            modes.emplace(q.mode());
            // YYYYMMDD strings of equal length sort as dates do, so a plain text comparison checks
            // the range.
            EXPECT_TRUE(q.date() >= "20241001" && q.date() <= "20241231") << q.date();
        }
    // Both files fill the same sets, so a band or mode may come from either one, but none may be
    // missing or extra.
    EXPECT_EQ(bands, (std::set<std::string>{"80m", "40m", "30m", "20m", "17m", "15m", "10m", "6m"}));
    EXPECT_EQ(modes, (std::set<std::string>{"FT8", "CW", "SSB"}));
    for (const auto& w : lotw) {
        EXPECT_EQ(w.get("STATION_CALLSIGN"), own);
        EXPECT_EQ(w.get("APP_LOTW_OWNCALL"), own);
        if (!compare::is_confirmed(w)) continue;
        // Confirmed one day to three weeks after the contact.
        const auto midnight = [](std::string_view d) { return logic_test::qso({{"QSO_DATE", d}}).minutes; };
        // Both dates become minutes in the same way, without a time, so the difference is whole
        // days: 20241001 to 20241003 is 2880 minutes, and 2880 / 1440 = 2.
        const auto days = (midnight(w.get("QSLRDATE")) - midnight(w.date())) / 1440;
        EXPECT_GE(days, 1) << w.call();
        EXPECT_LE(days, 22) << w.call();
    }
}

TEST(Demo, Scenario) {
    // Kept alive to the end of the test, because the expected row texts are the English ones.
    Language en(true);
    const auto log = adif::parse(demo::station_log());
    const auto lotw = adif::parse(demo::lotw_report());
    const auto out = compare::compare(log, lotw, 30);
    const std::string nc = ": ★ New confirmation: add it to your log";
    // Each row starts with the zero-based index in the log, a slash and the index in the report,
    // with "-" for the side that has no record.
    EXPECT_EQ(
        logic_test::rows_text(out),
        (std::vector<std::string>{"0/0 Confirmed +new" + nc, "1/1 Confirmed +new" + nc,
                                  "2/2 Confirmed +new" + nc + " | Time differs by 6 min", "3/3 Pending",
                                  "4/4 Confirmed +new" + nc, "5/5 Pending", "6/6 Confirmed +new" + nc,
                                  "7/- Not on LoTW", "8/7 Confirmed +new" + nc, "9/- Not on LoTW", "10/- Not on LoTW",
                                  "-/8 Only on LoTW: Your log has " + std::string(log[10].call()) +
                                      " at the same time: wrong callsign? | Confirmed by the other station",
                                  "-/9 Only on LoTW: Missing from the station log | Confirmed by the other station"}));
    using S = compare::Status;
    // The counts account for each record once: 6 + 2 + 3 = 11 in the log and 6 + 2 + 2 = 10 in the
    // report.
    EXPECT_EQ(out.counts,
              (std::map<S, std::size_t>{{S::Confirmed, 6}, {S::Pending, 2}, {S::NotOnLotw, 3}, {S::OnlyOnLotw, 2}}));
    EXPECT_EQ(out.new_confirmations, 6u);
    // Eight, not six: the two contacts found only on LoTW are confirmed as well.
    EXPECT_EQ(std::count_if(lotw.begin(), lotw.end(), compare::is_confirmed), 8);
    // The mistyped call differs in its last character only; #12 is a day after #11.
    EXPECT_EQ(lotw[8].call().substr(0, 5), log[10].call().substr(0, 5));
    EXPECT_NE(lotw[8].call(), log[10].call());
    // 1440 - 60 is 23 hours in minutes, so the two contacts need not be a full day apart.
    EXPECT_EQ(lotw[9].minutes - lotw[8].minutes > 1440 - 60, true);
    // The log has "00" here, yet row 0/0 carries no note about the time: a difference in seconds
    // alone is not reported.
    EXPECT_EQ(lotw[0].time().substr(4), "15");

    // One country per contact except two in the United States (#3 and #10).
    std::set<std::string> countries;
    for (const auto& q : log) countries.insert(std::string(q.get("COUNTRY")));
    EXPECT_EQ(countries.size(), log.size() - 1);
    EXPECT_EQ(log[2].get("COUNTRY"), log[9].get("COUNTRY"));
    // Row 2/2 pairs this record with log[2], one of the two United States contacts; 291 is that
    // entity's code.
    EXPECT_EQ(lotw[2].get("DXCC"), "291");

    const auto a = awards::compute(log, lotw, out.rows);
    // The log has no DXCC field: its contacts count by their calls, one of them for an entity
    // the report does not have. Neither file has CQZ: the zones are the calls' own.
    EXPECT_EQ(a.dxcc.entries.size(), 11u);
    // The pair holds confirmed first, then worked: eight confirmed entities out of eleven.
    EXPECT_EQ(a.count(awards::Kind::Dxcc, std::nullopt, std::nullopt), (std::pair<std::size_t, std::size_t>{8, 11}));
    EXPECT_TRUE(a.deleted.entries.empty());
    std::set<std::uint32_t> zones;
    for (const auto& q : log) zones.insert(q.place.cqz);
    for (const auto& q : lotw)
        if (compare::is_confirmed(q)) zones.insert(q.place.cqz);
    // This checks one direction: a tallied zone must come from a log contact or a confirmed report
    // record. With no entries the loop would pass without checking anything, hence the test for
    // non-empty after it.
    for (const auto& [zone, e] : a.waz.entries) EXPECT_EQ(zones.count(zone), 1u) << zone;
    EXPECT_FALSE(a.waz.entries.empty());
    // Neither field list above has a STATE, so the United States contacts add no state.
    EXPECT_TRUE(a.was.entries.empty());
    EXPECT_EQ(a.dxcc.entries.at(291).name, "United States Of America");
    for (const auto& w : lotw) EXPECT_EQ(a.dxcc.entries.count(std::stoul(std::string(w.get("DXCC")))), 1u);
}

}  // namespace

namespace {

// The sample activity list reads as a whole list and gives every colour: the pending row
// that uploads often, the one that never does, and each age between.
TEST(Demo, ActivityList) {
    // A fixed day number keeps the ages below independent of the date the test runs on.
    const std::int32_t today = 20'000;
    const auto list = activity::read(demo::activity_list(today));
    ASSERT_TRUE(list.ok()) << list.error();
    const auto& t = list.value();
    const auto age = [&](const char* call) { return activity::age(t.find(call), today); };
    EXPECT_EQ(age("DL3MBE"), activity::Age::Week);
    EXPECT_EQ(age("G4KFQ"), activity::Age::Old);
    // G4KFQ is Old because the list does not have it, while ZS6RJ below is Old through a real
    // date, 20000 - 900 = 19100. The two ways to the same age are checked apart.
    EXPECT_EQ(t.find("G4KFQ"), std::nullopt);
    EXPECT_EQ(age("PY2XB"), activity::Age::Month);
    EXPECT_EQ(age("EA5FV"), activity::Age::Year);
    EXPECT_EQ(age("ZS6RJ"), activity::Age::Old);
    EXPECT_EQ(t.find("ZS6RJ"), today - 900);
    EXPECT_EQ(demo::activity_list(today), demo::activity_list(today));
}

}  // namespace
