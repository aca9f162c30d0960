#pragma once
// The log check: pairs station-log contacts with LoTW records and classifies them.
// fmt first: its internals call an unqualified compare(), which this namespace would hide.
#include <fmt/format.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adif.hpp"

namespace compare {

/// The class of one row.
struct Status {
    enum Value : std::uint8_t { Confirmed, Pending, NotOnLotw, OnlyOnLotw };
    Value value = Confirmed;

    constexpr Status() = default;
    constexpr Status(Value v) : value(v) {}
    /// The label in the current interface language.
    std::string_view label() const;
    friend constexpr auto operator<=>(Status, Status) = default;
};

struct Row {
    std::optional<std::size_t> log;
    std::optional<std::size_t> lotw;
    std::vector<std::string> notes;
    bool new_confirmation = false;
    Status status;
};

struct Outcome {
    std::vector<Row> rows;
    std::map<Status, std::size_t> counts;
    std::size_t new_confirmations = 0;

    /// Rows of that status (0 when there is no entry).
    std::size_t count(Status s) const {
        auto it = counts.find(s);
        return it == counts.end() ? 0 : it->second;
    }
};

/// Pairs log and LoTW within the tolerance (minutes) and classifies every row.
Outcome compare(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw, std::int64_t tolerance);
/// A LoTW record with QSL_RCVD Y.
bool is_confirmed(const adif::Qso& q);
/// A log contact with LOTW_QSL_SENT Y.
bool log_uploaded(const adif::Qso& q);
/// A log contact with LOTW_QSL_RCVD Y or V.
bool log_confirmed(const adif::Qso& q);
/// The LOTW_QSLRDATE of a confirmed log contact, trimmed, when it is 8 digits.
std::optional<std::string_view> log_confirmation_date(const adif::Qso& q);
/// The greatest 8-digit LOTW_QSLRDATE among the log's confirmed contacts.
std::optional<std::string> latest_log_confirmation(const std::vector<adif::Qso>& log);
/// The longest piece between slashes, the last on a tie: the home call of a portable form
/// (EA8/IU1KQ/P → IU1KQ).
std::string_view base_call(std::string_view call);
/// Callsigns that look like one another (equal, same base, one change or one deletion).
bool similar_call(std::string_view a, std::string_view b);

}  // namespace compare
