#pragma once
// What the awards view shows, derived from the tally: the card counts, the band × mode matrix
// and the missing lists of the chosen award and cell. Rebuilt only when the tally, the language
// or the choice changes, so drawing a frame only reads it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/activity.hpp"
#include "core/awards.hpp"

using AwardCount = std::pair<std::size_t, std::size_t>;  // (confirmed, worked)

/// The denominator of an award: 340 entities, 40 zones, 50 states.
std::size_t award_total(awards::Kind kind);

/// The matrix columns: mixed (no group), CW, phone, data.
inline const std::array<awards::Filter, 4>& matrix_groups() {
    static const std::array<awards::Filter, 4> groups{std::nullopt, "CW", "FONIA", "DATI"};
    return groups;
}

/// One item of a missing list: its key, its name and the detail column (the callsigns to ask
/// for a confirmation, or where a never-worked entity is confirmed elsewhere).
struct AwardItem {
    std::string key;
    std::string name;
    std::string detail;
    /// A call to ask with its last LoTW upload, when an activity list is loaded.
    struct CallMark {
        std::string text;  // the call, with its band and mode when the cell spans several
        std::string age;   // "3 d", "never"
        activity::Age level = activity::Age::Old;
    };
    std::vector<CallMark> marks;  // the first calls shown
    std::size_t more = 0;         // calls beyond them
};

/// What the calls to ask show of LoTW's activity list.
struct AwardActivity {
    const activity::Table* list = nullptr;  // none or empty: no ages
    std::int32_t today = 0;
    /// Only the calls that uploaded within the last year (365 days).
    bool users_only = false;
    std::uint64_t generation = 0;  // counts up with every list installed
    bool operator==(const AwardActivity&) const = default;
};

enum class TileState : std::uint8_t { Confirmed, Worked, Never };

struct AwardLists {
    // Per tally.
    AwardCount dxcc{}, waz{}, was{}, deleted{};
    std::size_t five_band = 0;

    // Per tally and award: the matrix rows (all bands first, as no band) and their cells.
    std::vector<awards::Filter> bands;
    std::vector<std::array<AwardCount, 4>> matrix;

    // Per tally, award and cell.
    AwardCount chosen{};
    std::vector<TileState> tiles;  // WAZ zones 1-40 or WAS states in their order; empty for DXCC
    /// Worked but not confirmed, by the state of their unconfirmed contacts: the calls to ask
    /// (their contact is on LoTW, waiting) and the contacts to upload first (not on LoTW). An
    /// item with both kinds is in both lists.
    std::vector<AwardItem> to_confirm;
    /// Items left out of to_confirm because none of their calls uploaded within the last year.
    std::size_t hidden_by_activity = 0;
    std::vector<AwardItem> to_upload;
    /// How many items are worked but not confirmed (each counted once).
    std::size_t worked_missing = 0;
    std::vector<AwardItem> never_worked;

    /// The view's measures of a grid: its widest name, and its row height at the width it was
    /// measured for; stale after each rebuild.
    struct GridLayout {
        float name_w = -1;
        float width = -1;
        float row_height = 0;
    };
    GridLayout confirm_layout, upload_layout, never_layout;

    /// Rebuilds what the tally (by its generation), the language or the choice made stale.
    void update(const awards::Awards& tally, std::uint64_t generation, awards::Kind kind, const awards::Filter& band,
                const awards::Filter& group, const AwardActivity& activity = {});

private:
    bool built = false;
    std::uint64_t generation = 0;
    bool english = false;
    awards::Kind kind;
    awards::Filter band, group;
    AwardActivity activity;
    bool kind_built = false, choice_built = false;

    // The unconfirmed calls of one entry on one band in one group, sorted and unique; they
    // point into the tally, so they are rebuilt with it (before anything reads them).
    struct Combo {
        std::string_view band, group;
        bool uploaded = false;
        std::vector<std::string_view> calls;
    };
    std::unordered_map<const awards::Entry*, std::vector<Combo>> pending;
    std::array<bool, 3> indexed{};  // which awards' entries are in `pending`

    void build_tally(const awards::Awards& tally);
    void build_matrix(const awards::Awards& tally);
    void build_choice(const awards::Awards& tally);
    void index_pending(const awards::Entry& entry);
    // The calls of the chosen cell of an entry, on LoTW or not: the first few (each with its band
    // and mode when the cell spans several), and how many in all. `keep`, when given, chooses.
    struct CellCalls {
        std::vector<std::pair<std::string, std::string_view>> first;  // (shown text, call)
        std::size_t total = 0;
    };
    template <class Keep>
    CellCalls cell_calls(const awards::Entry& entry, bool uploaded, const Keep& keep) const;
    std::string pending_text(const awards::Entry& entry, bool uploaded) const;
    /// The calls to ask of an item with their ages; false when the filter leaves none.
    bool mark_calls(const awards::Entry& entry, AwardItem& item) const;
};

/// " … and {} more": the calls of an item beyond those shown.
std::string more_text(std::size_t more);
/// The callsigns column of a to-confirm item: the first 8 joined by ", ", then how many more.
std::string calls_text(const std::vector<std::string>& calls);
/// The same from the first calls (at least 8 of them when there are) and how many there are in all.
std::string calls_text(std::span<const std::string_view> first, std::size_t total);
/// Where a never-worked entity is confirmed: its first 6 confirmed (band, group) pairs, or "—".
std::string confirmed_elsewhere(const awards::Entry* entry);
