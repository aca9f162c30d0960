#include "core/row_index.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "core/pool.hpp"
#include "core/row_index_internal.hpp"
#include "core/text.hpp"

namespace row_index {

const adif::Qso* display_record(const compare::Row& row, const std::vector<adif::Qso>& log,
                                const std::vector<adif::Qso>& lotw) {
    if (row.log && *row.log < log.size()) return &log[*row.log];
    if (row.lotw && *row.lotw < lotw.size()) return &lotw[*row.lotw];
    return nullptr;
}

std::string_view shown_country(const compare::Row& row, const std::vector<adif::Qso>& log,
                               const std::vector<adif::Qso>& lotw) {
    if (const adif::Qso* shown = display_record(row, log, lotw))
        if (const std::string_view own = shown->get("COUNTRY"); !own.empty()) return own;
    if (row.lotw && *row.lotw < lotw.size()) return lotw[*row.lotw].get("COUNTRY");
    return {};
}

std::string_view country_text(const compare::Row& row, const std::vector<adif::Qso>& log,
                              const std::vector<adif::Qso>& lotw) {
    if (const std::string_view written = shown_country(row, log, lotw); !written.empty()) return written;
    const adif::Qso* shown = display_record(row, log, lotw);
    return shown ? shown->resolved_country() : std::string_view();
}

namespace {

// Rows per stretch on the pool, at least, and the fewest rows worth the pool.
constexpr std::size_t kStretch = 4096;
constexpr std::size_t kPoolRows = 100'000;

// Ids of distinct texts in order of first appearance; the last one is checked first, since
// neighbouring rows mostly share it. The texts are views into the records.
class Ids {
public:
    std::uint32_t operator()(std::string_view raw) {
        if (!seen_.empty() && seen_[last_] == raw) return last_;
        if (ids_.empty()) {  // few texts yet: looking along them is quicker than hashing
            for (std::uint32_t j = 0; j < seen_.size(); ++j)
                if (seen_[j] == raw) return last_ = j;
            if (seen_.size() < kFew) {
                seen_.push_back(raw);
                return last_ = static_cast<std::uint32_t>(seen_.size() - 1);
            }
            for (std::uint32_t j = 0; j < seen_.size(); ++j) ids_.emplace(seen_[j], j);
        }
        const auto it = ids_.find(raw);
        if (it != ids_.end()) return last_ = it->second;
        seen_.push_back(raw);
        ids_.emplace(seen_.back(), static_cast<std::uint32_t>(seen_.size() - 1));
        return last_ = static_cast<std::uint32_t>(seen_.size() - 1);
    }
    const std::vector<std::string_view>& seen() const { return seen_; }

private:
    static constexpr std::size_t kFew = 32;
    std::unordered_map<std::string_view, std::uint32_t> ids_;  // once there are more
    std::vector<std::string_view> seen_;
    std::uint32_t last_ = 0;
};

// Ids of distinct (band, mode, note list) triples in order of first appearance: a row holds
// one number for all three, and a search decides each triple once. Neighbouring rows mostly
// share theirs, so a small table of recent ones is looked at before the map.
class Tags {
public:
    struct Tag {
        std::uint32_t band, mode, notes;
        friend bool operator==(const Tag&, const Tag&) = default;
    };
    std::uint32_t operator()(Tag t) {
        const std::size_t h = Hash()(t);
        Recent& r = recent_[h & (kRecent - 1)];
        if (r.id != kNoId && seen_[r.id] == t) return r.id;
        const auto [it, fresh] = ids_.try_emplace(t, static_cast<std::uint32_t>(seen_.size()));
        if (fresh) seen_.push_back(t);
        r.id = it->second;
        return r.id;
    }
    const std::vector<Tag>& seen() const { return seen_; }

private:
    struct Hash {
        std::size_t operator()(const Tag& t) const {
            std::uint64_t h = (std::uint64_t{t.band} << 32 | t.mode) * 0x9E3779B97F4A7C15ULL;
            h ^= (h >> 29) + t.notes * 0xC2B2AE3D27D4EB4FULL;
            return static_cast<std::size_t>(h ^ h >> 32);
        }
    };
    static constexpr std::uint32_t kNoId = UINT32_MAX;
    static constexpr std::size_t kRecent = 64;
    struct Recent {
        std::uint32_t id = kNoId;
    };
    std::array<Recent, kRecent> recent_{};
    std::unordered_map<Tag, std::uint32_t, Hash> ids_;
    std::vector<Tag> seen_;
};

std::atomic<std::uint64_t> next_serial{0};

// One bit per letter and digit, the other bytes shared among the remaining bits.
std::uint64_t byte_bit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return std::uint64_t{1} << (c - 'A');
    if (c >= '0' && c <= '9') return std::uint64_t{1} << (26 + c - '0');
    return std::uint64_t{1} << (36 + c % 28);
}

std::size_t upper_size(std::string_view s) { return text::is_ascii(s) ? s.size() : text::to_upper(s).size(); }

// Writes s upper-cased at out (upper_size(s) bytes) and returns the end.
char* put_upper(char* out, std::string_view s) {
    if (!text::is_ascii(s)) {
        const std::string up = text::to_upper(s);
        return std::copy(up.begin(), up.end(), out);
    }
    for (char c : s) *out++ = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    return out;
}

// The bounds of `runs` stretches of about equal length over n items.
std::vector<std::size_t> cut(std::size_t n, std::size_t runs) {
    std::vector<std::size_t> at(runs + 1);
    for (std::size_t r = 0; r <= runs; ++r) at[r] = n * r / runs;
    return at;
}

// Merges the sorted runs v[runs[r], runs[r + 1]) on the pool, in as many pieces split at values
// sampled from every run; put(piece, k, x) gets the k-th element of the whole. No two elements
// compare equal (each key holds its row). Returns the bounds of the pieces in the merged order.
template <class V, class Less, class Put>
std::vector<std::size_t> merge_runs(const V& v, const std::vector<std::size_t>& runs, unsigned threads, Less less,
                                    Put put, stop::Flag stop) {
    const std::size_t count = runs.size() - 1, pieces = count;
    constexpr std::size_t kSamples = 64;
    std::vector<typename V::value_type> sample;
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t len = runs[r + 1] - runs[r], take = std::min(len, kSamples);
        for (std::size_t s = 0; s < take; ++s) sample.push_back(v[runs[r] + len * s / take]);
    }
    std::sort(sample.begin(), sample.end(), less);
    // at[p * count + r]: where piece p begins in run r.
    std::vector<std::size_t> at((pieces + 1) * count), bounds(pieces + 1);
    for (std::size_t p = 0; p <= pieces; ++p) {
        for (std::size_t r = 0; r < count; ++r) {
            const auto from = v.begin() + runs[r], to = v.begin() + runs[r + 1];
            const std::size_t a =
                p == 0        ? runs[r]
                : p == pieces ? runs[r + 1]
                              : std::lower_bound(from, to, sample[sample.size() * p / pieces], less) - v.begin();
            at[p * count + r] = a;
            bounds[p] += a - runs[r];
        }
    }
    pool::run(pieces, threads, [&](std::size_t p) {
        // The runs' next elements in a heap, the first in order on top.
        std::vector<std::pair<std::size_t, std::size_t>> heads;  // next, end
        for (std::size_t r = 0; r < count; ++r)
            if (at[p * count + r] < at[(p + 1) * count + r])
                heads.emplace_back(at[p * count + r], at[(p + 1) * count + r]);
        auto after = [&](const auto& a, const auto& b) { return less(v[b.first], v[a.first]); };
        std::make_heap(heads.begin(), heads.end(), after);
        for (std::size_t k = bounds[p]; !heads.empty(); ++k) {
            stop::check_at(stop, k - bounds[p]);
            std::pop_heap(heads.begin(), heads.end(), after);
            auto& h = heads.back();
            put(p, k, v[h.first]);
            if (++h.first < h.second)
                std::push_heap(heads.begin(), heads.end(), after);
            else
                heads.pop_back();
        }
    });
    return bounds;
}

// Sorts v, whose stretches `runs` are first filled by fill(from, to): one stretch alone in
// place, else each stretch on the pool and then the stretches merged. put(piece, k, x) gets
// the k-th element of the order; returns the pieces' bounds in it.
// fill looks at the stop flag itself; the sorts are looked at only before and after.
template <class V, class Less, class Fill, class Put>
std::vector<std::size_t> sort_on_pool(V& v, const std::vector<std::size_t>& runs, unsigned threads, Less less,
                                      Fill fill, Put put, stop::Flag stop) {
    if (runs.size() <= 2) {
        fill(std::size_t{0}, v.size());
        std::sort(v.begin(), v.end(), less);
        for (std::size_t k = 0; k < v.size(); ++k) {
            stop::check_at(stop, k);
            put(std::size_t{0}, k, v[k]);
        }
        return {0, v.size()};
    }
    pool::run(runs.size() - 1, threads, [&](std::size_t r) {
        fill(runs[r], runs[r + 1]);
        std::sort(v.begin() + runs[r], v.begin() + runs[r + 1], less);
    });
    stop::check(stop);
    return merge_runs(v, runs, threads, less, put, stop);
}

// The texts numbered piece by piece (local[p]) numbered as one pass over all of them would
// have, by first appearance: as[p][j] is the id of piece p's text j. Returns the texts by id.
std::vector<std::string_view> join_ids(const std::vector<Ids>& local, std::vector<std::vector<std::uint32_t>>& as) {
    Ids all;
    as.assign(local.size(), {});
    for (std::size_t p = 0; p < local.size(); ++p)
        for (std::string_view t : local[p].seen()) as[p].push_back(all(t));
    return all.seen();
}

// The positions of the rows newest first, equal times in row order, from their times
// (`minutes`, emptied), sorted in the stretches `by_row` on the pool. Returns the bounds of
// the pieces the order comes out in, with the total of `sizes` (by row) over each piece.
std::vector<std::size_t> newest_first(detail::Filled<std::uint64_t>& minutes, const std::vector<std::size_t>& by_row,
                                      unsigned threads, const detail::Filled<std::uint32_t>& sizes,
                                      detail::Filled<std::uint32_t>& order, std::vector<std::size_t>& piece_bytes,
                                      stop::Flag stop) {
    const std::size_t n = minutes.size(), runs = by_row.size() - 1;
    struct alignas(64) Total {  // one cache line each: the pieces are summed on different threads
        std::size_t bytes = 0;
    };
    std::vector<Total> total(runs);
    auto put = [&](std::size_t p, std::size_t k, std::uint32_t i) {
        order[k] = i;
        if (!sizes.empty()) total[p].bytes += sizes[i];
    };
    const auto [lo, hi] = std::minmax_element(minutes.begin(), minutes.end(), [](std::uint64_t a, std::uint64_t b) {
        return static_cast<std::int64_t>(a) < static_cast<std::int64_t>(b);
    });
    const std::int64_t first = n ? static_cast<std::int64_t>(*lo) : 0, last = n ? static_cast<std::int64_t>(*hi) : 0;
    std::vector<std::size_t> pieces;
    // Times within 2^32 minutes of one another (some eight thousand years) sort as single
    // numbers, age and row packed.
    if (static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) <= 0xffffffffu) {
        auto fill = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                stop::check_at(stop, i - from);
                minutes[i] = static_cast<std::uint64_t>(last - static_cast<std::int64_t>(minutes[i])) << 32 |
                             static_cast<std::uint32_t>(i);
            }
        };
        pieces = sort_on_pool(
            minutes, by_row, threads, std::less<>(), fill,
            [&](std::size_t p, std::size_t k, auto key) { put(p, k, static_cast<std::uint32_t>(key)); }, stop);
    } else {
        std::vector<std::pair<std::int64_t, std::uint32_t>> keys(n);
        auto fill = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                stop::check_at(stop, i - from);
                keys[i] = {static_cast<std::int64_t>(minutes[i]), static_cast<std::uint32_t>(i)};
            }
        };
        auto newest = [](const auto& a, const auto& b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        };
        pieces = sort_on_pool(
            keys, by_row, threads, newest, fill,
            [&](std::size_t p, std::size_t k, const auto& key) { put(p, k, key.second); }, stop);
    }
    detail::Filled<std::uint64_t>().swap(minutes);
    piece_bytes.resize(pieces.size() - 1);
    for (std::size_t p = 0; p < piece_bytes.size(); ++p) piece_bytes[p] = total[p].bytes;
    return pieces;
}

}  // namespace

std::uint64_t byte_mask(std::string_view s) {
    std::uint64_t m = 0;
    for (unsigned char c : s) m |= byte_bit(c);
    return m;
}

std::uint64_t pair_mask(std::string_view s) {
    std::uint64_t m = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const auto a = static_cast<unsigned char>(s[i - 1]), b = static_cast<unsigned char>(s[i]);
        if (a == 0 || b == 0) continue;  // the record's field separator
        const std::uint32_t h = (static_cast<std::uint32_t>(a) << 8 | b) * 0x9E3779B1u;
        m |= std::uint64_t{1} << (h >> 26);
    }
    return m;
}

Index::Index(const compare::Outcome& outcome, const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw,
             stop::Flag stop)
    : Index(outcome, log, lotw, outcome.rows.size() >= kPoolRows ? pool::size() : 1, kStretch, stop) {}

Index build_tuned(const compare::Outcome& outcome, const std::vector<adif::Qso>& log,
                  const std::vector<adif::Qso>& lotw, unsigned threads, std::size_t stretch, stop::Flag stop) {
    return Index(outcome, log, lotw, threads, stretch, stop);
}

Index::Index(const compare::Outcome& outcome, const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw,
             unsigned threads, std::size_t stretch, stop::Flag stop)
    : rows_(outcome.rows.data()), serial_(++next_serial) {
    stop::check(stop);
    const std::vector<compare::Row>& rows = outcome.rows;
    const std::size_t n = rows.size();
    threads = std::max(threads, 1u);
    const std::size_t runs =
        threads == 1 ? 1 : std::clamp<std::size_t>(n / std::max<std::size_t>(stretch, 1), 1, std::size_t{threads} * 4);
    const std::vector<std::size_t> by_row = cut(n, runs);
    const std::optional<std::uint32_t> country = adif::find_name("COUNTRY"), dxcc = adif::find_name("DXCC");
    // The record's own COUNTRY, or the country of its entity when it has none.
    auto country_of = [&](const adif::Qso* r) {
        if (!r) return std::string_view();
        const std::string_view own = r->fields().get(country);
        return own.empty() ? r->resolved_country(dxcc) : own;
    };

    // Each row's time and the size of its record in the text (by row, for the pool's layout).
    detail::Filled<std::uint64_t> minutes(n);
    detail::Filled<std::uint32_t> sizes(runs > 1 ? n : 0);
    std::size_t bytes = 0;                 // all records' size, for one stretch
    std::vector<std::uint8_t> huge(runs);  // a record of 4 GB or more
    pool::run(runs, threads, [&](std::size_t s) {
        for (std::size_t i = by_row[s]; i < by_row[s + 1]; ++i) {
            stop::check_at(stop, i - by_row[s]);
            const adif::Qso* r = display_record(rows[i], log, lotw);
            minutes[i] = static_cast<std::uint64_t>(r ? r->minutes : 0);
            const std::size_t size = (r ? r->call().size() : 0) + upper_size(country_of(r)) + 2;
            if (runs == 1) {
                bytes += size;
                continue;
            }
            sizes[i] = static_cast<std::uint32_t>(size);
            huge[s] |= size > 0xffffffffu;
        }
    });
    if (std::find(huge.begin(), huge.end(), 1) != huge.end()) {
        *this = Index(outcome, log, lotw, 1, stretch, stop);  // its size does not fit the pool's layout
        return;
    }

    // The layout below works in the pieces the order comes out of the sort in: each piece
    // writes its records where the pieces before it end, and numbers bands and modes apart.
    order_.resize(n);
    std::vector<std::size_t> piece_bytes;
    const std::vector<std::size_t> pieces = newest_first(minutes, by_row, threads, sizes, order_, piece_bytes, stop);
    detail::Filled<std::uint32_t>().swap(sizes);
    if (runs == 1) piece_bytes[0] = bytes;
    const std::size_t parts = pieces.size() - 1;
    std::vector<std::size_t> base(parts + 1);
    for (std::size_t p = 0; p < parts; ++p) base[p + 1] = base[p] + piece_bytes[p];
    text_.resize(base[parts]);
    status_.resize(n);
    tag_.resize(n);
    call_len_.resize(n);
    // Places in the text in 32 bits while it is under 4 GB.
    const bool wide = text_.size() > UINT32_MAX;
    if (wide)
        start_wide_.resize(n + 1);
    else
        start_.resize(n + 1);
    bytes_.resize(n);
    pairs_.resize(n);
    std::vector<Ids> band_ids(parts), mode_ids(parts);
    std::vector<Tags> tag_ids(parts);
    char* const out = text_.data();
    pool::run(parts, threads, [&](std::size_t p) {
        std::size_t at = base[p];
        for (std::size_t k = pieces[p]; k < pieces[p + 1]; ++k) {
            stop::check_at(stop, k - pieces[p]);
            const std::uint32_t i = order_[k];
            status_[k] = rows[i].status.value;
            if (wide)
                start_wide_[k] = at;
            else
                start_[k] = static_cast<std::uint32_t>(at);
            const adif::Qso* r = display_record(rows[i], log, lotw);
            const std::string_view call = r ? std::string_view(r->call()) : std::string_view();
            char* end = std::copy(call.begin(), call.end(), out + at);
            *end++ = '\0';
            end = put_upper(end, country_of(r));
            *end++ = '\0';
            const std::string_view record(out + at, static_cast<std::size_t>(end - (out + at)));
            call_len_[k] = static_cast<std::uint32_t>(call.size());
            bytes_[k] = byte_mask(record);
            pairs_[k] = pair_mask(record);
            const std::uint32_t band = band_ids[p](r ? std::string_view(r->band()) : std::string_view());
            const std::uint32_t mode = mode_ids[p](r ? std::string_view(r->mode()) : std::string_view());
            tag_[k] = tag_ids[p]({band, mode, rows[i].notes});
            at += record.size();
        }
    });
    if (wide)
        start_wide_[n] = text_.size();
    else
        start_[n] = static_cast<std::uint32_t>(text_.size());
    // The pieces' bands, modes and triples renumbered as one pass would have numbered them.
    std::vector<std::vector<std::uint32_t>> band_as, mode_as;
    for (std::string_view b : join_ids(band_ids, band_as)) bands_.push_back(text::to_upper(b));
    for (std::string_view m : join_ids(mode_ids, mode_as)) modes_.emplace_back(m);
    Tags all;
    std::vector<std::vector<std::uint32_t>> tag_as(parts);
    std::vector<std::uint8_t> moved(parts);
    for (std::size_t p = 0; p < parts; ++p) {
        for (const Tags::Tag& t : tag_ids[p].seen()) {
            tag_as[p].push_back(all({band_as[p][t.band], mode_as[p][t.mode], t.notes}));
            moved[p] |= tag_as[p].back() != tag_as[p].size() - 1;
        }
    }
    if (std::find(moved.begin(), moved.end(), 1) != moved.end()) {
        pool::run(parts, threads, [&](std::size_t p) {
            if (!moved[p]) return;
            for (std::size_t k = pieces[p]; k < pieces[p + 1]; ++k) {
                stop::check_at(stop, k - pieces[p]);
                tag_[k] = tag_as[p][tag_[k]];
            }
        });
    }
    for (const Tags::Tag& t : all.seen()) {
        tag_band_.push_back(t.band);
        tag_mode_.push_back(t.mode);
        tag_note_.push_back(t.notes);
    }
    // The outcome's lists are distinct already: their ids serve as they are.
    notes_.reserve(outcome.note_lists.size());
    for (const std::vector<std::string>& list : outcome.note_lists) {
        std::string key;
        for (const std::string& n : list) {
            key += n;
            key += '\0';
        }
        notes_.push_back(text::to_upper(key));
    }
}

double band_metres(std::string_view band) {
    const std::string up = text::to_upper(text::trim(band));
    if (up == "SUBMM") return 0.0005;
    std::size_t digits = 0;
    while (digits < up.size() && ((up[digits] >= '0' && up[digits] <= '9') || up[digits] == '.')) ++digits;
    const std::string_view unit = std::string_view(up).substr(digits);
    const double scale = unit == "M" ? 1 : unit == "CM" ? 0.01 : unit == "MM" ? 0.001 : 0;
    if (digits == 0 || scale == 0) return 0;
    char* end = nullptr;
    const std::string number = up.substr(0, digits);
    const double value = std::strtod(number.c_str(), &end);
    return end == number.c_str() + number.size() && value > 0 ? value * scale : 0;
}

namespace {

// The rank of each id's text: `before` orders the texts in the chosen direction; empty texts
// rank last either way.
template <class Before>
std::vector<std::uint32_t> ranks(const std::vector<std::string_view>& texts, Before before) {
    std::vector<std::uint32_t> by(texts.size());
    for (std::uint32_t i = 0; i < by.size(); ++i) by[i] = i;
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        if (texts[a].empty() != texts[b].empty()) return texts[b].empty();
        return before(texts[a], texts[b]);
    };
    std::sort(by.begin(), by.end(), less);
    // Texts that neither comes before share a rank, so their rows stay in display order.
    std::vector<std::uint32_t> rank(texts.size());
    for (std::uint32_t r = 0, i = 0; i < by.size(); ++i) {
        if (i > 0 && less(by[i - 1], by[i])) ++r;
        rank[by[i]] = r;
    }
    return rank;
}

// The display positions by the rank of their id (below `ranks`), equal ranks in display order.
void by_rank(const detail::Filled<std::uint32_t>& ids, const std::vector<std::uint32_t>& rank, std::size_t ranks,
             detail::Filled<std::uint32_t>& out, stop::Flag stop) {
    std::vector<std::size_t> start(ranks + 1);
    for (std::size_t k = 0; k < ids.size(); ++k) {
        stop::check_at(stop, k);
        ++start[rank[ids[k]] + 1];
    }
    for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    out.resize(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) {
        stop::check_at(stop, k);
        out[start[rank[ids[k]]]++] = static_cast<std::uint32_t>(k);
    }
}

void by_rank(const detail::Filled<std::uint32_t>& ids, const std::vector<std::uint32_t>& rank,
             detail::Filled<std::uint32_t>& out, stop::Flag stop) {
    by_rank(ids, rank, rank.size(), out, stop);
}

std::vector<std::string_view> views(const std::vector<std::string>& texts) {
    return std::vector<std::string_view>(texts.begin(), texts.end());
}

// The rank of each triple by its band's or mode's rank.
std::vector<std::uint32_t> through(const std::vector<std::uint32_t>& of_tag, const std::vector<std::uint32_t>& rank) {
    std::vector<std::uint32_t> out(of_tag.size());
    for (std::size_t t = 0; t < of_tag.size(); ++t) out[t] = rank[of_tag[t]];
    return out;
}

}  // namespace

void Index::arrange(Order order, const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
                    const std::vector<adif::Qso>& lotw, stop::Flag stop) {
    arrange(order, rows, log, lotw, order_.size() >= kPoolRows ? pool::size() : 1, kStretch, stop);
}

void arrange_tuned(Index& index, Order order, const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
                   const std::vector<adif::Qso>& lotw, unsigned threads, std::size_t stretch, stop::Flag stop) {
    index.arrange(order, rows, log, lotw, threads, stretch, stop);
}

void Index::arrange(Order order, const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
                    const std::vector<adif::Qso>& lotw, unsigned threads, std::size_t stretch, stop::Flag stop) {
    if (order == arranged_) return;
    // The default order until the new one is laid out: a stopped layout leaves that.
    arranged_ = Order{};
    detail::Filled<std::uint32_t>().swap(arrangement_);
    if (!order_.empty() && built_for(rows) && order != Order{}) lay_out(order, rows, log, lotw, threads, stretch, stop);
    arranged_ = order;
}

void Index::lay_out(Order order, const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
                    const std::vector<adif::Qso>& lotw, unsigned threads, std::size_t stretch, stop::Flag stop) {
    const std::size_t n = order_.size();
    const bool down = order.descending;
    auto text_order = [down](std::string_view a, std::string_view b) { return down ? b < a : a < b; };
    switch (order.column) {
        case Column::Date: {
            // Oldest first: the runs of equal times in reverse, each in row order as before.
            auto minutes = [&](std::size_t k) {
                const adif::Qso* r = display_record(rows[order_[k]], log, lotw);
                return r ? r->minutes : 0;
            };
            arrangement_.resize(n);
            std::size_t at = 0;
            for (std::size_t end = n; end > 0;) {
                std::size_t begin = end - 1;
                const std::int64_t m = minutes(begin);
                while (begin > 0 && minutes(begin - 1) == m) --begin;
                for (std::size_t k = begin; k < end; ++k) {
                    stop::check_at(stop, at);
                    arrangement_[at++] = static_cast<std::uint32_t>(k);
                }
                end = begin;
            }
            return;
        }
        case Column::Call: {
            // By the first eight bytes as one number, the rest compared only where those tie.
            auto call = [&](std::uint32_t k) { return std::string_view(text_.data() + start(k), call_len_[k]); };
            struct Key {
                std::uint64_t head;  // the first bytes, big-endian (inverted downwards); all ones for none
                std::uint32_t at;
            };
            auto head = [&](std::string_view c) {
                if (c.empty()) return ~std::uint64_t{0};
                std::uint64_t h = 0;
                for (std::size_t b = 0; b < 8; ++b) h = h << 8 | (b < c.size() ? static_cast<unsigned char>(c[b]) : 0u);
                return down ? ~h : h;
            };
            auto less = [&](const Key& a, const Key& b) {
                if (a.head != b.head) return a.head < b.head;
                const std::string_view x = call(a.at), y = call(b.at);
                if (x.empty() != y.empty()) return y.empty();
                if (x != y) return text_order(x, y);
                return a.at < b.at;
            };
            threads = std::max(threads, 1u);
            const std::size_t runs = threads == 1 ? 1
                                                  : std::clamp<std::size_t>(n / std::max<std::size_t>(stretch, 1), 1,
                                                                            std::size_t{threads} * 4);
            std::vector<Key> keys(n);
            arrangement_.resize(n);
            sort_on_pool(
                keys, cut(n, runs), threads, less,
                [&](std::size_t from, std::size_t to) {
                    for (std::size_t k = from; k < to; ++k) {
                        stop::check_at(stop, k - from);
                        keys[k] = {head(call(static_cast<std::uint32_t>(k))), static_cast<std::uint32_t>(k)};
                    }
                },
                [&](std::size_t, std::size_t k, const Key& key) { arrangement_[k] = key.at; }, stop);
            return;
        }
        case Column::Band: {
            const auto texts = views(bands_);
            const auto rank = ranks(texts, [&](std::string_view a, std::string_view b) {
                // Lowest frequency first; bands without a wavelength after the others.
                const double x = band_metres(a), y = band_metres(b);
                if ((x == 0) != (y == 0)) return y == 0;
                if (x != y) return down ? x < y : x > y;
                return text_order(a, b);
            });
            by_rank(tag_, through(tag_band_, rank), rank.size(), arrangement_, stop);
            return;
        }
        case Column::Mode: {
            const auto rank = ranks(views(modes_), text_order);
            by_rank(tag_, through(tag_mode_, rank), rank.size(), arrangement_, stop);
            return;
        }
        case Column::Country: {
            // The country the column shows.
            Ids ids;
            detail::Filled<std::uint32_t> shown(n);
            for (std::size_t k = 0; k < n; ++k) {
                stop::check_at(stop, k);
                shown[k] = ids(country_text(rows[order_[k]], log, lotw));
            }
            std::vector<std::string> upper;
            for (std::string_view c : ids.seen()) upper.push_back(text::to_upper(text::trim(c)));
            by_rank(shown, ranks(views(upper), text_order), arrangement_, stop);
            return;
        }
    }
}

std::vector<std::string> search_words(std::string_view text) {
    const std::string valid = text::sanitize_utf8(text);
    std::vector<std::string> words;
    for (std::string_view w : text::split_ws(valid)) words.push_back(text::to_upper(w));
    return words;
}

// One word of a search, with what can be decided once for all rows: which bands and modes
// equal it, which note lists hold it, and the masks a record must have to hold it.
struct Index::Word {
    std::string_view text;
    bool exact = false;   // a letter or a digit alone: the mask is the whole answer
    bool joined = false;  // no NUL in it: a match cannot run across a record's separator
    std::uint64_t need = 0;
    const std::uint64_t* masks = nullptr;
    // By triple: 1 where its band or its mode equals the word, or its note list holds it.
    std::vector<std::uint8_t> tags;
    const std::uint8_t* tag_ok = nullptr;  // into tags

    Word() = default;
    Word(Word&&) noexcept = default;  // moving keeps the lists' storage, and so the pointers
    Word(const Word&) = delete;
    Word& operator=(const Word&) = delete;
};

namespace {

// Whether one of the texts ended by NUL in `list` contains the word.
bool note_holds(std::string_view list, std::string_view word, bool joined) {
    if (joined) return list.find(word) != std::string_view::npos;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        if (list.substr(at, end - at).find(word) != std::string_view::npos) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

Index::Word Index::prepare(std::string_view word) const {
    Word w;
    w.text = word;
    const unsigned char first = static_cast<unsigned char>(word[0]);
    const bool single = word.size() == 1;
    w.exact = single && ((first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9'));
    w.joined = word.find('\0') == std::string_view::npos;
    // A record can only contain the word when it holds every byte of it, and every pair of
    // neighbouring bytes: the masks rule out most records at once, and only the rest are searched.
    w.need = single ? byte_mask(word) : pair_mask(word);
    w.masks = single ? bytes_.data() : pairs_.data();
    std::vector<std::uint8_t> bands(bands_.size()), modes(modes_.size()), notes(notes_.size());
    for (std::size_t b = 0; b < bands_.size(); ++b) bands[b] = bands_[b] == word;
    for (std::size_t m = 0; m < modes_.size(); ++m) modes[m] = modes_[m] == word;
    for (std::size_t t = 0; t < notes_.size(); ++t) notes[t] = note_holds(notes_[t], word, w.joined);
    w.tags.resize(tag_band_.size());
    for (std::size_t t = 0; t < w.tags.size(); ++t)
        w.tags[t] = bands[tag_band_[t]] | modes[tag_mode_[t]] | notes[tag_note_[t]];
    w.tag_ok = w.tags.data();
    return w;
}

void Index::scan(std::optional<compare::Status> filter, std::span<const Word> words,
                 const std::vector<std::uint32_t>* among, std::vector<std::size_t>& out,
                 std::vector<std::uint32_t>* kept, stop::Flag stop) const {
    const int want = filter ? static_cast<int>(filter->value) : -1;
    // Plain pointers: the loop below runs a million times and must not reload them.
    const char* const text = text_.data();
    const std::uint32_t* const start32 = start_.data();
    const std::size_t* const start64 = start_wide_.empty() ? nullptr : start_wide_.data();
    auto start = [&](std::size_t k) -> std::size_t { return start64 ? start64[k] : start32[k]; };
    const std::uint32_t *const call_len = call_len_.data(), *const tag = tag_.data();
    const std::uint8_t* const status = status_.data();
    auto found = [&](std::string_view within, const Word& w) { return within.find(w.text) != std::string_view::npos; };
    // Without branches up to the text search: whether a row's note or band holds the word
    // varies from row to row, and mispredicted jumps would cost more than the few loads.
    auto matches = [&](const Word& w, std::size_t k) __attribute__((always_inline)) {
        const bool listed = w.tag_ok[tag[k]];
        const bool masked = (w.masks[k] & w.need) == w.need;
        if (!(listed | masked)) return false;
        if (listed | w.exact) return true;
        const std::size_t s = start(k), call = call_len[k], e = start(k + 1) - 1;
        if (w.joined) return found(std::string_view(text + s, e - s), w);
        return found(std::string_view(text + s, call), w) ||
               found(std::string_view(text + s + call + 1, e - s - call - 1), w);
    };
    // One loop over the candidates (a list of positions, or every position in turn) writing
    // the positions kept straight into their buffer.
    const std::uint32_t* from = nullptr;
    std::size_t count = order_.size();
    if (among) {
        from = among->data();
        count = among->size();
    } else if (!arrangement_.empty()) {
        from = arrangement_.data();
    }
    std::vector<std::uint32_t> scratch;
    std::vector<std::uint32_t>& into = kept ? *kept : scratch;
    into.resize(count);
    std::uint32_t* const dst = into.data();
    std::size_t m = 0;
    // The loop made once for each way of walking and each number of words, so that the
    // compiler keeps everything the common cases need in registers.
    // The stop flag is looked at between blocks of candidates, not in the loop itself.
    constexpr std::size_t kBlock = 4096;
    auto walk = [&](auto listed, auto one) {
        for (std::size_t begin = 0; begin < count; begin += kBlock) {
            stop::check(stop);
            const std::size_t end = std::min(count, begin + kBlock);
            for (std::size_t j = begin; j < end; ++j) {
                const std::size_t k = listed ? from[j] : j;
                if (want >= 0 && status[k] != want) continue;
                bool all = true;
                if constexpr (one) {
                    all = matches(words[0], k);
                } else {
                    for (const Word& w : words)
                        if (!(all = matches(w, k))) break;
                }
                if (all) dst[m++] = static_cast<std::uint32_t>(k);
            }
        }
    };
    using yes = std::true_type;
    using no = std::false_type;
    const bool one = words.size() == 1;
    if (from)
        one ? walk(yes{}, yes{}) : walk(yes{}, no{});
    else
        one ? walk(no{}, yes{}) : walk(no{}, no{});
    into.resize(m);
    out.resize(m);
    const std::uint32_t* const rows = order_.data();
    for (std::size_t i = 0; i < m; ++i) out[i] = rows[dst[i]];
}

void Index::select(std::optional<compare::Status> filter, std::span<const std::string> words,
                   std::vector<std::size_t>& out) const {
    std::vector<Word> prepared;
    for (const std::string& w : words)
        if (!w.empty()) prepared.push_back(prepare(w));
    scan(filter, prepared, nullptr, out, nullptr);
}

// Each old word must be held by the new word in its place, and a new word that grew must equal
// no band or mode (a row found by its band alone need not hold the shorter word); added words
// only narrow.
bool Search::narrows(const Index& index, const std::vector<std::string>& from,
                     const std::vector<std::string>& to) const {
    if (to.size() < from.size()) return false;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (to[i] == from[i]) continue;
        if (to[i].find(from[i]) == std::string::npos) return false;
        const auto equal = [&](const std::string& t) { return t == to[i]; };
        if (std::any_of(index.bands_.begin(), index.bands_.end(), equal) ||
            std::any_of(index.modes_.begin(), index.modes_.end(), equal))
            return false;
    }
    return true;
}

void Search::select(const Index& index, std::optional<compare::Status> filter, std::vector<std::string> words,
                    std::vector<std::size_t>& out, stop::Flag stop) {
    // Deep enough for a callsign typed and erased again; each answer is at most as long as the last.
    constexpr std::size_t kSteps = 24;
    std::erase_if(words, [](const std::string& w) { return w.empty(); });
    if (serial_ != index.serial_ || order_ != index.arranged_ || filter_ != filter) steps_.clear();
    serial_ = index.serial_;
    order_ = index.arranged_;
    filter_ = filter;
    found_ = Found::Afresh;
    if (words.empty()) {
        steps_.clear();
        index.scan(filter, {}, nullptr, out, nullptr, stop);
        return;
    }
    // The latest answer these words are, or narrow: the answers after it are dropped.
    const Step* last = nullptr;
    for (std::size_t s = steps_.size(); s-- > 0 && !last;) {
        if (steps_[s].words == words) {
            steps_.resize(s + 1);
            const std::vector<std::uint32_t>& kept = steps_[s].kept;
            out.resize(kept.size());
            for (std::size_t i = 0; i < kept.size(); ++i) out[i] = index.order_[kept[i]];
            found_ = Found::Again;
            return;
        }
        if (narrows(index, steps_[s].words, words)) {
            steps_.resize(s + 1);
            last = &steps_[s];
        }
    }
    std::vector<Index::Word> prepared;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!last || i >= last->words.size() || words[i] != last->words[i]) prepared.push_back(index.prepare(words[i]));
    Step next{std::move(words), {}};
    index.scan(filter, prepared, last ? &last->kept : nullptr, out, &next.kept, stop);
    if (last) {
        found_ = Found::Narrowed;
        if (steps_.size() == kSteps) steps_.erase(steps_.begin());
    } else {
        steps_.clear();
    }
    steps_.push_back(std::move(next));
}

}  // namespace row_index
