#include "core/row_index.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "core/text.hpp"

namespace row_index {

const adif::Qso* display_record(const compare::Row& row, const std::vector<adif::Qso>& log,
                                const std::vector<adif::Qso>& lotw) {
    if (row.log && *row.log < log.size()) return &log[*row.log];
    if (row.lotw && *row.lotw < lotw.size()) return &lotw[*row.lotw];
    return nullptr;
}

namespace {

// Ids of distinct texts; the last one is checked first, since neighbouring rows mostly share it.
class Ids {
public:
    explicit Ids(std::vector<std::string>& texts) : texts_(texts) {}
    std::uint32_t operator()(std::string_view raw, bool upper) {
        if (last_ && *last_ == raw) return last_id_;
        auto [it, added] = ids_.try_emplace(std::string(raw), static_cast<std::uint32_t>(texts_.size()));
        if (added) texts_.push_back(upper ? text::to_upper(raw) : std::string(raw));
        last_ = &it->first;
        last_id_ = it->second;
        return last_id_;
    }

private:
    std::vector<std::string>& texts_;
    std::unordered_map<std::string, std::uint32_t> ids_;
    const std::string* last_ = nullptr;  // keys of the map never move
    std::uint32_t last_id_ = 0;
};

// One bit per letter and digit, the other bytes shared among the remaining bits.
std::uint64_t byte_bit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return std::uint64_t{1} << (c - 'A');
    if (c >= '0' && c <= '9') return std::uint64_t{1} << (26 + c - '0');
    return std::uint64_t{1} << (36 + c % 28);
}

void append_upper(std::string& out, std::string_view s) {
    if (!text::is_ascii(s)) {
        out += text::to_upper(s);
        return;
    }
    const std::size_t from = out.size();
    out += s;
    for (std::size_t i = from; i < out.size(); ++i)
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 32);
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
    : rows_(rows.data()) {
    const std::size_t n = rows.size();
    std::vector<const adif::Qso*> shown(n);
    std::vector<std::string_view> countries(n);
    const std::optional<std::uint32_t> country = adif::find_name("COUNTRY");
    std::size_t bytes = 0;
    std::int64_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const adif::Qso* r = shown[i] = display_record(rows[i], log, lotw);
        if (r) countries[i] = r->fields.get(country);
        bytes += (r ? r->call.size() : 0) + countries[i].size() + 2;
        const std::int64_t m = r ? r->minutes : 0;
        lo = i ? std::min(lo, m) : m;
        hi = i ? std::max(hi, m) : m;
    }

    // Newest first; equal times keep their order in the rows. Times within 2^32 minutes of
    // one another (some eight thousand years) sort as single numbers, age and row packed.
    std::vector<std::uint32_t> sorted(n);
    auto minutes = [&](std::size_t i) { return shown[i] ? shown[i]->minutes : std::int64_t{0}; };
    if (static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) <= 0xffffffffu) {
        std::vector<std::uint64_t> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = static_cast<std::uint64_t>(hi - minutes(i)) << 32 | static_cast<std::uint32_t>(i);
        std::sort(keys.begin(), keys.end());
        for (std::size_t k = 0; k < n; ++k) sorted[k] = static_cast<std::uint32_t>(keys[k]);
    } else {
        std::vector<std::pair<std::int64_t, std::uint32_t>> keys(n);
        for (std::size_t i = 0; i < n; ++i) keys[i] = {minutes(i), static_cast<std::uint32_t>(i)};
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        });
        for (std::size_t k = 0; k < n; ++k) sorted[k] = keys[k].second;
    }

    order_.resize(n);
    status_.resize(n);
    band_.resize(n);
    mode_.resize(n);
    call_len_.resize(n);
    start_.resize(n + 1);
    text_.reserve(bytes);
    Ids band_ids(bands_), mode_ids(modes_);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t i = sorted[k];
        order_[k] = i;
        status_[k] = rows[i].status.value;
        start_[k] = text_.size();
        const adif::Qso* r = shown[i];
        const std::string_view call = r ? std::string_view(r->call) : std::string_view();
        call_len_[k] = static_cast<std::uint32_t>(call.size());
        text_ += call;
        text_ += '\0';
        append_upper(text_, countries[i]);
        text_ += '\0';
        band_[k] = band_ids(r ? std::string_view(r->band) : std::string_view(), true);
        mode_[k] = mode_ids(r ? std::string_view(r->mode) : std::string_view(), false);
    }
    start_[n] = text_.size();
    bytes_.resize(n);
    pairs_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view record = std::string_view(text_).substr(start_[k], start_[k + 1] - start_[k]);
        bytes_[k] = byte_mask(record);
        pairs_[k] = pair_mask(record);
    }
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
    const std::string_view all(text_);
    const unsigned char first = static_cast<unsigned char>(query[0]);
    // A letter or a digit alone has a bit of its own: the mask is the whole answer.
    const bool exact = query.size() == 1 && ((first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9'));
    const bool single = query.size() == 1;
    const std::uint64_t need = single ? byte_mask(query) : pair_mask(query);
    const std::vector<std::uint64_t>& masks = single ? bytes_ : pairs_;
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
