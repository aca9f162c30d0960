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
                const awards::Filter& group);

private:
    bool built = false;
    std::uint64_t generation = 0;
    bool english = false;
    awards::Kind kind;
    awards::Filter band, group;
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
    std::string pending_text(const awards::Entry& entry, bool uploaded) const;
};

/// The callsigns column of a to-confirm item: the first 8 joined by ", ", then how many more.
std::string calls_text(const std::vector<std::string>& calls);
/// The same from the first calls (at least 8 of them when there are) and how many there are in all.
std::string calls_text(std::span<const std::string_view> first, std::size_t total);
/// Where a never-worked entity is confirmed: its first 6 confirmed (band, group) pairs, or "—".
std::string confirmed_elsewhere(const awards::Entry* entry);
