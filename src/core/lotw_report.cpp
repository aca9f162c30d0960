/*
 * Recognises a LoTW report by its ADIF header or its records, works out what it covers, and writes
 * the header of a merged cache so that the same code can read it back. header_end finds where the
 * header stops, and header_fields walks the fields before it for the name lookup, the mark test
 * and the dates. The coverage tests and the merge then work on those dates alone with a few facts
 * from the caller. Returned views point into the caller's text.
 */
#include "core/lotw_report.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "core/text.hpp"

namespace lotw_report {

namespace {

bool equal_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lx = static_cast<unsigned char>(x >= 'A' && x <= 'Z' ? x + 32 : x);
               const auto ly = static_cast<unsigned char>(y >= 'A' && y <= 'Z' ? y + 32 : y);
               return lx == ly;
           });
}

bool starts_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equal_ci(s.substr(0, prefix.size()), prefix);
}

// The header's fields in order, each value skipped by its length so that a "<" inside a
// value is not taken for a tag; the free text and anything that is no field are skipped.
// Where the header ends: at its end tag, or, in LoTW's answer when nothing matched (which has
// none), at LoTW's end mark when no record comes before it.
std::optional<std::size_t> header_end(std::string_view text) {
    if (const auto eoh = adif::find_ci(text, "<eoh>")) return eoh;
    const auto mark = adif::find_ci(text, "<APP_LoTW_EOF>");
    // A record before the end mark means the text has records but no header, so its fields must
    // not pass for header fields.
    if (!mark || adif::find_ci(text.substr(0, *mark), "<eor>")) return std::nullopt;
    return mark;
}

// Calls f with each field's trimmed name and raw value until f returns true; a text without a
// header end gives no calls.
template <class F>
void header_fields(std::string_view text, F&& f) {
    const auto end = header_end(text);
    if (!end) return;
    const std::string_view header = text.substr(0, *end);
    std::size_t pos = 0;
    while (pos < header.size()) {
        const std::size_t open = header.find('<', pos);
        if (open == std::string_view::npos) return;
        const std::size_t close = header.find('>', open + 1);
        if (close == std::string_view::npos) return;
        const std::string_view tag = header.substr(open + 1, close - open - 1);
        const std::size_t colon = tag.find(':');
        // Moved on before the checks below, so that after a tag that is no field the search
        // resumes just behind its "<".
        pos = open + 1;
        if (colon == std::string_view::npos) continue;
        // In "<CALL:5:S>" this is the "5" between the colons; with a single colon the count is
        // huge and substr stops at the tag's end.
        const std::string_view digits = text::trim(tag.substr(colon + 1, tag.find(':', colon + 1) - colon - 1));
        std::size_t length = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
        if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) continue;
        const std::size_t from = close + 1;
        // The ">" lies inside the header, so from is at most its size and the subtraction cannot
        // wrap.
        if (header.size() - from < length) return;  // the value runs into the end of the header
        if (f(text::trim(tag.substr(0, colon)), header.substr(from, length))) return;
        pos = from + length;
    }
}

constexpr std::string_view kLotwPrefix = "APP_LOTW_";

// Reads without a bounds check: the caller must know that from + n is within s.
bool digits_at(std::string_view s, std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

std::optional<std::string_view> header_value(std::string_view text, std::string_view name) {
    std::optional<std::string_view> found;
    header_fields(text, [&](std::string_view field, std::string_view value) {
        if (!equal_ci(field, name)) return false;
        found = value;
        return true;
    });
    return found;
}

// Our own first line counts only at the very start, and still needs a header end.
bool has_lotw_header(std::string_view text) {
    if (!header_end(text)) return false;
    if (text.starts_with(kOwnMark)) return true;
    bool marked = false;
    header_fields(text, [&](std::string_view field, std::string_view value) {
        marked = starts_ci(field, kLotwPrefix) || (equal_ci(field, "PROGRAMID") && equal_ci(text::trim(value), "LoTW"));
        return marked;
    });
    return marked;
}

// Without "<eoh>", header_end can only have stopped at the end mark with no record before it.
bool nothing_matched(std::string_view text) { return !adif::find_ci(text, "<eoh>") && has_lotw_header(text); }

bool is_lotw_report(std::string_view text, const std::vector<adif::Qso>& records) {
    if (has_lotw_header(text)) return true;
    // Names are interned, so each is looked at once however many records carry it.
    std::vector<std::int8_t> lotw_name;  // by id: 0 not seen yet, 1 a LoTW field, -1 another
    for (const adif::Qso& q : records) {
        for (std::size_t i = 0; i < q.fields().size(); ++i) {
            const std::uint32_t id = q.fields().name_id(i);
            if (id >= lotw_name.size()) lotw_name.resize(id + 1, 0);
            if (lotw_name[id] == 0) lotw_name[id] = adif::name_of(id).starts_with(kLotwPrefix) ? 1 : -1;
            if (lotw_name[id] > 0) return true;
        }
    }
    return false;
}

std::optional<std::string_view> timestamp(std::string_view value) {
    const std::string_view v = text::trim(value);
    // The length is settled first because the checks below index up to it; they test the shape,
    // not the calendar.
    if (v.size() != 10 && v.size() != 19) return std::nullopt;
    if (!digits_at(v, 0, 4) || v[4] != '-' || !digits_at(v, 5, 2) || v[7] != '-' || !digits_at(v, 8, 2))
        return std::nullopt;
    if (v.size() == 19 && (v[10] != ' ' || !digits_at(v, 11, 2) || v[13] != ':' || !digits_at(v, 14, 2) ||
                           v[16] != ':' || !digits_at(v, 17, 2)))
        return std::nullopt;
    return v;
}

// A date alone loses to a date-time of the same day, being its prefix: "2024-05-01" and
// "2024-05-01 10:00:00" give the second. The result is a copy, so it can be assigned to the string
// that a views.
std::string later(std::string_view a, std::string_view b) { return std::string(std::max(a, b)); }

Dates dates(std::string_view text) {
    Dates d;
    header_fields(text, [&](std::string_view field, std::string_view value) {
        const auto stamp = timestamp(value);
        if (!stamp) return false;
        if (equal_ci(field, "APP_LoTW_LASTQSL")) d.last_qsl = later(d.last_qsl, *stamp);
        if (equal_ci(field, "APP_LoTW_LASTQSORX")) d.last_qsorx = later(d.last_qsorx, *stamp);
        return false;
    });
    return d;
}

std::optional<std::string> latest_received(const std::vector<adif::Qso>& records) {
    const auto id = adif::find_name("APP_LOTW_RXQSO");
    if (!id) return std::nullopt;
    std::string_view best;
    for (const adif::Qso& q : records)
        if (const auto stamp = timestamp(q.fields().get(id)); stamp && *stamp > best) best = *stamp;
    if (best.empty()) return std::nullopt;
    return std::string(best);
}

// The uploads' date decides first, so a header with both dates covers the uploads; the records
// count only when it has neither.
bool covers_uploads(const Dates& header, bool any_unconfirmed) {
    if (!header.last_qsorx.empty()) return true;
    if (!header.last_qsl.empty()) return false;
    return any_unconfirmed;
}

// Not the plain opposite of covers_uploads: without dates, unconfirmed records or uploads in the
// log, both are false.
bool confirmations_only(const Dates& header, std::size_t records, bool any_unconfirmed, bool log_has_uploads) {
    if (!header.last_qsorx.empty()) return false;
    if (!header.last_qsl.empty()) return true;
    return records > 0 && !any_unconfirmed && log_has_uploads;
}

Dates merged_dates(const Dates& held, bool held_covers_uploads, std::string_view asked_since,
                   const Dates& confirmations, const Dates& uploads, std::string_view latest_received) {
    Dates out;
    if (held_covers_uploads) {
        out.last_qsorx = later(later(held.last_qsorx, uploads.last_qsorx), latest_received);
        // Without a date of the uploads the records alone keep telling (a confirmation date
        // by itself would mark the report as confirmations only).
        if (!out.last_qsorx.empty()) out.last_qsl = later(held.last_qsl, confirmations.last_qsl);
        return out;
    }
    const auto since = timestamp(asked_since);
    // No last_qsorx is set here, since it would make the report count as covering the uploads.
    // Held "2024-03-01", no new confirmation date and asked since "2024-04-01" give "2024-04-01".
    out.last_qsl = later(later(held.last_qsl, confirmations.last_qsl), since.value_or(""));
    return out;
}

// The first line satisfies has_lotw_header, and each length lets dates take its value whole, as 19
// for "2024-05-01 10:00:00".
std::string cache_header(const Dates& dates) {
    std::string out = fmt::format("{} kept from the downloads\n", kOwnMark);
    if (!dates.last_qsl.empty()) out += fmt::format("<APP_LoTW_LASTQSL:{}>{}\n", dates.last_qsl.size(), dates.last_qsl);
    if (!dates.last_qsorx.empty())
        out += fmt::format("<APP_LoTW_LASTQSORX:{}>{}\n", dates.last_qsorx.size(), dates.last_qsorx);
    out += "<EOH>\n";
    return out;
}

}  // namespace lotw_report
