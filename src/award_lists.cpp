/*
 * Turns the awards tally into the figures and lists kept for display: totals, a matrix of bands by
 * mode groups, and the items still to confirm or never worked. AwardLists::update is the way in
 * and rebuilds in three stages, from the tally to the award kind to the band and group filters. A
 * stage that runs also makes the later ones run, while unchanged inputs cost only a few
 * comparisons. The free functions supply the award sizes and the short texts.
 */
#include "award_lists.hpp"

#include <fmt/format.h>

#include "core/dxcc_list.hpp"
#include "core/lang.hpp"

// Fixed sizes; a kind outside the three gives 0. The DXCC figure is not counted from the entity
// list that build_choice walks, so the two must be kept in step.
std::size_t award_total(awards::Kind kind) {
    switch (kind.value) {
        case awards::Kind::Dxcc: return 340;
        case awards::Kind::Waz: return 40;
        case awards::Kind::Was: return 50;
    }
    return 0;
}

std::string calls_text(const std::vector<std::string>& calls) {
    constexpr std::size_t shown = 8;
    std::string out;
    for (std::size_t i = 0; i < calls.size() && i < shown; ++i) {
        if (i) out += ", ";
        out += calls[i];
    }
    // Exactly 8 calls get no tail; 11 calls show the first 8, then "and 3 more".
    if (calls.size() > shown) out += lang::f(" … e altri {}", " … and {} more", calls.size() - shown);
    return out;
}

std::string confirmed_elsewhere(const awards::Entry* entry) {
    if (!entry || entry->confirmed.empty()) return "—";
    std::string out;
    std::size_t n = 0;
    for (const auto& [band, group] : entry->confirmed) {
        // Stops after six band and group pairs, with no sign in the text that others follow.
        if (n == 6) break;
        if (n++) out += ", ";
        out += fmt::format("{} {}", band, awards::mode_label(group));
    }
    return out;
}

void AwardLists::update(const awards::Awards& tally, std::uint64_t gen, awards::Kind k, const awards::Filter& b,
                        const awards::Filter& g) {
    const bool en = lang::is_en();
    // The language counts as an input because the stored lists hold text already translated.
    if (!built || gen != generation || en != english) {
        generation = gen;
        english = en;
        kind_built = choice_built = false;
        build_tally(tally);
        built = true;
    }
    if (!kind_built || k != kind) {
        kind = k;
        // The choice is built for one kind, so a new kind makes it stale even when both filters
        // stay the same.
        choice_built = false;
        build_matrix(tally);
        kind_built = true;
    }
    if (!choice_built || b != band || g != group) {
        band = b;
        group = g;
        build_choice(tally);
        choice_built = true;
    }
}

void AwardLists::build_tally(const awards::Awards& tally) {
    dxcc = tally.count(awards::Kind::Dxcc, std::nullopt, std::nullopt);
    waz = tally.count(awards::Kind::Waz, std::nullopt, std::nullopt);
    was = tally.count(awards::Kind::Was, std::nullopt, std::nullopt);
    deleted = tally.deleted.count(std::nullopt, std::nullopt);
    five_band = tally.five_band();
}

void AwardLists::build_matrix(const awards::Awards& tally) {
    // Row 0 has no band filter and so covers all bands; the bands used follow, and matrix row r
    // always belongs to bands[r].
    bands.assign(1, std::nullopt);
    for (const std::string& b : tally.bands_used(kind)) bands.emplace_back(b);
    matrix.assign(bands.size(), {});
    for (std::size_t r = 0; r < bands.size(); ++r)
        for (std::size_t c = 0; c < matrix_groups().size(); ++c)
            matrix[r][c] = tally.count(kind, bands[r], matrix_groups()[c]);
}

void AwardLists::build_choice(const awards::Awards& tally) {
    chosen = tally.count(kind, band, group);
    confirm_layout = never_layout = {};
    tiles.clear();
    to_confirm.clear();
    never_worked.clear();

    // Sorts one item into the to-confirm or the never-worked list (or neither, when confirmed).
    auto sort_item = [&](std::string key, std::string name, const awards::Entry* e) {
        // A null entry, meaning nothing in the tally, counts as never worked.
        const bool worked = e && e->is_worked(band, group);
        const bool confirmed = worked && e->is_confirmed(band, group);
        // Pushed before the return below, so confirmed items get a tile too and tiles follow the
        // order of the walk: zone 5 is tile 4. DXCC leaves them empty.
        if (kind != awards::Kind::Dxcc)
            tiles.push_back(confirmed ? TileState::Confirmed : worked ? TileState::Worked : TileState::Never);
        if (confirmed) return;
        if (worked)
            to_confirm.push_back({std::move(key), std::move(name), calls_text(e->pending_calls(band, group))});
        else
            never_worked.push_back(
                {std::move(key), std::move(name), kind == awards::Kind::Dxcc ? confirmed_elsewhere(e) : std::string()});
    };

    switch (kind.value) {
        case awards::Kind::Dxcc:
            for (const dxcc_list::Entity& ent : dxcc_list::all()) {
                // Deleted entities stay out of both lists; build_tally counts them apart.
                if (ent.deleted) continue;
                const auto it = tally.dxcc.entries.find(ent.code);
                sort_item(fmt::format("{}", ent.code), awards::title(ent.name),
                          it == tally.dxcc.entries.end() ? nullptr : &it->second);
            }
            break;
        case awards::Kind::Waz:
            for (std::uint32_t zone = 1; zone <= 40; ++zone) {
                // Every zone is looked up, not just those in the tally, so the missing ones reach
                // the never-worked list. The key is padded to two digits, 5 giving "05".
                const auto it = tally.waz.entries.find(zone);
                sort_item(fmt::format("{:02}", zone), lang::f("Zona CQ {}", "CQ zone {}", zone),
                          it == tally.waz.entries.end() ? nullptr : &it->second);
            }
            break;
        case awards::Kind::Was:
            for (const std::string& state : awards::was_states()) {
                const auto it = tally.was.entries.find(state);
                sort_item(state, state, it == tally.was.entries.end() ? nullptr : &it->second);
            }
            break;
    }
}
