#pragma once
// Internals shared by the ADIF reader, the record layout and the writer.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <atomic>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/adif.hpp"

namespace adif {

// Names interned first, at fixed ids, so building a record needs no lookup.
enum Known : std::uint32_t { kCall, kBand, kFreq, kMode, kSubmode, kQsoDate, kTimeOn, kKnownCount };
// Names of LoTW state, interned next, so the log check's predicates need no lookup either.
enum Named : std::uint32_t { kQslRcvd = kKnownCount, kLotwQslRcvd, kLotwQslSent, kLotwQslrdate, kNamedEnd };

std::uint64_t name_hash(std::string_view s);
/// The id of an upper-case name, interning it when new.
std::uint32_t intern_name(std::string_view upper_name);
/// The reader run on pieces of about piece_bytes on up to `threads` threads; the records
/// are those of the one-pass reader on every input. parse uses it for big texts.
std::vector<Qso> parse_in_pieces(std::string_view text, std::size_t piece_bytes, unsigned threads,
                                 const std::function<void()>& text_done = {}, ReadNotes* notes = nullptr);
/// parse_streamed with windows of about window_bytes read in pieces of about piece_bytes on
/// up to `threads` threads.
std::optional<std::vector<Qso>> parse_streamed_in(std::uint64_t size, const ReadAt& read_at, StreamBuffer& buffer,
                                                  std::size_t window_bytes, std::size_t piece_bytes, unsigned threads,
                                                  ReadNotes& notes, const std::function<void(std::string_view)>& head);
// The values of the names that build the normalised members, and their places among
// the record's fields (kAbsent when the name is not there).
struct KnownFields {
    static constexpr std::uint32_t kAbsent = UINT32_MAX;
    std::string_view value[kKnownCount];
    std::uint32_t slot[kKnownCount];
};

/// Remembers the ids of the last few band and mode texts met, so that most records find
/// theirs without hashing. One per thread.
class TextMemo {
public:
    /// The interned id of the normalised text (computed by make when not remembered) of
    /// a raw value, for the kind of member (band 0, mode 1); kOutside when the table is full.
    template <class Make>
    std::uint16_t id(unsigned kind, std::string_view raw, Make&& make);

private:
    struct Entry {
        std::uint64_t lo = 0, hi = 0;
        std::uint32_t len = UINT32_MAX;
        std::uint16_t id = 0;
    };
    Entry entries_[32];
};

/// Fills a record's normalised members from its fields (taken over).
void build_qso(Qso& q, Fields&& fields, TextMemo& memo);
/// The same, building the fields block from ids and values (the known ones at hand).
void build_qso(Qso& q, const std::uint32_t* ids, const std::string_view* values, std::size_t n,
               const KnownFields& known, TextMemo& memo);

/// Normalised band and mode texts, interned process-wide: 0 is the empty text; a table that
/// is full (a hostile file) gives kOutside, and the text is then kept in the record itself.
constexpr std::uint16_t kOutside = 0xFFFF;
std::uint16_t intern_text(std::string_view text);
std::string_view text_of(std::uint16_t id);

// The heap block of a Fields value: header, name ids, cumulative value ends, value bytes,
// and when `extra` is set an extra area (a 32-bit size, then what the record keeps there).
// A block never changes once built, so copies of a Fields value share it. Three layouts:
// narrow (16-bit ids and ends), wide (32-bit ids, 64-bit ends: huge records) and shaped,
// the usual one: records of a file repeat the same names in the same order, so the list
// of names is interned once (a "shape") and the block holds its id and 8-bit ends.
enum class Layout : std::uint32_t { Narrow, Wide, Shaped };

struct Header {
    std::uint32_t count : 29;
    std::uint32_t layout : 2;  // a Layout
    std::uint32_t extra : 1;   // an extra area follows the values
    std::uint32_t refs;        // the Fields values sharing the block (atomic access only)
};

constexpr std::size_t kHeader = sizeof(Header);
constexpr std::size_t kShapedEnds = kHeader + 4;  // after the shape's id

inline const Header& head(const char* d) { return *reinterpret_cast<const Header*>(d); }
inline Layout layout_of(const char* d) { return static_cast<Layout>(head(d).layout); }

inline std::atomic_ref<std::uint32_t> refs_of(char* d) { return std::atomic_ref(reinterpret_cast<Header*>(d)->refs); }

inline std::size_t wide_ends_at(std::size_t count) { return (kHeader + 4 * count + 7) & ~std::size_t{7}; }

/// The name ids of an interned shape.
const std::uint16_t* shape_ids(std::uint32_t shape);

/// Calls f(count, ends, values) with the typed arrays of a (non-null) block: what reading
/// values needs, without the names.
template <class F>
decltype(auto) with_values(const char* d, F&& f) {
    const std::size_t n = head(d).count;
    switch (layout_of(d)) {
        case Layout::Shaped: {
            const auto* ends = reinterpret_cast<const std::uint8_t*>(d + kShapedEnds);
            return f(n, ends, reinterpret_cast<const char*>(ends + n));
        }
        case Layout::Wide: {
            const auto* ends = reinterpret_cast<const std::uint64_t*>(d + wide_ends_at(n));
            return f(n, ends, reinterpret_cast<const char*>(ends + n));
        }
        case Layout::Narrow: break;
    }
    const auto* ends = reinterpret_cast<const std::uint16_t*>(d + kHeader) + n;
    return f(n, ends, reinterpret_cast<const char*>(ends + n));
}

/// Calls f(count, ids, ends, values) with the typed arrays of a (non-null) block.
template <class F>
decltype(auto) with_layout(const char* d, F&& f) {
    const std::size_t n = head(d).count;
    switch (layout_of(d)) {
        case Layout::Shaped: {
            std::uint32_t shape;
            std::memcpy(&shape, d + kHeader, 4);
            const auto* ends = reinterpret_cast<const std::uint8_t*>(d + kShapedEnds);
            return f(n, shape_ids(shape), ends, reinterpret_cast<const char*>(ends + n));
        }
        case Layout::Wide: {
            const auto* ids = reinterpret_cast<const std::uint32_t*>(d + kHeader);
            const auto* ends = reinterpret_cast<const std::uint64_t*>(d + wide_ends_at(n));
            return f(n, ids, ends, reinterpret_cast<const char*>(ends + n));
        }
        case Layout::Narrow: break;
    }
    const auto* ids = reinterpret_cast<const std::uint16_t*>(d + kHeader);
    const auto* ends = ids + n;
    return f(n, ids, ends, reinterpret_cast<const char*>(ends + n));
}

// ---------------------------------------------------------------- word tricks
// Short values dominate ADIF: these read and test eight bytes at a time.
static_assert(std::endian::native == std::endian::little, "the word tricks read bytes little-endian");

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

/// How many of the bytes of w, from the lowest, are decimal digits before the first other
/// byte. A byte is a digit when its high nibble is 3 before and after adding 6; a carry
/// out of a non-digit only reaches bytes after it.
inline std::size_t leading_digits(std::uint64_t w) {
    constexpr std::uint64_t hi = 0xF0F0F0F0F0F0F0F0ull, three = 0x3030303030303030ull;
    const std::uint64_t bad = ((w & hi) ^ three) | (((w + 0x0606060606060606ull) & hi) ^ three);
    return bad ? static_cast<std::size_t>(__builtin_ctzll(bad)) / 8 : 8;
}

/// The value of the count (1 to 8) digits in the low bytes of w, without a loop: the
/// digits are shifted to the top of the word and combined in pairs, quads and octets.
inline std::uint64_t digits_value(std::uint64_t w, std::size_t count) {
    w = (w - 0x3030303030303030ull) << (8 * (8 - count));
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFull;
    w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFull;
    return (w * 10000 + (w >> 32)) & 0xFFFFFFFFull;
}

/// Values are mostly a few bytes: overlapping word copies instead of a memcpy call.
inline void copy_small(char* dst, const char* src, std::size_t n) {
    if (n >= 16) {
        std::memcpy(dst, src, n);
    } else if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else if (n > 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

struct FieldsAccess {
    /// A block of n fields with the extra texts (none: no extra area); nullptr when n is 0.
    static char* build(const std::uint32_t* ids, const std::string_view* values, std::size_t n,
                       std::span<const std::string_view> extra = {});
    static Fields make(const std::uint32_t* ids, const std::string_view* values, std::size_t n,
                       std::span<const std::string_view> extra = {});
    static std::optional<std::size_t> index_of(const Fields& f, std::uint32_t id);
    /// The values of the known names and their places, in one pass.
    static void known(const Fields& f, KnownFields& out);
    /// The k-th text of the extra area.
    static std::string_view extra(const Fields& f, std::size_t k);
    /// The fields' ids and values, for a block to be built anew.
    static void unpack(const Fields& f, std::vector<std::uint32_t>& ids, std::vector<std::string_view>& values);
    static const char* data(const Fields& f) { return f.data_; }
};

// Where a record's call, date and time are: kEmpty, the whole value of the field at place
// p (stored as p + 1), or kExtra; texts kept in the extra area are in the order call, date,
// time, band, mode.
struct QsoAccess {
    static constexpr std::uint8_t kEmpty = 0, kExtra = 255, kMaxSlot = 253;
    static Fields& fields(Qso& q) { return q.fields_; }
    static std::uint8_t& call(Qso& q) { return q.call_; }
    static std::uint8_t& date(Qso& q) { return q.date_; }
    static std::uint8_t& time(Qso& q) { return q.time_; }
    static std::uint16_t& band(Qso& q) { return q.band_; }
    static std::uint16_t& mode(Qso& q) { return q.mode_; }

    /// For the hot loops of the logic: the ids of band and mode (equal ids, equal texts,
    /// but for kOutside), and the call without a call into the record's code.
    static std::uint16_t band_id(const Qso& q) { return q.band_; }
    static std::uint16_t mode_id(const Qso& q) { return q.mode_; }
    static std::string_view call(const Qso& q) {
        const char* d = FieldsAccess::data(q.fields_);
        if (q.call_ == kEmpty || q.call_ == kExtra || layout_of(d) != Layout::Shaped) return q.call();
        const std::size_t i = q.call_ - 1u, n = head(d).count;
        const auto* ends = reinterpret_cast<const std::uint8_t*>(d + kShapedEnds);
        const std::size_t begin = i ? ends[i - 1] : 0;
        return {reinterpret_cast<const char*>(ends + n) + begin, ends[i] - begin};
    }
};

}  // namespace adif
