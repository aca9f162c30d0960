/*
 * Turns an awards tally into lists for display: totals, a matrix of bands by groups, and for one
 * chosen cell the items to confirm, to upload and never worked. AwardLists::update is the way in
 * and rebuilds in three stages, tally, matrix and choice, where redoing one stage forces those
 * after it. The matrix stage also indexes each entry's pending calls, and the choice stage reads
 * that index to write its texts and marks. The index is keyed by the address of the tally's
 * entries, so the tally must stay in place until update is called with a new generation.
 */
#include "app/award_lists.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>

#include <fmt/format.h>

#include "core/dxcc_list.hpp"
#include "core/lang.hpp"

// The totals are fixed here, apart from the lists build_choice walks: a change to one needs the
// other checked. A kind outside the three gives 0.
std::size_t award_total(awards::Kind kind) {
    switch (kind.value) {
        case awards::Kind::Dxcc: return 340;
        case awards::Kind::Waz: return 40;
        case awards::Kind::Was: return 50;
    }
    return 0;
}

namespace {
// Shared by calls_text and cell_calls, which cuts its candidates to this many; a larger limit in
// calls_text alone would have no more calls to show.
constexpr std::size_t kShownCalls = 8;
}

// `first` must hold at least the smaller of total and 8 calls, since the suffix counts from 8 and
// not from what was written. With total 11, eight calls are followed by " … and 3 more".
std::string calls_text(std::span<const std::string_view> first, std::size_t total) {
    std::string out;
    for (std::size_t i = 0; i < first.size() && i < kShownCalls; ++i) {
        if (i) out += ", ";
        out += first[i];
    }
    if (total > kShownCalls) out += more_text(total - kShownCalls);
    return out;
}

std::string more_text(std::size_t more) { return lang::f(" … e altri {}", " … and {} more", more); }

std::string calls_text(const std::vector<std::string>& calls) {
    // The views borrow the strings of `calls` and are used only until the call below returns.
    const std::vector<std::string_view> views(calls.begin(), calls.end());
    return calls_text(views, calls.size());
}

// A null entry means the item has no contacts in the tally; it gets the same dash as one with
// nothing confirmed.
std::string confirmed_elsewhere(const awards::Entry* entry) {
    if (!entry || entry->confirmed.empty()) return "—";
    std::string out;
    std::size_t n = 0;
    for (const auto& [band, group] : entry->confirmed) {
        // Stops after six pairs, with nothing to tell that others were left out.
        if (n == 6) break;
        if (n++) out += ", ";
        out += fmt::format("{} {}", band, awards::mode_label(group));
    }
    return out;
}

void AwardLists::update(const awards::Awards& tally, std::uint64_t gen, awards::Kind k, const awards::Filter& b,
                        const awards::Filter& g, const AwardActivity& a) {
    const bool en = lang::is_en();
    // The language counts like a new tally because the lists hold text already formatted in it,
    // such as the zone names.
    if (!built || gen != generation || en != english) {
        generation = gen;
        english = en;
        kind_built = choice_built = false;
        build_tally(tally);
        built = true;
    }
    if (!kind_built || k != kind) {
        kind = k;
        // The chosen cell's lists belong to one award, so they are redone even when band, group
        // and activity are the same.
        choice_built = false;
        build_matrix(tally);
        kind_built = true;
    }
    if (!choice_built || b != band || g != group || !(a == activity)) {
        band = b;
        group = g;
        activity = a;
        build_choice(tally);
        choice_built = true;
    }
}

void AwardLists::build_tally(const awards::Awards& tally) {
    // The keys are addresses of the old tally's entries. `indexed` has to be cleared along with
    // them, or build_matrix would skip the indexing and the cells would list no calls.
    pending.clear();
    indexed = {};
    dxcc = tally.count(awards::Kind::Dxcc, std::nullopt, std::nullopt);
    waz = tally.count(awards::Kind::Waz, std::nullopt, std::nullopt);
    was = tally.count(awards::Kind::Was, std::nullopt, std::nullopt);
    deleted = tally.deleted.count(std::nullopt, std::nullopt);
    five_band = tally.five_band();
}

void AwardLists::build_matrix(const awards::Awards& tally) {
    // Row 0 has no band and so counts over all of them; the bands used follow from row 1.
    bands.assign(1, std::nullopt);
    for (const std::string& b : tally.bands_used(kind)) bands.emplace_back(b);
    // Each award's calls are indexed on its first visit, so switching awards back is cheap.
    if (!indexed[kind.value]) {
        // Generic because the tables differ in key type: numbers for DXCC and WAZ, text for WAS.
        // Entries with nothing pending get no index, which cell_calls reads as no calls.
        auto index = [&](const auto& table) {
            for (const auto& [key, e] : table.entries)
                if (!e.pending.empty()) index_pending(e);
        };
        switch (kind.value) {
            case awards::Kind::Dxcc: index(tally.dxcc); break;
            case awards::Kind::Waz: index(tally.waz); break;
            case awards::Kind::Was: index(tally.was); break;
        }
        indexed[kind.value] = true;
    }
    matrix.assign(bands.size(), {});
    for (std::size_t r = 0; r < bands.size(); ++r)
        for (std::size_t c = 0; c < matrix_groups().size(); ++c)
            matrix[r][c] = tally.count(kind, bands[r], matrix_groups()[c]);
}

void AwardLists::build_choice(const awards::Awards& tally) {
    chosen = tally.count(kind, band, group);
    confirm_layout = upload_layout = never_layout = {};
    tiles.clear();
    to_confirm.clear();
    hidden_by_activity = 0;
    to_upload.clear();
    worked_missing = 0;
    never_worked.clear();

    // Sorts one item into the to-confirm or the never-worked list (or neither, when confirmed).
    auto sort_item = [&](std::string key, std::string name, const awards::Entry* e) {
        // `e` is null for an item absent from the tally, which then counts as never worked.
        const bool worked = e && e->is_worked(band, group);
        const bool confirmed = worked && e->is_confirmed(band, group);
        // Done before the return for confirmed items, so that tiles keep one place for each item
        // in the order walked: zone 5 is tiles[4].
        if (kind != awards::Kind::Dxcc)
            tiles.push_back(confirmed ? TileState::Confirmed : worked ? TileState::Worked : TileState::Never);
        if (confirmed) return;
        if (worked) {
            // Counted once here, though an item with calls both on LoTW and not yet there goes
            // into both lists; the list sizes can add up to more than this.
            ++worked_missing;
            std::string ask = pending_text(*e, true), upload = pending_text(*e, false);
            const bool to_be_uploaded = !upload.empty();
            // Key and name are copied, not moved, because the to-confirm item below may still need
            // them.
            if (to_be_uploaded) to_upload.push_back({key, name, std::move(upload), {}, 0});
            // Every worked item shows somewhere, even one whose calls could not be listed.
            if (!ask.empty() || !to_be_uploaded) {
                AwardItem item{std::move(key), std::move(name), std::move(ask), {}, 0};
                if (mark_calls(*e, item))
                    to_confirm.push_back(std::move(item));
                else
                    ++hidden_by_activity;
            }
        } else
            never_worked.push_back({std::move(key),
                                    std::move(name),
                                    kind == awards::Kind::Dxcc ? confirmed_elsewhere(e) : std::string(),
                                    {},
                                    0});
    };

    switch (kind.value) {
        case awards::Kind::Dxcc:
            // Walks the full list rather than the tally's entries, since entities never worked may
            // have no entry there.
            for (const dxcc_list::Entity& ent : dxcc_list::all()) {
                if (ent.deleted) continue;
                const auto it = tally.dxcc.entries.find(ent.code);
                sort_item(fmt::format("{}", ent.code), awards::title(ent.name),
                          it == tally.dxcc.entries.end() ? nullptr : &it->second);
            }
            break;
        case awards::Kind::Waz:
            for (std::uint32_t zone = 1; zone <= 40; ++zone) {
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

namespace {

// A text with its first 8 bytes as a number that orders as the bytes do (zero-padded): two
// texts of at most 8 bytes compare by number and length alone, without reading their bytes.
struct Head {
    std::uint64_t bytes = 0;
    std::size_t size = 0;
    std::string_view text;

    explicit Head(std::string_view s) : size(s.size()), text(s) {
        unsigned char b[8] = {};
        std::memcpy(b, s.data(), std::min<std::size_t>(s.size(), 8));
        // The first byte ends up highest: "AB" becomes 0x4142000000000000. Unsigned bytes keep the
        // order string_view uses for values above 127.
        for (unsigned char c : b) bytes = bytes << 8 | c;
    }
    bool operator==(const Head& o) const { return bytes == o.bytes && size == o.size && (size <= 8 || text == o.text); }
    bool operator<(const Head& o) const {
        if (bytes != o.bytes) return bytes < o.bytes;
        if (size <= 8 && o.size <= 8) return size < o.size;  // one is the other with zero bytes
        // Reached when the first 8 bytes are equal and at least one text is longer, so only the
        // full texts can decide.
        return text < o.text;
    }
};

}  // namespace

// Sorting an entry's calls once per tally and award keeps a change of cell from formatting and
// sorting every unconfirmed contact of the entry again.
void AwardLists::index_pending(const awards::Entry& entry) {
    // Adds to what is there without clearing it: a second call for the same entry would double its
    // combos. The `indexed` flags in build_matrix prevent that.
    std::vector<Combo>& combos = pending[&entry];
    std::vector<std::tuple<Head, Head, bool>> keys;  // (band, group, uploaded) of each combo
    std::vector<std::vector<Head>> calls;            // the calls of each combo
    std::size_t last = 0;
    for (const awards::PendingQso& p : entry.pending) {
        const std::tuple<Head, Head, bool> key{Head(p.band), Head(p.group), p.uploaded};
        // Tries the previous contact's combo first, which saves the search when neighbours share
        // band, group and upload state. The size test covers the first contact, when there are no
        // keys yet.
        std::size_t i = last < keys.size() && keys[last] == key ? last : 0;
        while (i < keys.size() && !(keys[i] == key)) ++i;
        if (i == keys.size()) {
            // keys, combos and calls grow together, so one index means the same combo in all
            // three.
            keys.push_back(key);
            combos.push_back({p.band, p.group, p.uploaded, {}});
            calls.emplace_back();
        }
        calls[i].emplace_back(p.call);
        last = i;
    }
    for (std::size_t i = 0; i < combos.size(); ++i) {
        std::vector<Head>& c = calls[i];
        std::sort(c.begin(), c.end());
        // unique drops only neighbours, hence the sort before it; a station worked twice in the
        // same combo is listed once.
        c.erase(std::unique(c.begin(), c.end()), c.end());
        combos[i].calls.reserve(c.size());
        for (const Head& h : c) combos[i].calls.push_back(h.text);
    }
}

// What Entry::pending_calls gives for the chosen cell, of the contacts on LoTW or of those not
// on it, in order; `keep` may pass over some of the calls.
template <class Keep>
AwardLists::CellCalls AwardLists::cell_calls(const awards::Entry& entry, bool uploaded, const Keep& keep) const {
    // `first` ends with at most eight calls, while `total` counts every one that `keep` let
    // through.
    CellCalls out;
    const auto found = pending.find(&entry);
    if (found == pending.end()) return out;
    const std::vector<Combo>& combos = found->second;
    if (band && group) {
        // One band and one group: the bare calls, already in order.
        for (const Combo& c : combos) {
            if (c.band != *band || c.group != *group || c.uploaded != uploaded) continue;
            for (const std::string_view call : c.calls) {
                if (!keep(call)) continue;
                if (out.first.size() < kShownCalls) out.first.emplace_back(call, call);
                ++out.total;
            }
            // index_pending makes a single combo for each band, group and upload state, so no
            // other can match.
            break;
        }
        return out;
    }
    // Calls with their band and mode: the first few of every matching pair are the candidates.
    for (const Combo& c : combos) {
        if ((band && c.band != *band) || (group && c.group != *group) || c.uploaded != uploaded) continue;
        const std::string label = awards::mode_label(c.group);
        std::size_t taken = 0;
        for (const std::string_view call : c.calls) {
            if (!keep(call)) continue;
            // Eight from each combo are enough, as its calls are sorted and share one suffix.
            // Combos of 20, 5 and 9 calls give 21 candidates and a total of 34, and the resize
            // below leaves 8.
            if (taken++ < kShownCalls) out.first.emplace_back(fmt::format("{} ({} {})", call, c.band, label), call);
            ++out.total;
        }
    }
    std::sort(out.first.begin(), out.first.end());
    if (out.first.size() > kShownCalls) out.first.resize(kShownCalls);
    return out;
}

// The callsigns column, shortened by calls_text.
std::string AwardLists::pending_text(const awards::Entry& entry, bool uploaded) const {
    // Nothing is filtered here, so the text may name calls that mark_calls passes over.
    const CellCalls calls = cell_calls(entry, uploaded, [](std::string_view) { return true; });
    std::vector<std::string_view> views;
    views.reserve(calls.first.size());
    for (const auto& [shown, call] : calls.first) views.push_back(shown);
    return calls_text(views, calls.total);
}

// Returns false when the item is to be hidden, which build_choice counts in hidden_by_activity.
// Without an activity list the item stays and gets no marks.
bool AwardLists::mark_calls(const awards::Entry& entry, AwardItem& item) const {
    const activity::Table* list = activity.list;
    if (!list || list->empty()) return true;
    const std::int32_t today = activity.today;
    const bool users_only = activity.users_only;
    const CellCalls calls = cell_calls(entry, true, [&](std::string_view call) {
        // With users_only on, just the calls whose age is Old are passed over; they count neither
        // in the marks nor in `more`.
        return !users_only || activity::age(list->find(call), today) != activity::Age::Old;
    });
    // An item that has no calls to list stays, as it does without a list.
    if (users_only && calls.total == 0 && !item.detail.empty()) return false;
    for (const auto& [shown, call] : calls.first) {
        const auto day = list->find(call);
        item.marks.push_back({shown, activity::age_text(day, today), activity::age(day, today)});
    }
    // Cannot wrap below zero, since there is one mark for each call in `first` and total is at
    // least that many: 11 calls kept give 8 marks and 3 more.
    item.more = calls.total - item.marks.size();
    return true;
}
