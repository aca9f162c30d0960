#pragma once
// What the contact table's search reads, prepared once per comparison: the rows in display
// order (newest contact first) and, in that order, each row's status, callsign and upper-cased
// country in one text, and its band and mode as small ids. A search then scans one buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/adif.hpp"
#include "core/compare.hpp"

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

class Index {
public:
    Index() = default;
    /// Prepares the search over the rows of one comparison.
    Index(const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw);

    /// True when the index was built for exactly this list of rows (same storage and size).
    bool built_for(const std::vector<compare::Row>& rows) const {
        return rows_ == rows.data() && order_.size() == rows.size();
    }
    std::size_t size() const { return order_.size(); }

    /// The positions of the rows kept by the filter and the search, newest first. `query` is
    /// the search text already trimmed and upper-cased; empty keeps every row of the filter.
    void select(std::optional<compare::Status> filter, std::string_view query, std::vector<std::size_t>& out) const;

private:
    friend Index build_tuned(const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
                             const std::vector<adif::Qso>& lotw, unsigned threads, std::size_t stretch);
    Index(const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw,
          unsigned threads, std::size_t stretch);

    const compare::Row* rows_ = nullptr;
    detail::Filled<std::uint32_t> order_;  // row positions, newest first, ties in row order
    detail::Filled<std::uint8_t> status_;  // by display position
    detail::Filled<std::uint32_t> band_;   // id into bands_, by display position
    detail::Filled<std::uint32_t> mode_;   // id into modes_, by display position
    std::vector<std::string> bands_;       // distinct upper-cased bands
    std::vector<std::string> modes_;       // distinct modes
    // Record k: text_[start_[k], start_[k] + call_len_[k]) is the callsign, then one NUL,
    // then the upper-cased country up to start_[k + 1] - 1, then one NUL.
    detail::Filled<char> text_;
    detail::Filled<std::size_t> start_;
    detail::Filled<std::uint32_t> call_len_;
    detail::Filled<std::uint64_t> bytes_;  // byte_mask of each record
    detail::Filled<std::uint64_t> pairs_;  // pair_mask of each record
};

}  // namespace row_index
