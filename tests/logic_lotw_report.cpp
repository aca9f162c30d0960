// What makes a text a LoTW report, what its header says it covers, and the dates the cache
// keeps across incremental downloads.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/adif.hpp"
#include "core/lotw_report.hpp"

namespace {

// Shaped like LoTW's own answer to a confirmations query with details: a free-text banner,
// the header fields, and records whose values are followed by LoTW's comments.
const std::string kConfirmations =
    "ARRL Logbook of the World Status Report\n"
    "Generated at 2024-03-20 08:12:40\n"
    "for ik1abc\n"
    "Query:\n"
    "    QSL ONLY: YES\n"
    " QSL RX SINCE: 2024-03-01 00:00:00 (user supplied value)\n"
    "\n"
    "<PROGRAMID:4>LoTW\n"
    "<APP_LoTW_LASTQSL:19>2024-03-19 21:04:11\n"
    "<APP_LoTW_NUMREC:1>1\n"
    "\n"
    "<eoh>\n"
    "<APP_LoTW_OWNCALL:6>IK1ABC\n"
    "<STATION_CALLSIGN:6>IK1ABC\n"
    "<CALL:5>K1XYZ\n"
    "<BAND:3>20M\n"
    "<MODE:3>FT8\n"
    "<QSO_DATE:8>20240310 // QSO Date\n"
    "<TIME_ON:6>120300 // QSO Start Time\n"
    "<APP_LoTW_RXQSO:19>2024-03-10 14:00:00 // QSO record inserted/modified at LoTW\n"
    "<QSL_RCVD:1>Y\n"
    "<QSLRDATE:8>20240319\n"
    "<APP_LoTW_RXQSL:19>2024-03-19 21:04:11 // QSL record matched/modified at LoTW\n"
    "<eor>\n";

// LoTW's answer to a confirmations query that matched nothing, as LoTW sent it: no
// end-of-header tag, no record count, only its end mark.
const std::string kNothingMatched =
    "ARRL Logbook of the World Status Report\n"
    "Generated at 2022-12-05 12:20:18\n"
    "for g8jft\n"
    "Query:\n"
    "    QSL ONLY: YES\n"
    "QSL RX SINCE: 2022-12-05 02:27:12 (system supplied default)\n"
    "\n"
    "<PROGRAMID:4>LoTW\n"
    "<APP_LoTW_EOF>\n"
    "\n";

std::string log_export(std::string_view program) {
    // The length is taken from the name, so "WSJT-X" gives <PROGRAMID:6>. The record holds
    // LOTW_QSL_SENT on purpose: a log that tracks its LoTW uploads must still not pass for a
    // report.
    return fmt::format("Exported\n<ADIF_VER:5>3.1.4\n<PROGRAMID:{}>{}\n<EOH>\n", program.size(), program) +
           "<CALL:5>K1XYZ<BAND:3>20m<MODE:3>FT8<QSO_DATE:8>20240310<TIME_ON:4>1203<LOTW_QSL_SENT:1>Y<EOR>\n";
}

TEST(LotwReport, HeaderValues) {
    // nullopt means that the header has no usable field of that name; "" means that the field is
    // there with length 0. The two must stay distinct, because an empty first field still hides a
    // later one.
    struct Case {
        const char* text;
        const char* name;
        std::optional<std::string_view> value;
    } cases[] = {
        {"<PROGRAMID:4>LoTW<eoh>", "PROGRAMID", "LoTW"},
        {"<programid:4:S>LoTW<EOH>", "PROGRAMID", "LoTW"},
        {"x <a:1>< <PROGRAMID:4>LoTW<eoh>", "PROGRAMID", "LoTW"},  // a "<" inside a value is no tag
        {"<NOTE:13><PROGRAMID:4>LoTW<eoh>", "PROGRAMID", std::nullopt},
        {"<eoh><PROGRAMID:4>LoTW", "PROGRAMID", std::nullopt},  // after the header
        {"<PROGRAMID:4>LoTW", "PROGRAMID", std::nullopt},       // no header at all
        {"<PROGRAMID:9>LoTW<eoh>", "PROGRAMID", std::nullopt},  // runs into the end of the header
        {"<PROGRAMID>LoTW<PROGRAMID:x>LoTW<eoh>", "PROGRAMID", std::nullopt},
        {"<PROGRAMID:0><PROGRAMID:4>LoTW<eoh>", "PROGRAMID", ""},               // the first one counts
        {"<PROGRAMID:4>LoTW\n<APP_LoTW_EOF>", "PROGRAMID", "LoTW"},             // LoTW's end mark ends it
        {"<PROGRAMID:4>LoTW<eor>\n<APP_LoTW_EOF>", "PROGRAMID", std::nullopt},  // not after a record
    };
    // Values are skipped by length. In the NOTE row the 13 characters taken as the value are
    // exactly "<PROGRAMID:4>", so no such tag is left to find. In the row with length 9, "LoTW"
    // and "<eoh>" make up the nine characters, so the value would swallow the end of the header
    // and is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lotw_report::header_value(c.text, c.name), c.value);
    }
}

TEST(LotwReport, Recognition) {
    // The text is a std::string because some rows are joined at run time and the picture has zero
    // bytes, which would cut a C string short; its length, 16, is therefore given explicitly.
    struct Case {
        const char* name;
        std::string text;
        bool header, report;
    } cases[] = {
        {"LoTW's answer", kConfirmations, true, true},
        {"LoTW's answer when nothing matched", kNothingMatched, true, true},
        {"LoTW's end mark after records", "<CALL:3>K1A<PROGRAMID:4>LoTW<eor><APP_LoTW_EOF>", false, false},
        {"LoTW's end mark without its fields", "<CALL:3>K1A<APP_LoTW_EOF>", false, false},
        {"PROGRAMID alone", "<PROGRAMID:6> lotw \n<eoh>\n<CALL:3>K1A<eor>", true, true},
        {"an APP_LoTW_ header field alone", "<APP_LoTW_NUMREC:1>0<eoh>", true, true},
        {"our own joined download", std::string(lotw_report::kPartsHeader) + "<CALL:3>K1A<eor>", true, true},
        {"our own cache", lotw_report::cache_header({}) + "<CALL:3>K1A<eor>", true, true},
        {"LoTW's fields among the records only", "<eoh><CALL:3>K1A<APP_LoTW_RXQSO:10>2024-03-10<eor>", false, true},
        {"a logging program's export", log_export("WSJT-X"), false, false},
        {"an export of ours", log_export("LoTW Kardel"), false, false},
        {"LoTW named in a value only", "<COMMENT:10>APP_LoTW_X<eoh><NOTE:19><APP_LoTW_RXQSO:1>x<eor>", false, false},
        {"no header", "<CALL:3>K1A<PROGRAMID:4>LoTW<eor>", false, false},
        {"empty", "", false, false},
        {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The PROGRAMID value is compared whole, with blanks and case ignored: " lotw " counts,
        // but a longer name that merely begins with LoTW does not.
        EXPECT_EQ(lotw_report::has_lotw_header(c.text), c.header);
        // The parsed records are a second source of evidence: a text whose header says nothing is
        // still a report when its records have APP_LoTW_ fields. That is the one row where the two
        // answers differ.
        EXPECT_EQ(lotw_report::is_lotw_report(c.text, adif::parse(c.text)), c.report);
        // Of these rows, just LoTW's own empty answer may count as nothing matched. A header with
        // a record count of 0 and a normal <eoh> does not, nor does an empty text.
        EXPECT_EQ(lotw_report::nothing_matched(c.text), c.text == kNothingMatched);
    }
    // Without an end-of-header tag, the banner and header fields must not be read as a record.
    EXPECT_TRUE(adif::parse(kNothingMatched).empty());
}

TEST(LotwReport, DatesAndTimestamps) {
    // The first date is that of the latest confirmation (LASTQSL), the second that of the latest
    // upload (LASTQSORX). A date the header lacks stays an empty string.
    EXPECT_EQ(lotw_report::dates(kConfirmations), (lotw_report::Dates{"2024-03-19 21:04:11", ""}));
    // The tags stand in the opposite order to the members and in mixed case, so the dates must be
    // assigned by name and not by position.
    EXPECT_EQ(lotw_report::dates("<APP_LoTW_LASTQSORX:19>2024-03-05 10:00:00<app_lotw_lastqsl:10>2024-03-04<eoh>"),
              (lotw_report::Dates{"2024-03-04", "2024-03-05 10:00:00"}));
    EXPECT_EQ(lotw_report::dates("<APP_LoTW_LASTQSL:8>20240304<eoh>"), lotw_report::Dates{}) << "not LoTW's shape";
    // The same field after <eoh> belongs to a record and says nothing about what the report
    // covers.
    EXPECT_EQ(lotw_report::dates("<eoh><APP_LoTW_LASTQSL:10>2024-03-04"), lotw_report::Dates{});

    struct Case {
        const char* value;
        std::optional<std::string_view> stamp;
    } cases[] = {
        {"2024-03-05", "2024-03-05"},
        {" 2024-03-05 10:00:00 ", "2024-03-05 10:00:00"},
        {"2024-03-05 10:00", std::nullopt},
        {"2024-3-05", std::nullopt},
        {"20240305", std::nullopt},
        {"2024-03-05T10:00:00", std::nullopt},
        {"", std::nullopt},
        {"2024-03-05 10:00:0x", std::nullopt},
    };
    // Two shapes are accepted once outer blanks are removed: YYYY-MM-DD, and the same with a space
    // and HH:MM:SS. Nothing is completed or converted, so a time without seconds or a "T" as
    // separator gives nullopt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(lotw_report::timestamp(c.value), c.stamp);
    }

    // The cache's header reads back as the dates it was written with.
    for (const lotw_report::Dates& d : {lotw_report::Dates{}, lotw_report::Dates{"2024-03-19 21:04:11", ""},
                                        lotw_report::Dates{"2024-03-04", "2024-03-05 10:00:00"}}) {
        // The case without dates matters too: the header must then read back as two empty dates
        // and still begin with the own mark.
        const std::string text = lotw_report::cache_header(d);
        EXPECT_EQ(lotw_report::dates(text), d) << text;
        EXPECT_TRUE(text.starts_with(lotw_report::kOwnMark));
    }
}

TEST(LotwReport, LatestReceived) {
    // The length follows the value, so rec("") writes a field of length 0 and keeps the record
    // well formed.
    auto rec = [](std::string_view rx) { return fmt::format("<CALL:3>K1A<APP_LoTW_RXQSO:{}>{}<eor>", rx.size(), rx); };
    // The leading <eoh> ends an empty header, so the first record is read as a record.
    const auto records = adif::parse("<eoh>" + rec("2024-03-10 14:00:00") + rec("2024-04-01 09:30:00") +
                                     rec("2024-05-01") + rec("2099-13") + rec(""));
    // A bare date and a full timestamp are ordered together, and 2024-05-01 is later than
    // 2024-04-01 09:30:00. "2099-13" would come last as text, but it lacks a timestamp's shape and
    // is passed over, as is the empty value.
    EXPECT_EQ(lotw_report::latest_received(records), "2024-05-01");
    EXPECT_EQ(lotw_report::latest_received(adif::parse("<eoh>" + rec("bad"))), std::nullopt);
    EXPECT_EQ(lotw_report::latest_received({}), std::nullopt);
}

TEST(LotwReport, ConfirmationsOnly) {
    // Positions matter here: the confirmation date comes first and the upload date second, so rx
    // has an empty first member.
    const lotw_report::Dates none, qsl{"2024-03-19 21:04:11", ""}, rx{"", "2024-03-05 10:00:00"},
        both{"2024-03-19 21:04:11", "2024-03-05 10:00:00"};
    struct Case {
        const char* name;
        lotw_report::Dates header;
        std::size_t records;
        // These stand for what the caller found in the records and in the log; they decide when
        // the header has no dates.
        bool unconfirmed, log_uploads;
        bool only, covers;
    } cases[] = {
        {"a confirmations answer", qsl, 5, false, false, true, false},
        {"a confirmations answer, no record", qsl, 0, false, false, true, false},
        {"a whole answer, all confirmed", rx, 5, false, true, false, true},
        {"both dates", both, 5, false, true, false, true},
        {"no dates, nothing unconfirmed, uploads in the log", none, 5, false, true, true, false},
        {"no dates, nothing unconfirmed, no uploads in the log", none, 5, false, false, false, false},
        {"no dates, some unconfirmed", none, 5, true, true, false, true},
        {"no report at all", none, 0, false, true, false, false},
    };
    // An upload date means that the report covers uploads, and a confirmation date alone means
    // confirmations only. Without dates, an unconfirmed record proves coverage, while records that
    // are all confirmed count as confirmations only if the log has uploads. Both answers can be
    // false, when there is nothing to decide by, but no row has both true.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lotw_report::confirmations_only(c.header, c.records, c.unconfirmed, c.log_uploads), c.only);
        EXPECT_EQ(lotw_report::covers_uploads(c.header, c.unconfirmed), c.covers);
    }
}

TEST(LotwReport, MergedDates) {
    using D = lotw_report::Dates;
    // One answer of each kind, each carrying just its own date.
    const D conf{"2024-03-19 21:04:11", ""}, up{"", "2024-03-18 08:00:00"};
    struct Case {
        const char* name;
        D held;
        bool covers;
        D confirmations, uploads;
        // The latest upload date found in the records themselves; "" stands for none.
        const char* latest;
        D out;
    } cases[] = {
        {"whole report: both dates move on",
         {"", "2024-03-01 10:00:00"},
         true,
         conf,
         up,
         "2024-03-17 00:00:00",
         {"2024-03-19 21:04:11", "2024-03-18 08:00:00"}},
        {"whole report: the records' latest upload is later",
         {"", "2024-03-01 10:00:00"},
         true,
         conf,
         D{},
         "2024-03-20 00:00:00",
         {"2024-03-19 21:04:11", "2024-03-20 00:00:00"}},
        {"whole report without any date", D{}, true, conf, D{}, "", D{}},
        {"confirmations only stay so",
         {"2024-02-01 00:00:00", ""},
         false,
         conf,
         up,
         "2024-03-20 00:00:00",
         {"2024-03-19 21:04:11", ""}},
        {"nothing held yet: confirmations from the date asked", D{}, false, D{}, up, "", {"2024-03-05", ""}},
    };
    // For a whole report the later of the header's upload date and the records' own wins: 03-18
    // 08:00 beats 03-17 in the first row, and 03-20 is used in the second, where the header has
    // none. With neither, both dates stay empty, even though the confirmations answer had one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // When uploads are not covered, the upload date stays empty although the answer and the
        // records offer one; keeping it would claim uploads that are not held. If the
        // confirmations answer has no date either and nothing is held, the date asked for,
        // 2024-03-05, takes its place.
        EXPECT_EQ(lotw_report::merged_dates(c.held, c.covers, "2024-03-05", c.confirmations, c.uploads, c.latest),
                  c.out);
    }
}

}  // namespace
