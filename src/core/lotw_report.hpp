#pragma once
// What marks an ADIF text as a LoTW report, and what its header says the report covers.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adif.hpp"

namespace lotw_report {

/// The first line of the reports this program writes itself: the download joined from
/// yearly pieces and the cache kept by merging downloads.
inline constexpr std::string_view kOwnMark = "MOTA-LOTW: LoTW report";
/// The header of the download joined from yearly pieces.
inline constexpr std::string_view kPartsHeader = "MOTA-LOTW: LoTW report downloaded in parts\n<eoh>\n";

/// The raw value of the first field of that name (any letter case) in the header, the
/// text before the first "<eoh>"; nothing without a header or such a field.
std::optional<std::string_view> header_value(std::string_view text, std::string_view name);

/// The header carries LoTW's marks: an APP_LoTW_ field, PROGRAMID LoTW, or our own first line.
bool has_lotw_header(std::string_view text);
/// LoTW's answer when nothing matched a confirmations query: its banner and header fields, then
/// its end mark, with no end-of-header tag and no record. A report with no records.
bool nothing_matched(std::string_view text);
/// A LoTW report: LoTW's marks in its header, or an APP_LoTW_ field in any of its records
/// (the records read from the same text).
bool is_lotw_report(std::string_view text, const std::vector<adif::Qso>& records);

/// The dates a report's header gives (LoTW writes "YYYY-MM-DD HH:MM:SS"): the latest
/// confirmation, in answers about confirmations only (APP_LoTW_LASTQSL), and the latest QSO
/// received, in answers that cover every upload (APP_LoTW_LASTQSORX). Empty when absent.
struct Dates {
    std::string last_qsl;
    std::string last_qsorx;
    friend bool operator==(const Dates&, const Dates&) = default;
};
Dates dates(std::string_view text);

/// A LoTW date or date-time as it is written, trimmed: "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS".
std::optional<std::string_view> timestamp(std::string_view value);
/// The later of two timestamps (text order is time order); empty ones lose.
std::string later(std::string_view a, std::string_view b);
/// The latest APP_LoTW_RXQSO (when LoTW received the QSO) among the records.
std::optional<std::string> latest_received(const std::vector<adif::Qso>& records);

/// The report tells the upload state of every QSO: its header says it covers the uploads,
/// or (without either date) it holds an unconfirmed record.
bool covers_uploads(const Dates& header, bool any_unconfirmed);
/// A report of confirmations only, whose "not on LoTW" means "not confirmed": its header
/// says so, or, without either date, it holds no unconfirmed record while the station log
/// marks contacts as uploaded. No report at all (no record, no date) is not one.
bool confirmations_only(const Dates& header, std::size_t records, bool any_unconfirmed, bool log_has_uploads);

/// The dates kept after an incremental download was merged into the held report: a report
/// that covered the uploads still does (up to the latest QSO received), one that did not
/// still holds confirmations only, from at least the date they were asked from.
Dates merged_dates(const Dates& held, bool held_covers_uploads, std::string_view asked_since,
                   const Dates& confirmations, const Dates& uploads, std::string_view latest_received);

/// The header of the cache kept by merging: our first line and the dates it keeps.
std::string cache_header(const Dates& dates);

}  // namespace lotw_report
