#include "core/compare.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>

#include "core/lang.hpp"
#include "core/memory.hpp"
#include "core/pool.hpp"
#include "core/adif_internal.hpp"
#include "core/compare_internal.hpp"
#include "core/text.hpp"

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

std::uint32_t Outcome::add_notes(std::vector<std::string> notes) {
    if (notes.empty()) return 0;
    for (std::size_t k = 1; k < note_lists.size(); ++k)
        if (note_lists[k] == notes) return static_cast<std::uint32_t>(k);
    note_lists.push_back(std::move(notes));
    return static_cast<std::uint32_t>(note_lists.size() - 1);
}

namespace {

bool is_single_y(std::string_view v) {
    v = text::trim(v);
    return v == "Y" || v == "y";
}

bool is_y_or_v(std::string_view v) {
    // No other character upper-cases to Y or V, so ASCII folding is the full mapping here.
    v = text::trim(v);
    return v == "Y" || v == "y" || v == "V" || v == "v";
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

// Fields by their fixed ids: these run once or twice per record on every comparison.
bool is_confirmed(const adif::Qso& q) { return is_single_y(q.fields().get(adif::kQslRcvd)); }

bool log_uploaded(const adif::Qso& q) { return is_single_y(q.fields().get(adif::kLotwQslSent)); }

bool log_confirmed(const adif::Qso& q) { return is_y_or_v(q.fields().get(adif::kLotwQslRcvd)); }

std::optional<std::string_view> log_confirmation_date(const adif::Qso& q) {
    if (!log_confirmed(q)) return std::nullopt;
    const std::string_view d = text::trim(q.fields().get(adif::kLotwQslrdate));
    if (d.size() != 8 || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return d;
}

std::optional<std::string> latest_log_confirmation(const std::vector<adif::Qso>& log) {
    std::optional<std::string_view> best;
    for (const adif::Qso& q : log) {
        const auto d = log_confirmation_date(q);
        if (d && (!best || *d > *best)) best = d;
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

// How many records ahead the loops prefetch their next random access: on big logs every
// index lookup would otherwise wait for main memory.
constexpr std::size_t kAhead = 16;

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t hash_text(std::string_view s, std::uint64_t seed) {
    std::uint64_t h = seed ^ (s.size() * 0x9E3779B97F4A7C15ULL);
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = mix(h ^ w);
    }
    std::uint64_t w = 0;
    if (i < s.size()) std::memcpy(&w, s.data() + i, s.size() - i);  // an empty text may have no data at all
    return mix(h ^ w);
}

// A key in 16 bytes, compared and hashed as two words. Short keys hold their bytes
// (lengths first, so different keys never pack alike); a long one packs to its lengths
// marker only and is told apart by its text.
struct Packed {
    static constexpr unsigned char kLong = 0xFF;
    std::uint64_t lo, hi;  // no initialisers: arrays of keys are filled on the pool, untouched before
    bool is_long() const { return static_cast<unsigned char>(lo) == kLong; }
    friend bool operator==(const Packed&, const Packed&) = default;
};

// Appends bytes at byte position `at` (shifts, not a buffer: the words stay in registers).
void put(Packed& p, unsigned& at, std::string_view s) {
    for (const char c : s) {
        (at < 8 ? p.lo : p.hi) |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * (at & 7));
        ++at;
    }
}

// Call length, mode group, the band's interned id, then the call's bytes (12 at most). A
// band outside the table of interned texts makes a long key, told apart by its texts.
Packed pack_key(std::string_view call, std::uint16_t band, std::uint8_t group) {
    Packed p{};
    if (call.size() > 12 || band == adif::kOutside) {
        p.lo = Packed::kLong | std::uint64_t{group} << 16;
        return p;
    }
    p.lo = call.size() | std::uint64_t{group} << 8 | std::uint64_t{band} << 16;
    unsigned at = 4;
    put(p, at, call);
    return p;
}

// Call length, then its bytes (15 at most).
Packed pack_call(std::string_view call) {
    Packed p{};
    if (call.size() > 15) {
        p.lo = Packed::kLong;
        return p;
    }
    p.lo = call.size();
    unsigned at = 1;
    put(p, at, call);
    return p;
}

std::uint64_t hash_packed(const Packed& p) { return mix(p.lo ^ mix(p.hi + 0x9E3779B97F4A7C15ULL)); }

std::uint64_t key_hash(const Packed& p, std::string_view call, std::string_view band) {
    if (!p.is_long()) return hash_packed(p);
    return mix(hash_text(band, hash_text(call, 0x6d6f7461)) + (p.lo >> 16 & 0xFF));
}

std::uint64_t call_hash(const Packed& p, std::string_view call) {
    return p.is_long() ? hash_text(call, 0x6c6f6777) : hash_packed(p);
}

// Mode groups as small numbers: 0 for an empty mode, then CW, voice, data.
std::uint8_t group_id(std::string_view mode) {
    const std::string_view g = adif::mode_group(mode);
    if (g.empty()) return 0;
    return g == "CW" ? 1 : g == "FONIA" ? 2 : 3;
}

std::string_view call_of(const adif::Qso& q) { return adif::QsoAccess::call(q); }

std::uint64_t gap(std::int64_t a, std::int64_t b) {
    return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                  : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// m + d and m - d for d >= 0, held at the ends of the range.
std::int64_t sat_add(std::int64_t m, std::int64_t d) {
    return m > std::numeric_limits<std::int64_t>::max() - d ? std::numeric_limits<std::int64_t>::max() : m + d;
}

std::int64_t sat_sub(std::int64_t m, std::int64_t d) {
    return m < std::numeric_limits<std::int64_t>::min() + d ? std::numeric_limits<std::int64_t>::min() : m - d;
}

void prefetch([[maybe_unused]] const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#endif
}

// Entries [begin, end) of a candidate array; while an index is built, `end` counts first.
struct Range {
    Pos begin = 0;
    Pos end = 0;
};

// A key and its group of records: the slot is the group, so a lookup reads one slot.
struct Slot {
    Packed key;
    std::uint32_t tag = 0;
    Pos rep = kNone;  // the first record of the key; kNone marks an empty slot
    Range range;
};
static_assert(sizeof(Slot) == 32);

// Open addressing with linear probing; slots are the groups themselves. The used slots are
// listed, so emptying the table and walking its groups cost what was put in, not its size.
class Table {
public:
    explicit Table(std::size_t n = 0) { reset(n); }

    /// Empties the table and sizes it for n keys.
    void reset(std::size_t n) {
        const std::size_t cap = std::bit_ceil(std::max<std::size_t>(16, n + n / 2));
        if (cap != slots_.size()) {
            slots_.assign(cap, Slot{});
        } else {
            for (const Pos i : used_) slots_[i] = Slot{};
        }
        used_.clear();
        mask_ = cap - 1;
    }

    void prefetch_slot(std::uint64_t h) const { prefetch(&slots_[h & mask_]); }

    template <class Match>
    Pos find(std::uint64_t h, Match&& match) const {
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.rep == kNone) return kNone;
            if (s.tag == tag && match(s)) return static_cast<Pos>(i);
        }
    }

    template <class Match, class Init>
    Pos find_or_insert(std::uint64_t h, Match&& match, Init&& init) {
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.rep == kNone) {
                s.tag = tag;
                init(s);
                used_.push_back(static_cast<Pos>(i));
                return static_cast<Pos>(i);
            }
            if (s.tag == tag && match(s)) return static_cast<Pos>(i);
        }
    }

    Slot& operator[](Pos i) { return slots_[i]; }
    const Slot& operator[](Pos i) const { return slots_[i]; }
    std::size_t capacity() const { return slots_.size(); }

    /// Turns the counts held in the groups' `end` into offsets of one array, in insertion
    /// order; `multi` receives the ranges that will need sorting (more than one entry).
    void assign_offsets(std::vector<Range>& multi) {
        multi.clear();
        Pos run = 0;
        for (const Pos i : used_) {
            Range& r = slots_[i].range;
            const Pos count = r.end;
            r = {run, run};
            if (count > 1) multi.push_back({run, run + count});
            run += count;
        }
    }

private:
    std::vector<Slot> slots_;
    std::vector<Pos> used_;
    std::size_t mask_ = 0;
};

// A LoTW record among the candidates of its key, with skip links over the paired ones.
struct KeyCand {
    std::int64_t minutes;
    Pos pos;
    Pos next;  // leads to the first free entry at or after this one
    Pos prev;  // leads to one past the last free entry before this one
};

struct Cand {
    std::int64_t minutes;
    Pos pos;
};

template <class C>
bool by_time(const C& a, const C& b) {
    return a.minutes != b.minutes ? a.minutes < b.minutes : a.pos < b.pos;
}

template <class C>
void sort_ranges(std::vector<C>& v, const std::vector<Range>& ranges) {
    for (const Range& r : ranges) {
        const auto b = v.begin() + r.begin, e = v.begin() + r.end;
        if (!std::is_sorted(b, e, by_time<C>)) std::sort(b, e, by_time<C>);
    }
}

// The first entry of a range with minutes not below `from`.
template <class C>
Pos lower(const std::vector<C>& v, Range r, std::int64_t from) {
    const C* it = std::lower_bound(v.data() + r.begin, v.data() + r.end, from,
                                   [](const C& c, std::int64_t m) { return c.minutes < m; });
    return static_cast<Pos>(it - v.data());
}

// lower() searched outward from a hint: consecutive queries in a list kept in time order
// land close together, so a few steps replace a search of the whole range.
template <class C>
Pos lower_near(const std::vector<C>& v, Range r, std::int64_t from, Pos hint) {
    hint = std::clamp(hint, r.begin, r.end);
    if (hint < r.end && v[hint].minutes < from) {
        // Everything before lo is below `from`.
        for (Pos lo = hint + 1, step = 1;; step *= 2) {
            if (r.end - lo < step) return lower(v, {lo, r.end}, from);
            const Pos probe = lo + step - 1;
            if (v[probe].minutes >= from) return lower(v, {lo, probe + 1}, from);
            lo = probe + 1;
        }
    }
    // The answer is at most hi.
    for (Pos hi = hint, step = 1;; step *= 2) {
        if (hi - r.begin < step) return lower(v, {r.begin, hi}, from);
        const Pos probe = hi - step;
        if (v[probe].minutes < from) return lower(v, {probe + 1, hi}, from);
        hi = probe;
    }
}

// adif::mode_group through a small cache keyed by the mode's interned id: logs hold a
// handful of distinct modes. One cache per thread.
struct GroupMemo {
    std::uint16_t mode;
    std::uint8_t group;
    bool valid;
};
using GroupMemos = std::array<GroupMemo, 64>;

// A record's key and its hash.
struct Probe {
    Packed key;
    std::uint64_t hash = 0;
};
constexpr std::size_t kRing = 32;
// Records per stretch worked on the pool, at least.
constexpr std::size_t kStretch = 16'384;  // lookahead ring for prefetching loops
static_assert(kRing >= kAhead + 1 && std::has_single_bit(kRing));

// A record filed under its key's part.
struct Entry {
    Packed key;
    std::int64_t minutes;
    Pos pos;
};

// The records of one list filed by the top bits of their key hash: part p is entries
// [begin[p], begin[p + 1]), in list order. A part holds whole keys, few enough for its
// index to stay in cache.
struct Parts {
    std::unique_ptr<Entry[]> entries;
    std::vector<std::size_t> begin;

    std::size_t size() const { return begin.size() - 1; }
    std::span<const Entry> part(std::size_t p) const { return {entries.get() + begin[p], begin[p + 1] - begin[p]}; }
};

// probe(i, memo) gives the Probe of record i. The list is cut into `runs` stretches that
// are probed on the pool; each files its records apart, stretch after stretch within a
// part, so list order holds within every part.
template <class MakeProbe>
Parts split(const std::vector<adif::Qso>& list, unsigned bits, std::size_t runs, unsigned threads, stop::Flag stop,
            MakeProbe&& probe) {
    const std::size_t n = list.size(), parts = std::size_t{1} << bits;
    runs = std::clamp<std::size_t>(runs, 1, std::max<std::size_t>(n, 1));
    Parts out;
    out.entries = std::make_unique_for_overwrite<Entry[]>(n);
    // Only the keys are kept in list order: the times are read again from the records, which
    // are walked in order, so the scratch is half an entry a record.
    const auto keys = std::make_unique_for_overwrite<Packed[]>(n);
    const auto part_of = std::make_unique_for_overwrite<std::uint16_t[]>(n);
    std::vector<std::size_t> counts(runs * parts, 0);
    auto stretch = [&](std::size_t r) { return std::pair{n * r / runs, n * (r + 1) / runs}; };
    pool::run(runs, threads, [&](std::size_t r) {
        GroupMemos memo{};
        std::size_t* count = &counts[r * parts];
        const auto [from, to] = stretch(r);
        for (std::size_t i = from; i < to; ++i) {
            stop::check_at(stop, i - from);
            const Probe pr = probe(i, memo);
            const auto p = static_cast<std::uint16_t>(bits == 0 ? 0 : pr.hash >> (64 - bits));
            part_of[i] = p;
            // Member by member: a whole-struct copy through the stack stalls on store forwarding.
            keys[i].lo = pr.key.lo;
            keys[i].hi = pr.key.hi;
            ++count[p];
        }
    });
    out.begin.assign(parts + 1, 0);
    std::size_t at = 0;
    for (std::size_t p = 0; p < parts; ++p) {
        out.begin[p] = at;
        for (std::size_t r = 0; r < runs; ++r) {
            const std::size_t c = counts[r * parts + p];
            counts[r * parts + p] = at;
            at += c;
        }
    }
    out.begin[parts] = at;
    pool::run(runs, threads, [&](std::size_t r) {
        std::size_t* next = &counts[r * parts];
        const auto [from, to] = stretch(r);
        for (std::size_t i = from; i < to; ++i) {
            Entry& e = out.entries[next[part_of[i]]++];
            e.key.lo = keys[i].lo;
            e.key.hi = keys[i].hi;
            e.minutes = list[i].minutes;
            e.pos = static_cast<Pos>(i);
        }
    });
    return out;
}

// What the rows read of a paired LoTW record, kept apart from the big records.
struct LotwInfo {
    std::uint16_t mode;  // interned id
    std::int64_t minutes;
    bool confirmed;
};

// Note lists met while rows are made, each kept once, ids in order of first appearance
// (0 the empty list). A list is written into one key (each text after its length), so that
// a row whose list is known costs a lookup and no allocation.
class NoteLists {
public:
    NoteLists() : lists_(1) { ids_.emplace(std::string(), 0); }

    void add(std::string_view text) {
        const std::size_t at = open();
        key_ += text;
        close(at);
    }
    template <class... Args>
    void add_f(std::string_view it, std::string_view en, Args&&... args) {
        const std::size_t at = open();
        fmt::format_to(std::back_inserter(key_), fmt::runtime(lang::t(it, en)), std::forward<Args>(args)...);
        close(at);
    }
    /// The id of the list that make(*this) adds, for lists known by two numbers (the same
    /// numbers, the same list): most rows find theirs in a small cache without making it.
    template <class Make>
    std::uint32_t cached(std::uint64_t a, std::uint64_t b, Make&& make) {
        Recipe& r = recipes_[(mix(a ^ mix(b)) >> 56)];
        if (r.id != kNoId && r.a == a && r.b == b) return r.id;
        make(*this);
        r = {a, b, take()};
        return r.id;
    }
    /// The id of the list added since the last take.
    std::uint32_t take() {
        const std::uint32_t id = id_of(key_);
        key_.clear();
        return id;
    }
    /// Adds another table's lists in its order; map[k] is this table's id of its list k.
    void join(const NoteLists& other, std::vector<std::uint32_t>& map) {
        map.resize(other.keys_.size() + 1);
        map[0] = 0;
        for (std::size_t k = 0; k < other.keys_.size(); ++k) map[k + 1] = id_of(*other.keys_[k]);
    }
    std::vector<std::vector<std::string>> lists() && { return std::move(lists_); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };

    std::size_t open() {
        key_.append(4, '\0');
        return key_.size();
    }
    void close(std::size_t at) {
        const auto len = static_cast<std::uint32_t>(key_.size() - at);
        std::memcpy(key_.data() + at - 4, &len, 4);
    }
    std::uint32_t id_of(std::string_view key) {
        if (const auto it = ids_.find(key); it != ids_.end()) return it->second;
        const auto id = static_cast<std::uint32_t>(lists_.size());
        const auto [it, fresh] = ids_.emplace(std::string(key), id);
        keys_.push_back(&it->first);
        std::vector<std::string>& list = lists_.emplace_back();
        for (std::size_t at = 0; at < key.size();) {
            std::uint32_t len;
            std::memcpy(&len, key.data() + at, 4);
            list.emplace_back(key.substr(at + 4, len));
            at += 4 + len;
        }
        return id;
    }

    static constexpr std::uint32_t kNoId = UINT32_MAX;
    struct Recipe {
        std::uint64_t a = 0, b = 0;
        std::uint32_t id = kNoId;
    };
    std::array<Recipe, 256> recipes_{};
    std::string key_;
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> ids_;
    std::vector<const std::string*> keys_;  // of lists 1, 2, ... (the map's nodes stay put)
    std::vector<std::vector<std::string>> lists_;
};

class Checker {
public:
    Checker(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw, std::int64_t tolerance,
            unsigned threads, unsigned min_bits, std::size_t stretch, stop::Flag stop)
        : log_(log),
          lotw_(lotw),
          tol_(tolerance),
          threads_(std::max(threads, 1u)),
          min_bits_(min_bits),
          stretch_(std::max<std::size_t>(stretch, 1)),
          stop_(stop) {}

    Outcome run() {
        pair_all();
        index_unpaired_lotw();
        Outcome out;
        // Exactly as many rows as there will be: one per log contact, one per unpaired record.
        out.rows.reserve(log_.size() + unpaired_lotw_.size());
        memory::advise_capacity(out.rows);
        out.rows.resize(log_.size());
        // The log's rows in stretches on the pool, each into its own place, each stretch
        // with its own note lists, joined in order afterwards.
        const std::size_t runs = stretches(log_.size());
        std::vector<std::array<std::size_t, 5>> tallies(runs);
        std::vector<NoteLists> notes(runs);
        auto stretch = [&](std::size_t r) { return std::pair{log_.size() * r / runs, log_.size() * (r + 1) / runs}; };
        pool::run(runs, threads_, [&](std::size_t r) {
            std::array<std::size_t, 5>& t = tallies[r];
            t = {};
            const auto [from, to] = stretch(r);
            for (std::size_t i = from; i < to; ++i) {
                stop::check_at(stop_, i - from);
                if (i + kAhead < to && pair_[i + kAhead] != kNone) prefetch(&info_[pair_[i + kAhead]]);
                Row& row = out.rows[i];
                row = log_row(static_cast<Pos>(i), notes[r]);
                ++t[row.status.value];
                t[4] += row.new_confirmation;
            }
        });
        NoteLists all = std::move(notes[0]);
        std::vector<std::vector<std::uint32_t>> renumber(runs);
        for (std::size_t r = 1; r < runs; ++r) all.join(notes[r], renumber[r]);
        pool::run(runs, threads_, [&](std::size_t r) {
            if (r == 0) return;
            const auto [from, to] = stretch(r);
            for (std::size_t i = from; i < to; ++i) out.rows[i].notes = renumber[r][out.rows[i].notes];
        });
        std::array<std::size_t, 4> counts{};
        for (const auto& t : tallies) {
            for (std::size_t s = 0; s < counts.size(); ++s) counts[s] += t[s];
            out.new_confirmations += t[4];
        }
        if (!unpaired_lotw_.empty()) {
            index_unpaired_log();
            for (std::size_t k = 0; k < unpaired_lotw_.size(); ++k) {
                stop::check_at(stop_, k);
                out.rows.push_back(lotw_row(k, all));
                ++counts[Status::OnlyOnLotw];
            }
        }
        for (std::uint8_t s = 0; s < counts.size(); ++s)
            if (counts[s] > 0) out.counts.emplace(static_cast<Status::Value>(s), counts[s]);
        out.note_lists = std::move(all).lists();
        return out;
    }

private:
    static Probe key_probe(const adif::Qso& q, GroupMemos& memo) {
        Probe p;
        const std::string_view call = call_of(q);
        p.key = pack_key(call, adif::QsoAccess::band_id(q), group_of(q, memo));
        p.hash = p.key.is_long() ? key_hash(p.key, call, q.band()) : hash_packed(p.key);
        return p;
    }

    static Probe call_probe(std::string_view call) {
        Probe p;
        p.key = pack_call(call);
        p.hash = call_hash(p.key, call);
        return p;
    }

    static std::uint64_t entry_hash(const Packed& key, const adif::Qso& q) {
        return key.is_long() ? key_hash(key, call_of(q), q.band()) : hash_packed(key);
    }

    static std::uint8_t group_of(const adif::Qso& q, GroupMemos& memo) {
        const std::uint16_t id = adif::QsoAccess::mode_id(q);
        if (id == adif::kOutside) return group_id(q.mode());
        GroupMemo& m = memo[id & 63];
        if (!m.valid || m.mode != id) m = {id, group_id(q.mode()), true};
        return m.group;
    }

    bool call_matches(const Slot& s, const Packed& key, std::string_view call) const {
        return s.key == key && (!key.is_long() || call_of(lotw_[s.rep]) == call);
    }

    // Stretches of a list worked on the pool: none for small lists.
    std::size_t stretches(std::size_t n) const {
        return threads_ == 1 ? 1 : std::clamp<std::size_t>(n / stretch_, 1, std::size_t{threads_} * 2);
    }

    // Steps 1 and 2: the key index and the greedy pairing in log order, part by part.
    // Keys never cross parts and each part keeps log order, so the result is the same as
    // one pass over the whole log, and parts can be paired on different threads.
    void pair_all() {
        paired_.assign(lotw_.size(), 0);
        info_ = std::make_unique_for_overwrite<LotwInfo[]>(lotw_.size());
        unsigned bits = min_bits_;
        while (bits < 12 && (lotw_.size() >> bits) > 4096) ++bits;
        const Parts lotw_parts =
            split(lotw_, bits, stretches(lotw_.size()), threads_, stop_, [&](std::size_t i, GroupMemos& memo) {
                const adif::Qso& q = lotw_[i];
                LotwInfo& info = info_[i];
                info.mode = adif::QsoAccess::mode_id(q);
                info.minutes = q.minutes;
                info.confirmed = is_confirmed(q);
                return key_probe(q, memo);
            });
        pair_.assign(log_.size(), kNone);
        if (lotw_.empty()) return;  // nothing to pair with: the log's keys are not needed
        const Parts log_parts = split(log_, bits, stretches(log_.size()), threads_, stop_,
                                      [&](std::size_t i, GroupMemos& memo) { return key_probe(log_[i], memo); });
        // Parts in groups on the pool.
        const std::size_t parts = lotw_parts.size();
        const std::size_t groups = threads_ == 1 ? 1 : std::min<std::size_t>(parts, std::size_t{threads_} * 4);
        pool::run(groups, threads_, [&](std::size_t g) {
            Pairing pairing(*this);
            for (std::size_t p = parts * g / groups; p < parts * (g + 1) / groups; ++p) {
                stop::check(stop_);
                const auto lotw_part = lotw_parts.part(p);
                const auto log_part = log_parts.part(p);
                if (!lotw_part.empty() && !log_part.empty())
                    pairing.pair_part(lotw_part.data(), lotw_part.data() + lotw_part.size(), log_part.data(),
                                      log_part.data() + log_part.size());
            }
        });
    }

    // The pairing of parts, with its own scratch; parts touch disjoint records.
    class Pairing {
    public:
        explicit Pairing(Checker& c) : c_(c) {}

        void pair_part(const Entry* lb, const Entry* le, const Entry* gb, const Entry* ge) {
            const auto& lotw = c_.lotw_;
            const auto& log = c_.log_;
            const auto n = static_cast<std::size_t>(le - lb);
            keys_.reset(n);
            slot_of_.resize(n);
            for (std::size_t k = 0; k < n; ++k) {
                const Entry& e = lb[k];
                const Pos s = keys_.find_or_insert(
                    entry_hash(e.key, lotw[e.pos]),
                    [&](const Slot& slot) {
                        return slot.key == e.key &&
                               (!e.key.is_long() || (call_of(lotw[slot.rep]) == call_of(lotw[e.pos]) &&
                                                     lotw[slot.rep].band() == lotw[e.pos].band()));
                    },
                    [&](Slot& slot) {
                        slot.key = e.key;
                        slot.rep = e.pos;
                    });
                ++keys_[s].range.end;
                slot_of_[k] = s;
            }
            keys_.assign_offsets(multi_);
            cands_.resize(n + 1);
            for (std::size_t k = 0; k < n; ++k)
                cands_[keys_[slot_of_[k]].range.end++] = {lb[k].minutes, lb[k].pos, 0, 0};
            sort_ranges(cands_, multi_);
            cands_[n].minutes = std::numeric_limits<std::int64_t>::max();  // sentinel of the skip links
            for (std::size_t k = 0; k <= n; ++k) cands_[k].next = cands_[k].prev = static_cast<Pos>(k);

            for (const Entry* e = gb; e != ge; ++e) {
                const Pos s = keys_.find(entry_hash(e->key, log[e->pos]), [&](const Slot& slot) {
                    return slot.key == e->key &&
                           (!e->key.is_long() || (call_of(lotw[slot.rep]) == call_of(log[e->pos]) &&
                                                  lotw[slot.rep].band() == log[e->pos].band()));
                });
                if (s == kNone) continue;
                const Pos k = nearest_free(keys_[s].range, e->minutes);
                if (k == kNone) continue;
                take(k);
                c_.paired_[cands_[k].pos] = 1;  // a plain store: no read of a random line
                c_.pair_[e->pos] = cands_[k].pos;
            }
        }

    private:
        // The free record within the tolerance with the smallest time difference, the lowest
        // position on ties. The skip links step over paired records, so even thousands of
        // records of one key in the same minute cost a few steps each.
        Pos nearest_free(Range r, std::int64_t m) {
            const std::int64_t tol = c_.tol_;
            if (tol < 0) return kNone;
            const Pos at = lower(cands_, r, m);
            Pos best = kNone;
            const Pos right = next_free(at, r.end);
            if (right < r.end && gap(cands_[right].minutes, m) <= static_cast<std::uint64_t>(tol)) best = right;
            const Pos before = prev_free(at, r.begin);
            if (before > r.begin) {
                const std::int64_t lm = cands_[before - 1].minutes;
                if (gap(lm, m) <= static_cast<std::uint64_t>(tol)) {
                    // Equal minutes are in position order: the first free one of the run is the earliest.
                    const Pos left = next_free(lower(cands_, r, lm), r.end);
                    if (best == kNone) return left;
                    const std::uint64_t dl = gap(lm, m), dr = gap(cands_[best].minutes, m);
                    if (dl < dr || (dl == dr && cands_[left].pos < cands_[best].pos)) best = left;
                }
            }
            return best;
        }

        // Path halving on both link chains; a walk stops at the edge of its key's range, so
        // the records of other keys are never visited.
        Pos next_free(Pos k, Pos end) {
            while (k < end && cands_[k].next != k) {
                cands_[k].next = cands_[cands_[k].next].next;
                k = cands_[k].next;
            }
            return k;
        }

        Pos prev_free(Pos k, Pos begin) {
            while (k > begin && cands_[k].prev != k) {
                cands_[k].prev = cands_[cands_[k].prev].prev;
                k = cands_[k].prev;
            }
            return k;
        }

        void take(Pos k) {
            cands_[k].next = k + 1;
            cands_[k + 1].prev = k;
        }

        Checker& c_;
        Table keys_;
        std::vector<Pos> slot_of_;
        std::vector<Range> multi_;
        std::vector<KeyCand> cands_;  // the part's LoTW records by key, then time; one sentinel at the end
    };

    // The unpaired LoTW records by call (for the note of a contact not on LoTW), and which
    // of those calls occur in the log.
    void index_unpaired_lotw() {
        for (Pos p = 0; p < lotw_.size(); ++p)
            if (!paired_[p]) unpaired_lotw_.push_back(p);
        log_call_.assign(log_.size(), kNone);
        if (unpaired_lotw_.empty()) return;
        calls_.reset(unpaired_lotw_.size());
        unpaired_call_.resize(unpaired_lotw_.size());
        for (std::size_t k = 0; k < unpaired_lotw_.size(); ++k) {
            const Pos p = unpaired_lotw_[k];
            const std::string_view call = call_of(lotw_[p]);
            const Probe probe = call_probe(call);
            const Pos s = calls_.find_or_insert(
                probe.hash, [&](const Slot& c) { return call_matches(c, probe.key, call); },
                [&](Slot& c) {
                    c.key = probe.key;
                    c.rep = p;
                });
            ++calls_[s].range.end;
            unpaired_call_[k] = s;
        }
        calls_.assign_offsets(multi_);
        by_call_.resize(unpaired_lotw_.size());
        for (std::size_t k = 0; k < unpaired_lotw_.size(); ++k)
            by_call_[calls_[unpaired_call_[k]].range.end++] = {lotw_[unpaired_lotw_[k]].minutes, unpaired_lotw_[k]};
        sort_ranges(by_call_, multi_);
        in_log_.assign(calls_.capacity(), 0);
        // The log's calls are packed here, not kept from the pairing: a key a contact fewer
        // held while the big scratch of the pairing is.
        const std::size_t n = log_.size(), runs = stretches(n);
        pool::run(runs, threads_, [&](std::size_t r) {
            const std::size_t from = n * r / runs, to = n * (r + 1) / runs;
            std::array<Probe, kRing> ring;
            auto probe = [&](std::size_t i) {
                const Probe p = call_probe(call_of(log_[i]));
                calls_.prefetch_slot(p.hash);
                return p;
            };
            for (std::size_t i = from; i < std::min(to, from + kAhead); ++i) ring[i % kRing] = probe(i);
            for (std::size_t i = from; i < to; ++i) {
                stop::check_at(stop_, i - from);
                if (i + kAhead < to) ring[(i + kAhead) % kRing] = probe(i + kAhead);
                const Probe& p = ring[i % kRing];
                const Pos s =
                    calls_.find(p.hash, [&](const Slot& c) { return call_matches(c, p.key, call_of(log_[i])); });
                if (s == kNone) continue;
                // Threads may mark the same call: a relaxed store of the same value.
                std::atomic_ref<std::uint8_t>(in_log_[s]).store(1, std::memory_order_relaxed);
                if (pair_[i] == kNone) log_call_[i] = s;
            }
        });
    }

    // The unpaired LoTW record of a call nearest in time, without tolerance.
    Pos nearest_unpaired_of_call(Pos call, std::int64_t m) const {
        const Range r = calls_[call].range;
        const Pos right = lower(by_call_, r, m);
        // Equal minutes are in position order, so the first of a run is the earliest.
        if (right == r.begin) return by_call_[right].pos;
        const Pos left = lower(by_call_, {r.begin, right}, by_call_[right - 1].minutes);
        if (right == r.end) return by_call_[left].pos;
        const std::uint64_t dl = gap(by_call_[left].minutes, m), dr = gap(by_call_[right].minutes, m);
        if (dl != dr) return dl < dr ? by_call_[left].pos : by_call_[right].pos;
        return std::min(by_call_[left].pos, by_call_[right].pos);
    }

    // Both modes present and written differently; interned ids spare a visit to the record.
    bool modes_differ(const adif::Qso& q, Pos p) const {
        const std::uint16_t m = adif::QsoAccess::mode_id(q), w = info_[p].mode;
        if (m == 0 || w == 0) return false;  // 0 is the empty mode
        if (m == adif::kOutside || w == adif::kOutside) return q.mode() != lotw_[p].mode();
        return m != w;
    }

    // Step 3: the row of one log contact.
    Row log_row(Pos i, NoteLists& notes) const {
        const adif::Qso& q = log_[i];
        Row row;
        row.log = i;
        const Pos p = pair_[i];
        const bool log_conf = log_confirmed(q);
        if (p != kNone) {
            row.lotw = p;
            const bool lotw_conf = info_[p].confirmed;
            const std::uint64_t d = gap(q.minutes, info_[p].minutes);
            const bool mode_differs = modes_differ(q, p);
            row.new_confirmation = lotw_conf && !log_conf;
            row.status = lotw_conf || log_conf ? Status::Confirmed : Status::Pending;
            if (!row.new_confirmation && d == 0 && !mode_differs) return row;
            auto make = [&](NoteLists& n) {
                if (row.new_confirmation)
                    n.add(lang::t("★ Nuova conferma: da riportare nel log", "★ New confirmation: add it to your log"));
                if (d != 0) n.add_f("Orario diverso di {} min", "Time differs by {} min", d);
                if (mode_differs)
                    n.add_f("Modo: log {} / LoTW {}", "Mode: log {} / LoTW {}", q.mode(), lotw_[p].mode());
            };
            // The list follows from the flag, the difference and the two modes' ids.
            const std::uint16_t m = adif::QsoAccess::mode_id(q), w = info_[p].mode;
            if (mode_differs && (m == adif::kOutside || w == adif::kOutside)) {
                make(notes);
                row.notes = notes.take();
            } else {
                const std::uint64_t modes = mode_differs ? std::uint64_t{m} << 16 | w : 0;
                row.notes = notes.cached(d, modes << 1 | row.new_confirmation, make);
            }
            return row;
        }
        if (log_conf) {
            row.status = Status::Confirmed;
        } else if (log_uploaded(q)) {
            row.status = Status::Pending;
        } else {
            row.status = Status::NotOnLotw;
            if (log_call_[i] != kNone) {
                const adif::Qso& w = lotw_[nearest_unpaired_of_call(log_call_[i], q.minutes)];
                notes.add_f("Su LoTW c'è {} in {} {} il {} {} — controlla banda/modo/orario",
                            "LoTW has {} on {} {} on {} {} — check band/mode/time", call_of(w), w.band(), w.mode(),
                            w.date_pretty(), w.time_pretty());
                row.notes = notes.take();
            }
        }
        return row;
    }

    // The unpaired log contacts by band, sorted by time, for the similar-call test of step 4.
    void index_unpaired_log() {
        std::vector<Pos> unpaired, band_of;
        for (Pos i = 0; i < log_.size(); ++i) {
            if (pair_[i] != kNone) continue;
            const Pos b = band_id(log_[i].band(), true);
            ++bands_[b].end;
            unpaired.push_back(i);
            band_of.push_back(b);
        }
        Pos run = 0;
        for (Range& r : bands_) {
            const Pos count = r.end;
            r = {run, run};
            run += count;
        }
        by_band_.resize(unpaired.size());
        for (std::size_t k = 0; k < unpaired.size(); ++k)
            by_band_[bands_[band_of[k]].end++] = {log_[unpaired[k]].minutes, unpaired[k]};
        sort_ranges(by_band_, bands_);
        band_hint_.resize(bands_.size());
        for (std::size_t b = 0; b < bands_.size(); ++b) band_hint_[b] = bands_[b].begin;
    }

    // The id of a band among those of the unpaired log contacts (kNone when absent); a
    // log has a handful of bands, so packed bands are compared in a short list.
    Pos band_id(std::string_view band, bool add) {
        const Packed key = pack_call(band);
        if (!key.is_long()) {
            for (std::size_t b = 0; b < short_bands_.size(); ++b)
                if (short_bands_[b].first == key) return short_bands_[b].second;
        } else if (const auto it = long_bands_.find(band); it != long_bands_.end()) {
            return it->second;
        }
        if (!add) return kNone;
        const auto b = static_cast<Pos>(bands_.size());
        bands_.push_back({});
        if (key.is_long())
            long_bands_.emplace(band, b);
        else
            short_bands_.emplace_back(key, b);
        return b;
    }

    // Step 4: the row of the k-th unpaired LoTW record.
    Row lotw_row(std::size_t k, NoteLists& notes) {
        const Pos p = unpaired_lotw_[k];
        const adif::Qso& w = lotw_[p];
        const bool confirmed = info_[p].confirmed;
        Row row;
        row.lotw = p;
        row.status = Status::OnlyOnLotw;
        const Pos similar = first_similar(w);
        if (similar != kNone) {
            notes.add_f("Nel log c'è {} alla stessa ora: nominativo sbagliato?",
                        "Your log has {} at the same time: wrong callsign?", call_of(log_[similar]));
        } else if (in_log_[unpaired_call_[k]]) {
            notes.add(lang::t("Il nominativo è nel log ma con banda/modo/orario diversi",
                              "The callsign is in your log but with a different band/mode/time"));
        } else {
            notes.add(lang::t("Manca nel log di stazione", "Missing from the station log"));
        }
        if (confirmed) notes.add(lang::t("Confermato dal corrispondente", "Confirmed by the other station"));
        row.notes = notes.take();
        return row;
    }

    // The first unpaired log contact in log order on the same band, within the tolerance,
    // with a similar call: only the time window of that band is visited.
    Pos first_similar(const adif::Qso& w) {
        if (tol_ < 0) return kNone;
        const Pos b = band_id(w.band(), false);
        if (b == kNone) return kNone;
        const Range r = bands_[b];
        const std::int64_t hi = sat_add(w.minutes, tol_);
        Pos c = lower_near(by_band_, r, sat_sub(w.minutes, tol_), band_hint_[b]);
        band_hint_[b] = c;
        Pos best = kNone;
        for (; c < r.end && by_band_[c].minutes <= hi; ++c)
            if (by_band_[c].pos < best && similar_call(call_of(log_[by_band_[c].pos]), call_of(w)))
                best = by_band_[c].pos;
        return best;
    }

    const std::vector<adif::Qso>& log_;
    const std::vector<adif::Qso>& lotw_;
    const std::int64_t tol_;

    const unsigned threads_;
    const unsigned min_bits_;
    const std::size_t stretch_;

    std::vector<std::uint8_t> paired_;  // LoTW position -> paired
    std::unique_ptr<LotwInfo[]> info_;  // LoTW position -> mode and minutes
    std::vector<Pos> pair_;             // log position -> LoTW position
    std::vector<Range> multi_;

    std::vector<Pos> unpaired_lotw_;    // in LoTW order
    std::vector<Pos> unpaired_call_;    // their slot in calls_
    Table calls_;                       // calls of the unpaired LoTW records
    std::vector<std::uint8_t> in_log_;  // by slot of calls_: some log contact has exactly this call
    std::vector<Cand> by_call_;         // unpaired LoTW records by call, then time
    std::vector<Pos> log_call_;         // unpaired log position -> slot of its call in calls_

    std::vector<std::pair<Packed, Pos>> short_bands_;
    std::unordered_map<std::string_view, Pos> long_bands_;
    std::vector<Range> bands_;
    std::vector<Pos> band_hint_;  // by band: where the last search ended
    std::vector<Cand> by_band_;   // unpaired log contacts by band, then time
    stop::Flag stop_;
};

}  // namespace

Outcome compare_tuned(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw, std::int64_t tolerance,
                      unsigned threads, unsigned min_part_bits, std::size_t stretch, stop::Flag stop) {
    stop::check(stop);
    return Checker(log, lotw, tolerance, threads, std::min(min_part_bits, 12u), stretch, stop).run();
}

Outcome compare(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw, std::int64_t tolerance,
                stop::Flag stop) {
    // Checks up to a few hundred thousand records stay on the caller's thread: they take
    // tens of milliseconds there, and starting threads on a busy machine can cost more.
    const bool big = log.size() + lotw.size() >= 400'000;
    return compare_tuned(log, lotw, tolerance, big ? pool::size() : 1, 0, kStretch, stop);
}

}  // namespace compare
