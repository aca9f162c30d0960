/*
 * Parses the embedded list once and answers lookups by code through an array built over it. The
 * first lookup builds by_code, which in turn builds all; both then live as function statics. The
 * index points into the vector of all and the names point into the embedded text, so neither may
 * change afterwards.
 */
#include "core/dxcc_list.hpp"

#include <algorithm>
#include <charconv>

#include "core/text.hpp"

namespace dxcc_list {

namespace detail {
extern const std::string_view entities_text;  // generated at build time
}

namespace {

// The whole text must be a number: from_chars accepts no plus sign, so one is removed first, and
// "291x" or a value too large for 32 bits is refused.
bool read_code(std::string_view s, std::uint32_t& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && end == s.data() + s.size();
}

Entity parse_line(std::string_view line, bool& ok) {
    Entity e;
    const auto bar = line.find('|');
    ok = bar != std::string_view::npos && read_code(text::trim(line.substr(0, bar)), e.code);
    if (!ok) return e;
    std::string_view rest = line.substr(bar + 1);
    const auto bar2 = rest.find('|');
    // Without a second bar, bar2 is npos and the name runs to the end of the line; the entity then
    // counts as not deleted.
    e.name = text::trim(rest.substr(0, bar2));
    if (bar2 != std::string_view::npos) {
        std::string_view mark = rest.substr(bar2 + 1);
        mark = mark.substr(0, mark.find('|'));
        e.deleted = text::trim(mark) == "D";
    }
    return e;
}

}  // namespace

std::string_view entities_text() { return detail::entities_text; }

std::vector<Entity> parse(std::string_view text) {
    std::vector<Entity> out;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        bool ok = false;
        Entity e = parse_line(line, ok);
        // Blank lines and lines without a readable code are dropped silently.
        if (ok) out.push_back(e);
    }
    return out;
}

const std::vector<Entity>& all() {
    static const std::vector<Entity> list = parse(entities_text());
    return list;
}

namespace {

// The entities by code instead of a walk of the list: the award tally and the table ask
// once per contact.
const std::vector<const Entity*>& by_code() {
    // The code itself is the position, so the array has one slot more than the highest code, with
    // null in the gaps. When a code is repeated, the first entry stands. An empty list still gives
    // one null slot.
    static const std::vector<const Entity*> index = [] {
        std::uint32_t max = 0;
        for (const Entity& e : all()) max = std::max(max, e.code);
        std::vector<const Entity*> v(std::size_t{max} + 1, nullptr);
        for (const Entity& e : all())
            if (!v[e.code]) v[e.code] = &e;
        return v;
    }();
    return index;
}

const Entity* find(std::uint32_t code) {
    const auto& index = by_code();
    // A null result covers both a code past the end and a gap inside the array.
    return code < index.size() ? index[code] : nullptr;
}

}  // namespace

bool is_deleted(std::uint32_t code) {
    const Entity* e = find(code);
    return e && e->deleted;
}

std::string_view name(std::uint32_t code) {
    const Entity* e = find(code);
    return e ? e->name : std::string_view{};
}

}  // namespace dxcc_list
