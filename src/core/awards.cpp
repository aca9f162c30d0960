#include "core/awards.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "core/adif_internal.hpp"
#include "core/dxcc_list.hpp"
#include "core/lang.hpp"
#include "core/pool.hpp"
#include "core/awards_internal.hpp"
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
        out.push_back(bare ? std::string(p.call) : fmt::format("{} ({} {})", p.call, p.band, mode_label(p.group)));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string_view TextStore::keep(std::string_view s) {
    if (s.empty()) return {};
    if (s.size() > left_) {
        // Blocks grow with the store, so a small tally stays small.
        constexpr std::size_t kFirst = 1024, kLargest = std::size_t{1} << 20;
        const std::size_t size = std::max(s.size(), std::min(kFirst << blocks_.size(), kLargest));
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        at_ = blocks_.back().get();
        left_ = size;
    }
    std::memcpy(at_, s.data(), s.size());
    const std::string_view out(at_, s.size());
    at_ += s.size();
    left_ -= s.size();
    return out;
}

namespace {

// The program's own text equal to s, when there is one: mode groups and award bands.
std::string_view own_text(std::string_view s) {
    for (std::string_view g : {std::string_view("CW"), std::string_view("FONIA"), std::string_view("DATI")})
        if (s == g) return g;
    for (const std::string& b : award_bands())
        if (s == b) return b;
    return {};
}

// Inserts without building a node when the pair is already there (the usual case).
void insert(std::set<BandGroup>& set, std::string_view band, std::string_view group) {
    BandGroup key{std::string(band), std::string(group)};
    const auto it = set.lower_bound(key);
    if (it == set.end() || *it != key) set.emplace_hint(it, std::move(key));
}

// Adds one contact; the name is made only while the entry still has none. Band and group
// are views that live as long as the table; keep(call) gives one of the call.
template <class Key, class MakeName, class Keep>
void add_contact(Table<Key>& table, const Key& key, MakeName&& make_name, Keep&& keep, std::string_view call,
                 std::string_view band, std::string_view group, bool confirmed, bool uploaded) {
    Entry& e = table.entries.try_emplace(key).first->second;
    if (e.name.empty()) e.name = make_name();
    ++e.count;
    insert(e.worked, band, group);
    if (confirmed) {
        insert(e.confirmed, band, group);
    } else {
        e.pending.push_back({keep(call), band, group, uploaded});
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
                     std::string_view group, bool confirmed, bool uploaded) {
    add_contact(
        *this, key, [&] { return std::string(name); }, [this](std::string_view c) { return keep(c); }, call, keep(band),
        keep(group), confirmed, uploaded);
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

template <class Key>
std::string_view Table<Key>::keep(std::string_view s) {
    if (const std::string_view own = own_text(s); !own.empty()) return own;
    if (texts.empty()) texts.push_back(std::make_shared<TextStore>());
    return texts.front()->keep(s);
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
template <class Key, class MakeName, class Keep>
void add_cached(Table<Key>& table, Cached* cache, const Key& key, MakeName&& make_name, Keep&& keep,
                std::string_view call, std::string_view band, std::string_view group, int combo, bool confirmed,
                bool uploaded) {
    if (!cache || combo == Combos::kNone) {
        add_contact(table, key, make_name, keep, call, band, group, confirmed, uploaded);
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
        e.pending.push_back({keep(call), band, group, uploaded});
    }
}

}  // namespace

namespace {

// Fields are read by interned id: hashing a name per row would cost a third of the tally.
struct Ids {
    std::optional<std::uint32_t> dxcc = adif::find_name("DXCC"), country = adif::find_name("COUNTRY"),
                                 cqz = adif::find_name("CQZ"), state = adif::find_name("STATE");
};

// A contact's award fields: LoTW's value first, the log's when LoTW's is blank.
std::string_view award_field(const adif::Qso* lotw, const adif::Qso* log, std::optional<std::uint32_t> id) {
    std::string_view v;
    if (lotw) v = text::trim(lotw->fields().get(id));
    if (v.empty() && log) v = text::trim(log->fields().get(id));
    return v;
}

// The entity and zone of a contact (own: its log contact, else its LoTW record); a record
// without the field has the value its call resolves to. dxcc_field tells which it was.
struct Counted {
    std::string_view dxcc_field;
    std::uint32_t dxcc = 0, zone = 0;
};

Counted counted(const adif::Qso* lotw, const adif::Qso* log, const adif::Qso& own, const Ids& ids) {
    Counted c;
    c.dxcc_field = award_field(lotw, log, ids.dxcc);
    c.dxcc = c.dxcc_field.empty() ? own.place.dxcc : read_number(c.dxcc_field);
    const std::string_view cqz = award_field(lotw, log, ids.cqz);
    c.zone = cqz.empty() ? own.place.cqz : read_number(cqz);
    return c;
}

// The tally of a run of rows, with its own caches, so that runs can be tallied apart.
class Tally {
public:
    Tally(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw)
        : log_(log), lotw_(lotw), by_code_(1024), by_zone_(41), by_state_(was_states().size()) {
        // One store for the calls of all four tables.
        for (auto* texts : {&a.dxcc.texts, &a.deleted.texts, &a.waz.texts, &a.was.texts}) texts->push_back(store_);
    }

    void add(const compare::Row& row) {
        // An index outside the lists is treated as absent rather than read.
        const adif::Qso* l = row.log && *row.log < log_.size() ? &log_[*row.log] : nullptr;
        const adif::Qso* w = row.lotw && *row.lotw < lotw_.size() ? &lotw_[*row.lotw] : nullptr;
        bool confirmed = false;
        switch (row.status.value) {
            case compare::Status::Confirmed: confirmed = true; break;
            case compare::Status::Pending:
            case compare::Status::NotOnLotw: confirmed = false; break;
            case compare::Status::OnlyOnLotw:
                if (!w || !compare::is_confirmed(*w)) return;
                confirmed = true;
                break;
        }
        // An unconfirmed contact on LoTW waits for the other station; one not there waits for an upload.
        const bool uploaded = row.status == compare::Status::Pending;
        const adif::Qso* own = l ? l : w;
        if (!own) return;
        const std::string_view call = own->call(), group = adif::mode_group(own->mode());
        std::string_view band = own->band();
        if (band.empty() || group.empty()) return;
        const int combo = combos_.id(band, group);
        // Interned bands and the groups live for the whole run; a call is copied once a row,
        // when it is first pending.
        if (adif::QsoAccess::band_id(*own) == adif::kOutside) band = store_->keep(band);
        std::string_view kept;
        auto keep = [&](std::string_view c) {
            if (kept.empty()) kept = store_->keep(c);
            return kept;
        };

        auto field = [&](std::optional<std::uint32_t> id) { return award_field(w, l, id); };
        const auto [dxcc_field, dxcc, zone] = counted(w, l, *own, ids_);
        if (dxcc != 0) {
            Table<std::uint32_t>& table = dxcc_list::is_deleted(dxcc) ? a.deleted : a.dxcc;
            auto name = [&, dxcc = dxcc, dxcc_field = dxcc_field] {
                const std::string_view country = field(ids_.country);
                return title(country.empty() && dxcc_field.empty() ? dxcc_list::name(dxcc) : country);
            };
            add_cached(table, dxcc < by_code_.size() ? &by_code_[dxcc] : nullptr, dxcc, name, keep, call, band, group,
                       combo, confirmed, uploaded);
        }
        if (zone >= 1 && zone <= 40)
            add_cached(
                a.waz, &by_zone_[zone], zone, [zone = zone] { return lang::f("Zona {}", "Zone {}", zone); }, keep, call,
                band, group, combo, confirmed, uploaded);
        if (dxcc == 291 || dxcc == 6 || dxcc == 110) {
            const std::size_t s = state_index(field(ids_.state));
            if (s != std::string_view::npos) {
                const std::string& code = was_states()[s];
                add_cached(
                    a.was, &by_state_[s], code, [&] { return code; }, keep, call, band, group, combo, confirmed,
                    uploaded);
            }
        }
    }

    Awards a;

private:
    const std::vector<adif::Qso>& log_;
    const std::vector<adif::Qso>& lotw_;
    const Ids ids_;
    // DXCC codes stay below 1024; a bigger one takes the slower path.
    std::vector<Cached> by_code_, by_zone_, by_state_;
    Combos combos_;
    std::shared_ptr<TextStore> store_ = std::make_shared<TextStore>();
};

// Appends a later run's entries: the first name given sticks, sets join, pending keeps row order.
template <class Key>
void join(Table<Key>& into, Table<Key>&& later) {
    // The later run's contacts point into its texts.
    into.texts.insert(into.texts.end(), later.texts.begin(), later.texts.end());
    for (auto& [key, e] : later.entries) {
        const auto [it, fresh] = into.entries.try_emplace(key);
        Entry& to = it->second;
        if (fresh) {
            to = std::move(e);
            continue;
        }
        if (to.name.empty()) to.name = std::move(e.name);
        to.count += e.count;
        to.worked.merge(e.worked);
        to.confirmed.merge(e.confirmed);
        to.pending.insert(to.pending.end(), std::make_move_iterator(e.pending.begin()),
                          std::make_move_iterator(e.pending.end()));
    }
}

// Makes room in each entry of the first run for the pending contacts of all runs, so that
// the joins append them without growing (and copying, and freeing) the lists again.
template <class Key>
void reserve_pending(Table<Key> Awards::*table, std::vector<Awards>& parts) {
    for (auto& [key, e] : (parts[0].*table).entries) {
        std::size_t total = e.pending.size();
        for (std::size_t k = 1; k < parts.size(); ++k) {
            const auto& later = (parts[k].*table).entries;
            if (const auto it = later.find(key); it != later.end()) total += it->second.pending.size();
        }
        e.pending.reserve(total);
    }
}

}  // namespace

Place place_of(const adif::Qso* log, const adif::Qso* lotw) {
    const adif::Qso* own = log ? log : lotw;
    if (!own) return {};
    const Counted c = counted(lotw, log, *own, Ids{});
    return {c.dxcc, c.zone};
}

Awards compute_in_runs(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw,
                       const std::vector<compare::Row>& rows, std::size_t runs, unsigned threads, stop::Flag stop) {
    runs = std::clamp<std::size_t>(runs, 1, std::max<std::size_t>(rows.size(), 1));
    std::vector<Awards> parts(runs);
    pool::run(runs, threads, [&](std::size_t k) {
        Tally t(log, lotw);
        const std::size_t from = rows.size() * k / runs, to = rows.size() * (k + 1) / runs;
        for (std::size_t i = from; i < to; ++i) {
            stop::check_at(stop, i - from);
            t.add(rows[i]);
        }
        parts[k] = std::move(t.a);
    });
    stop::check(stop);
    reserve_pending(&Awards::dxcc, parts);
    reserve_pending(&Awards::deleted, parts);
    reserve_pending(&Awards::waz, parts);
    reserve_pending(&Awards::was, parts);
    Awards a = std::move(parts[0]);
    for (std::size_t k = 1; k < runs; ++k) {
        stop::check(stop);
        join(a.dxcc, std::move(parts[k].dxcc));
        join(a.deleted, std::move(parts[k].deleted));
        join(a.waz, std::move(parts[k].waz));
        join(a.was, std::move(parts[k].was));
    }
    return a;
}

Awards compute(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw,
               const std::vector<compare::Row>& rows, stop::Flag stop) {
    // Small tallies stay on the caller's thread.
    constexpr std::size_t kRowsPerRun = 50'000;
    const unsigned threads = pool::size();
    if (rows.size() < 2 * kRowsPerRun || threads == 1) {
        Tally t(log, lotw);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            stop::check_at(stop, i);
            t.add(rows[i]);
        }
        return std::move(t.a);
    }
    return compute_in_runs(log, lotw, rows, std::min<std::size_t>(threads, rows.size() / kRowsPerRun), threads, stop);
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
