/*
 * Builds the sample texts from constant tables, so the log and the report describe the same
 * contacts and differ only where a row's columns differ. station_log and lotw_report each walk
 * kContacts, pass over the rows their side does not have and hand the remaining ones to rec as
 * name and value pairs. activity_list has its own table of callsigns and ages, which has to be
 * kept in step with kContacts by hand. No state is kept between calls.
 */
#include "core/demo.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/activity.hpp"

namespace demo {

namespace {

// Written as the station callsign on both sides, so that the log and the report belong to the same
// station.
constexpr std::string_view kOwnCall = "IU1KQ";

// One contact of the sample set, as the station log and LoTW each write it. An empty
// `qsl` means LoTW has no record; an empty `time_log` means the log has none.
struct Contact {
    std::string_view call;
    // Band and frequency are held twice because the two sides spell them differently: 20m and
    // 14.074 in the log, 20M and 14.07400 in the report.
    std::string_view band_log, band_lotw;
    std::string_view freq_log, freq_lotw;
    std::string_view mode;
    std::string_view date;
    // The two times may disagree on purpose: K2QX is at 210500 in the log and 211100 in the
    // report, six minutes apart, while JA1QRT differs by 15 seconds.
    std::string_view time_log, time_lotw;
    // Only station_log writes these two; the report has no RST fields.
    std::string_view rst_sent, rst_rcvd;
    std::string_view country_log, country_lotw;
    // From here down the fields are read by lotw_report alone.
    std::string_view dxcc;
    std::string_view qsl;
    std::string_view qslrdate;
    std::string_view grid;
    std::string_view lotw_call;  // when LoTW holds a different callsign
};

// Late 2024: each row shows one case of the log check (pending, time offset, mistyped call...).
constexpr std::array<Contact, 12> kContacts{{
    {"JA1QRT", "20m", "20M", "14.074", "14.07400", "FT8", "20241005", "071200", "071215", "-08", "-12", "Japan",
     "JAPAN", "339", "Y", "20241007", "PM95", ""},
    {"PY2XB", "15m", "15M", "21.025", "21.02500", "CW", "20241012", "143800", "143800", "599", "579", "Brazil",
     "BRAZIL", "108", "Y", "20241020", "GG66", ""},
    {"K2QX", "20m", "20M", "14.205", "14.20500", "SSB", "20241019", "210500", "211100", "59", "57", "United States",
     "UNITED STATES OF AMERICA", "291", "Y", "20241103", "FN20", ""},
    {"DL3MBE", "40m", "40M", "7.074", "7.07400", "FT8", "20241026", "192000", "192000", "-10", "-15", "Germany",
     "FEDERAL REPUBLIC OF GERMANY", "230", "N", "", "", ""},
    {"EA5FV", "40m", "40M", "7.012", "7.01200", "CW", "20241102", "204700", "204700", "599", "599", "Spain", "SPAIN",
     "281", "Y", "20241104", "IM99", ""},
    {"G4KFQ", "80m", "80M", "3.573", "3.57300", "FT8", "20241109", "221500", "221500", "-14", "-09", "England",
     "ENGLAND", "223", "N", "", "", ""},
    {"VK2HQ", "10m", "10M", "28.495", "28.49500", "SSB", "20241116", "083300", "083300", "55", "57", "Australia",
     "AUSTRALIA", "150", "Y", "20241207", "QF56", ""},
    {"ZS6RJ", "17m", "", "18.100", "", "FT8", "20241123", "130200", "", "-06", "-11", "South Africa", "", "", "", "",
     "", ""},
    {"VE3NX", "20m", "20M", "14.025", "14.02500", "CW", "20241130", "184500", "184500", "579", "599", "Canada",
     "CANADA", "1", "Y", "20241202", "FN03", ""},
    {"W5TDM", "6m", "", "50.313", "", "FT8", "20241207", "152800", "", "-17", "-19", "United States", "", "", "", "",
     "", ""},
    {"OH2BNQ", "30m", "30M", "10.136", "10.13600", "FT8", "20241214", "171000", "171000", "-03", "-07", "Finland",
     "FINLAND", "224", "Y", "20241216", "KP20", "OH2BNR"},
    {"LU4DXE", "", "20M", "", "14.07400", "FT8", "20241215", "", "165200", "", "", "", "ARGENTINA", "100", "Y",
     "20241222", "GF05", ""},
}};

}  // namespace

std::string rec(const std::vector<Field>& fields) {
    std::string out;
    // The length counts the bytes of the value and not the blank after it: CALL with JA1QRT gives
    // "<CALL:6>JA1QRT ".
    for (const auto& [name, value] : fields) out += fmt::format("<{}:{}>{} ", name, value.size(), value);
    out += "<EOR>\n";
    return out;
}

std::string station_log() {
    // ADIF takes a file that starts with '<' as having no header, so the free text in front is
    // what makes the version tag and <EOH> a header.
    std::string out = "Log di esempio\n<ADIF_VER:5>3.1.4\n<EOH>\n";
    for (const Contact& c : kContacts) {
        // Leaves out LU4DXE, the contact that only LoTW holds; the other 11 rows are written.
        if (c.time_log.empty()) continue;
        out += rec({{"CALL", c.call},
                    {"BAND", c.band_log},
                    {"FREQ", c.freq_log},
                    {"MODE", c.mode},
                    {"QSO_DATE", c.date},
                    {"TIME_ON", c.time_log},
                    {"RST_SENT", c.rst_sent},
                    {"RST_RCVD", c.rst_rcvd},
                    {"COUNTRY", c.country_log},
                    {"STATION_CALLSIGN", kOwnCall}});
    }
    return out;
}

std::string lotw_report() {
    // The record count is a literal and has to follow the table: 12 rows less the two with an
    // empty qsl (ZS6RJ and W5TDM) give 10. The 2 in its tag is the length of the text "10".
    std::string out =
        "ARRL Logbook of the World Status Report (esempio)\n<PROGRAMID:4>LoTW\n<APP_LoTW_NUMREC:2>10\n<eoh>\n";
    for (const Contact& c : kContacts) {
        if (c.qsl.empty()) continue;
        // The row logged as OH2BNQ goes out as OH2BNR here, which gives the mistyped call case.
        std::vector<Field> f{{"CALL", c.lotw_call.empty() ? c.call : c.lotw_call},
                             {"BAND", c.band_lotw},
                             {"FREQ", c.freq_lotw},
                             {"MODE", c.mode},
                             {"QSO_DATE", c.date},
                             {"TIME_ON", c.time_lotw},
                             {"QSL_RCVD", c.qsl},
                             {"COUNTRY", c.country_lotw},
                             {"DXCC", c.dxcc},
                             {"STATION_CALLSIGN", kOwnCall},
                             {"APP_LoTW_OWNCALL", kOwnCall},
                             {"MY_GRIDSQUARE", "JN35"}};
        // Rows with qsl "N" (DL3MBE, G4KFQ) have neither a confirmation date nor a grid; the
        // fields are left out instead of being written with length 0.
        if (!c.qslrdate.empty()) f.emplace_back("QSLRDATE", c.qslrdate);
        if (!c.grid.empty()) f.emplace_back("GRIDSQUARE", c.grid);
        out += rec(f);
    }
    return out;
}

// Callsigns are spelled as in the report, hence OH2BNR and not OH2BNQ. The dates move with today
// while the ages stay fixed, so each callsign remains in its age group whenever the sample is
// shown.
std::string activity_list(std::int32_t today) {
    // Days since each one's last upload: within a week, a month, a year and longer ago.
    static constexpr std::pair<std::string_view, int> kUploads[] = {
        {"DL3MBE", 5}, {"EA5FV", 200}, {"JA1QRT", 2}, {"K2QX", 45},  {"LU4DXE", 8},  {"OH2BNR", 60},
        {"PY2XB", 12}, {"VE3NX", 1},   {"VK2HQ", 3},  {"W5TDM", 20}, {"ZS6RJ", 900},
    };  // G4KFQ is not on the list: it has never uploaded
    std::string out;
    // The time of day is derived from the age so that lines vary yet repeat: 5 days gives
    // 13:05:00, 200 days gives 16:20:00. The hour stays within 8 to 19 and the minute within 0 to
    // 59.
    for (const auto& [call, ago] : kUploads)
        out += fmt::format("{},{},{:02}:{:02}:00\n", call, activity::date_text(today - ago), 8 + ago % 12, ago % 60);
    return out;
}

}  // namespace demo
