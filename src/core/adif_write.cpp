#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/adif.hpp"
#include "core/adif_internal.hpp"
#include "core/text.hpp"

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

inline char* put_decimal(char* p, std::size_t v) {
    if (v < 10) {
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    if (v < 100) {
        p[0] = static_cast<char>('0' + v / 10);
        p[1] = static_cast<char>('0' + v % 10);
        return p + 2;
    }
    return std::to_chars(p, p + 20, v).ptr;
}

// What the writer keeps per name id: the name and its rank in byte order among the names
// met so far in this call (re-ranked when a new name appears, which is rare).
class Names {
public:
    std::string_view name(std::uint32_t id) {
        known(id);
        return names_[id];
    }
    std::uint32_t rank(std::uint32_t id) {
        known(id);
        return ranks_[id];
    }

private:
    void known(std::uint32_t id) {
        if (id < present_.size() && present_[id]) return;
        if (id >= present_.size()) {
            present_.resize(id + 1, false);
            names_.resize(id + 1);
            ranks_.resize(id + 1, 0);
        }
        present_[id] = true;
        names_[id] = name_of(id);
        sorted_.insert(std::lower_bound(sorted_.begin(), sorted_.end(), id,
                                        [this](std::uint32_t a, std::uint32_t b) { return names_[a] < names_[b]; }),
                       id);
        for (std::uint32_t r = 0; r < sorted_.size(); ++r) ranks_[sorted_[r]] = r;
    }

    std::vector<bool> present_;
    std::vector<std::string_view> names_;
    std::vector<std::uint32_t> ranks_;
    std::vector<std::uint32_t> sorted_;
};

// The order in which one record's fields are written: by name bytes. Records of a file
// share few name sequences, so each sequence's order is computed once.
class Order {
public:
    explicit Order(Names& names) : names_(names) {}

    template <class Id>
    const std::vector<std::uint32_t>& of(const Id* ids, std::size_t n) {
        key_.assign(reinterpret_cast<const char*>(ids), n * sizeof(Id));
        key_ += static_cast<char>(sizeof(Id));
        if (last_ && *last_key_ == key_) return *last_;
        auto [it, fresh] = cache_.try_emplace(key_);
        if (fresh) {
            std::vector<std::uint64_t> by_rank(n);
            for (std::size_t i = 0; i < n; ++i) by_rank[i] = std::uint64_t{names_.rank(ids[i])} << 32 | i;
            std::sort(by_rank.begin(), by_rank.end());
            it->second.resize(n);
            for (std::size_t i = 0; i < n; ++i) it->second[i] = static_cast<std::uint32_t>(by_rank[i]);
        }
        last_key_ = &it->first;
        last_ = &it->second;
        return it->second;
    }

private:
    Names& names_;
    std::string key_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> cache_;
    const std::string* last_key_ = nullptr;
    const std::vector<std::uint32_t>* last_ = nullptr;
};

// Writes records one at a time: the exact size of a record's text first, then the text.
class RecordWriter {
public:
    /// The bytes of a record's text, "<EOR>" and line feed included.
    std::size_t size(const char* d) {
        if (!d) return 6;
        return 6 + with_layout(d, [this](std::size_t n, auto* ids, auto* ends, const char*) {
                   std::size_t s = 0, begin = 0;
                   for (std::size_t i = 0; i < n; ++i) {
                       const std::size_t len = static_cast<std::size_t>(ends[i]) - begin;
                       begin = static_cast<std::size_t>(ends[i]);
                       s += 4 + names_.name(ids[i]).size() + digits(len) + len;
                   }
                   return s;
               });
    }

    /// Writes the record's text at p (size(d) bytes) and returns its end.
    char* put(char* p, const char* d) {
        if (d) {
            with_layout(d, [&](std::size_t n, auto* ids, auto* ends, const char* values) {
                for (std::uint32_t i : order_.of(ids, n)) {
                    const std::size_t begin = i ? static_cast<std::size_t>(ends[i - 1]) : 0;
                    const std::size_t len = static_cast<std::size_t>(ends[i]) - begin;
                    const std::string_view name = names_.name(ids[i]);
                    *p++ = '<';
                    copy_small(p, name.data(), name.size());
                    p += name.size();
                    *p++ = ':';
                    p = put_decimal(p, len);
                    *p++ = '>';
                    copy_small(p, values + begin, len);
                    p += len;
                    *p++ = ' ';
                }
            });
        }
        std::memcpy(p, "<EOR>\n", 6);
        return p + 6;
    }

private:
    Names names_;
    Order order_{names_};
};

// The text in pieces of about kPiece bytes (a record longer than that is a piece of its own).
template <class Block>
bool stream(const Sink& sink, std::size_t count, Block block, std::string_view header = kHeaderText) {
    constexpr std::size_t kPiece = 1 << 20;
    RecordWriter writer;
    std::string piece(std::max(kPiece, header.size()), '\0');
    std::memcpy(piece.data(), header.data(), header.size());
    std::size_t used = header.size();
    for (std::size_t i = 0; i < count; ++i) {
        const char* d = block(i);
        const std::size_t size = writer.size(d);
        if (used + size > kPiece) {
            if (!sink(std::string_view(piece.data(), used))) return false;
            used = 0;
        }
        if (size > kPiece) {
            std::string big(size, '\0');
            writer.put(big.data(), d);
            if (!sink(big)) return false;
            continue;
        }
        used = static_cast<std::size_t>(writer.put(piece.data() + used, d) - piece.data());
    }
    return used == 0 || sink(std::string_view(piece.data(), used));
}

}  // namespace

std::string write(std::span<const Qso* const> records) {
    RecordWriter writer;
    // Exact size first, so the text is allocated once.
    std::size_t size = kHeaderText.size();
    for (const Qso* q : records) size += writer.size(FieldsAccess::data(q->fields()));
    std::string out;
    out.resize(size);
    char* p = out.data();
    std::memcpy(p, kHeaderText.data(), kHeaderText.size());
    p += kHeaderText.size();
    for (const Qso* q : records) p = writer.put(p, FieldsAccess::data(q->fields()));
    return out;
}

std::string write(const std::vector<Qso>& records) {
    std::vector<const Qso*> refs;
    refs.reserve(records.size());
    for (const Qso& q : records) refs.push_back(&q);
    return write(refs);
}

bool write_to(const Sink& sink, std::span<const Qso* const> records) {
    return stream(sink, records.size(), [&](std::size_t i) { return FieldsAccess::data(records[i]->fields()); });
}

bool write_to(const Sink& sink, std::span<const Fields> records) {
    return stream(sink, records.size(), [&](std::size_t i) { return FieldsAccess::data(records[i]); });
}

bool write_to(const Sink& sink, std::span<const Fields> records, std::string_view header) {
    return stream(
        sink, records.size(), [&](std::size_t i) { return FieldsAccess::data(records[i]); }, header);
}

// ---------------------------------------------------------------- merge

MergeKey merge_key(const Qso& q) {
    // HHMM are the first four characters, not bytes.
    std::string_view hhmm;
    std::size_t i = 0, chars = 0;
    while (i < q.time().size() && chars < 4) {
        text::next_cp(q.time(), i);
        ++chars;
    }
    if (chars == 4) hhmm = q.time().substr(0, i);
    return {q.call(), q.band(), q.date(), hhmm};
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

void merge(std::vector<Qso>& held, std::vector<Qso> report,
           const std::function<bool(const Qso&, const Qso&)>& replaces) {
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
            if (!replaces || replaces(held[pos], report[r])) held[pos] = std::move(report[r]);
        } else {
            pos = held.size();
            held.push_back(std::move(report[r]));
        }
    }
}

Qso with_confirmation(const Qso& log, const Qso& lotw) {
    Qso out = log;
    out.set("LOTW_QSL_RCVD", "Y");
    const std::string_view date = text::trim(lotw.get("QSLRDATE"));
    if (!date.empty()) out.set("LOTW_QSLRDATE", date);
    for (std::string_view name : {"CQZ", "ITUZ", "GRIDSQUARE", "STATE", "CNTY", "DXCC"}) {
        const std::string_view v = text::trim(lotw.get(name));
        if (!v.empty() && text::trim(log.get(name)).empty()) out.set(name, v);
    }
    return out;
}

}  // namespace adif
