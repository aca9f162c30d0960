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
#include "core/stop.hpp"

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

/// An optional position in a list, in 32 bits: rows stay small, and no list comes near
/// four billion records. Used like std::optional<std::size_t>.
class Position {
public:
    constexpr Position() = default;
    constexpr Position(std::nullopt_t) {}
    constexpr Position(std::size_t i) : at_(static_cast<std::uint32_t>(i)) {}
    constexpr Position(std::optional<std::size_t> i) : at_(i ? static_cast<std::uint32_t>(*i) : kNone) {}
    constexpr explicit operator bool() const { return at_ != kNone; }
    constexpr bool has_value() const { return at_ != kNone; }
    constexpr std::size_t operator*() const { return at_; }
    constexpr std::size_t value() const { return at_; }
    constexpr void reset() { at_ = kNone; }
    friend constexpr bool operator==(Position, Position) = default;
    friend constexpr bool operator==(Position a, std::optional<std::size_t> b) { return a ? b && *b == *a : !b; }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::uint32_t at_ = kNone;
};

/// One line of the result, in 16 bytes: its notes are one of the outcome's note lists.
struct Row {
    Position log;
    Position lotw;
    std::uint32_t notes = 0;  // Outcome::notes
    bool new_confirmation = false;
    Status status;
};

struct Outcome {
    std::vector<Row> rows;
    std::map<Status, std::size_t> counts;
    std::size_t new_confirmations = 0;
    /// The distinct lists of notes of the rows (a million rows share a few dozen); the
    /// first is the empty list.
    std::vector<std::vector<std::string>> note_lists = std::vector<std::vector<std::string>>(1);

    /// Rows of that status (0 when there is no entry).
    std::size_t count(Status s) const {
        auto it = counts.find(s);
        return it == counts.end() ? 0 : it->second;
    }
    /// The notes of a row, in the interface language of the comparison.
    const std::vector<std::string>& notes(const Row& row) const { return note_lists[row.notes]; }
    /// The id of a list of notes, added when new (for rows made by hand).
    std::uint32_t add_notes(std::vector<std::string> notes);
};

/// Pairs log and LoTW within the tolerance (minutes) and classifies every row. Once `stop`
/// is set the check ends early, throwing stop::Stopped.
Outcome compare(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw, std::int64_t tolerance,
                stop::Flag stop = nullptr);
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
