#pragma once
// The award tally: DXCC, WAZ, WAS and 5-band DXCC progress by band and mode group.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/adif.hpp"
#include "core/compare.hpp"
#include "core/stop.hpp"

namespace awards {

struct Kind {
    enum Value : std::uint8_t { Dxcc, Waz, Was };
    Value value = Dxcc;

    constexpr Kind() = default;
    constexpr Kind(Value v) : value(v) {}
    /// The display name in the current interface language.
    std::string_view label() const;
    friend constexpr auto operator<=>(Kind, Kind) = default;
};

using Filter = std::optional<std::string>;
/// (band, mode group)
using BandGroup = std::pair<std::string, std::string>;

/// Texts kept for a tally's pending contacts: appended in blocks that never move, so views of
/// them stay valid while the store lives.
class TextStore {
public:
    std::string_view keep(std::string_view s);

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* at_ = nullptr;
    std::size_t left_ = 0;
};

/// Views, not copies (a million-contact log has hundreds of thousands of these): the call in
/// the texts of the table that holds the contact, the band and the group in those texts or
/// in the program's own lists.
struct PendingQso {
    std::string_view call;
    std::string_view band;
    std::string_view group;
    /// On LoTW (or marked uploaded in the log), waiting for the other station; otherwise the
    /// contact must be uploaded first.
    bool uploaded = false;
};

struct Entry {
    std::string name;
    std::size_t count = 0;
    std::set<BandGroup> worked;
    std::set<BandGroup> confirmed;
    std::vector<PendingQso> pending;

    /// The set has a pair on that band and in that group (either filter may be absent).
    static bool matches(const std::set<BandGroup>& set, const Filter& band, const Filter& group);
    bool is_worked(const Filter& band, const Filter& group) const { return matches(worked, band, group); }
    bool is_confirmed(const Filter& band, const Filter& group) const { return matches(confirmed, band, group); }
    /// The unconfirmed calls matching the filters, sorted, without repeats.
    std::vector<std::string> pending_calls(const Filter& band, const Filter& group) const;
};

template <class Key>
struct Table {
    std::map<Key, Entry> entries;
    /// What the entries' pending contacts point into; copies of the table share it.
    std::vector<std::shared_ptr<TextStore>> texts;

    /// Adds one contact to the entry of the key (created when missing); an unconfirmed one
    /// is pending as uploaded or not.
    void add(const Key& key, std::string_view name, std::string_view call, std::string_view band,
             std::string_view group, bool confirmed, bool uploaded = false);
    /// (confirmed, worked) numbers of entries matching the filters.
    std::pair<std::size_t, std::size_t> count(const Filter& band, const Filter& group) const;
    /// A view of the text that lives as long as this table's texts (award bands and mode
    /// groups are the program's own and are not copied).
    std::string_view keep(std::string_view s);
};

/// The award bands, in display order.
const std::vector<std::string>& award_bands();
/// The 50 WAS state codes, in display order.
const std::vector<std::string>& was_states();

struct Awards {
    Table<std::uint32_t> dxcc;
    Table<std::uint32_t> deleted;
    Table<std::uint32_t> waz;
    Table<std::string> was;

    /// (confirmed, worked) entries of the award's table (deleted entities not counted).
    std::pair<std::size_t, std::size_t> count(Kind kind, const Filter& band, const Filter& group) const;
    /// The award bands with at least one worked entry, in display order.
    std::vector<std::string> bands_used(Kind kind) const;
    /// Confirmed entities on 80, 40, 20, 15 and 10 m, at most 100 counted per band.
    std::size_t five_band() const;
};

/// The DXCC entity and CQ zone a contact counts for: LoTW's field first, the log's when
/// LoTW's is blank, the ones its call resolves to when neither has the field; 0 for none, or
/// for a field that does not read as a number.
struct Place {
    std::uint32_t dxcc = 0, cqz = 0;
};
Place place_of(const adif::Qso* log, const adif::Qso* lotw);

/// The tally of the comparison's rows (indices into log and lotw). Once `stop` is set the
/// tally ends early, throwing stop::Stopped.
Awards compute(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw,
               const std::vector<compare::Row>& rows, stop::Flag stop = nullptr);
/// Display name of a mode group.
std::string mode_label(std::string_view group);
/// Words lower-cased with their first character raised, joined by single spaces.
std::string title(std::string_view text);

}  // namespace awards
