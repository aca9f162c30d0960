#include "core/awards.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "core/dxcc_list.hpp"
#include "core/lang.hpp"
#include "core/text.hpp"

namespace awards {

std::string_view Kind::label() const {
    switch (value) {
        case Dxcc: return "DXCC";
        case Waz: return lang::t("WAZ (zone CQ)", "WAZ (CQ zones)");
        case Was: return lang::t("WAS (stati USA)", "WAS (US states)");
    }
    return {};
}

bool Entry::matches(const std::set<BandGroup>& set, const Filter& band, const Filter& group) {
    return std::any_of(set.begin(), set.end(), [&](const BandGroup& bg) {
        return (!band || bg.first == *band) && (!group || bg.second == *group);
    });
}

std::vector<std::string> Entry::pending_calls(const Filter& band, const Filter& group) const {
    std::vector<std::string> out;
    const bool bare = band && group;
    for (const PendingQso& p : pending) {
        if ((band && p.band != *band) || (group && p.group != *group)) continue;
        out.push_back(bare ? p.call : fmt::format("{} ({} {})", p.call, p.band, mode_label(p.group)));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

namespace {

// Inserts without building a node when the pair is already there (the usual case).
void insert(std::set<BandGroup>& set, std::string_view band, std::string_view group) {
    BandGroup key{std::string(band), std::string(group)};
    const auto it = set.lower_bound(key);
    if (it == set.end() || *it != key) set.emplace_hint(it, std::move(key));
}

// Adds one contact; the name is made only while the entry still has none.
template <class Key, class MakeName>
void add_contact(Table<Key>& table, const Key& key, MakeName&& make_name, std::string_view call, std::string_view band,
                 std::string_view group, bool confirmed) {
    Entry& e = table.entries.try_emplace(key).first->second;
    if (e.name.empty()) e.name = make_name();
    ++e.count;
    insert(e.worked, band, group);
    if (confirmed) {
        insert(e.confirmed, band, group);
    } else {
        e.pending.push_back({std::string(call), std::string(band), std::string(group)});
    }
}

// Unsigned 32-bit decimal with an optional "+"; 0 when it does not read.
std::uint32_t read_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc{} && end == s.data() + s.size() && !s.empty() ? v : 0;
}

// Position of the upper-cased value among the WAS codes, or npos.
std::size_t state_index(std::string_view value) {
    char up[2];
    std::string folded;
    if (text::is_ascii(value)) {
        if (value.size() != 2) return std::string_view::npos;
        for (int i = 0; i < 2; ++i) up[i] = value[i] >= 'a' && value[i] <= 'z' ? value[i] - 32 : value[i];
        value = std::string_view(up, 2);
    } else {
        // Full case mapping: a dotless i or a long s upper-cases to an ASCII letter.
        folded = text::to_upper(value);
        value = folded;
    }
    const auto& states = was_states();
    const auto it = std::find(states.begin(), states.end(), value);
    return it == states.end() ? std::string_view::npos : static_cast<std::size_t>(it - states.begin());
}

}  // namespace

template <class Key>
void Table<Key>::add(const Key& key, std::string_view name, std::string_view call, std::string_view band,
                     std::string_view group, bool confirmed) {
    add_contact(
        *this, key, [&] { return std::string(name); }, call, band, group, confirmed);
}

template <class Key>
std::pair<std::size_t, std::size_t> Table<Key>::count(const Filter& band, const Filter& group) const {
    std::pair<std::size_t, std::size_t> out{0, 0};
    for (const auto& [key, e] : entries) {
        out.first += Entry::matches(e.confirmed, band, group);
        out.second += Entry::matches(e.worked, band, group);
    }
    return out;
}

template struct Table<std::uint32_t>;
template struct Table<std::string>;

const std::vector<std::string>& award_bands() {
    static const std::vector<std::string> bands{"160m", "80m",  "60m",  "40m",  "30m", "20m", "17m",
                                                "15m",  "12m",  "10m",  "6m",   "4m",  "2m",  "1.25m",
                                                "70cm", "33cm", "23cm", "13cm", "3cm"};
    return bands;
}

const std::vector<std::string>& was_states() {
    static const std::vector<std::string> states{
        "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL", "IN", "IA", "KS", "KY",
        "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND",
        "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY"};
    return states;
}

std::pair<std::size_t, std::size_t> Awards::count(Kind kind, const Filter& band, const Filter& group) const {
    switch (kind.value) {
        case Kind::Dxcc: return dxcc.count(band, group);
        case Kind::Waz: return waz.count(band, group);
        case Kind::Was: return was.count(band, group);
    }
    return {0, 0};
}

std::vector<std::string> Awards::bands_used(Kind kind) const {
    std::vector<std::string> out;
    for (const std::string& b : award_bands())
        if (count(kind, b, std::nullopt).second > 0) out.push_back(b);
    return out;
}

std::size_t Awards::five_band() const {
    std::size_t sum = 0;
    for (const char* b : {"80m", "40m", "20m", "15m", "10m"})
        sum += std::min<std::size_t>(count(Kind::Dxcc, std::string(b), std::nullopt).first, 100);
    return sum;
}

namespace {

// Small ids for the (band, group) pairs of the tally, so a pair already in an entry's
// sets is recognised by one bit instead of a search of the set.
class Combos {
public:
    static constexpr int kNone = -1;

    /// The id of the pair (below 256), or kNone for a band that gets no id.
    int id(std::string_view band, std::string_view group) {
        if (band.size() > 7) return kNone;
        // The band as one word (its length in the top byte), compared without a loop.
        std::uint64_t word = std::uint64_t{band.size()} << 56;
        for (std::size_t k = 0; k < band.size(); ++k)
            word |= std::uint64_t{static_cast<unsigned char>(band[k])} << (8 * k);
        const int g = group == "CW" ? 0 : group == "FONIA" ? 1 : group == "DATI" ? 2 : 3;
        for (std::size_t b = 0; b < bands_.size(); ++b)
            if (bands_[b] == word) return static_cast<int>(b) * 4 + g;
        if (bands_.size() == 64) return kNone;
        bands_.push_back(word);
        return static_cast<int>(bands_.size() - 1) * 4 + g;
    }

private:
    std::vector<std::uint64_t> bands_;  // a log uses a handful of bands
};

struct Bits {
    std::array<std::uint64_t, 4> words{};
    bool test_and_set(int i) {
        const std::uint64_t m = std::uint64_t{1} << (i & 63);
        const bool was = words[i >> 6] & m;
        words[i >> 6] |= m;
        return was;
    }
};

// An entry found once and the pairs already in its sets.
struct Cached {
    Entry* entry = nullptr;
    Bits worked, confirmed;
};

// Adds a contact through the cache of its key (when it has one).
template <class Key, class MakeName>
void add_cached(Table<Key>& table, Cached* cache, const Key& key, MakeName&& make_name, std::string_view call,
                std::string_view band, std::string_view group, int combo, bool confirmed) {
    if (!cache || combo == Combos::kNone) {
        add_contact(table, key, make_name, call, band, group, confirmed);
        return;
    }
    if (!cache->entry) cache->entry = &table.entries.try_emplace(key).first->second;
    Entry& e = *cache->entry;
    if (e.name.empty()) e.name = make_name();
    ++e.count;
    if (!cache->worked.test_and_set(combo)) insert(e.worked, band, group);
    if (confirmed) {
        if (!cache->confirmed.test_and_set(combo)) insert(e.confirmed, band, group);
    } else {
        e.pending.push_back({std::string(call), std::string(band), std::string(group)});
    }
}

}  // namespace

Awards compute(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw,
               const std::vector<compare::Row>& rows) {
    Awards a;
    // DXCC codes stay below 1024; a bigger one takes the slower path.
    std::vector<Cached> by_code(1024), by_zone(41), by_state(was_states().size());
    Combos combos;
    for (const compare::Row& row : rows) {
        // An index outside the lists is treated as absent rather than read.
        const adif::Qso* l = row.log && *row.log < log.size() ? &log[*row.log] : nullptr;
        const adif::Qso* w = row.lotw && *row.lotw < lotw.size() ? &lotw[*row.lotw] : nullptr;
        bool confirmed = false;
        switch (row.status.value) {
            case compare::Status::Confirmed: confirmed = true; break;
            case compare::Status::Pending:
            case compare::Status::NotOnLotw: confirmed = false; break;
            case compare::Status::OnlyOnLotw:
                if (!w || !compare::is_confirmed(*w)) continue;
                confirmed = true;
                break;
        }
        const adif::Qso* own = l ? l : w;
        if (!own) continue;
        const std::string_view call = own->call, band = own->band, group = adif::mode_group(own->mode);
        if (band.empty() || group.empty()) continue;
        const int combo = combos.id(band, group);

        // Award fields: LoTW's value first, the log's when LoTW's is blank.
        auto field = [&](std::string_view name) {
            std::string_view v;
            if (w) v = text::trim(w->get(name));
            if (v.empty() && l) v = text::trim(l->get(name));
            return v;
        };
        const std::uint32_t dxcc = read_number(field("DXCC"));
        if (dxcc != 0) {
            Table<std::uint32_t>& table = dxcc_list::is_deleted(dxcc) ? a.deleted : a.dxcc;
            add_cached(
                table, dxcc < by_code.size() ? &by_code[dxcc] : nullptr, dxcc, [&] { return title(field("COUNTRY")); },
                call, band, group, combo, confirmed);
        }
        const std::uint32_t zone = read_number(field("CQZ"));
        if (zone >= 1 && zone <= 40)
            add_cached(
                a.waz, &by_zone[zone], zone, [&] { return lang::f("Zona {}", "Zone {}", zone); }, call, band, group,
                combo, confirmed);
        if (dxcc == 291 || dxcc == 6 || dxcc == 110) {
            const std::size_t s = state_index(field("STATE"));
            if (s != std::string_view::npos) {
                const std::string& code = was_states()[s];
                add_cached(
                    a.was, &by_state[s], code, [&] { return code; }, call, band, group, combo, confirmed);
            }
        }
    }
    return a;
}

std::string mode_label(std::string_view group) {
    if (group == "FONIA") return std::string(lang::t("Fonia", "Phone"));
    if (group == "DATI") return std::string(lang::t("Digitale", "Digital"));
    return std::string(group);
}

std::string title(std::string_view s) {
    std::string out;
    for (std::string_view word : text::split_ws(s)) {
        if (!out.empty()) out += ' ';
        const std::string low = text::to_lower(word);
        const std::size_t n = text::first_cp_len(low);
        out += text::to_upper(std::string_view(low).substr(0, n));
        out.append(low, n);
    }
    return out;
}

}  // namespace awards
