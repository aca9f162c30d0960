/*
 * Turns the text of a last-upload list into a sorted, packed lookup table, and turns the days
 * found there into dates, ages and advice. read judges what parse gathered; parse passes each line
 * to read_line, appends the upper-cased callsigns to one string, and hands that string with its
 * items to Builder, which sorts, merges repeats and fills the Table. Lookups are binary searches
 * that depend on this order. Days are counted from 1970-01-01 throughout, so an age is a plain
 * subtraction from the caller's today.
 */
#include "core/activity.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/compare.hpp"
#include "core/lang.hpp"

namespace activity {

namespace {

// Longer than any real callsign, portable forms included.
constexpr std::size_t kMaxCall = 32;
// Days fit in 16 bits up to 2149.
constexpr std::int32_t kLastDay = std::numeric_limits<std::uint16_t>::max();

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_call_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/';
}

// The number of exactly `n` digits at s[at], or -1.
int digits(std::string_view s, std::size_t at, std::size_t n) {
    int v = 0;
    // There is no bounds check here: callers must have established that at + n lies within the
    // text, as is_time and day_number do by testing the size first.
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool is_time(std::string_view t) {
    if (t.size() != 8 || t[2] != ':' || t[5] != ':') return false;
    const int h = digits(t, 0, 2), m = digits(t, 3, 2), s = digits(t, 6, 2);
    // digits gives -1 for a non-digit, hence the lower bounds. Second 60 is accepted because UTC
    // has leap seconds.
    return h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 60;
}

// call is a view into the list's text, in the letter case found there; parse copies it before
// moving on.
struct Line {
    std::string_view call;
    std::uint16_t day = 0;
};

// "CALL,YYYY-MM-DD,HH:MM:SS"; the date within the 16 bits of a day.
std::optional<Line> read_line(std::string_view line) {
    const std::size_t c1 = line.find(',');
    if (c1 == std::string_view::npos) return std::nullopt;
    const std::size_t c2 = line.find(',', c1 + 1);
    // Exactly two commas: a line with a third is refused, not read as far as it goes.
    if (c2 == std::string_view::npos || line.find(',', c2 + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view call = trim_blanks(line.substr(0, c1));
    if (call.empty() || call.size() > kMaxCall || !std::all_of(call.begin(), call.end(), is_call_char))
        return std::nullopt;
    const auto day = day_number(trim_blanks(line.substr(c1 + 1, c2 - c1 - 1)));
    // The range test comes before the cast below, which would otherwise wrap: four-digit years run
    // to 9999, while 65535 is 2149-06-06. The time is only checked, not kept.
    if (!day || *day < 0 || *day > kLastDay || !is_time(trim_blanks(line.substr(c2 + 1)))) return std::nullopt;
    return Line{call, static_cast<std::uint16_t>(*day)};
}

// Callsign characters in their byte order, from 1 ('/') to 37 ('Z'); 0 pads.
unsigned symbol(char c) {
    // Expects an upper-case callsign character. A lower-case one would give a digit above 37 and
    // spoil the base-38 key, so parse converts the case before calling sort_key.
    if (c == '/') return 1;
    if (c <= '9') return 2 + static_cast<unsigned>(c - '0');
    return 12 + static_cast<unsigned>(c - 'A');
}

// The first twelve characters in base 38 (38^12 < 2^64): orders every callsign of up to
// twelve characters, as byte comparison would, without looking at its bytes again.
constexpr std::size_t kKeyChars = 12;
std::uint64_t sort_key(std::string_view call) {
    std::uint64_t k = 0;
    // Padding with 0, below every real symbol, puts a callsign before its own extensions: over two
    // places "A" gives 12 * 38 = 456 and "A/" gives 457.
    for (std::size_t i = 0; i < kKeyChars; ++i) k = k * 38 + (i < call.size() ? symbol(call[i]) : 0u);
    return k;
}

}  // namespace

struct Builder {
    // at is an offset into the gathered callsigns, not a pointer, because that string may move as
    // it grows. len fits 8 bits since read_line refuses more than 32 characters.
    struct Item {
        std::uint64_t key;
        std::uint32_t at;
        std::uint8_t len;
        std::uint16_t day;
    };

    // By key, least significant digit first, 11 bits a pass; a pass in which every key has
    // the same digit is skipped.
    static void radix_sort(std::vector<Item>& items) {
        constexpr unsigned kBits = 11, kPasses = (64 + kBits - 1) / kBits;
        constexpr std::size_t kBuckets = std::size_t{1} << kBits;
        // One read of the items fills the histograms of all six passes (74 / 11 = 6); this works
        // because a pass reorders the keys without changing them.
        std::vector<std::array<std::uint32_t, kBuckets>> counts(kPasses);
        for (const Item& i : items)
            for (unsigned p = 0; p < kPasses; ++p) ++counts[p][(i.key >> (p * kBits)) & (kBuckets - 1)];
        std::vector<Item> other(items.size());
        for (unsigned p = 0; p < kPasses; ++p) {
            auto& c = counts[p];
            if (std::find(c.begin(), c.end(), items.size()) != c.end()) continue;
            std::uint32_t at = 0;
            // Turns counts into the first position of each bucket: {2, 0, 3} becomes {0, 2, 2}.
            for (auto& n : c) at += std::exchange(n, at);
            // Walking forward keeps items with the same digit in their present order. Without that
            // stability a later pass would undo the earlier ones.
            for (const Item& i : items) other[c[(i.key >> (p * kBits)) & (kBuckets - 1)]++] = i;
            // After the swap items holds the newest order again, so the result is in the right
            // vector however many passes were skipped.
            items.swap(other);
        }
    }

    // Sorted by callsign; of a callsign listed more than once the newest date is kept.
    static Table build(const std::string& calls, std::vector<Item>& items) {
        const auto call_of = [&calls](const Item& i) { return std::string_view(calls).substr(i.at, i.len); };
        const auto before = [&](const Item& a, const Item& b) {
            if (a.key != b.key) return a.key < b.key;
            if (a.len <= kKeyChars && b.len <= kKeyChars) return false;  // the same callsign
            // Equal keys with one callsign longer than twelve mean the other fills all twelve
            // places, since padding would differ. Both substr calls are therefore in range, and an
            // empty rest sorts first.
            return call_of(a).substr(kKeyChars) < call_of(b).substr(kKeyChars);
        };
        // LoTW serves the list in order: then there is nothing to sort.
        if (!std::is_sorted(items.begin(), items.end(), before)) {
            radix_sort(items);
            // Callsigns longer than the key: in order within their equal keys.
            for (std::size_t i = 0; i < items.size();) {
                std::size_t j = i + 1;
                while (j < items.size() && items[j].key == items[i].key) ++j;
                if (j - i > 1)
                    std::sort(items.begin() + static_cast<std::ptrdiff_t>(i),
                              items.begin() + static_cast<std::ptrdiff_t>(j), before);
                i = j;
            }
        }
        Table t;
        t.calls_.reserve(calls.size());
        t.ends_.reserve(items.size());
        t.days_.reserve(items.size());
        for (std::size_t i = 0; i < items.size();) {
            std::size_t j = i + 1;
            std::uint16_t day = items[i].day;
            // The items are sorted, so "not before" means the same callsign. Taking the maximum
            // makes the order within such a run irrelevant, which matters because neither sort
            // looks at the day.
            for (; j < items.size() && !before(items[i], items[j]); ++j) day = std::max(day, items[j].day);
            t.calls_ += call_of(items[i]);
            // Entry k runs from the end of entry k - 1 to its own end, so no separate start is
            // stored. The offset fits 32 bits because parse limits the total length of the
            // callsigns.
            t.ends_.push_back(static_cast<std::uint32_t>(t.calls_.size()));
            t.days_.push_back(day);
            i = j;
        }
        return t;
    }
};

std::optional<std::int32_t> Table::find_exact(std::string_view call) const {
    // The length test also protects the fixed buffer below. Nothing is missed by it, as read_line
    // admits no longer callsign to the table.
    if (call.empty() || call.size() > kMaxCall) return std::nullopt;
    std::array<char, kMaxCall> buf;
    for (std::size_t i = 0; i < call.size(); ++i) buf[i] = ascii_upper(call[i]);
    const std::string_view key(buf.data(), call.size());
    const std::string_view all(calls_);
    std::size_t lo = 0, hi = days_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::size_t from = mid == 0 ? 0 : ends_[mid - 1];
        // Plain byte comparison must agree with the order Builder sorted by; symbol numbers the
        // characters in byte order for that reason.
        const int c = all.substr(from, ends_[mid] - from).compare(key);
        if (c == 0) return days_[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::nullopt;
}

std::optional<std::int32_t> Table::find(std::string_view call) const {
    if (auto day = find_exact(call)) return day;
    const std::string_view home = compare::base_call(call);
    // An equal length is taken to mean that there is no shorter home call, so the same search is
    // not repeated.
    if (home.size() == call.size()) return std::nullopt;
    return find_exact(home);
}

Parsed parse(std::string_view csv) {
    Parsed out;
    // Left in place, the mark would become part of the first callsign and make that line
    // malformed.
    if (csv.substr(0, 3) == "\xEF\xBB\xBF") csv.remove_prefix(3);
    std::string calls;
    calls.reserve(csv.size() / 3);
    std::vector<Builder::Item> items;
    items.reserve(csv.size() / 24 + 1);
    std::size_t pos = 0;
    while (pos < csv.size()) {
        const std::size_t nl = csv.find('\n', pos);
        const bool last = nl == std::string_view::npos;
        std::string_view line = csv.substr(pos, last ? std::string_view::npos : nl - pos);
        pos = last ? csv.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trim_blanks(line).empty()) continue;
        ++out.lines;
        const auto entry = read_line(line);
        // Offsets into calls are 32-bit, so an entry that would push the text past that range is
        // counted as malformed instead of stored.
        if (!entry || calls.size() + entry->call.size() > std::numeric_limits<std::uint32_t>::max()) {
            ++out.malformed;
            // Only the final line can lack a line feed. "K1ABC,2024-01-0" at the very end sets
            // cut; the same text followed by a line feed is merely malformed, and a complete last
            // line without one is accepted.
            out.cut = last;
            continue;
        }
        const auto at = static_cast<std::uint32_t>(calls.size());
        for (const char c : entry->call) calls += ascii_upper(c);
        // This view is used up before the next append, which may reallocate calls.
        const std::string_view upper = std::string_view(calls).substr(at);
        items.push_back({sort_key(upper), at, static_cast<std::uint8_t>(upper.size()), entry->day});
    }
    out.table = Builder::build(calls, items);
    return out;
}

Expected<Table> read(std::string_view csv) {
    Parsed p = parse(csv);
    if (p.cut) return fail(std::string(lang::t("il file è troncato", "the file is cut short")));
    if (p.table.empty()) return fail(std::string(lang::t("nessun nominativo", "no callsigns in it")));
    // A stray line is skipped; more than one in a hundred means the file is not the list.
    if (p.malformed * 100 > p.lines)
        return fail(lang::f("{} righe illeggibili su {}", "{} unreadable lines of {}", p.malformed, p.lines));
    // The move is explicit because a member of a local variable is not moved from automatically on
    // return.
    return std::move(p.table);
}

std::optional<std::int32_t> day_number(std::string_view date) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
    const int y = digits(date, 0, 4), m = digits(date, 5, 2), d = digits(date, 8, 2);
    if (y < 0 || m < 1 || m > 12 || d < 1) return std::nullopt;
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d > kMonthDays[m - 1] + (m == 2 && leap)) return std::nullopt;
    // Days from the civil date, counted in years that begin on 1 March (H. Hinnant's algorithm).
    const int yy = y - (m <= 2);
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: yy 1969, era 4, yoe 369, doy 306, doe 135080; 4 * 146097 + 135080 = 719468,
    // and the subtraction gives 0.
    return era * 146'097 + doe - 719'468;
}

std::string date_text(std::int32_t day) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days(days(day))};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}

std::int32_t day_of(std::int64_t unix_seconds) {
    // Floor division: a second before 1970 is on day -1.
    const std::int64_t d = unix_seconds / 86'400 - (unix_seconds % 86'400 < 0 ? 1 : 0);
    return static_cast<std::int32_t>(d);
}

Age age(std::optional<std::int32_t> day, std::int32_t today) {
    if (!day) return Age::Old;
    const std::int32_t d = today - *day;
    // The limits are inclusive: 7 is Week, 8 Month, 365 Year, 366 Old. A day later than today
    // gives a negative difference and counts as Week.
    return d <= 7 ? Age::Week : d <= 30 ? Age::Month : d <= 365 ? Age::Year : Age::Old;
}

std::string age_text(std::optional<std::int32_t> day, std::int32_t today) {
    if (!day) return std::string(lang::t("mai", "never"));
    // An upload "in the future" is a clock out of step: today.
    const std::int32_t d = std::max(0, today - *day);
    if (d < 30) return d == 1 ? std::string(lang::t("1 g", "1 d")) : lang::f("{} gg", "{} d", d);
    // Months are 30 days, rounded down: 59 days read "1 mo", 60 read "2 mo" and 364 read "12 mo";
    // from 365 on, years take over.
    if (d < 365) return d < 60 ? std::string(lang::t("1 mese", "1 mo")) : lang::f("{} mesi", "{} mo", d / 30);
    return d < 730 ? std::string(lang::t("1 anno", "1 y")) : lang::f("{} anni", "{} y", d / 365);
}

std::string last_upload_note(std::string_view call, std::optional<std::int32_t> day, std::int32_t today) {
    std::string when;
    if (day) {
        const std::string d = date_text(*day);
        // Cuts the fixed YYYY-MM-DD layout of date_text by position, so a change of that format
        // must be matched here.
        when = fmt::format("{}/{}/{} ({})", d.substr(8, 2), d.substr(5, 2), d.substr(0, 4), age_text(day, today));
    } else {
        when = lang::t("mai", "never");
    }
    return lang::f("Ultimo upload LoTW di {}: {}", "{} last uploaded to LoTW: {}", call, when);
}

std::string_view advice(std::optional<std::int32_t> day, std::int32_t today) {
    // Tested before age, which files a missing day under Old and would lose the difference between
    // "never" and "over a year ago".
    if (!day)
        return lang::t("Non ha mai caricato su LoTW: chiedi la QSL cartacea",
                       "Has never uploaded to LoTW: ask for a paper QSL");
    switch (age(day, today)) {
        case Age::Week:
            return lang::t("Carica su LoTW ogni settimana: la conferma arriverà da sola",
                           "Uploads to LoTW every week: the confirmation should come by itself");
        case Age::Month:
            return lang::t("Carica su LoTW ogni mese: aspetta, o ricordagli il QSO",
                           "Uploads to LoTW every month: wait, or remind them of the QSO");
        case Age::Year:
            return lang::t("Carica su LoTW di rado: chiedigli la conferma",
                           "Uploads to LoTW now and then: ask them to confirm");
        case Age::Old: break;
    }
    return lang::t("Nessun upload LoTW da oltre un anno: chiedi la QSL cartacea",
                   "No LoTW upload for over a year: ask for a paper QSL");
}

}  // namespace activity
