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

Index::Index(const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
             const std::vector<adif::Qso>& lotw)
    : rows_(rows.data()) {
    const std::size_t n = rows.size();
    std::vector<const adif::Qso*> shown(n);
    // Newest first; equal times keep their order in the rows (a stable sort, done on pairs).
    std::vector<std::pair<std::int64_t, std::uint32_t>> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        shown[i] = display_record(rows[i], log, lotw);
        keys[i] = {shown[i] ? shown[i]->minutes : 0, static_cast<std::uint32_t>(i)};
    }
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });

    order_.resize(n);
    status_.resize(n);
    band_.resize(n);
    mode_.resize(n);
    call_len_.resize(n);
    start_.resize(n + 1);
    text_.reserve(n * 24);
    Ids band_ids(bands_), mode_ids(modes_);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t i = keys[k].second;
        order_[k] = i;
        status_[k] = rows[i].status.value;
        start_[k] = text_.size();
        const adif::Qso* r = shown[i];
        const std::string_view call = r ? std::string_view(r->call) : std::string_view();
        call_len_[k] = static_cast<std::uint32_t>(call.size());
        text_ += call;
        text_ += '\0';
        if (r) append_upper(text_, r->get("COUNTRY"));
        text_ += '\0';
        band_[k] = band_ids(r ? std::string_view(r->band) : std::string_view(), true);
        mode_[k] = mode_ids(r ? std::string_view(r->mode) : std::string_view(), false);
    }
    start_[n] = text_.size();
}

void Index::select(std::optional<compare::Status> filter, std::string_view query, std::vector<std::size_t>& out) const {
    out.clear();
    const std::size_t n = order_.size();
    const int want = filter ? static_cast<int>(filter->value) : -1;
    if (query.empty()) {
        out.reserve(n);
        for (std::size_t k = 0; k < n; ++k)
            if (want < 0 || status_[k] == want) out.push_back(order_[k]);
        return;
    }

    // Callsign or country contains the query: one scan of the whole text, jumping to the
    // next record after each record that matched.
    std::vector<std::uint8_t> hit(n, 0);
    const std::string_view all(text_);
    std::size_t pos = 0, k = 0;
    while (pos < all.size()) {
        const std::size_t at = all.find(query, pos);
        if (at == std::string_view::npos) break;
        if (start_[k + 1] <= at)
            k = static_cast<std::size_t>(std::upper_bound(start_.begin() + k + 1, start_.end(), at) - start_.begin()) -
                1;
        const std::size_t call_end = start_[k] + call_len_[k];
        const std::size_t end = at + query.size();
        const bool in_call = end <= call_end;
        const bool in_country = at > call_end && end < start_[k + 1];
        if (in_call || in_country) {
            hit[k] = 1;
            pos = start_[k + 1];
            ++k;
        } else {
            pos = at + 1;
        }
    }

    // Band (upper-cased) or mode equal to the query.
    std::vector<std::uint8_t> band_ok(bands_.size()), mode_ok(modes_.size());
    for (std::size_t b = 0; b < bands_.size(); ++b) band_ok[b] = bands_[b] == query;
    for (std::size_t m = 0; m < modes_.size(); ++m) mode_ok[m] = modes_[m] == query;

    for (std::size_t j = 0; j < n; ++j) {
        if (want >= 0 && status_[j] != want) continue;
        if (hit[j] || band_ok[band_[j]] || mode_ok[mode_[j]]) out.push_back(order_[j]);
    }
}

}  // namespace row_index
