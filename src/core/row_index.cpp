#include "core/row_index.hpp"

#include <algorithm>
#include <functional>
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
        auto [it, added] = ids_.try_emplace(raw, static_cast<std::uint32_t>(seen_.size()));
        if (added) seen_.push_back(raw);
        return last_ = it->second;
    }
    const std::vector<std::string_view>& seen() const { return seen_; }

private:
    static constexpr std::size_t kFew = 32;
    std::unordered_map<std::string_view, std::uint32_t> ids_;  // once there are more
    std::vector<std::string_view> seen_;
    std::uint32_t last_ = 0;
};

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
                                    Put put) {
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
template <class V, class Less, class Fill, class Put>
std::vector<std::size_t> sort_on_pool(V& v, const std::vector<std::size_t>& runs, unsigned threads, Less less,
                                      Fill fill, Put put) {
    if (runs.size() <= 2) {
        fill(std::size_t{0}, v.size());
        std::sort(v.begin(), v.end(), less);
        for (std::size_t k = 0; k < v.size(); ++k) put(std::size_t{0}, k, v[k]);
        return {0, v.size()};
    }
    pool::run(runs.size() - 1, threads, [&](std::size_t r) {
        fill(runs[r], runs[r + 1]);
        std::sort(v.begin() + runs[r], v.begin() + runs[r + 1], less);
    });
    return merge_runs(v, runs, threads, less, put);
}

// Renumbers ids given piece by piece (ids[pieces[p], pieces[p + 1]) by local[p]) as one pass
// over all of them would have numbered them, by first appearance; returns the texts by id.
std::vector<std::string_view> join_ids(const std::vector<Ids>& local, const std::vector<std::size_t>& pieces,
                                       detail::Filled<std::uint32_t>& ids, unsigned threads) {
    Ids all;
    std::vector<std::vector<std::uint32_t>> as(local.size());
    std::vector<std::uint8_t> moved(local.size());
    for (std::size_t p = 0; p < local.size(); ++p) {
        for (std::string_view t : local[p].seen()) {
            as[p].push_back(all(t));
            moved[p] |= as[p].back() != as[p].size() - 1;
        }
    }
    if (std::find(moved.begin(), moved.end(), 1) != moved.end()) {
        pool::run(local.size(), threads, [&](std::size_t p) {
            if (!moved[p]) return;
            for (std::size_t k = pieces[p]; k < pieces[p + 1]; ++k) ids[k] = as[p][ids[k]];
        });
    }
    return all.seen();
}

// The positions of the rows newest first, equal times in row order, from their times
// (`minutes`, emptied), sorted in the stretches `by_row` on the pool. Returns the bounds of
// the pieces the order comes out in, with the total of `sizes` (by row) over each piece.
std::vector<std::size_t> newest_first(detail::Filled<std::uint64_t>& minutes, const std::vector<std::size_t>& by_row,
                                      unsigned threads, const detail::Filled<std::uint32_t>& sizes,
                                      detail::Filled<std::uint32_t>& order, std::vector<std::size_t>& piece_bytes) {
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
            for (std::size_t i = from; i < to; ++i)
                minutes[i] = static_cast<std::uint64_t>(last - static_cast<std::int64_t>(minutes[i])) << 32 |
                             static_cast<std::uint32_t>(i);
        };
        pieces =
            sort_on_pool(minutes, by_row, threads, std::less<>(), fill,
                         [&](std::size_t p, std::size_t k, auto key) { put(p, k, static_cast<std::uint32_t>(key)); });
    } else {
        std::vector<std::pair<std::int64_t, std::uint32_t>> keys(n);
        auto fill = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                keys[i] = {static_cast<std::int64_t>(minutes[i]), static_cast<std::uint32_t>(i)};
        };
        auto newest = [](const auto& a, const auto& b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        };
        pieces = sort_on_pool(keys, by_row, threads, newest, fill,
                              [&](std::size_t p, std::size_t k, const auto& key) { put(p, k, key.second); });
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

Index::Index(const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
             const std::vector<adif::Qso>& lotw)
    : Index(rows, log, lotw, rows.size() >= kPoolRows ? pool::size() : 1, kStretch) {}

Index build_tuned(const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
                  const std::vector<adif::Qso>& lotw, unsigned threads, std::size_t stretch) {
    return Index(rows, log, lotw, threads, stretch);
}

Index::Index(const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
             const std::vector<adif::Qso>& lotw, unsigned threads, std::size_t stretch)
    : rows_(rows.data()) {
    const std::size_t n = rows.size();
    threads = std::max(threads, 1u);
    const std::size_t runs =
        threads == 1 ? 1 : std::clamp<std::size_t>(n / std::max<std::size_t>(stretch, 1), 1, std::size_t{threads} * 4);
    const std::vector<std::size_t> by_row = cut(n, runs);
    const std::optional<std::uint32_t> country = adif::find_name("COUNTRY");
    // The record's own COUNTRY, or the country its call resolves to when it has none.
    auto country_of = [&](const adif::Qso* r) {
        if (!r) return std::string_view();
        const std::string_view own = r->fields().get(country);
        return own.empty() ? r->resolved_country() : own;
    };

    // Each row's time and the size of its record in the text (by row, for the pool's layout).
    detail::Filled<std::uint64_t> minutes(n);
    detail::Filled<std::uint32_t> sizes(runs > 1 ? n : 0);
    std::size_t bytes = 0;                 // all records' size, for one stretch
    std::vector<std::uint8_t> huge(runs);  // a record of 4 GB or more
    pool::run(runs, threads, [&](std::size_t s) {
        for (std::size_t i = by_row[s]; i < by_row[s + 1]; ++i) {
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
        *this = Index(rows, log, lotw, 1, stretch);  // its size does not fit the pool's layout
        return;
    }

    // The layout below works in the pieces the order comes out of the sort in: each piece
    // writes its records where the pieces before it end, and numbers bands and modes apart.
    order_.resize(n);
    std::vector<std::size_t> piece_bytes;
    const std::vector<std::size_t> pieces = newest_first(minutes, by_row, threads, sizes, order_, piece_bytes);
    detail::Filled<std::uint32_t>().swap(sizes);
    if (runs == 1) piece_bytes[0] = bytes;
    const std::size_t parts = pieces.size() - 1;
    std::vector<std::size_t> base(parts + 1);
    for (std::size_t p = 0; p < parts; ++p) base[p + 1] = base[p] + piece_bytes[p];
    text_.resize(base[parts]);
    status_.resize(n);
    band_.resize(n);
    mode_.resize(n);
    call_len_.resize(n);
    start_.resize(n + 1);
    bytes_.resize(n);
    pairs_.resize(n);
    std::vector<Ids> band_ids(parts), mode_ids(parts);
    char* const out = text_.data();
    pool::run(parts, threads, [&](std::size_t p) {
        std::size_t at = base[p];
        for (std::size_t k = pieces[p]; k < pieces[p + 1]; ++k) {
            const std::uint32_t i = order_[k];
            status_[k] = rows[i].status.value;
            start_[k] = at;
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
            band_[k] = band_ids[p](r ? std::string_view(r->band()) : std::string_view());
            mode_[k] = mode_ids[p](r ? std::string_view(r->mode()) : std::string_view());
            at += record.size();
        }
    });
    start_[n] = text_.size();
    for (std::string_view b : join_ids(band_ids, pieces, band_, threads)) bands_.push_back(text::to_upper(b));
    for (std::string_view m : join_ids(mode_ids, pieces, mode_, threads)) modes_.emplace_back(m);
}

void Index::select(std::optional<compare::Status> filter, std::string_view query, std::vector<std::size_t>& out) const {
    out.clear();
    const std::size_t n = order_.size();
    const int want = filter ? static_cast<int>(filter->value) : -1;
    auto keep = [&](std::size_t k) { return want < 0 || status_[k] == want; };
    if (query.empty()) {
        out.reserve(n);
        for (std::size_t k = 0; k < n; ++k)
            if (keep(k)) out.push_back(order_[k]);
        return;
    }

    // A record can only contain the query when it holds every byte of it, and every pair of
    // neighbouring bytes: the masks rule out most records at once, and only the rest are searched.
    const std::string_view all(text_.data(), text_.size());
    const unsigned char first = static_cast<unsigned char>(query[0]);
    // A letter or a digit alone has a bit of its own: the mask is the whole answer.
    const bool exact = query.size() == 1 && ((first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9'));
    const bool single = query.size() == 1;
    const std::uint64_t need = single ? byte_mask(query) : pair_mask(query);
    const auto& masks = single ? bytes_ : pairs_;
    // Without a NUL in the query a match cannot run across the record's separator, so one
    // search over callsign and country together is enough.
    const bool joined = query.find('\0') == std::string_view::npos;
    auto contains = [&](std::size_t k) {
        if ((masks[k] & need) != need) return false;
        if (exact) return true;
        const std::size_t s = start_[k], call = call_len_[k], e = start_[k + 1] - 1;
        if (joined) return all.substr(s, e - s).find(query) != std::string_view::npos;
        return all.substr(s, call).find(query) != std::string_view::npos ||
               all.substr(s + call + 1, e - s - call - 1).find(query) != std::string_view::npos;
    };

    // Band (upper-cased) or mode equal to the query.
    std::vector<std::uint8_t> band_ok(bands_.size()), mode_ok(modes_.size());
    bool any = false;
    for (std::size_t b = 0; b < bands_.size(); ++b) any |= (band_ok[b] = bands_[b] == query);
    for (std::size_t m = 0; m < modes_.size(); ++m) any |= (mode_ok[m] = modes_[m] == query);

    if (any) {
        for (std::size_t k = 0; k < n; ++k)
            if (keep(k) && (band_ok[band_[k]] || mode_ok[mode_[k]] || contains(k))) out.push_back(order_[k]);
    } else {
        for (std::size_t k = 0; k < n; ++k)
            if (keep(k) && contains(k)) out.push_back(order_[k]);
    }
}

}  // namespace row_index
