#include "compare.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

#include "lang.hpp"
#include "text.hpp"

namespace compare {

std::string_view Status::label() const {
    switch (value) {
        case Confirmed: return lang::t("Confermato", "Confirmed");
        case Pending: return lang::t("In attesa", "Pending");
        case NotOnLotw: return lang::t("Non su LoTW", "Not on LoTW");
        case OnlyOnLotw: return lang::t("Solo su LoTW", "Only on LoTW");
    }
    return {};
}

namespace {

bool is_single_y(std::string_view v) {
    v = text::trim(v);
    return v == "Y" || v == "y";
}

// Byte length of the character at s[i]. Valid UTF-8 steps by code point; a stray byte
// counts as one character, so any input is walked safely.
std::size_t char_len(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return std::min(n, s.size() - i);
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += char_len(s, i)) ++n;
    return n;
}

// The longest piece between slashes; the last one wins among equally long pieces.
std::string_view base_call(std::string_view call) {
    std::string_view best;
    std::size_t best_len = 0;
    bool first = true;
    for (;;) {
        const auto slash = call.find('/');
        const std::string_view piece = call.substr(0, slash);
        const std::size_t len = char_count(piece);
        if (first || len >= best_len) {
            best = piece;
            best_len = len;
            first = false;
        }
        if (slash == std::string_view::npos) return best;
        call.remove_prefix(slash + 1);
    }
}

// Same number of characters, at most one position differs.
bool one_substitution(std::string_view a, std::string_view b) {
    int diffs = 0;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const std::size_t la = char_len(a, i), lb = char_len(b, j);
        if (a.substr(i, la) != b.substr(j, lb) && ++diffs > 1) return false;
        i += la;
        j += lb;
    }
    return true;
}

// `longer` has one character more; dropping one of its characters gives `shorter`.
bool one_deletion(std::string_view longer, std::string_view shorter) {
    std::size_t i = 0, j = 0;
    while (j < shorter.size()) {
        const std::size_t la = char_len(longer, i), lb = char_len(shorter, j);
        if (longer.substr(i, la) != shorter.substr(j, lb)) return longer.substr(i + la) == shorter.substr(j);
        i += la;
        j += lb;
    }
    return true;  // the extra character is the last one
}

}  // namespace

bool is_confirmed(const adif::Qso& q) { return is_single_y(q.get("QSL_RCVD")); }

bool log_uploaded(const adif::Qso& q) { return is_single_y(q.get("LOTW_QSL_SENT")); }

bool log_confirmed(const adif::Qso& q) {
    // No other character upper-cases to Y or V, so ASCII folding is the full mapping here.
    const std::string_view v = text::trim(q.get("LOTW_QSL_RCVD"));
    return v == "Y" || v == "y" || v == "V" || v == "v";
}

std::optional<std::string> latest_log_confirmation(const std::vector<adif::Qso>& log) {
    std::optional<std::string_view> best;
    for (const adif::Qso& q : log) {
        if (!log_confirmed(q)) continue;
        const std::string_view d = text::trim(q.get("LOTW_QSLRDATE"));
        if (d.size() != 8 || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        if (!best || d > *best) best = d;
    }
    if (!best) return std::nullopt;
    return std::string(*best);
}

bool similar_call(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Without a slash the base call is the whole call, which is already known to differ.
    if ((a.find('/') != std::string_view::npos || b.find('/') != std::string_view::npos) &&
        base_call(a) == base_call(b))
        return true;
    const std::size_t na = char_count(a), nb = char_count(b);
    if (na == nb) return one_substitution(a, b);
    if (na == nb + 1) return one_deletion(a, b);
    if (nb == na + 1) return one_deletion(b, a);
    return false;
}

namespace {

// Positions are 32-bit: half the memory of the indexes, and no log comes near 4 billion records.
using Pos = std::uint32_t;
constexpr Pos kNone = std::numeric_limits<Pos>::max();

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t hash_text(std::string_view s) { return std::hash<std::string_view>{}(s); }

std::uint64_t key_hash(std::uint64_t call_hash, std::string_view band, std::uint8_t group) {
    return mix(call_hash ^ mix(hash_text(band) + group));
}

// Mode groups as small numbers: 0 for an empty mode, then CW, voice, data.
std::uint8_t group_id(std::string_view mode) {
    const std::string_view g = adif::mode_group(mode);
    if (g.empty()) return 0;
    return g == "CW" ? 1 : g == "FONIA" ? 2 : 3;
}

std::uint64_t gap(std::int64_t a, std::int64_t b) {
    return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                  : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::int64_t>::max() : r;
}

std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    return __builtin_sub_overflow(a, b, &r) ? std::numeric_limits<std::int64_t>::min() : r;
}

// Open addressing from a 64-bit hash to a group id; the caller compares the keys, so no
// key is copied and nothing is allocated per record.
class Index {
public:
    explicit Index(std::size_t n) : slots_(std::bit_ceil(std::max<std::size_t>(16, n * 2))) {
        mask_ = slots_.size() - 1;
    }

    template <class Eq>
    Pos find(std::uint64_t h, Eq&& eq) const {
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.id == kNone) return kNone;
            if (s.tag == tag && eq(s.id)) return s.id;
        }
    }

    /// The id of the key, or `fresh` after storing it; `inserted` tells which.
    template <class Eq>
    Pos find_or_insert(std::uint64_t h, Pos fresh, Eq&& eq, bool& inserted) {
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.id == kNone) {
                s = {tag, fresh};
                inserted = true;
                return fresh;
            }
            if (s.tag == tag && eq(s.id)) {
                inserted = false;
                return s.id;
            }
        }
    }

private:
    struct Slot {
        std::uint32_t tag = 0;
        Pos id = kNone;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

struct Cand {
    std::int64_t minutes;
    Pos pos;
    friend bool operator<(const Cand& a, const Cand& b) {
        return a.minutes != b.minutes ? a.minutes < b.minutes : a.pos < b.pos;
    }
};

// Entries [begin, end) of a candidate array, sorted by (minutes, position).
struct Range {
    Pos begin = 0;
    Pos end = 0;
};

// Turns per-group counts (held in `end`) into offsets, fills the array in the order of the
// items and sorts every group by time, so lookups can go straight to a time window.
// item(k) gives the group (kNone to leave it out) and the list position of the k-th item.
template <class Groups, class Item>
std::vector<Cand> bucket(Groups& groups, std::size_t n, Item&& item, const std::vector<adif::Qso>& list) {
    Pos run = 0;
    for (auto& g : groups) {
        const Pos count = g.range.end;
        g.range = {run, run};
        run += count;
    }
    std::vector<Cand> out(run);
    for (std::size_t k = 0; k < n; ++k) {
        const auto [g, pos] = item(k);
        if (g != kNone) out[groups[g].range.end++] = {list[pos].minutes, pos};
    }
    for (const auto& g : groups)
        if (g.range.end - g.range.begin > 1) std::sort(out.begin() + g.range.begin, out.begin() + g.range.end);
    return out;
}

const Cand* window_begin(const std::vector<Cand>& cands, Range r, std::int64_t from) {
    return std::lower_bound(cands.data() + r.begin, cands.data() + r.end, from,
                            [](const Cand& c, std::int64_t m) { return c.minutes < m; });
}

struct KeyGroup {
    Pos rep;   // the first LoTW record of the key
    Pos call;  // its CallGroup
    Range range;
};

struct CallGroup {
    Pos rep;
    bool in_log = false;  // some log contact has exactly this call
    Range range;          // the LoTW records of this call left unpaired
};

struct BandGroup {
    Range range;  // unpaired log contacts of this band
};

class Checker {
public:
    Checker(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw, std::int64_t tolerance)
        : log_(log), lotw_(lotw), tol_(tolerance), keys_index_(lotw.size()), calls_index_(lotw.size()) {}

    Outcome run() {
        index_lotw();
        pair_log();
        Outcome out;
        out.rows.reserve(log_.size() + unpaired_lotw_);
        for (Pos i = 0; i < log_.size(); ++i) out.rows.push_back(log_row(i));
        if (unpaired_lotw_ > 0) {
            index_unpaired_log();
            for (Pos p = 0; p < lotw_.size(); ++p)
                if (!paired_[p]) out.rows.push_back(lotw_row(p));
        }
        std::array<std::size_t, 4> counts{};
        for (const Row& r : out.rows) {
            ++counts[r.status.value];
            out.new_confirmations += r.new_confirmation;
        }
        for (std::uint8_t s = 0; s < counts.size(); ++s)
            if (counts[s] > 0) out.counts.emplace(static_cast<Status::Value>(s), counts[s]);
        return out;
    }

private:
    // Step 1: key and call indexes over the LoTW records.
    void index_lotw() {
        const auto n = static_cast<Pos>(lotw_.size());
        key_of_.resize(n);
        wgroup_.resize(n);
        wconf_.resize(n);
        paired_.assign(n, 0);
        for (Pos i = 0; i < n; ++i) {
            const adif::Qso& q = lotw_[i];
            const std::uint8_t g = group_id(q.mode);
            wgroup_[i] = g;
            wconf_[i] = is_confirmed(q);
            const std::uint64_t hc = hash_text(q.call);
            bool fresh = false;
            const Pos c = calls_index_.find_or_insert(
                hc, static_cast<Pos>(calls_.size()), [&](Pos id) { return lotw_[calls_[id].rep].call == q.call; },
                fresh);
            if (fresh) calls_.push_back({i, false, {}});
            const Pos k = keys_index_.find_or_insert(
                key_hash(hc, q.band, g), static_cast<Pos>(keys_.size()), [&](Pos id) { return same_key(id, q, g); },
                fresh);
            if (fresh) keys_.push_back({i, c, {}});
            ++keys_[k].range.end;
            key_of_[i] = k;
        }
        by_key_ = bucket(
            keys_, n,
            [&](std::size_t p) {
                return std::pair{key_of_[p], static_cast<Pos>(p)};
            },
            lotw_);
    }

    bool same_key(Pos key, const adif::Qso& q, std::uint8_t g) const {
        const Pos rep = keys_[key].rep;
        return wgroup_[rep] == g && lotw_[rep].call == q.call && lotw_[rep].band == q.band;
    }

    // Step 2: greedy pairing in log order; also marks which LoTW calls occur in the log.
    void pair_log() {
        const auto n = static_cast<Pos>(log_.size());
        pair_.assign(n, kNone);
        log_call_.assign(n, kNone);
        for (Pos i = 0; i < n; ++i) {
            const adif::Qso& q = log_[i];
            const std::uint8_t g = group_id(q.mode);
            const std::uint64_t hc = hash_text(q.call);
            const Pos k = keys_index_.find(key_hash(hc, q.band, g), [&](Pos id) { return same_key(id, q, g); });
            Pos c = kNone;
            if (k != kNone) {
                c = keys_[k].call;
                const Pos best = nearest_free(keys_[k].range, q.minutes);
                if (best != kNone) {
                    paired_[best] = 1;
                    pair_[i] = best;
                }
            } else {
                c = calls_index_.find(hc, [&](Pos id) { return lotw_[calls_[id].rep].call == q.call; });
            }
            if (c != kNone) calls_[c].in_log = true;
            if (pair_[i] == kNone) {
                log_call_[i] = c;
                unpaired_log_.push_back(i);
            }
        }
        // The unpaired LoTW records of each call, for the note of a contact not on LoTW.
        for (Pos p = 0; p < lotw_.size(); ++p)
            if (!paired_[p]) {
                ++unpaired_lotw_;
                ++calls_[keys_[key_of_[p]].call].range.end;
            }
        by_call_ = bucket(
            calls_, lotw_.size(),
            [&](std::size_t p) {
                return std::pair{paired_[p] ? kNone : keys_[key_of_[p]].call, static_cast<Pos>(p)};
            },
            lotw_);
    }

    // The free record within the tolerance with the smallest time difference, the lowest
    // position on ties.
    Pos nearest_free(Range r, std::int64_t m) const {
        if (tol_ < 0) return kNone;
        const std::int64_t hi = sat_add(m, tol_);
        Pos best = kNone;
        std::uint64_t best_gap = 0;
        const Cand* end = by_key_.data() + r.end;
        for (const Cand* c = window_begin(by_key_, r, sat_sub(m, tol_)); c != end && c->minutes <= hi; ++c) {
            const std::uint64_t d = gap(c->minutes, m);
            if (best != kNone && c->minutes > m && d > best_gap) break;  // only farther ones follow
            if (paired_[c->pos]) continue;
            if (best == kNone || d < best_gap || (d == best_gap && c->pos < best)) {
                best = c->pos;
                best_gap = d;
            }
        }
        return best;
    }

    // The unpaired LoTW record of a call nearest in time, without tolerance.
    Pos nearest_unpaired_of_call(Pos call, std::int64_t m) const {
        const Range r = calls_[call].range;
        if (r.begin == r.end) return kNone;
        const Cand* first = by_call_.data() + r.begin;
        const Cand* last = by_call_.data() + r.end;
        const Cand* right = window_begin(by_call_, r, m);
        // Entries of equal minutes are in position order, so the first of a run is the earliest.
        const Cand* left = nullptr;
        if (right != first)
            left = window_begin(by_call_, {r.begin, static_cast<Pos>(right - first) + r.begin}, (right - 1)->minutes);
        if (right == last) return left->pos;
        if (!left) return right->pos;
        const std::uint64_t dl = gap(left->minutes, m), dr = gap(right->minutes, m);
        if (dl != dr) return dl < dr ? left->pos : right->pos;
        return std::min(left->pos, right->pos);
    }

    // Step 3: the row of one log contact.
    Row log_row(Pos i) const {
        const adif::Qso& q = log_[i];
        Row row;
        row.log = i;
        const Pos p = pair_[i];
        if (p != kNone) {
            const adif::Qso& w = lotw_[p];
            row.lotw = p;
            const bool log_conf = log_confirmed(q);
            const std::uint64_t d = gap(q.minutes, w.minutes);
            const bool mode_differs = !q.mode.empty() && !w.mode.empty() && q.mode != w.mode;
            row.new_confirmation = wconf_[p] && !log_conf;
            row.status = wconf_[p] || log_conf ? Status::Confirmed : Status::Pending;
            const std::size_t n = row.new_confirmation + (d != 0) + mode_differs;
            if (n == 0) return row;
            row.notes.reserve(n);
            if (row.new_confirmation)
                row.notes.emplace_back(
                    lang::t("★ Nuova conferma: da riportare nel log", "★ New confirmation: add it to your log"));
            if (d != 0) row.notes.push_back(lang::f("Orario diverso di {} min", "Time differs by {} min", d));
            if (mode_differs)
                row.notes.push_back(lang::f("Modo: log {} / LoTW {}", "Mode: log {} / LoTW {}", q.mode, w.mode));
            return row;
        }
        if (log_confirmed(q)) {
            row.status = Status::Confirmed;
        } else if (log_uploaded(q)) {
            row.status = Status::Pending;
        } else {
            row.status = Status::NotOnLotw;
            const Pos c = log_call_[i];
            const Pos near = c == kNone ? kNone : nearest_unpaired_of_call(c, q.minutes);
            if (near != kNone) {
                const adif::Qso& w = lotw_[near];
                row.notes.push_back(lang::f("Su LoTW c'è {} in {} {} il {} {} — controlla banda/modo/orario",
                                            "LoTW has {} on {} {} on {} {} — check band/mode/time", w.call, w.band,
                                            w.mode, w.date_pretty(), w.time_pretty()));
            }
        }
        return row;
    }

    // The unpaired log contacts by band, for the similar-call test of step 4.
    void index_unpaired_log() {
        std::vector<Pos> band_of(unpaired_log_.size());
        for (std::size_t k = 0; k < unpaired_log_.size(); ++k) {
            auto [it, fresh] = band_ids_.try_emplace(log_[unpaired_log_[k]].band, static_cast<Pos>(bands_.size()));
            if (fresh) bands_.push_back({});
            ++bands_[it->second].range.end;
            band_of[k] = it->second;
        }
        by_band_ = bucket(
            bands_, unpaired_log_.size(),
            [&](std::size_t k) {
                return std::pair{band_of[k], unpaired_log_[k]};
            },
            log_);
    }

    // Step 4: the row of one LoTW record without a log contact.
    Row lotw_row(Pos p) const {
        const adif::Qso& w = lotw_[p];
        Row row;
        row.lotw = p;
        row.status = Status::OnlyOnLotw;
        row.notes.reserve(1 + wconf_[p]);
        const Pos similar = first_similar(w);
        if (similar != kNone) {
            row.notes.push_back(lang::f("Nel log c'è {} alla stessa ora: nominativo sbagliato?",
                                        "Your log has {} at the same time: wrong callsign?", log_[similar].call));
        } else if (calls_[keys_[key_of_[p]].call].in_log) {
            row.notes.emplace_back(lang::t("Il nominativo è nel log ma con banda/modo/orario diversi",
                                           "The callsign is in your log but with a different band/mode/time"));
        } else {
            row.notes.emplace_back(lang::t("Manca nel log di stazione", "Missing from the station log"));
        }
        if (wconf_[p])
            row.notes.emplace_back(lang::t("Confermato dal corrispondente", "Confirmed by the other station"));
        return row;
    }

    // The first unpaired log contact in log order on the same band, within the tolerance,
    // with a similar call: only the time window of that band is visited.
    Pos first_similar(const adif::Qso& w) const {
        if (tol_ < 0) return kNone;
        const auto it = band_ids_.find(w.band);
        if (it == band_ids_.end()) return kNone;
        const Range r = bands_[it->second].range;
        const std::int64_t hi = sat_add(w.minutes, tol_);
        const Cand* end = by_band_.data() + r.end;
        Pos best = kNone;
        for (const Cand* c = window_begin(by_band_, r, sat_sub(w.minutes, tol_)); c != end && c->minutes <= hi; ++c)
            if (c->pos < best && similar_call(log_[c->pos].call, w.call)) best = c->pos;
        return best;
    }

    const std::vector<adif::Qso>& log_;
    const std::vector<adif::Qso>& lotw_;
    const std::int64_t tol_;

    Index keys_index_;
    Index calls_index_;
    std::vector<KeyGroup> keys_;
    std::vector<CallGroup> calls_;
    std::vector<Pos> key_of_;           // LoTW position -> key
    std::vector<std::uint8_t> wgroup_;  // LoTW position -> mode group id
    std::vector<std::uint8_t> wconf_;   // LoTW position -> confirmed
    std::vector<std::uint8_t> paired_;  // LoTW position -> paired
    std::vector<Cand> by_key_;          // LoTW records by key, then time
    std::vector<Cand> by_call_;         // unpaired LoTW records by call, then time
    std::vector<Pos> pair_;             // log position -> LoTW position
    std::vector<Pos> log_call_;         // unpaired log position -> call group
    std::vector<Pos> unpaired_log_;     // in log order
    std::size_t unpaired_lotw_ = 0;
    std::unordered_map<std::string_view, Pos> band_ids_;
    std::vector<BandGroup> bands_;
    std::vector<Cand> by_band_;  // unpaired log contacts by band, then time
};

}  // namespace

Outcome compare(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw, std::int64_t tolerance) {
    return Checker(log, lotw, tolerance).run();
}

}  // namespace compare
