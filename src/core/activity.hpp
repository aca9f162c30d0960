#pragma once
// LoTW's list of its users' last uploads ("CALL,YYYY-MM-DD,HH:MM:SS" per line), held as a
// compact table sorted by callsign, and how old an upload is in the views' terms.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"

namespace activity {

/// Callsign → day of the last upload (days since 1970-01-01). Upper-case callsigns,
/// one entry each, sorted; about 12 bytes an entry.
class Table {
public:
    Table() = default;
    /// The day of the exact callsign (ASCII letters in any case), without allocating.
    std::optional<std::int32_t> find_exact(std::string_view call) const;
    /// The day of the callsign, or else of its home call (EA8/IU1KQ/P → IU1KQ).
    std::optional<std::int32_t> find(std::string_view call) const;
    std::size_t size() const { return days_.size(); }
    bool empty() const { return days_.empty(); }

private:
    friend struct Builder;
    std::string calls_;                // every callsign, back to back, in order
    std::vector<std::uint32_t> ends_;  // where each callsign ends in calls_
    std::vector<std::uint16_t> days_;  // 1970 to 2149
};

/// What parse made of a text.
struct Parsed {
    Table table;
    std::size_t lines = 0;      // lines with anything on them
    std::size_t malformed = 0;  // of those, skipped
    bool cut = false;           // the text ends inside a line that is not whole
};

/// Reads the list: a byte-order mark and CR line ends are allowed, lower-case callsigns are
/// upper-cased, a malformed line is skipped, the newest date of a repeated callsign is kept.
Parsed parse(std::string_view csv);
/// The list, or why it must not be used: cut short, or too many unreadable lines (in the
/// interface language).
Expected<Table> read(std::string_view csv);

/// Days since 1970-01-01 of a date written YYYY-MM-DD; nothing when it is not a calendar date.
std::optional<std::int32_t> day_number(std::string_view date);
/// The day written YYYY-MM-DD.
std::string date_text(std::int32_t day);
/// The day of a count of seconds since 1970 (UTC).
std::int32_t day_of(std::int64_t unix_seconds);

/// How recent an upload is: within a week, a month, a year, or older (or never).
enum class Age : std::uint8_t { Week, Month, Year, Old };
/// The age of an upload on `day`, seen on `today`; no upload is Old.
Age age(std::optional<std::int32_t> day, std::int32_t today);
/// "3 gg" / "3 d", "2 mesi" / "2 mo", "4 anni" / "4 y", "mai" / "never".
std::string age_text(std::optional<std::int32_t> day, std::int32_t today);
/// The note of a pending contact: "{} last uploaded to LoTW: {}" with the callsign and the
/// day (DD/MM/YYYY, with its age), or "never".
std::string last_upload_note(std::string_view call, std::optional<std::int32_t> day, std::int32_t today);
/// What to do while the confirmation has not come, by how recently the station uploads:
/// wait, remind, ask, or ask for a paper QSL (older than a year, or never).
std::string_view advice(std::optional<std::int32_t> day, std::int32_t today);

}  // namespace activity
