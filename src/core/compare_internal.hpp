#pragma once
// The log check with its use of threads set by the caller, for the tests that check both ways.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/compare.hpp"

namespace compare {

/// compare, on up to `threads` threads (1: all on the caller's), with records filed into at
/// least 2^min_part_bits parts and lists cut into stretches of at least `stretch` records;
/// the result is the same for every choice.
Outcome compare_tuned(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw, std::int64_t tolerance,
                      unsigned threads, unsigned min_part_bits, std::size_t stretch, stop::Flag stop = nullptr);

}  // namespace compare
