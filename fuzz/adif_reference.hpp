#pragma once
// The ADIF reader as plainly as it can be written: byte lengths, invalid UTF-8 replaced, no
// tricks. It also tells whether the text has what the real reader reads differently: a value
// whose producer counted characters (its byte length cuts a character, or ends amid the text
// where the character count ends at the next tag), or a text that is not UTF-8 as a whole.
// Everywhere else the real reader must give exactly these records.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/adif.hpp"
#include "core/text.hpp"

namespace adif_reference {

using Record = std::map<std::string, std::string>;

struct Result {
    std::vector<Record> records;
    bool counted_characters = false;
};

namespace detail {

inline bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline std::uint64_t length(std::string_view piece) {
    const std::string clean = text::sanitize_utf8(piece);
    std::string_view s = text::trim(clean);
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

// Whether a value read by its bytes, from u to end, would be read by its characters instead.
inline bool by_characters(std::string_view t, std::size_t u, std::size_t end) {
    if (end >= t.size() || text::is_ascii(t.substr(u, end - u))) return false;
    std::size_t at = u;
    for (std::size_t k = end - u; k > 0 && at < t.size(); --k) {
        const std::size_t len = text::utf8_sequence(t, at);
        at += len ? len : 1;
    }
    if (at == end) return false;
    for (std::size_t k = 1; k <= 3 && k <= end - u; ++k) {
        const auto b = static_cast<unsigned char>(t[end - k]);
        if (b < 0x80) break;
        if (b >= 0xC0) {
            if (text::utf8_sequence(t, end - k) > k) return true;
            break;
        }
    }
    if (t[end] == '<' || blank(t[end])) return false;
    while (at < t.size() && blank(t[at])) ++at;
    return at >= t.size() || t[at] == '<';
}

}  // namespace detail

inline Result read(std::string_view t) {
    Result out;
    std::size_t pos = 0;
    if (t.size() > 4)
        if (auto p = adif::find_ci(t, "<eoh>")) pos = *p + 5;
    Record current;
    while (true) {
        const std::size_t lt = t.find('<', pos);
        if (lt == std::string_view::npos || lt + 1 >= t.size()) break;
        const std::size_t gt = t.find('>', lt + 1);
        if (gt == std::string_view::npos) break;
        const std::string_view tag = t.substr(lt + 1, gt - lt - 1);
        const std::size_t colon = tag.find(':');
        const std::string name = text::to_upper(text::trim(text::sanitize_utf8(tag.substr(0, colon))));
        std::uint64_t len = 0;
        if (colon != std::string_view::npos) {
            const std::string_view rest = tag.substr(colon + 1);
            len = detail::length(rest.substr(0, rest.find(':')));
        }
        const std::size_t u = gt + 1;
        if (name == "EOR") {
            if (!current.empty()) out.records.push_back(std::move(current));
            current.clear();
            pos = u;
            continue;
        }
        if (name == "EOH") {
            current.clear();
            pos = u;
            continue;
        }
        const std::size_t end = len > t.size() - u ? t.size() : u + static_cast<std::size_t>(len);
        if (!name.empty() && len != 0) {
            current[name] = text::sanitize_utf8(t.substr(u, end - u));
            out.counted_characters = out.counted_characters || detail::by_characters(t, u, end);
        }
        pos = end;
    }
    if (!current.empty() && current.count("CALL")) out.records.push_back(std::move(current));
    return out;
}

/// The records' fields as the reference gives them.
inline std::vector<Record> fields_of(const std::vector<adif::Qso>& records) {
    std::vector<Record> out;
    for (const adif::Qso& q : records) {
        Record r;
        for (std::size_t i = 0; i < q.fields().size(); ++i) r[std::string(q.fields().name(i))] = q.fields().value(i);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace adif_reference
