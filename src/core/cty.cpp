#include "core/cty.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

namespace cty {

namespace detail {
extern const std::string_view country_file;  // generated at build time from cty.csv
}

namespace {

constexpr std::size_t kMaxCall = 31;
constexpr std::size_t kMaxPrefix = 8;  // a prefix is looked up as one 64-bit word
constexpr std::size_t kMaxParts = 8;

// Callsigns are worked on in buffers with this many bytes to spare after them, so that
// whole words can be read past the end.
constexpr std::size_t kSlack = 8;

std::uint64_t load8(const char* s) {
    std::uint64_t w;
    std::memcpy(&w, s, 8);
    return w;
}

// A prefix of up to eight callsign characters as one word (s has slack after it): no
// callsign byte is 0, so the length needs no bits of its own.
std::uint64_t pack(const char* s, std::size_t n) {
    return n >= 8 ? load8(s) : load8(s) & ((std::uint64_t{1} << (8 * n)) - 1);
}

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 31;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// s has slack after it.
std::uint64_t hash_call(const char* s, std::size_t n) {
    std::uint64_t h = n;
    for (std::size_t i = 0; i < n; i += 8) h = mix(h ^ pack(s + i, n - i));
    return h;
}

struct PrefixSlot {
    std::uint64_t key = 0;  // 0: empty
    Place place;
};

struct ExactSlot {
    std::uint32_t at = 0;  // into Tables::calls
    std::uint8_t len = 0;  // 0: empty
    Place place;
};

// A bit per hash in front of each table: nearly every lookup misses, and the bits (a few
// dozen kilobytes) stay in the nearest cache where the tables would not.
template <unsigned Bits>
struct Filter {
    std::vector<std::uint64_t> words = std::vector<std::uint64_t>(std::size_t{1} << (Bits - 6));
    static std::size_t bit(std::uint64_t h) { return static_cast<std::size_t>(h >> (64 - Bits)); }
    void add(std::uint64_t h) { words[bit(h) >> 6] |= std::uint64_t{1} << (bit(h) & 63); }
    bool may_hold(std::uint64_t h) const { return words[bit(h) >> 6] >> (bit(h) & 63) & 1; }
};

struct Tables {
    std::vector<Entity> entities;
    Filter<16> prefix_filter;
    Filter<18> exact_filter;
    std::vector<PrefixSlot> prefixes;  // open addressing, a power of two
    std::vector<ExactSlot> exact;      // the same
    std::string calls;                 // the exact calls' bytes
    std::size_t longest_prefix = 0;
    std::uint64_t kg4 = 0;  // Guantanamo's prefix, shared with the US (see by_prefix)

    const Place* find_prefix(std::uint64_t key) const {
        const std::uint64_t h = mix(key);
        if (!prefix_filter.may_hold(h)) return nullptr;
        const std::size_t mask = prefixes.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const PrefixSlot& s = prefixes[i];
            if (s.key == key) return &s.place;
            if (s.key == 0) return nullptr;
        }
    }

    const Place* find_exact(const char* call, std::size_t n) const {
        const std::uint64_t h = hash_call(call, n);
        if (!exact_filter.may_hold(h)) return nullptr;
        const std::size_t mask = exact.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const ExactSlot& s = exact[i];
            if (s.len == 0) return nullptr;
            if (s.len == n && std::memcmp(calls.data() + s.at, call, n) == 0) return &s.place;
        }
    }
};

// ---------------------------------------------------------------- reading the file

std::uint8_t small_number(std::string_view s) {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc{} && v <= 255 ? static_cast<std::uint8_t>(v) : 0;
}

std::size_t slots_for(std::size_t n) { return std::bit_ceil(std::max<std::size_t>(16, n * 2)); }

class Builder {
public:
    explicit Builder(std::string_view text) {
        std::vector<std::pair<std::uint64_t, Place>> prefixes;
        std::vector<std::pair<std::string_view, Place>> exact;
        for (std::string_view rest = text; !rest.empty();) {
            const std::size_t lf = rest.find('\n');
            std::string_view line = rest.substr(0, lf);
            rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
            read_line(line, prefixes, exact);
        }
        t.prefixes.resize(slots_for(prefixes.size()));
        for (const auto& [key, place] : prefixes) put_prefix(key, place);
        t.exact.resize(slots_for(exact.size()));
        for (const auto& [call, place] : exact) put_exact(call, place);
    }

    Tables t;

private:
    void read_line(std::string_view line, std::vector<std::pair<std::uint64_t, Place>>& prefixes,
                   std::vector<std::pair<std::string_view, Place>>& exact) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // prefix, name, DXCC, continent, CQ, ITU, latitude, longitude, time offset, aliases
        std::array<std::string_view, 10> f;
        for (std::size_t i = 0; i < 9; ++i) {
            const std::size_t comma = line.find(',');
            if (comma == std::string_view::npos) return;
            f[i] = line.substr(0, comma);
            line.remove_prefix(comma + 1);
        }
        f[9] = line.substr(0, line.find(';'));
        Entity e;
        e.prefix = f[0];
        e.name = f[1];
        unsigned code = 0;
        std::from_chars(f[2].data(), f[2].data() + f[2].size(), code);
        e.place = Place{static_cast<std::uint16_t>(code), small_number(f[4]), small_number(f[5])};
        t.entities.push_back(e);

        for (std::string_view aliases = f[9]; !aliases.empty();) {
            const std::size_t blank = aliases.find(' ');
            const std::string_view token = aliases.substr(0, blank);
            aliases = blank == std::string_view::npos ? std::string_view{} : aliases.substr(blank + 1);
            read_alias(token, e.place, prefixes, exact);
        }
    }

    // "=CALL" is an exact call, anything else a prefix; "(cq)" and "[itu]" override the
    // zones, "<lat/lon>", "{continent}" and "~offset~" are not needed here.
    void read_alias(std::string_view token, Place place, std::vector<std::pair<std::uint64_t, Place>>& prefixes,
                    std::vector<std::pair<std::string_view, Place>>& exact) {
        const bool is_exact = !token.empty() && token.front() == '=';
        if (is_exact) token.remove_prefix(1);
        const std::size_t end = token.find_first_of("([<{~");
        const std::string_view call = token.substr(0, end);
        for (std::string_view over = end == std::string_view::npos ? "" : token.substr(end); !over.empty();) {
            const char open = over.front();
            const char close = open == '(' ? ')' : open == '[' ? ']' : open == '<' ? '>' : open == '{' ? '}' : '~';
            const std::size_t shut = over.find(close, 1);
            const std::string_view inside = over.substr(1, shut == std::string_view::npos ? over.npos : shut - 1);
            if (open == '(') place.cqz = small_number(inside);
            if (open == '[') place.ituz = small_number(inside);
            over = shut == std::string_view::npos ? std::string_view{} : over.substr(shut + 1);
        }
        if (call.empty()) return;
        if (is_exact) {
            if (call.size() <= kMaxCall) exact.emplace_back(call, place);
        } else if (call.size() <= kMaxPrefix) {
            char buf[kMaxPrefix + kSlack] = {};
            std::memcpy(buf, call.data(), call.size());
            prefixes.emplace_back(pack(buf, call.size()), place);
            t.longest_prefix = std::max(t.longest_prefix, call.size());
            if (call == "KG4") t.kg4 = pack(buf, call.size());
        }
    }

    // The first entry of a prefix or a call stands; the file has no repeats.
    void put_prefix(std::uint64_t key, Place place) {
        const std::size_t mask = t.prefixes.size() - 1;
        for (std::size_t i = mix(key) & mask;; i = (i + 1) & mask) {
            PrefixSlot& s = t.prefixes[i];
            if (s.key == key) return;
            if (s.key == 0) {
                s = {key, place};
                t.prefix_filter.add(mix(key));
                return;
            }
        }
    }

    void put_exact(std::string_view call, Place place) {
        char buf[kMaxCall + kSlack] = {};
        std::memcpy(buf, call.data(), call.size());
        if (t.find_exact(buf, call.size())) return;
        const std::uint64_t h = hash_call(buf, call.size());
        const std::size_t mask = t.exact.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            ExactSlot& s = t.exact[i];
            if (s.len != 0) continue;
            s = {static_cast<std::uint32_t>(t.calls.size()), static_cast<std::uint8_t>(call.size()), place};
            t.calls.append(call);
            t.exact_filter.add(h);
            return;
        }
    }
};

const Tables& tables() {
    static const Tables t = Builder(detail::country_file).t;
    return t;
}

// ---------------------------------------------------------------- resolving

struct Part {
    std::uint8_t at = 0, len = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Suffixes that say how or where from a station works, not which entity it is in.
bool is_modifier(std::string_view p) {
    static constexpr std::string_view kModifiers[] = {"P", "M", "A", "B", "R", "QRP", "QRPP", "LH", "LGT"};
    return std::find(std::begin(kModifiers), std::end(kModifiers), p) != std::end(kModifiers);
}

// The longest prefix of the text in the file. KG4 is Guantanamo only for KG4 with a
// two-letter suffix; other KG4 calls are issued in the United States.
Place by_prefix(const Tables& t, const char* s, std::size_t n) {
    for (std::size_t len = std::min(n, t.longest_prefix); len > 0; --len) {
        const std::uint64_t key = pack(s, len);
        if (key == t.kg4 && n != 3 && n != 5) continue;
        if (const Place* p = t.find_prefix(key)) return *p;
    }
    return {};
}

// The call with its call-area digit (the last digit) replaced, as UA1ABC/9 works from UA9.
Place with_area(const Tables& t, const char* s, std::size_t n, char digit) {
    char buf[kMaxCall + kSlack] = {};
    std::memcpy(buf, s, n);
    for (std::size_t i = n; i-- > 0;) {
        if (is_digit(buf[i])) {
            buf[i] = digit;
            break;
        }
    }
    return by_prefix(t, buf, n);
}

}  // namespace

Place resolve(std::string_view call) {
    while (!call.empty() && (call.front() == ' ' || call.front() == '\t')) call.remove_prefix(1);
    while (!call.empty() && (call.back() == ' ' || call.back() == '\t')) call.remove_suffix(1);
    if (call.empty() || call.size() > kMaxCall) return {};
    char buf[kMaxCall + kSlack] = {};
    const std::size_t n = call.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = call[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (!is_digit(c) && !(c >= 'A' && c <= 'Z') && c != '/') return {};
        buf[i] = c;
    }
    std::array<Part, kMaxParts> parts;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j < n && buf[j] != '/') ++j;
        if (j > i) {
            if (count == kMaxParts) return {};
            parts[count++] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j - i)};
        }
        i = j + 1;
    }
    if (count == 0) return {};
    auto text = [&](const Part& p) { return std::string_view(buf + p.at, p.len); };
    // Maritime and aeronautical mobile stations are in no entity.
    for (std::size_t k = 1; k < count; ++k)
        if (text(parts[k]) == "MM" || text(parts[k]) == "AM") return {};

    const Tables& t = tables();
    if (const Place* p = t.find_exact(buf, n)) return *p;
    if (count == 1) return by_prefix(t, buf + parts[0].at, parts[0].len);

    // The parts that can name the entity: not the modifiers, nor numbers other than an area digit.
    std::array<Part, kMaxParts> kept;
    std::size_t nkept = 0;
    char area = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string_view p = text(parts[k]);
        if (k > 0 && is_modifier(p)) continue;
        if (std::all_of(p.begin(), p.end(), is_digit)) {
            if (p.size() == 1) area = p[0];
            continue;
        }
        kept[nkept++] = parts[k];
    }
    if (nkept == 0) return {};
    if (nkept < count) {
        // EA8/IU1KQ/P: the exceptions may list the call without what was dropped.
        char joined[kMaxCall + kSlack] = {};
        std::size_t len = 0;
        for (std::size_t k = 0; k < nkept; ++k) {
            if (k) joined[len++] = '/';
            std::memcpy(joined + len, buf + kept[k].at, kept[k].len);
            len += kept[k].len;
        }
        if (const Place* p = t.find_exact(joined, len)) return *p;
    }
    if (nkept == 1) {
        const Part& c = kept[0];
        return area ? with_area(t, buf + c.at, c.len, area) : by_prefix(t, buf + c.at, c.len);
    }
    // EA8/IU1KQ or IU1KQ/EA8: the shorter part is the prefix (the first one on a tie).
    const Part* shortest = &kept[0];
    for (std::size_t k = 1; k < nkept; ++k)
        if (kept[k].len < shortest->len) shortest = &kept[k];
    return by_prefix(t, buf + shortest->at, shortest->len);
}

std::string_view country_file() { return detail::country_file; }

std::span<const Entity> entities() { return tables().entities; }

}  // namespace cty
