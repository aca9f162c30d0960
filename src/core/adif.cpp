#include "core/adif.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "core/adif_internal.hpp"
#include "core/dxcc_list.hpp"
#include "core/memory.hpp"
#include "core/pool.hpp"
#include "core/text.hpp"

namespace adif {

// ---------------------------------------------------------------- name interning

namespace {

// Read without a lock: tables are only ever replaced by bigger copies (published with
// release stores) and never freed, so a reader holding an old pointer stays valid. Names
// are never removed: a log has a few dozen distinct ones.
struct NameRec {
    std::uint64_t hash;
    std::uint32_t id;
    std::uint32_t len;
    char bytes[1];
};

struct Table {
    std::size_t mask;
    std::atomic<const NameRec*>* slots;
};

class Interner {
public:
    /// Interns `first` at ids 0, 1, ...; at most `limit` texts are ever held.
    Interner(std::initializer_list<std::string_view> first, std::size_t limit) : limit_(limit) {
        table_.store(make_table(64), std::memory_order_relaxed);
        by_id_.store(new std::atomic<const NameRec*>[64], std::memory_order_relaxed);
        id_capacity_ = 64;
        for (std::string_view n : first) intern(n);
    }

    std::optional<std::uint32_t> find(std::string_view name, std::uint64_t h) const {
        const Table* t = table_.load(std::memory_order_acquire);
        for (std::size_t i = h & t->mask;; i = (i + 1) & t->mask) {
            const NameRec* r = t->slots[i].load(std::memory_order_acquire);
            if (!r) return std::nullopt;
            if (r->hash == h && r->len == name.size() && std::memcmp(r->bytes, name.data(), name.size()) == 0)
                return r->id;
        }
    }

    /// The id of the text, interned when new; none when the table is full.
    std::optional<std::uint32_t> intern(std::string_view name) {
        const std::uint64_t h = name_hash(name);
        if (auto id = find(name, h)) return *id;
        std::lock_guard lock(mutex_);
        if (auto id = find(name, h)) return *id;
        if (count_ >= limit_) return std::nullopt;
        const auto id = static_cast<std::uint32_t>(count_);
        void* mem = ::operator new(offsetof(NameRec, bytes) + name.size() + 1);
        auto* r = static_cast<NameRec*>(mem);
        r->hash = h;
        r->id = id;
        r->len = static_cast<std::uint32_t>(name.size());
        std::memcpy(r->bytes, name.data(), name.size());
        r->bytes[name.size()] = '\0';

        if (count_ == id_capacity_) {
            auto* bigger = new std::atomic<const NameRec*>[id_capacity_ * 2];
            const auto* old = by_id_.load(std::memory_order_relaxed);
            for (std::size_t i = 0; i < count_; ++i)
                bigger[i].store(old[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
            id_capacity_ *= 2;
            retired_ids_.push_back(by_id_.load(std::memory_order_relaxed));
            by_id_.store(bigger, std::memory_order_release);
        }
        by_id_.load(std::memory_order_relaxed)[id].store(r, std::memory_order_release);

        Table* t = table_.load(std::memory_order_relaxed);
        if ((count_ + 1) * 2 > t->mask + 1) {
            Table* bigger = make_table((t->mask + 1) * 2);
            for (std::size_t i = 0; i <= t->mask; ++i)
                if (const NameRec* old = t->slots[i].load(std::memory_order_relaxed)) place(bigger, old);
            retired_tables_.push_back(t);
            table_.store(bigger, std::memory_order_release);
            t = bigger;
        }
        place(t, r);
        ++count_;
        return id;
    }

    std::string_view name(std::uint32_t id) const {
        const NameRec* r = by_id_.load(std::memory_order_acquire)[id].load(std::memory_order_acquire);
        return {r->bytes, r->len};
    }

private:
    static Table* make_table(std::size_t cap) {
        auto* t = new Table;
        t->mask = cap - 1;
        t->slots = new std::atomic<const NameRec*>[cap];
        for (std::size_t i = 0; i < cap; ++i) t->slots[i].store(nullptr, std::memory_order_relaxed);
        return t;
    }
    static void place(Table* t, const NameRec* r) {
        std::size_t i = r->hash & t->mask;
        while (t->slots[i].load(std::memory_order_relaxed)) i = (i + 1) & t->mask;
        t->slots[i].store(r, std::memory_order_release);
    }

    std::atomic<Table*> table_{nullptr};
    std::atomic<std::atomic<const NameRec*>*> by_id_{nullptr};
    std::size_t id_capacity_ = 0;
    std::size_t count_ = 0;
    const std::size_t limit_;
    std::mutex mutex_;
    // Replaced arrays stay alive (readers may still hold them) and reachable.
    std::vector<const Table*> retired_tables_;
    std::vector<const std::atomic<const NameRec*>*> retired_ids_;
};

// Never destroyed: records may outlive static destruction.
Interner& interner() {
    static_assert(kKnownCount == 7 && kNamedEnd == 11);
    static Interner* the = new Interner({"CALL", "BAND", "FREQ", "MODE", "SUBMODE", "QSO_DATE", "TIME_ON", "QSL_RCVD",
                                         "LOTW_QSL_RCVD", "LOTW_QSL_SENT", "LOTW_QSLRDATE"},
                                        UINT32_MAX);
    return *the;
}

// Bands and modes: a log has a handful; the limit keeps hostile files from filling memory.
Interner& texts() {
    static Interner* the = new Interner({"", "PSK", "MFSK"}, kOutside);
    return *the;
}

}  // namespace

std::uint64_t name_hash(std::string_view s) {
    // Short names dominate: mix at most two overlapping 8-byte words and the length.
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    const std::size_t n = s.size();
    std::uint64_t a = 0, b = 0;
    if (n >= 8) {
        std::memcpy(&a, s.data(), 8);
        std::memcpy(&b, s.data() + n - 8, 8);
        for (std::size_t i = 8; i + 8 < n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            a = (a ^ w) * k;
            a ^= a >> 29;
        }
    } else if (n >= 4) {
        std::uint32_t x, y;
        std::memcpy(&x, s.data(), 4);
        std::memcpy(&y, s.data() + n - 4, 4);
        a = x;
        b = y;
    } else if (n > 0) {
        a = static_cast<unsigned char>(s[0]) | (static_cast<std::uint64_t>(static_cast<unsigned char>(s[n / 2])) << 8) |
            (static_cast<std::uint64_t>(static_cast<unsigned char>(s[n - 1])) << 16);
    }
    std::uint64_t h = (a * k) ^ (b + n) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 32;
    h *= k;
    h ^= h >> 29;
    return h;
}

std::uint32_t intern_name(std::string_view upper_name) { return *interner().intern(upper_name); }

std::uint16_t intern_text(std::string_view text) {
    const auto id = texts().intern(text);
    return id ? static_cast<std::uint16_t>(*id) : kOutside;
}

std::string_view text_of(std::uint16_t id) { return texts().name(id); }

std::optional<std::uint32_t> find_name(std::string_view name) { return interner().find(name, name_hash(name)); }

std::string_view name_of(std::uint32_t id) { return interner().name(id); }

// ---------------------------------------------------------------- Fields

namespace {

// Where the values end: the extra area, when there is one, starts here.
const char* values_end(const char* d) {
    return with_values(d, [](std::size_t n, auto* ends, const char* values) {
        return values + (n ? static_cast<std::size_t>(ends[n - 1]) : 0);
    });
}

// Lists of name ids, interned like names (as their bytes); a hostile file with a new list
// in every record stops adding them at the limit and its records take the narrow layout.
Interner& shapes() {
    static Interner* the = new Interner({}, std::size_t{1} << 16);
    return *the;
}

// The shape of a record's names, if it has one. Neighbouring records mostly share it.
std::optional<std::uint32_t> shape_of(const std::uint32_t* ids, std::size_t n) {
    constexpr std::size_t kMost = 255;  // the 8-bit ends hold no more values than bytes
    if (n > kMost) return std::nullopt;
    thread_local std::uint32_t last = UINT32_MAX;
    thread_local std::size_t last_n = 0;
    thread_local const std::uint16_t* last_ids = nullptr;
    if (n == last_n && last_ids && std::equal(ids, ids + n, last_ids)) return last;
    std::uint16_t key[kMost];
    for (std::size_t i = 0; i < n; ++i) key[i] = static_cast<std::uint16_t>(ids[i]);
    const auto id = shapes().intern({reinterpret_cast<const char*>(key), 2 * n});
    if (id) {
        last = *id;
        last_n = n;
        last_ids = shape_ids(*id);
    }
    return id;
}

std::uint32_t load32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::size_t block_size(const char* d) {
    const char* end = values_end(d);
    return static_cast<std::size_t>(end - d) + (head(d).extra ? load32(end) : 0);
}

}  // namespace

const std::uint16_t* shape_ids(std::uint32_t shape) {
    return reinterpret_cast<const std::uint16_t*>(shapes().name(shape).data());
}

char* FieldsAccess::build(const std::uint32_t* ids, const std::string_view* values, std::size_t n,
                          std::span<const std::string_view> extra) {
    if (n == 0) return nullptr;
    std::size_t total = 0;
    std::uint32_t max_id = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += values[i].size();
        max_id = std::max(max_id, ids[i]);
    }
    // The extra area: its own size, then each text after its size.
    std::size_t more = 0;
    if (!extra.empty()) {
        more = 4;
        for (std::string_view e : extra) more += 4 + e.size();
    }
    const bool wide = max_id > 0xFFFF || total > 0xFFFF;
    const auto shape = !wide && total <= 0xFF ? shape_of(ids, n) : std::nullopt;
    const Layout layout = shape ? Layout::Shaped : wide ? Layout::Wide : Layout::Narrow;
    const std::size_t index = shape ? kShapedEnds + n : wide ? wide_ends_at(n) + 8 * n : kHeader + 4 * n;
    char* d = static_cast<char*>(::operator new(index + total + more));
    auto* h = reinterpret_cast<Header*>(d);
    h->count = static_cast<std::uint32_t>(n);
    h->layout = static_cast<std::uint32_t>(layout);
    h->extra = !extra.empty();
    h->refs = 1;
    char* out = d + index;
    std::size_t end = 0;
    auto fill = [&](auto id_out, auto* end_out) {
        using End = std::remove_pointer_t<decltype(end_out)>;
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (!std::is_null_pointer_v<decltype(id_out)>)
                id_out[i] = static_cast<std::remove_pointer_t<decltype(id_out)>>(ids[i]);
            copy_small(out + end, values[i].data(), values[i].size());
            end += values[i].size();
            end_out[i] = static_cast<End>(end);
        }
    };
    switch (layout) {
        case Layout::Shaped:
            std::memcpy(d + kHeader, &*shape, 4);
            fill(nullptr, reinterpret_cast<std::uint8_t*>(d + kShapedEnds));
            break;
        case Layout::Wide:
            fill(reinterpret_cast<std::uint32_t*>(d + kHeader), reinterpret_cast<std::uint64_t*>(d + wide_ends_at(n)));
            break;
        case Layout::Narrow:
            fill(reinterpret_cast<std::uint16_t*>(d + kHeader), reinterpret_cast<std::uint16_t*>(d + kHeader) + n);
            break;
    }
    if (more) {
        char* p = out + end;
        auto put32 = [&p](std::size_t v) {
            const auto w = static_cast<std::uint32_t>(v);
            std::memcpy(p, &w, 4);
            p += 4;
        };
        put32(more);
        for (std::string_view e : extra) {
            put32(e.size());
            std::memcpy(p, e.data(), e.size());
            p += e.size();
        }
    }
    return d;
}

Fields FieldsAccess::make(const std::uint32_t* ids, const std::string_view* values, std::size_t n,
                          std::span<const std::string_view> extra) {
    Fields f;
    f.data_ = build(ids, values, n, extra);
    return f;
}

std::optional<std::size_t> FieldsAccess::index_of(const Fields& f, std::uint32_t id) {
    if (!f.data_) return std::nullopt;
    return with_layout(f.data_, [id](std::size_t n, auto* ids, auto*, const char*) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < n; ++i)
            if (ids[i] == id) return i;
        return std::nullopt;
    });
}

void FieldsAccess::known(const Fields& f, KnownFields& out) {
    for (std::uint32_t k = 0; k < kKnownCount; ++k) {
        out.value[k] = {};
        out.slot[k] = KnownFields::kAbsent;
    }
    if (!f.data_) return;
    with_layout(f.data_, [&out](std::size_t n, auto* ids, auto* ends, const char* values) {
        std::size_t begin = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t end = ends[i];
            if (ids[i] < kKnownCount) {
                out.value[ids[i]] = {values + begin, end - begin};
                out.slot[ids[i]] = static_cast<std::uint32_t>(i);
            }
            begin = end;
        }
    });
}

std::string_view FieldsAccess::extra(const Fields& f, std::size_t k) {
    const char* p = values_end(f.data_) + 4;
    for (;; --k) {
        const std::uint32_t len = load32(p);
        if (k == 0) return {p + 4, len};
        p += 4 + len;
    }
}

void FieldsAccess::unpack(const Fields& f, std::vector<std::uint32_t>& ids, std::vector<std::string_view>& values) {
    const std::size_t n = f.size();
    ids.resize(n);
    values.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        ids[i] = f.name_id(i);
        values[i] = f.value(i);
    }
}

namespace {

void release(char* d) {
    // A sole owner needs no atomic update: nobody else can be copying the block.
    if (d &&
        (refs_of(d).load(std::memory_order_acquire) == 1 || refs_of(d).fetch_sub(1, std::memory_order_acq_rel) == 1))
        ::operator delete(d);
}

}  // namespace

Fields::Fields(const Fields& other) : data_(other.data_) {
    if (data_) refs_of(data_).fetch_add(1, std::memory_order_relaxed);
}

Fields& Fields::operator=(const Fields& other) {
    if (this != &other) {
        Fields copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Fields& Fields::operator=(Fields&& other) noexcept {
    if (this != &other) {
        release(data_);
        data_ = other.data_;
        other.data_ = nullptr;
    }
    return *this;
}

Fields::~Fields() { release(data_); }

std::size_t Fields::size() const { return data_ ? head(data_).count : 0; }

std::size_t Fields::heap_bytes() const { return data_ ? block_size(data_) : 0; }

std::uint32_t Fields::name_id(std::size_t i) const {
    return with_layout(data_, [i](std::size_t, auto* ids, auto*, const char*) { return std::uint32_t{ids[i]}; });
}

std::string_view Fields::name(std::size_t i) const { return name_of(name_id(i)); }

std::string_view Fields::value(std::size_t i) const {
    return with_values(data_, [i](std::size_t, auto* ends, const char* values) {
        const std::size_t begin = i ? static_cast<std::size_t>(ends[i - 1]) : 0;
        return std::string_view(values + begin, static_cast<std::size_t>(ends[i]) - begin);
    });
}

std::string_view Fields::get(std::string_view name) const {
    if (!data_) return {};
    const auto id = find_name(name);
    if (!id) return {};
    const auto i = FieldsAccess::index_of(*this, *id);
    return i ? value(*i) : std::string_view{};
}

std::string_view Fields::get(std::optional<std::uint32_t> id) const {
    if (!data_ || !id) return {};
    const auto i = FieldsAccess::index_of(*this, *id);
    return i ? value(*i) : std::string_view{};
}

bool Fields::contains(std::string_view name) const {
    if (!data_) return false;
    const auto id = find_name(name);
    return id && FieldsAccess::index_of(*this, *id);
}

namespace {

// The fields with one value stored (replacing the field of that name, or appended after
// the others): the places of the other fields do not change. Returns the place it took.
std::size_t put_field(const Fields& f, std::string_view name, std::string_view value, std::vector<std::uint32_t>& ids,
                      std::vector<std::string_view>& values) {
    const std::uint32_t id = intern_name(name);
    FieldsAccess::unpack(f, ids, values);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == id) {
            values[i] = value;
            return i;
        }
    }
    ids.push_back(id);
    values.push_back(value);
    return ids.size() - 1;
}

}  // namespace

void Fields::set(std::string_view name, std::string_view value) {
    std::vector<std::uint32_t> ids;
    std::vector<std::string_view> values;
    put_field(*this, name, value, ids, values);
    // Built before the old block is released: value may point into it.
    char* d = FieldsAccess::build(ids.data(), values.data(), ids.size());
    release(data_);
    data_ = d;
}

bool operator==(const Fields& a, const Fields& b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto j = FieldsAccess::index_of(b, a.name_id(i));
        if (!j || a.value(i) != b.value(*j)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- Qso

namespace {

struct BandRange {
    double from, to;
    std::string_view name;
};

constexpr BandRange kBands[] = {
    {0.1357, 0.1378, "2190m"}, {0.472, 0.479, "630m"},    {1.8, 2.0, "160m"},     {3.5, 4.0, "80m"},
    {5.06, 5.45, "60m"},       {7.0, 7.3, "40m"},         {10.1, 10.15, "30m"},   {14.0, 14.35, "20m"},
    {18.068, 18.168, "17m"},   {21.0, 21.45, "15m"},      {24.89, 24.99, "12m"},  {28.0, 29.7, "10m"},
    {40.0, 45.0, "8m"},        {50.0, 54.0, "6m"},        {70.0, 71.0, "4m"},     {144.0, 148.0, "2m"},
    {222.0, 225.0, "1.25m"},   {420.0, 450.0, "70cm"},    {902.0, 928.0, "33cm"}, {1240.0, 1300.0, "23cm"},
    {2300.0, 2450.0, "13cm"},  {10000.0, 10500.0, "3cm"},
};

// A decimal floating-point number filling the whole text ("+" allowed in front).
std::optional<double> read_double(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A signed decimal integer filling the whole piece; small pieces only (at most 4 bytes).
std::optional<std::int64_t> read_small_int(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return neg ? -v : v;
}

// Days from 1970-01-01 in the proleptic Gregorian calendar (March-based, 400-year eras).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

inline bool ascii_blank(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

enum class Case { Keep, Upper, Lower };

// Case mapping of eight ASCII bytes at once (every byte below 0x80, so no carries cross
// bytes): the bytes from 'a' to 'z' (or 'A' to 'Z') flip their 0x20 bit.
template <Case C>
inline std::uint64_t map_word(std::uint64_t w) {
    if constexpr (C == Case::Upper) {
        return w ^ (((w + 0x1F1F1F1F1F1F1F1Full) & ~(w + 0x0505050505050505ull) & kHighs) >> 2);
    } else if constexpr (C == Case::Lower) {
        return w ^ (((w + 0x3F3F3F3F3F3F3F3Full) & ~(w + 0x2525252525252525ull) & kHighs) >> 2);
    } else {
        return w;
    }
}

template <Case C>
[[gnu::noinline]] std::string cased_slow(std::string_view s) {
    bool ascii = true;
    for (unsigned char c : s) ascii = ascii && c < 0x80;
    if (!ascii) {
        s = text::trim(s);
        if constexpr (C == Case::Upper) return text::to_upper(s);
        if constexpr (C == Case::Lower) return text::to_lower(s);
        return std::string(s);
    }
    while (!s.empty() && ascii_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii_blank(s.back())) s.remove_suffix(1);
    std::string out(s);
    for (char& c : out) {
        if (C == Case::Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (C == Case::Lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

// The value trimmed and case-mapped. Short ASCII values with nothing to trim (nearly all
// of them) are mapped a word at a time; anything else takes the full Unicode path.
template <Case C>
inline std::string cased(std::string_view s) {
    const std::size_t n = s.size();
    if (n - 1 < 16) {
        char buf[16] = {};
        copy_small(buf, s.data(), n);
        std::uint64_t a = load8(buf), b = load8(buf + 8);
        if (((a | b) & kHighs) == 0 && static_cast<unsigned char>(buf[0]) > ' ' &&
            static_cast<unsigned char>(buf[n - 1]) > ' ') {
            a = map_word<C>(a);
            b = map_word<C>(b);
            std::memcpy(buf, &a, 8);
            std::memcpy(buf + 8, &b, 8);
            return std::string(buf, n);
        }
    }
    if (n == 0) return {};
    return cased_slow<C>(s);
}

// Piece of a byte range, made valid text (a cut may fall inside a character).
std::string_view piece(std::string_view s, std::size_t from, std::size_t len) { return s.substr(from, len); }

}  // namespace

std::string_view band_of(double mhz) {
    for (const auto& b : kBands)
        if (mhz >= b.from && mhz <= b.to) return b.name;
    return {};
}

std::int64_t minutes_of(std::string_view date, std::string_view time) {
    if (date.size() < 8) return 0;
    // The usual YYYYMMDD with HHMM[SS]: no signs, no defaults.
    if (time.size() >= 4) {
        const std::uint64_t d = load8(date.data());
        std::uint32_t t4;
        std::memcpy(&t4, time.data(), 4);
        const std::uint64_t t = t4;
        if (leading_digits(d) == 8 && leading_digits(t) == 4) {
            auto at = [](std::uint64_t w, int i) { return static_cast<std::int64_t>((w >> (8 * i)) & 0xFF) - '0'; };
            const std::int64_t y = ((at(d, 0) * 10 + at(d, 1)) * 10 + at(d, 2)) * 10 + at(d, 3);
            return days_from_civil(y, at(d, 4) * 10 + at(d, 5), at(d, 6) * 10 + at(d, 7)) * 1440 +
                   (at(t, 0) * 10 + at(t, 1)) * 60 + at(t, 2) * 10 + at(t, 3);
        }
    }
    const std::int64_t y = read_small_int(date.substr(0, 4)).value_or(1970);
    const std::int64_t m = read_small_int(date.substr(4, 2)).value_or(1);
    const std::int64_t d = read_small_int(date.substr(6, 2)).value_or(1);
    const std::int64_t hh = time.size() >= 2 ? read_small_int(time.substr(0, 2)).value_or(0) : 0;
    const std::int64_t mm = time.size() >= 4 ? read_small_int(time.substr(2, 2)).value_or(0) : 0;
    return days_from_civil(y, m, d) * 1440 + hh * 60 + mm;
}

namespace {

// True when cased<C> leaves the value as it is (nearly every value): the value's own place
// in the fields block then serves as the normalised text.
template <Case C>
inline bool is_cased(std::string_view s) {
    const std::size_t n = s.size();
    if (n - 1 < 16) {
        char buf[16] = {};
        copy_small(buf, s.data(), n);
        const std::uint64_t a = load8(buf), b = load8(buf + 8);
        if (((a | b) & kHighs) == 0 && static_cast<unsigned char>(buf[0]) > ' ' &&
            static_cast<unsigned char>(buf[n - 1]) > ' ')
            return map_word<C>(a) == a && map_word<C>(b) == b;
    }
    return n == 0 || cased_slow<C>(s) == s;
}

// Ids of texts interned first (see texts()).
constexpr std::uint16_t kPskId = 1, kMfskId = 2;

}  // namespace

template <class Make>
std::uint16_t TextMemo::id(unsigned kind, std::string_view raw, Make&& make) {
    if (raw.size() > 16) return intern_text(make());
    char buf[16] = {};
    copy_small(buf, raw.data(), raw.size());
    const std::uint64_t lo = load8(buf), hi = load8(buf + 8);
    const std::uint32_t len = static_cast<std::uint32_t>(raw.size()) | kind << 8;
    Entry& e = entries_[((lo ^ hi * 31 ^ len) * 0x9E3779B97F4A7C15ull) >> 59];
    if (e.len == len && e.lo == lo && e.hi == hi) return e.id;
    const std::uint16_t id = intern_text(make());
    if (id != kOutside) e = {lo, hi, len, id};
    return id;
}

namespace {

// The normalised members of a record from its known fields: where each one's text is,
// the texts that must go to the extra area (kept alive by `keep`) and the minutes.
struct Normalised {
    std::uint8_t call = QsoAccess::kEmpty, date = QsoAccess::kEmpty, time = QsoAccess::kEmpty;
    std::uint16_t band = 0, mode = 0;
    std::int64_t minutes = 0;
    cty::Place place;
    std::string keep[5];
    std::string_view extra[5];
    std::size_t extras = 0;

    void put_extra(std::string text) {
        keep[extras] = std::move(text);
        extra[extras] = keep[extras];
        ++extras;
    }
};

// A field's value as the normalised text: its place when the text is the value itself.
template <Case C>
std::uint8_t place_of(const KnownFields& k, std::uint32_t name, Normalised& out, std::string_view& text) {
    const std::string_view raw = k.value[name];
    if (raw.empty()) return QsoAccess::kEmpty;
    if (k.slot[name] <= QsoAccess::kMaxSlot && is_cased<C>(raw)) {
        text = raw;
        return static_cast<std::uint8_t>(k.slot[name] + 1);
    }
    std::string cased_text = cased<C>(raw);
    if (cased_text.empty()) return QsoAccess::kEmpty;
    out.put_extra(std::move(cased_text));
    text = out.extra[out.extras - 1];
    return QsoAccess::kExtra;
}

// A band or mode id; a text the table cannot take goes to the extra area.
std::uint16_t text_id(std::uint16_t id, std::string text, Normalised& out) {
    if (id == kOutside) out.put_extra(std::move(text));
    return id;
}

void normalise(const KnownFields& k, TextMemo& memo, Normalised& out) {
    std::string_view call, date, time;
    out.call = place_of<Case::Upper>(k, kCall, out, call);
    out.date = place_of<Case::Keep>(k, kQsoDate, out, date);
    out.time = place_of<Case::Keep>(k, kTimeOn, out, time);
    out.minutes = minutes_of(date, time);
    out.place = cty::resolve(call);

    std::string_view band = k.value[kBand];
    const bool from_freq = cased<Case::Lower>(band).empty();
    if (from_freq) {
        band = {};
        if (!k.value[kFreq].empty()) {
            if (auto f = read_double(text::trim(k.value[kFreq]))) band = band_of(*f);
        }
    }
    if (!band.empty()) {
        const std::uint16_t id = memo.id(0, band, [&] { return cased<Case::Lower>(band); });
        out.band = text_id(id, id == kOutside ? cased<Case::Lower>(band) : std::string(), out);
    }

    const std::string_view mode = k.value[kMode], sub = k.value[kSubmode];
    if (!mode.empty()) out.mode = memo.id(1, mode, [&] { return cased<Case::Upper>(mode); });
    if ((out.mode == kPskId || out.mode == kMfskId) && !sub.empty()) {
        const std::uint16_t id = memo.id(1, sub, [&] { return cased<Case::Upper>(sub); });
        if (id != 0) out.mode = id;
    }
    if (out.mode == kOutside) {
        std::string text = cased<Case::Upper>(mode);
        if (text == "PSK" || text == "MFSK") {
            std::string s2 = cased<Case::Upper>(sub);
            if (!s2.empty()) text = std::move(s2);
        }
        out.put_extra(std::move(text));
    }
}

void set_members(Qso& q, const Normalised& n) {
    QsoAccess::call(q) = n.call;
    QsoAccess::date(q) = n.date;
    QsoAccess::time(q) = n.time;
    QsoAccess::band(q) = n.band;
    QsoAccess::mode(q) = n.mode;
    q.minutes = n.minutes;
    q.place = n.place;
}

}  // namespace

void build_qso(Qso& q, const std::uint32_t* ids, const std::string_view* values, std::size_t n,
               const KnownFields& known, TextMemo& memo) {
    Normalised norm;
    normalise(known, memo, norm);
    QsoAccess::fields(q) = FieldsAccess::make(ids, values, n, {norm.extra, norm.extras});
    set_members(q, norm);
}

void build_qso(Qso& q, Fields&& fields, TextMemo& memo) {
    KnownFields known;
    FieldsAccess::known(fields, known);
    Normalised norm;
    normalise(known, memo, norm);
    if (norm.extras == 0) {
        QsoAccess::fields(q) = std::move(fields);
    } else {
        // Rare (a call in lower case, a blank around a date): the block is made again with them.
        std::vector<std::uint32_t> ids;
        std::vector<std::string_view> values;
        FieldsAccess::unpack(fields, ids, values);
        QsoAccess::fields(q) = FieldsAccess::make(ids.data(), values.data(), ids.size(), {norm.extra, norm.extras});
    }
    set_members(q, norm);
}

// A million-contact log holds a million of these.
static_assert(sizeof(Qso) <= 32);

Qso Qso::from_fields(Fields fields) {
    Qso q;
    TextMemo memo;
    build_qso(q, std::move(fields), memo);
    return q;
}

namespace {

// The place among the extra area's texts of the member that comes after `before` of them.
std::size_t extra_count(std::initializer_list<bool> before) {
    std::size_t n = 0;
    for (bool b : before) n += b;
    return n;
}

std::string_view member_text(const Fields& f, std::uint8_t where, std::size_t extra_place) {
    if (where == QsoAccess::kExtra) return FieldsAccess::extra(f, extra_place);
    return where == QsoAccess::kEmpty ? std::string_view() : f.value(where - 1u);
}

}  // namespace

std::string_view Qso::call() const { return member_text(fields_, call_, 0); }

std::string_view Qso::date() const { return member_text(fields_, date_, call_ == QsoAccess::kExtra); }

std::string_view Qso::time() const {
    return member_text(fields_, time_, extra_count({call_ == QsoAccess::kExtra, date_ == QsoAccess::kExtra}));
}

std::string_view Qso::band() const {
    if (band_ != kOutside) return text_of(band_);
    return FieldsAccess::extra(
        fields_, extra_count({call_ == QsoAccess::kExtra, date_ == QsoAccess::kExtra, time_ == QsoAccess::kExtra}));
}

std::string_view Qso::mode() const {
    if (mode_ != kOutside) return text_of(mode_);
    return FieldsAccess::extra(fields_, extra_count({call_ == QsoAccess::kExtra, date_ == QsoAccess::kExtra,
                                                     time_ == QsoAccess::kExtra, band_ == kOutside}));
}

void Qso::set(std::string_view name, std::string_view value) {
    std::vector<std::uint32_t> ids;
    std::vector<std::string_view> values;
    const std::size_t place = put_field(fields_, name, value, ids, values);
    // The members whose text was the replaced value, or is in the extra area already, keep
    // their text in the new block's extra area (views into the old block, alive until then).
    const std::string_view texts[5] = {call(), date(), time(), band(), mode()};
    auto moves = [&](std::uint8_t where) {
        return where == QsoAccess::kExtra || (where != QsoAccess::kEmpty && where - 1u == place);
    };
    std::string_view extra[5];
    std::size_t n = 0;
    std::uint8_t* const where[3] = {&call_, &date_, &time_};
    for (std::size_t m = 0; m < 3; ++m) {
        if (!moves(*where[m])) continue;
        extra[n++] = texts[m];
        *where[m] = QsoAccess::kExtra;
    }
    if (band_ == kOutside) extra[n++] = texts[3];
    if (mode_ == kOutside) extra[n++] = texts[4];
    fields_ = FieldsAccess::make(ids.data(), values.data(), ids.size(), {extra, n});
}

std::string pretty_date(std::string_view d) {
    if (d.size() < 8) return std::string(d);
    std::string out;
    out.reserve(10);
    text::append_sanitized(out, piece(d, 6, 2));
    out += '/';
    text::append_sanitized(out, piece(d, 4, 2));
    out += '/';
    text::append_sanitized(out, piece(d, 0, 4));
    return out;
}

std::string Qso::date_pretty() const { return pretty_date(date()); }

std::string_view Qso::resolved_country(std::optional<std::uint32_t> dxcc) const {
    // An entity the DXCC field names wins over the call, as in the tally (an old contact with
    // an entity since deleted, a station the logging program placed elsewhere).
    std::string_view field = text::trim(fields_.get(dxcc));
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    std::uint32_t code = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), code);
    if (ec == std::errc{} && end == field.data() + field.size())
        if (const std::string_view named = dxcc_list::name(code); !named.empty()) return named;
    return dxcc_list::name(place.dxcc);
}

std::string_view Qso::resolved_country() const { return resolved_country(find_name("DXCC")); }

std::string Qso::time_pretty() const {
    const std::string_view t = time();
    if (t.size() < 4) return std::string(t);
    std::string out;
    out.reserve(5);
    text::append_sanitized(out, piece(t, 0, 2));
    out += ':';
    text::append_sanitized(out, piece(t, 2, 2));
    return out;
}

std::string Qso::freq_pretty() const {
    const auto f = read_double(text::trim(get("FREQ")));
    if (!f) return {};
    return fmt::format("{:.3f} MHz", *f);
}

std::string_view mode_group(std::string_view mode) {
    if (mode.empty()) return {};
    if (mode == "CW") return "CW";
    static constexpr std::string_view kVoice[] = {"AM",  "FM",   "SSB",   "USB",   "LSB",
                                                  "DMR", "C4FM", "PHONE", "DSTAR", "DIGITALVOICE"};
    for (auto v : kVoice)
        if (mode == v) return "FONIA";
    return "DATI";
}

// ---------------------------------------------------------------- searching

namespace {

inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool equal_ci(const char* a, std::string_view b) {
    for (std::size_t i = 0; i < b.size(); ++i)
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

std::optional<std::size_t> find_ci(std::string_view hay, std::string_view needle) {
    const std::size_t m = needle.size();
    if (m == 0) return 0;
    if (m > hay.size()) return std::nullopt;
    const std::size_t last = hay.size() - m;  // last possible start
    // Anchor memchr on the first byte that is not a letter, so case does not matter for it.
    std::size_t k = 0;
    while (k < m && fold(static_cast<unsigned char>(needle[k])) >= 'a' &&
           fold(static_cast<unsigned char>(needle[k])) <= 'z')
        ++k;
    const char* base = hay.data();
    if (k < m) {
        const char anchor = needle[k];
        std::size_t from = k;  // positions of the anchor byte in hay
        while (from <= last + k) {
            const void* hit = std::memchr(base + from, anchor, last + k + 1 - from);
            if (!hit) return std::nullopt;
            const std::size_t at = static_cast<const char*>(hit) - base;
            if (equal_ci(base + at - k, needle)) return at - k;
            from = at + 1;
        }
        return std::nullopt;
    }
    for (std::size_t i = 0; i <= last; ++i)
        if (equal_ci(base + i, needle)) return i;
    return std::nullopt;
}

bool has_header_end(std::string_view text) { return text.size() >= 5 && find_ci(text, "<eoh>").has_value(); }

namespace {

// 0x80 in each byte of w that is zero, exactly (no carry crosses a byte).
inline std::uint64_t zero_bytes(std::uint64_t w) {
    constexpr std::uint64_t low = ~kHighs;
    return ~(((w & low) + low) | w | low);
}

// The first "<eoh>" in any letter case, where find_ci finds it, a word at a time: a "<" with
// a ">" four bytes on is rare enough (an end of record) to be looked at each time. A text
// without a header is searched to its end, and may be a big one.
std::optional<std::size_t> find_header_end(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    auto eoh = [p](std::size_t i) {
        return fold(static_cast<unsigned char>(p[i + 1])) == 'e' && fold(static_cast<unsigned char>(p[i + 2])) == 'o' &&
               fold(static_cast<unsigned char>(p[i + 3])) == 'h';
    };
    std::size_t i = 0;
    for (; i + 12 <= n; i += 8) {
        const std::uint64_t both =
            zero_bytes(load8(p + i) ^ ('<' * kOnes)) & zero_bytes(load8(p + i + 4) ^ ('>' * kOnes));
        for (std::uint64_t b = both; b != 0; b &= b - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(b)) / 8;
            if (eoh(at)) return at;
        }
    }
    for (; i + 5 <= n; ++i)
        if (p[i] == '<' && p[i + 4] == '>' && eoh(i)) return i;
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- reading

namespace {

// Equal bytes, for the short runs of tag names (word loads instead of a memcmp call).
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    auto load4 = [](const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (load8(a + i) != load8(b + i)) return false;
        return load8(a + n - 8) == load8(b + n - 8);
    }
    if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// What a tag name means to the reader.
enum class Kind : std::uint8_t { Field, Eor, Eoh, Unnamed };

// Tag names seen in this document, keyed by their raw bytes (which point into the text),
// so that each spelling is normalised and interned once. Spellings of one name ("call",
// "CALL") share a per-document index, which keys the stamps of the reader. Records of
// one file repeat their names in the same order, so each entry remembers the entry that
// followed it and that guess is checked before hashing.
class NameCache {
public:
    struct Entry {
        const char* raw = nullptr;
        std::uint32_t len = 0;
        std::uint32_t id = 0;
        std::uint32_t doc = 0;   // index of the id among this document's distinct names
        std::uint32_t next = 0;  // the entry that followed this one last time
        Kind kind = Kind::Field;
    };

    NameCache() : entries_(256), last_(entries_.data()), guess_(entries_.data()) {}

    /// Names of a text read as Windows-1252 are converted from it.
    bool windows_1252 = false;

    /// The entry that followed the last one last time (its raw may be null).
    const Entry& guess() const { return *guess_; }
    /// The guess turned out right.
    Entry& take_guess() { return follow(*guess_); }

    Entry& lookup(const char* raw, std::size_t len) { return follow(find(raw, len)); }

    std::size_t distinct() const { return docs_.size(); }

private:
    Entry& follow(Entry& e) {
        last_->next = static_cast<std::uint32_t>(&e - entries_.data());
        last_ = &e;
        guess_ = &entries_[e.next];
        return e;
    }

    Entry& find(const char* raw, std::size_t len) {
        const std::uint64_t h = name_hash({raw, len});
        const std::size_t mask = entries_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Entry& e = entries_[i];
            if (!e.raw) {
                if ((used_ + 1) * 2 > entries_.size()) {
                    grow();
                    return find(raw, len);
                }
                ++used_;
                fill(e, {raw, len});
                return e;
            }
            if (e.len == len && same_bytes(e.raw, raw, len)) return e;
        }
    }

    void fill(Entry& e, std::string_view raw) {
        e.raw = raw.data();
        e.len = static_cast<std::uint32_t>(raw.size());
        bool plain = !raw.empty() && !ascii_blank(raw.front()) && !ascii_blank(raw.back());
        for (unsigned char c : raw) plain = plain && c < 0x80;
        std::string name;
        if (plain) {
            name.assign(raw);
            for (char& c : name)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        } else {
            std::string valid;
            if (windows_1252)
                text::append_windows_1252(valid, raw);
            else
                valid = text::sanitize_utf8(raw);
            name = text::to_upper(text::trim(valid));
        }
        e.kind = name.empty() ? Kind::Unnamed : name == "EOR" ? Kind::Eor : name == "EOH" ? Kind::Eoh : Kind::Field;
        if (e.kind != Kind::Field) return;
        e.id = intern_name(name);
        auto [it, fresh] = docs_.try_emplace(e.id, static_cast<std::uint32_t>(docs_.size()));
        e.doc = it->second;
    }

    void grow() {
        // Rehashing moves entries, so the remembered successors are dropped.
        std::vector<Entry> old(entries_.size() * 2);
        old.swap(entries_);
        const std::size_t mask = entries_.size() - 1;
        for (const Entry& e : old) {
            if (!e.raw) continue;
            std::size_t i = name_hash({e.raw, e.len}) & mask;
            while (entries_[i].raw) i = (i + 1) & mask;
            entries_[i] = e;
            entries_[i].next = 0;
        }
        last_ = guess_ = entries_.data();
    }

    std::vector<Entry> entries_;
    std::size_t used_ = 0;
    Entry* last_;   // the entry met last
    Entry* guess_;  // its successor last time
    std::unordered_map<std::uint32_t, std::uint32_t> docs_;
};

// The length piece when it is not plain digits: unsigned decimal with an optional "+",
// Unicode blanks around allowed; 0 when it does not read or does not fit in 64 bits.
[[gnu::noinline]] std::uint64_t read_length_slow(std::string_view s) {
    const std::string clean = text::sanitize_utf8(s);
    s = text::trim(clean);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return 0;
        v = v * 10 + d;
    }
    return v;
}

class Reader {
public:
    /// A reader of the whole document, from just after its header.
    explicit Reader(std::string_view text, bool windows_1252 = false) : text_(text) {
        if (text_.size() > 4) {
            if (auto p = find_header_end(text_)) {
                pos_ = *p + 5;
                end_tag_ = true;
            }
        }
        set_windows_1252(windows_1252);
    }
    /// A reader that starts at `from` with an empty record, as if a record had just ended there.
    Reader(std::string_view text, std::size_t from, bool windows_1252) : text_(text), pos_(from) {
        set_windows_1252(windows_1252);
    }

    /// Values (not valid UTF-8) that were repaired so far, when reading as UTF-8.
    std::size_t invalid_values() const { return invalid_values_; }
    /// An end-of-record or end-of-header tag was read.
    bool end_tag() const { return end_tag_; }

    /// Records are kept as their fields alone, for the caller to build (see parse_in_pieces).
    void keep_fields_only() { fields_only_ = true; }
    std::vector<Fields>& fields() { return fields_out_; }

    std::vector<Qso> run() {
        reserve(text_.size());
        advance(kStop);
        return std::move(out_);
    }

    /// Reads on until scanning reaches `limit` between tags (true) or the document ends
    /// (false; the last record, when it has a CALL, is then added).
    bool advance(std::size_t limit) {
        const std::size_t n = text_.size();
        const char* base = text_.data();
        std::size_t pos = pos_;
        bool at_limit = false;
        while (pos < n) {
            if (pos >= limit) {
                at_limit = true;
                break;
            }
            // The next tag usually follows after a blank or a line break.
            std::size_t open = pos;
            const std::size_t near = std::min(n, pos + 8);
            while (open < near && base[open] != '<') ++open;
            if (open == near) {
                const void* lt = std::memchr(base + open, '<', n - open);
                if (!lt) break;
                open = static_cast<const char*>(lt) - base;
            }
            if (open + 1 >= n) break;
            const std::size_t next = tag(open + 1);
            if (next == kStop) break;
            pos = next;
        }
        pos_ = pos;
        if (at_limit) return true;
        if (!ids_.empty() && has_call()) emit();
        return false;
    }

    /// Where scanning stands.
    std::size_t pos() const { return pos_; }
    /// No field gathered since the last record ended: the state a fresh reader starts in.
    bool between_records() const { return ids_.empty(); }
    std::vector<Qso>& records() { return out_; }
    /// Sizes the output for the text up to `end`.
    void reserve(std::size_t end) {
        if (fields_only_)
            fields_out_.reserve(estimate(pos_, end));
        else
            out_.reserve(estimate(pos_, end));
    }
    /// About how many records the text holds from here up to `end` (rather more than fewer).
    std::size_t estimate(std::size_t end) const { return estimate(pos_, end); }

private:
    static constexpr std::size_t kStop = SIZE_MAX;

    // A cheap estimate of the record count from a sample, so that the output vector is
    // allocated once; over-reserved capacity is never touched and costs no resident memory.
    std::size_t estimate(std::size_t start, std::size_t end) const {
        const std::size_t n = std::min(end, text_.size());
        if (start >= n) return 0;
        const std::size_t sample = std::min<std::size_t>(n - start, 1 << 18);
        std::string_view s = text_.substr(start, sample);
        std::size_t count = 0;
        for (std::size_t at = 0;;) {
            const void* hit = std::memchr(s.data() + at, '<', s.size() - at);
            if (!hit) break;
            at = static_cast<const char*>(hit) - s.data() + 1;
            if (at + 3 <= s.size() && fold(s[at]) == 'e' && fold(s[at + 1]) == 'o' && fold(s[at + 2]) == 'r') ++count;
        }
        const double per_byte = static_cast<double>(count + 1) / static_cast<double>(sample);
        const double estimate = per_byte * static_cast<double>(n - start) * 1.1 + 16;
        return static_cast<std::size_t>(std::min(estimate, static_cast<double>((n - start) / 8 + 16)));
    }

    // One tag from just after its "<"; returns where scanning goes on, or kStop.
    std::size_t tag(std::size_t from) {
        const char* base = text_.data();
        const std::size_t n = text_.size();
        // Try the name that came next last time before scanning and hashing.
        const NameCache::Entry& g = names_.guess();
        std::size_t i = from + g.len;
        NameCache::Entry* found = nullptr;
        if (g.raw && i < n && (base[i] == ':' || base[i] == '>') && same_bytes(g.raw, base + from, g.len)) {
            found = &names_.take_guess();
        } else {
            i = from;
            while (i < n && base[i] != ':' && base[i] != '>') ++i;
            if (i >= n) return kStop;
            found = &names_.lookup(base + from, i - from);
        }
        NameCache::Entry& e = *found;
        std::uint64_t len = 0;
        if (base[i] == ':') {
            const std::size_t digits = ++i;
            std::size_t count = 0;
            if (i + 8 <= n && (count = leading_digits(load8(base + i))) > 0 && count < 8 &&
                (base[i + count] == '>' || base[i + count] == ':')) {
                // One or two digits (nearly every field) without the multiplications: the
                // next tag's position waits on this value.
                const auto d0 = static_cast<std::uint64_t>(static_cast<unsigned char>(base[i]) - '0');
                const auto d1 = static_cast<std::uint64_t>(static_cast<unsigned char>(base[i + 1]) - '0');
                const std::uint64_t two = d0 * 10 + d1;
                len = count == 1 ? d0 : two;
                if (count > 2) len = digits_value(load8(base + i), count);
                i += count;
            } else {
                // Blanks, a sign, long numbers or other text: find the end of the piece.
                while (i < n && base[i] != ':' && base[i] != '>') ++i;
                if (i >= n) return kStop;
                len = read_length_slow({base + digits, i - digits});
            }
            // Anything after the length (the data type) up to ">".
            while (i < n && base[i] != '>') ++i;
            if (i >= n) return kStop;
        }
        const std::size_t u = i + 1;
        switch (e.kind) {
            case Kind::Eor:
                end_tag_ = true;
                if (!ids_.empty()) emit();
                return u;
            case Kind::Eoh:
                end_tag_ = true;
                clear();
                return u;
            case Kind::Unnamed:
            case Kind::Field: break;
        }
        const std::size_t end = len > n - u ? n : u + static_cast<std::size_t>(len);
        if (e.kind == Kind::Field && len != 0) return store(e, u, end);
        return end;
    }

    // Stores a field's value, the declared length from `from` ending at `to`; returns
    // where scanning goes on.
    std::size_t store(const NameCache::Entry& e, std::size_t from, std::size_t to) {
        std::string_view v(text_.data() + from, to - from);
        // Short values (nearly all) are checked for non-ASCII bytes a word at a time.
        const std::size_t len = to - from;
        bool plain;
        if (len <= 16 && from + 16 <= text_.size()) {
            const std::uint64_t a = load8(v.data()), b = load8(v.data() + 8);
            const std::uint64_t ma = len >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * len)) - 1;
            const std::uint64_t mb = len <= 8    ? 0
                                     : len >= 16 ? ~std::uint64_t{0}
                                                 : (std::uint64_t{1} << (8 * (len - 8))) - 1;
            plain = (((a & ma) | (b & mb)) & kHighs) == 0;
        } else {
            plain = text::is_ascii(v);
        }
        if (!plain) v = other_text(from, to);
        if (e.doc >= stamps_.size()) stamps_.resize(names_.distinct());
        Stamp& st = stamps_[e.doc];
        if (st.record == record_) {
            values_[st.slot] = v;
            return to;
        }
        st.record = record_;
        st.slot = static_cast<std::uint32_t>(ids_.size());
        if (e.id < kKnownCount) {
            known_at_[e.id] = record_;
            known_slot_[e.id] = st.slot;
        }
        ids_.push_back(e.id);
        values_.push_back(v);
        return to;
    }

    // A value with bytes outside ASCII: converted from Windows-1252, or as UTF-8 counted in
    // characters where the producer counted them, with invalid sequences repaired. `to` may
    // move on.
    [[gnu::noinline]] std::string_view other_text(std::size_t from, std::size_t& to) {
        if (names_.windows_1252) {
            std::string& out = fixed_.emplace_back();
            text::append_windows_1252(out, text_.substr(from, to - from));
            return out;
        }
        to = counted_end(from, to);
        const std::string_view v = text_.substr(from, to - from);
        if (text::utf8_valid(v)) return v;
        ++invalid_values_;
        return fixed_.emplace_back(text::sanitize_utf8(v));
    }

    // Some producers count a value's characters, not its bytes. Their count is taken when
    // the byte count ends inside a character, or ends amid the text while the character
    // count ends where the next tag begins; anywhere else the bytes stand.
    std::size_t counted_end(std::size_t from, std::size_t to) const {
        const std::size_t n = text_.size();
        if (to >= n) return to;
        std::size_t at = from;
        for (std::size_t k = to - from; k > 0 && at < n; --k) {
            const std::size_t len = text::utf8_sequence(text_, at);
            at += len ? len : 1;
        }
        if (at == to) return to;
        return splits_character(from, to) || (!natural_end(to) && tag_follows(at)) ? at : to;
    }

    // A valid multi-byte character starts before `to` and ends after it.
    bool splits_character(std::size_t from, std::size_t to) const {
        for (std::size_t k = 1; k <= 3 && k <= to - from; ++k) {
            const auto b = static_cast<unsigned char>(text_[to - k]);
            if (b < 0x80) return false;
            if (b >= 0xC0) return text::utf8_sequence(text_, to - k) > k;
        }
        return false;
    }

    // What a value is followed by in a well-formed file: a tag, a blank or the end.
    bool natural_end(std::size_t at) const {
        return at >= text_.size() || text_[at] == '<' || ascii_blank(static_cast<unsigned char>(text_[at]));
    }

    // The next tag (or the end) comes at `at`, after blanks at most.
    bool tag_follows(std::size_t at) const {
        while (at < text_.size() && ascii_blank(static_cast<unsigned char>(text_[at]))) ++at;
        return at >= text_.size() || text_[at] == '<';
    }

    void set_windows_1252(bool on) { names_.windows_1252 = on; }

    bool has_call() const { return std::find(ids_.begin(), ids_.end(), kCall) != ids_.end(); }

    void emit() {
        if (fields_only_) {
            fields_out_.push_back(FieldsAccess::make(ids_.data(), values_.data(), ids_.size()));
            clear();
            return;
        }
        KnownFields known;
        for (std::uint32_t k = 0; k < kKnownCount; ++k) {
            const bool here = known_at_[k] == record_;
            known.value[k] = here ? values_[known_slot_[k]] : std::string_view();
            known.slot[k] = here ? known_slot_[k] : KnownFields::kAbsent;
        }
        out_.emplace_back();
        build_qso(out_.back(), ids_.data(), values_.data(), ids_.size(), known, memo_);
        clear();
    }

    void clear() {
        ids_.clear();
        values_.clear();
        if (!fixed_.empty()) fixed_.clear();
        ++record_;
    }

    struct Stamp {
        std::uint64_t record = 0;  // the record in which the name was last stored
        std::uint32_t slot = 0;
    };

    std::string_view text_;
    std::size_t pos_ = 0;
    NameCache names_;
    std::vector<Stamp> stamps_;
    std::vector<std::uint32_t> ids_;
    std::vector<std::string_view> values_;
    std::deque<std::string> fixed_;  // repaired values; a deque keeps their addresses
    std::uint64_t record_ = 1;
    // Where the names that build the normalised members sit in the current record.
    std::uint64_t known_at_[kKnownCount] = {};
    std::uint32_t known_slot_[kKnownCount] = {};
    std::vector<Qso> out_;
    TextMemo memo_;
    bool fields_only_ = false;
    std::vector<Fields> fields_out_;
    std::size_t invalid_values_ = 0;
    bool end_tag_ = false;
};

}  // namespace

namespace {

// Small texts take the one-pass reader alone: threads would cost more than they save.
constexpr std::size_t kThreadedFrom = std::size_t{8} << 20;

// A text that is not UTF-8 is read again as Windows-1252 (see text::reads_as_windows_1252);
// the check reads the whole text, so it is made only when some value was not valid UTF-8.
bool read_again_as_1252(std::string_view text, bool windows_1252, std::size_t invalid_values) {
    return !windows_1252 && invalid_values > 0 && text::reads_as_windows_1252(text);
}

void note(ReadNotes* notes, bool windows_1252, bool end_tag) {
    if (!notes) return;
    notes->windows_1252 = windows_1252;
    notes->end_tag = end_tag;
}

std::vector<Qso> read_whole(std::string_view text, const std::function<void()>& text_done, ReadNotes* notes,
                            bool windows_1252) {
    Reader r(text, windows_1252);
    auto out = r.run();
    if (read_again_as_1252(text, windows_1252, r.invalid_values())) return read_whole(text, text_done, notes, true);
    note(notes, windows_1252, r.end_tag());
    if (text_done) text_done();
    return out;
}

// Where the pieces of a text begin: at the first reader's position, then each guessed just
// after the first "<eor>" past a cut made about every piece_bytes, before `limit`. A guess is
// wrong when that "<eor>" lies inside a value, or follows a tag the reader never sees.
std::vector<std::size_t> piece_starts(std::string_view text, std::size_t from, std::size_t piece_bytes,
                                      std::size_t limit) {
    std::vector<std::size_t> starts{from};
    piece_bytes = std::max<std::size_t>(piece_bytes, 1);
    for (std::size_t cut = from + piece_bytes; cut < limit;) {
        const auto hit = find_ci(text.substr(cut), "<eor>");
        if (!hit) break;
        const std::size_t at = cut + *hit + 5;
        if (at >= limit) break;
        starts.push_back(at);
        cut = std::max(at, cut + piece_bytes);
    }
    return starts;
}

// The pieces' readers, in the order whose records make the text's, up to `limit` (SIZE_MAX:
// the end of the text).
struct Joined {
    std::vector<std::optional<Reader>> readers;
    std::vector<Reader*> chain;
    bool ended = false;  // the last reader of the chain met the end of the text
    std::size_t invalid_values() const {
        std::size_t n = 0;
        for (const Reader* r : chain) n += r->invalid_values();
        return n;
    }
    bool end_tag() const {
        return std::any_of(chain.begin(), chain.end(), [](const Reader* r) { return r->end_tag(); });
    }
};

// Reads the pieces on threads, keeping their records as fields only, and joins them in
// order. A piece counts only when the reader before it stopped exactly at its start between
// records, the state the piece began in; otherwise that reader reads on over the piece, so
// the result is the one-pass reader's whatever the text holds. beside(0) .. beside(extra - 1)
// run as more tasks, first.
Joined read_and_join(std::string_view text, Reader first, const std::vector<std::size_t>& starts, std::size_t limit,
                     unsigned threads, bool windows_1252, std::size_t extra = 0,
                     const std::function<void(std::size_t)>& beside = {}) {
    const std::size_t pieces = starts.size();
    auto limit_of = [&](std::size_t i) { return i + 1 < pieces ? starts[i + 1] : limit; };
    Joined j;
    j.readers.resize(pieces);
    std::vector<char> ended(pieces);
    j.readers[0].emplace(std::move(first));
    pool::run(pieces + extra, threads, [&](std::size_t task) {
        if (task < extra) {
            beside(task);
            return;
        }
        const std::size_t i = task - extra;
        if (i > 0) j.readers[i].emplace(text, starts[i], windows_1252);
        Reader& r = *j.readers[i];
        r.keep_fields_only();
        r.reserve(std::min(limit_of(i), text.size()));
        ended[i] = !r.advance(limit_of(i));
    });
    j.chain.push_back(&*j.readers[0]);
    j.ended = ended[0];
    for (std::size_t i = 1; i < pieces && !j.ended; ++i) {
        Reader& last = *j.chain.back();
        if (last.pos() == starts[i] && last.between_records()) {
            j.chain.push_back(&*j.readers[i]);
            j.ended = ended[i];
        } else {
            j.ended = !last.advance(limit_of(i));
        }
    }
    return j;
}

// Builds the records of the parts' fields into out (sized to hold them all), in parallel,
// without moving them; the parts are emptied.
void build_parts(std::vector<Qso>& out, std::span<std::vector<Fields>* const> parts, unsigned threads) {
    std::vector<std::size_t> offset(parts.size() + 1, 0);
    for (std::size_t k = 0; k < parts.size(); ++k) offset[k + 1] = offset[k] + parts[k]->size();
    out.resize(offset.back());
    pool::run(parts.size(), threads, [&](std::size_t k) {
        std::vector<Fields>& part = *parts[k];
        TextMemo memo;
        for (std::size_t j = 0; j < part.size(); ++j) build_qso(out[offset[k] + j], std::move(part[j]), memo);
        part = {};
    });
}

std::vector<Qso> read_pieces(std::string_view text, std::size_t piece_bytes, unsigned threads,
                             const std::function<void()>& text_done, ReadNotes* notes, bool windows_1252) {
    Reader first(text, windows_1252);
    const std::size_t n = text.size();
    const std::vector<std::size_t> starts = piece_starts(text, first.pos(), piece_bytes, n);
    if (starts.size() == 1) return read_whole(text, text_done, notes, windows_1252);

    // Fresh memory is slow to touch, so the records' own array is made alongside, at its
    // estimated size, by one more task; the records are then built in place, in parallel,
    // without moving them. A caller that frees the text early gets the array after the text
    // is done with instead, so that the two are never held at once.
    std::vector<Qso> out;
    const bool alongside = !text_done;
    // The estimate leans high by a tenth; made elements that turn out spare would stay resident.
    const std::size_t guess = first.estimate(n) * 10 / 11;
    Joined j = read_and_join(text, std::move(first), starts, SIZE_MAX, threads, windows_1252, 1, [&](std::size_t) {
        if (!alongside) return;
        out.reserve(guess + guess / 4);
        memory::advise_capacity(out);
        out.resize(guess);
    });
    if (read_again_as_1252(text, windows_1252, j.invalid_values())) {
        j = {};
        out = {};
        return read_pieces(text, piece_bytes, threads, text_done, notes, true);
    }
    note(notes, windows_1252, j.end_tag());
    std::vector<std::vector<Fields>*> parts;
    std::size_t total = 0;
    for (Reader* r : j.chain) {
        parts.push_back(&r->fields());
        total += r->fields().size();
    }
    if (!alongside) {
        text_done();
        out.reserve(total);
        memory::advise_capacity(out);
    }
    build_parts(out, parts, threads);
    return out;
}

// The last "<eor>" of text that ends at or before `before`: where it ends, or 0.
std::size_t last_eor_end(std::string_view text, std::size_t before) {
    for (std::size_t at = std::min(before, text.size()); at >= 5; --at) {
        const char* t = text.data() + at - 5;
        if (t[0] == '<' && t[4] == '>' && fold(static_cast<unsigned char>(t[1])) == 'e' &&
            fold(static_cast<unsigned char>(t[2])) == 'o' && fold(static_cast<unsigned char>(t[3])) == 'r')
            return at;
    }
    return 0;
}

// n bytes from `at` into out, read as tasks of a few megabytes each.
struct Range {
    static constexpr std::size_t kShare = std::size_t{4} << 20;
    char* out = nullptr;
    std::uint64_t at = 0;
    std::size_t n = 0;
    std::size_t tasks() const { return (n + kShare - 1) / kShare; }
    // Task k; ok turns false when a read fails.
    void read(const ReadAt& read_at, std::size_t k, std::atomic<bool>& ok) const {
        const std::size_t from = k * kShare, len = std::min(kShare, n - std::min(n, from));
        if (len > 0 && ok.load(std::memory_order_relaxed) && !read_at(out + from, at + from, len)) ok.store(false);
    }
};

bool read_range(const ReadAt& read_at, const Range& range, unsigned threads) {
    std::atomic<bool> ok{true};
    pool::run(range.tasks(), threads, [&](std::size_t k) { range.read(read_at, k, ok); });
    return ok.load();
}

}  // namespace

char* StreamBuffer::room(unsigned area, std::size_t n, std::size_t keep) {
    if (n > size_[area]) {
        std::unique_ptr<char[]> bigger(new char[n]);  // not value-initialised
        if (keep > 0) std::memcpy(bigger.get(), data_[area].get(), std::min(keep, size_[area]));
        data_[area] = std::move(bigger);
        size_[area] = n;
    }
    return data_[area].get();
}

namespace {

// How a document read in windows takes bytes that are not UTF-8.
enum class Charset : std::uint8_t {
    Unsure,       // UTF-8 until a value is not: then the whole document must be weighed first
    Utf8,         // weighed: UTF-8, values that are not repaired
    Windows1252,  // weighed: Windows-1252
};

// What text::reads_as_windows_1252 weighs in the whole document, and where its first byte
// outside ASCII is (SIZE_MAX: none), read a window at a time into memory of its own (the
// reading that asks for it holds the stream's); nothing when reading failed.
struct Weighed {
    text::Sequences seen;
    std::uint64_t first_high = UINT64_MAX;
};

std::optional<Weighed> weigh_windows(std::uint64_t size, const ReadAt& read_at, std::size_t window_bytes,
                                     unsigned threads) {
    // Each window counts the sequences that start in it, judged by the 3 bytes after it too.
    constexpr std::size_t kAfter = 3;
    const std::size_t step = std::max<std::size_t>(window_bytes, 2 * kAfter) - kAfter;
    const std::size_t part_bytes = std::max<std::size_t>(step / (2 * std::max(threads, 1u)), 1);
    auto length_at = [&](std::uint64_t at) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(size - at, step + kAfter));
    };
    StreamBuffer buffer;
    Weighed out;
    std::uint64_t from = 0;
    std::size_t length = length_at(0);
    std::size_t carry = 0;  // where counting goes on in this window
    unsigned area = 0;
    if (!read_range(read_at, Range{buffer.room(area, length), 0, length}, threads)) return std::nullopt;
    for (;;) {
        const std::string_view text(buffer.room(area, length, length), length);
        const bool last = size - from <= step;
        const std::size_t end = last ? length : step;
        Range next;
        if (!last) {
            const std::size_t n = length_at(from + step);
            next = Range{buffer.room(1 - area, n), from + step, n};
        }
        // Parts begin at bytes below 0x80, where a count from the start would come too.
        std::vector<std::size_t> starts{carry};
        for (std::size_t at = part_bytes; at < end; at += part_bytes) {
            std::size_t a = std::max(at, starts.back());
            while (a < end && static_cast<unsigned char>(text[a]) >= 0x80) ++a;
            if (a >= end) break;
            if (a > starts.back()) starts.push_back(a);
        }
        std::vector<text::Sequences> counts(starts.size());
        std::vector<std::size_t> high(starts.size(), SIZE_MAX);
        const bool find_high = out.first_high == UINT64_MAX;
        std::size_t stop = carry;
        std::atomic<bool> ok{true};
        pool::run(starts.size() + next.tasks(), threads, [&](std::size_t k) {
            if (k >= starts.size()) {
                next.read(read_at, k - starts.size(), ok);
                return;
            }
            const std::size_t to = k + 1 < starts.size() ? starts[k + 1] : end;
            if (find_high) {
                std::size_t i = starts[k];
                while (i + 8 <= to && (load8(text.data() + i) & kHighs) == 0) i += 8;
                while (i < to && static_cast<unsigned char>(text[i]) < 0x80) ++i;
                if (i < to) high[k] = i;
            }
            const std::size_t at = text::count_sequences(text, starts[k], to, counts[k]);
            if (k + 1 == starts.size()) stop = at;
        });
        if (!ok.load()) return std::nullopt;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            out.seen.valid += counts[k].valid;
            out.seen.invalid += counts[k].invalid;
            if (high[k] != SIZE_MAX) out.first_high = std::min(out.first_high, from + high[k]);
        }
        if (last) return out;
        carry = std::max(stop, end) - step;
        from += step;
        length = next.n;
        area = 1 - area;
    }
}

// The reading of parse_streamed_in in one charset, or Unsure at first. When that meets a
// value that is not UTF-8, the whole document is weighed: the windows read so far stand when
// it is UTF-8, and when it is not but they were ASCII; otherwise `again` is set, and nothing
// returned, for a reading from the start as Windows-1252.
std::optional<std::vector<Qso>> stream_windows(std::uint64_t size, const ReadAt& read_at, StreamBuffer& buffer,
                                               std::size_t window_bytes, std::size_t piece_bytes, unsigned threads,
                                               Charset charset, ReadNotes& notes,
                                               const std::function<void(std::string_view)>& head,
                                               std::optional<Charset>& again) {
    bool windows_1252 = charset == Charset::Windows1252;
    // Bytes read past a window's cut: the reader stops at the cut and never looks further on
    // a well-formed text; one that would is seen to stop elsewhere (see below).
    const std::size_t slack = std::clamp<std::size_t>(window_bytes / 4, 8, std::size_t{64} << 10);
    window_bytes = std::max(window_bytes, 2 * slack);
    // Each window's pieces are read while the next window comes from the document into the
    // other area and the records of the one before are built in place from their fields.
    struct Part {
        std::vector<Fields> fields;
        std::size_t offset = 0;  // of its first record among all
    };
    std::vector<Part> parts;
    std::size_t built = 0;          // parts[0, built) are records already, or wait for the end
    std::vector<std::size_t> late;  // parts that did not fit the records' array as first made
    std::vector<Qso> out;
    std::size_t total = 0;
    bool end_tag = false;
    bool first_window = true;
    // The first window has no "<eoh>": neither may any later one, as the whole text's reader
    // would start after it.
    bool headerless = false;
    std::uint64_t from = 0;  // where the window's text begins in the document
    std::size_t length = 0;  // its length
    std::size_t held = 0;    // bytes of it already in its area
    unsigned area = 0;
    bool ready = false;       // the area holds the whole window, read beside the one before
    bool again_here = false;  // the window is read again, the next one already beside it
    bool head_given = false;
    for (;;) {
        if (!ready) {
            length = static_cast<std::size_t>(std::min<std::uint64_t>(size - from, window_bytes));
            char* data = buffer.room(area, length, held);
            if (!read_range(read_at, Range{data + held, from + held, length - held}, threads)) return std::nullopt;
        }
        ready = false;
        const std::string_view text(buffer.room(area, length, length), length);
        const bool last = from + length == size;
        if (first_window && last) {
            // A document within one window is the whole text at once.
            if (head) head(text);
            if (size < kThreadedFrom || threads == 1) return read_whole(text, {}, &notes, windows_1252);
            return read_pieces(text, piece_bytes, threads, {}, &notes, windows_1252);
        }
        // The window is cut after its last "<eor>"; one without any grows.
        std::size_t cut = SIZE_MAX;
        if (!last) {
            cut = last_eor_end(text, length - slack);
            if (cut == 0) {
                window_bytes *= 2;
                held = length;  // the same window again, bigger
                continue;
            }
        }
        // The reader of the whole text skips everything up to the first "<eoh>" anywhere in it.
        Reader first = first_window ? Reader(text, windows_1252) : Reader(text, 0, windows_1252);
        if (first_window) {
            headerless = !first.end_tag();
            if (head && !head_given) head(text);
            head_given = true;
        }
        const auto starts = piece_starts(text, first.pos(), piece_bytes, std::min(cut, length));

        // The next window begins with what follows the cut.
        Range next;
        if (!last) {
            const std::uint64_t next_from = from + cut;
            const auto next_length = static_cast<std::size_t>(std::min<std::uint64_t>(size - next_from, window_bytes));
            char* other = buffer.room(1 - area, next_length);
            std::memcpy(other, text.data() + cut, length - cut);
            next = Range{other + (length - cut), next_from + (length - cut), next_length - (length - cut)};
        }
        // Fresh memory is slow to touch: the records' own array is made beside the first
        // window's reading, at the size the window suggests for the whole document.
        std::size_t guess = 0;
        if (first_window) {
            const double per_byte = static_cast<double>(first.estimate(length)) / static_cast<double>(length);
            guess = static_cast<std::size_t>(per_byte * static_cast<double>(size) * 10 / 11);
        }
        std::vector<std::size_t> to_build;
        for (; built < parts.size(); ++built) {
            if (parts[built].offset + parts[built].fields.size() <= out.size())
                to_build.push_back(built);
            else
                late.push_back(built);
        }
        // A later window of a document without a header is searched for one in parts (the
        // first was, by its reader); windows overlap by more than an "<eoh>", so none is missed.
        const std::size_t look = std::max<std::size_t>(piece_bytes, 64);
        const std::size_t looks = headerless && !first_window ? (length + look - 1) / look : 0;
        std::atomic<bool> read_ok{true}, header_seen{false};
        const std::size_t reads = again_here ? 0 : next.tasks();
        again_here = false;
        Joined j = read_and_join(text, std::move(first), starts, cut, threads, windows_1252,
                                 1 + reads + looks + to_build.size(), [&](std::size_t task) {
                                     if (task == 0) {
                                         if (guess == 0) return;
                                         out.reserve(guess + guess / 4);
                                         memory::advise_capacity(out);
                                         out.resize(guess);
                                     } else if (task <= reads) {
                                         next.read(read_at, task - 1, read_ok);
                                     } else if (task <= reads + looks) {
                                         const std::size_t at = (task - 1 - reads) * look;
                                         if (find_header_end(text.substr(at, look + 4))) header_seen.store(true);
                                     } else {
                                         Part& part = parts[to_build[task - 1 - reads - looks]];
                                         TextMemo memo;
                                         for (std::size_t k = 0; k < part.fields.size(); ++k)
                                             build_qso(out[part.offset + k], std::move(part.fields[k]), memo);
                                         part.fields = {};
                                     }
                                 });
        // The one-pass reader of the whole text would be where the next window's starts,
        // between records, only when the chain stopped exactly at the cut with an empty
        // record: whatever looked past the window's end leaves it elsewhere, or at its end.
        if (!last && (j.ended || j.chain.back()->pos() != cut || !j.chain.back()->between_records()))
            return std::nullopt;
        if (!read_ok.load() || header_seen.load()) return std::nullopt;
        // A value that is not UTF-8 makes the whole text's reader weigh all of it.
        if (charset == Charset::Unsure && j.invalid_values() > 0) {
            const auto weighed = weigh_windows(size, read_at, std::max<std::size_t>(window_bytes / 8, 16), threads);
            if (!weighed) return std::nullopt;
            if (!weighed->seen.reads_as_windows_1252()) {
                charset = Charset::Utf8;  // this window's reading stands too
            } else if (weighed->first_high >= from) {
                // ASCII up to here reads the same in both: this window again, as Windows-1252.
                charset = Charset::Windows1252;
                windows_1252 = true;
                again_here = ready = true;
                continue;
            } else {
                again = Charset::Windows1252;
                return std::nullopt;
            }
        }
        end_tag = end_tag || j.end_tag();
        for (Reader* r : j.chain) {
            const std::size_t n = r->fields().size();
            parts.push_back(Part{std::move(r->fields()), total});
            total += n;
        }
        if (last) break;
        from += cut;
        length = next.n + (length - cut);
        held = 0;
        area = 1 - area;
        ready = true;
        first_window = false;
    }
    note(&notes, windows_1252, end_tag);
    // The last window's records, and any that did not fit the array as first made.
    for (; built < parts.size(); ++built) late.push_back(built);
    if (total > out.capacity()) {
        out.reserve(total);
        memory::advise_capacity(out);
    }
    out.resize(total);
    pool::run(late.size(), threads, [&](std::size_t k) {
        Part& part = parts[late[k]];
        TextMemo memo;
        for (std::size_t i = 0; i < part.fields.size(); ++i)
            build_qso(out[part.offset + i], std::move(part.fields[i]), memo);
        part.fields = {};
    });
    return out;
}

}  // namespace

std::optional<std::vector<Qso>> parse_streamed_in(std::uint64_t size, const ReadAt& read_at, StreamBuffer& buffer,
                                                  std::size_t window_bytes, std::size_t piece_bytes, unsigned threads,
                                                  ReadNotes& notes, const std::function<void(std::string_view)>& head) {
    // A UTF-16 text is converted whole.
    char mark[2];
    if (size >= 2 && read_at(mark, 0, 2) && text::starts_utf16(std::string_view(mark, 2))) return std::nullopt;
    std::optional<Charset> again;
    auto out =
        stream_windows(size, read_at, buffer, window_bytes, piece_bytes, threads, Charset::Unsure, notes, head, again);
    if (!again) return out;
    return stream_windows(size, read_at, buffer, window_bytes, piece_bytes, threads, *again, notes, {}, again);
}

std::optional<std::vector<Qso>> parse_streamed(std::uint64_t size, const ReadAt& read_at, StreamBuffer& buffer,
                                               ReadNotes& notes, const std::function<void(std::string_view)>& head) {
    const unsigned threads = pool::size();
    // Windows of a few pieces a thread: small enough to stay in the same pages, big enough
    // that a slow piece does not hold the others up.
    const std::size_t window = std::size_t{64} << 20;
    return parse_streamed_in(size, read_at, buffer, window,
                             std::max<std::size_t>(window / (threads * 3), std::size_t{1} << 20), threads, notes, head);
}

std::vector<Qso> parse_in_pieces(std::string_view text, std::size_t piece_bytes, unsigned threads,
                                 const std::function<void()>& text_done, ReadNotes* notes) {
    return read_pieces(text, piece_bytes, threads, text_done, notes, false);
}

std::vector<Qso> parse(std::string_view text) { return parse(text, {}); }

std::vector<Qso> parse(std::string_view text, const std::function<void()>& text_done) {
    ReadNotes notes;
    return parse(text, notes, text_done);
}

std::vector<Qso> parse(std::string_view text, ReadNotes& notes, const std::function<void()>& text_done) {
    if (text::starts_utf16(text)) {
        const std::string utf8 = text::utf16_to_utf8(text);
        if (text_done) text_done();
        return parse(utf8, notes);
    }
    const unsigned threads = pool::size();
    if (text.size() < kThreadedFrom || threads == 1) return read_whole(text, text_done, &notes, false);
    // A few pieces a thread, so that a slow piece does not hold the others up.
    return parse_in_pieces(text, std::max<std::size_t>(text.size() / (threads * 3), std::size_t{1} << 20), threads,
                           text_done, &notes);
}

}  // namespace adif
