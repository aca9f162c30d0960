#pragma once
// What the contact table's search reads, prepared once per comparison: the rows in display
// order (newest contact first) and, in that order, each row's status, callsign and upper-cased
// country in one text, and its band, mode and notes as small ids. A search then scans one buffer.
// Building, laying out and searching take an optional stop flag: once it is set they end by
// throwing stop::Stopped, an index or search left as it was before the call (or, for arrange,
// in the default order).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/adif.hpp"
#include "core/compare.hpp"
#include "core/stop.hpp"

namespace row_index {

namespace detail {
// Leaves plain numbers uninitialised on resize: the index fills every element itself, on the
// pool, and so the pages are first touched by the threads that fill them.
template <class T>
struct Uninit : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = Uninit<U>;
    };
    Uninit() = default;
    template <class U>
    Uninit(const Uninit<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
template <class T>
using Filled = std::vector<T, Uninit<T>>;
}  // namespace detail

/// The record a row shows: its station-log contact, else its LoTW record; nullptr for neither.
const adif::Qso* display_record(const compare::Row& row, const std::vector<adif::Qso>& log,
                                const std::vector<adif::Qso>& lotw);
/// The country written for a row, as the table's country column shows it: the display record's
/// own COUNTRY when it has at least one byte, else what LoTW reports for the row's record
/// (even when empty).
std::string_view shown_country(const compare::Row& row, const std::vector<adif::Qso>& log,
                               const std::vector<adif::Qso>& lotw);

/// The country a row stands for: the one written for it (shown_country) when not empty, else
/// the country the display record's call resolves to.
std::string_view country_text(const compare::Row& row, const std::vector<adif::Qso>& log,
                              const std::vector<adif::Qso>& lotw);

/// The bytes a text holds, as a set of 64 bits (letters and digits have one each).
std::uint64_t byte_mask(std::string_view s);
/// The pairs of neighbouring bytes a text holds (none with a NUL), hashed into 64 bits.
std::uint64_t pair_mask(std::string_view s);

/// The words a search text asks for: split at white space, each upper-cased (invalid UTF-8
/// replaced first). No words: the search keeps every line.
std::vector<std::string> search_words(std::string_view text);

/// The table's orders: by a column, up or down. Rows with equal keys keep the default order
/// (newest first, then row order); rows with an empty text come last in either direction.
enum class Column : std::uint8_t { Date, Call, Band, Mode, Country };
struct Order {
    Column column = Column::Date;
    bool descending = true;  // by date: newest first, the default
    friend bool operator==(const Order&, const Order&) = default;
};

/// The wavelength a band names, in metres (20m: 20, 70cm: 0.7, submm: below 1 mm), in any
/// letter case; 0 when it names none. The table orders bands by it, lowest frequency first.
double band_metres(std::string_view band);

class Search;

class Index {
public:
    Index() = default;
    /// Prepares the search over the rows of one comparison.
    Index(const compare::Outcome& outcome, const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw,
          stop::Flag stop = nullptr);

    /// True when the index was built for exactly this list of rows (same storage and size).
    bool built_for(const std::vector<compare::Row>& rows) const {
        return rows_ == rows.data() && order_.size() == rows.size();
    }
    std::size_t size() const { return order_.size(); }

    /// Lays the rows out in that order for select, until another order is asked for. The
    /// lists are those the index was built from (the country column's text is read from them).
    void arrange(Order order, const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
                 const std::vector<adif::Qso>& lotw, stop::Flag stop = nullptr);
    Order arranged() const { return arranged_; }

    /// The positions of the rows kept by the filter and by every word (found in the callsign,
    /// in the record's own upper-cased country or in a note, or equal to the upper-cased band or
    /// to the mode), in the arranged order. No words keep every row of the filter.
    void select(std::optional<compare::Status> filter, std::span<const std::string> words,
                std::vector<std::size_t>& out) const;

private:
    friend class Search;
    friend Index build_tuned(const compare::Outcome& outcome, const std::vector<adif::Qso>& log,
                             const std::vector<adif::Qso>& lotw, unsigned threads, std::size_t stretch,
                             stop::Flag stop);
    friend void arrange_tuned(Index& index, Order order, const std::vector<compare::Row>& rows,
                              const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw, unsigned threads,
                              std::size_t stretch, stop::Flag stop);
    Index(const compare::Outcome& outcome, const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw,
          unsigned threads, std::size_t stretch, stop::Flag stop);
    void arrange(Order order, const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
                 const std::vector<adif::Qso>& lotw, unsigned threads, std::size_t stretch, stop::Flag stop);
    void lay_out(Order order, const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
                 const std::vector<adif::Qso>& lotw, unsigned threads, std::size_t stretch, stop::Flag stop);

    struct Word;
    Word prepare(std::string_view word) const;
    /// Walks `among` (display positions; nullptr: every row in the arranged order), keeping the
    /// rows of the filter that match every word; their positions go to `kept` when given.
    void scan(std::optional<compare::Status> filter, std::span<const Word> words,
              const std::vector<std::uint32_t>* among, std::vector<std::size_t>& out, std::vector<std::uint32_t>* kept,
              stop::Flag stop = nullptr) const;

    const compare::Row* rows_ = nullptr;
    std::uint64_t serial_ = 0;             // tells indexes apart; 0 for an empty one
    detail::Filled<std::uint32_t> order_;  // row positions, newest first, ties in row order
    detail::Filled<std::uint8_t> status_;  // by display position
    detail::Filled<std::uint32_t> tag_;    // the row's (band, mode, note list) triple, by display position
    std::vector<std::uint32_t> tag_band_;  // by triple: an id into bands_
    std::vector<std::uint32_t> tag_mode_;  // by triple: an id into modes_
    std::vector<std::uint32_t> tag_note_;  // by triple: the note list, an id into notes_
    std::vector<std::string> bands_;       // distinct upper-cased bands
    std::vector<std::string> modes_;       // distinct modes
    std::vector<std::string> notes_;       // the outcome's note lists upper-cased, notes ended by NUL
    Order arranged_;
    detail::Filled<std::uint32_t> arrangement_;  // display positions in the arranged order; empty: the default
    // Record k: text_[start_[k], start_[k] + call_len_[k]) is the callsign, then one NUL,
    // then the upper-cased country up to start_[k + 1] - 1, then one NUL.
    detail::Filled<char> text_;
    detail::Filled<std::uint32_t> start_;     // while the text is under 4 GB, else
    detail::Filled<std::size_t> start_wide_;  // this one
    std::size_t start(std::size_t k) const { return start_wide_.empty() ? start_[k] : start_wide_[k]; }
    detail::Filled<std::uint32_t> call_len_;
    detail::Filled<std::uint64_t> bytes_;  // byte_mask of each record
    detail::Filled<std::uint64_t> pairs_;  // pair_mask of each record
};

/// The table's search, remembering its last answers: when new words only narrow the last ones
/// (a word typed further, a word added) under the same filter and order, only the lines kept
/// last time are searched again; words erased back to an earlier answer get that answer again.
class Search {
public:
    void select(const Index& index, std::optional<compare::Status> filter, std::vector<std::string> words,
                std::vector<std::size_t>& out, stop::Flag stop = nullptr);
    /// How the last select found its lines.
    enum class Found { Afresh, Narrowed, Again };
    Found found() const { return found_; }
    /// The next select searches every line.
    void forget() { steps_.clear(); }

private:
    struct Step {
        std::vector<std::string> words;
        std::vector<std::uint32_t> kept;  // display positions of the answer, in its order
    };
    bool narrows(const Index& index, const std::vector<std::string>& from, const std::vector<std::string>& to) const;

    std::uint64_t serial_ = 0;
    Order order_;
    std::optional<compare::Status> filter_;
    std::vector<Step> steps_;  // each answer narrows the one before it; the last is the latest
    Found found_ = Found::Afresh;
};

}  // namespace row_index
