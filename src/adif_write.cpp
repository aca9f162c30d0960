#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "adif.hpp"
#include "adif_internal.hpp"
#include "text.hpp"

namespace adif {

namespace {

constexpr std::string_view kHeaderText =
    "Esportato da LoTW Kardel\n"
    "<ADIF_VER:5>3.1.4\n"
    "<PROGRAMID:11>LoTW Kardel\n"
    "<EOH>\n";

std::size_t digits(std::size_t v) {
    std::size_t d = 1;
    while (v >= 10) {
        v /= 10;
        ++d;
    }
    return d;
}

// The order in which one record's fields are written: by name bytes. Records of one
// file nearly always share their name sequence, so the last order is reused when the
// ids repeat, and names are compared through ranks computed once per distinct id.
class Order {
public:
    const std::vector<std::uint32_t>& of(const Fields& f) {
        const std::size_t n = f.size();
        ids_.resize(n);
        for (std::size_t i = 0; i < n; ++i) ids_[i] = f.name_id(i);
        if (ids_ == last_ids_) return order_;
        last_ids_ = ids_;
        order_.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) order_[i] = i;
        std::sort(order_.begin(), order_.end(),
                  [this](std::uint32_t a, std::uint32_t b) { return name_of(ids_[a]) < name_of(ids_[b]); });
        return order_;
    }

private:
    std::vector<std::uint32_t> ids_, last_ids_, order_;
};

}  // namespace

std::string write(std::span<const Qso* const> records) {
    // Exact size first, so the text is allocated once.
    std::size_t size = kHeaderText.size();
    for (const Qso* q : records) {
        const Fields& f = q->fields;
        for (std::size_t i = 0, n = f.size(); i < n; ++i) {
            const std::size_t len = f.value(i).size();
            size += 4 + f.name(i).size() + digits(len) + len;
        }
        size += 6;
    }
    std::string out;
    out.resize(size);
    char* p = out.data();
    auto put = [&p](std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    };
    put(kHeaderText);
    Order order;
    for (const Qso* q : records) {
        const Fields& f = q->fields;
        for (std::uint32_t i : order.of(f)) {
            const std::string_view v = f.value(i);
            *p++ = '<';
            put(f.name(i));
            *p++ = ':';
            p = std::to_chars(p, out.data() + size, v.size()).ptr;
            *p++ = '>';
            put(v);
            *p++ = ' ';
        }
        put("<EOR>\n");
    }
    return out;
}

std::string write(const std::vector<Qso>& records) {
    std::vector<const Qso*> refs;
    refs.reserve(records.size());
    for (const Qso& q : records) refs.push_back(&q);
    return write(refs);
}

// ---------------------------------------------------------------- merge

MergeKey merge_key(const Qso& q) {
    // HHMM are the first four characters, not bytes.
    std::string_view hhmm;
    std::size_t i = 0, chars = 0;
    while (i < q.time.size() && chars < 4) {
        text::next_cp(q.time, i);
        ++chars;
    }
    if (chars == 4) hhmm = std::string_view(q.time).substr(0, i);
    return {q.call, q.band, q.date, hhmm};
}

namespace {

std::uint64_t key_hash(const MergeKey& k) {
    std::uint64_t h = name_hash(k.call);
    for (std::string_view s : {k.band, k.date, k.hhmm}) h = (h ^ name_hash(s)) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 31);
}

// Open addressing over the report's distinct keys only: the held list (up to millions)
// is scanned once against this small table instead of being indexed itself.
class KeyTable {
public:
    static constexpr std::size_t kNone = SIZE_MAX;

    explicit KeyTable(std::size_t n) {
        std::size_t cap = 16;
        while (cap < n * 2) cap *= 2;
        slots_.assign(cap, Slot{});
    }

    /// The slot of a key, added (with its key kept in keys) when new.
    std::size_t add(const MergeKey& k, std::uint64_t h, std::vector<MergeKey>& keys) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.key == kNone) {
                s.hash = h;
                s.key = keys.size();
                keys.push_back(k);
                return i;
            }
            if (s.hash == h && keys[s.key] == k) return i;
        }
    }

    /// The held position of a key, or nullptr when the key is not in the table.
    std::size_t* find(const MergeKey& k, std::uint64_t h, const std::vector<MergeKey>& keys) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.key == kNone) return nullptr;
            if (s.hash == h && keys[s.key] == k) return &s.pos;
        }
    }

    std::size_t& pos(std::size_t slot) { return slots_[slot].pos; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t key = kNone;
        std::size_t pos = kNone;  // position in the held list, kNone while unknown
    };
    std::vector<Slot> slots_;
};

}  // namespace

void merge(std::vector<Qso>& held, std::vector<Qso> report) {
    if (report.empty()) return;
    // Keys view the report's strings, so every lookup happens before any record moves.
    std::vector<MergeKey> keys;
    keys.reserve(report.size());
    std::vector<std::size_t> slot(report.size());
    KeyTable table(report.size());
    for (std::size_t r = 0; r < report.size(); ++r) {
        const MergeKey k = merge_key(report[r]);
        slot[r] = table.add(k, key_hash(k), keys);
    }
    // The last held position of each of those keys.
    for (std::size_t i = 0; i < held.size(); ++i) {
        const MergeKey k = merge_key(held[i]);
        if (std::size_t* pos = table.find(k, key_hash(k), keys)) *pos = i;
    }
    std::size_t appended = 0;
    for (std::size_t r = 0; r < report.size(); ++r) {
        std::size_t& pos = table.pos(slot[r]);
        if (pos == KeyTable::kNone) {
            ++appended;
            pos = KeyTable::kNone - 1;  // counted once per key
        }
    }
    for (std::size_t r = 0; r < report.size(); ++r)
        if (table.pos(slot[r]) == KeyTable::kNone - 1) table.pos(slot[r]) = KeyTable::kNone;
    // One move of the held list at most, with room for the next merges.
    const std::size_t need = held.size() + appended;
    if (need > held.capacity()) held.reserve(need + need / 16);
    for (std::size_t r = 0; r < report.size(); ++r) {
        std::size_t& pos = table.pos(slot[r]);
        if (pos != KeyTable::kNone) {
            held[pos] = std::move(report[r]);
        } else {
            pos = held.size();
            held.push_back(std::move(report[r]));
        }
    }
}

Qso with_confirmation(const Qso& log, const Qso& lotw) {
    Qso out = log;
    out.fields.set("LOTW_QSL_RCVD", "Y");
    const std::string_view date = text::trim(lotw.get("QSLRDATE"));
    if (!date.empty()) out.fields.set("LOTW_QSLRDATE", date);
    for (std::string_view name : {"CQZ", "ITUZ", "GRIDSQUARE", "STATE", "CNTY", "DXCC"}) {
        const std::string_view v = text::trim(lotw.get(name));
        if (!v.empty() && text::trim(log.get(name)).empty()) out.fields.set(name, v);
    }
    return out;
}

}  // namespace adif
