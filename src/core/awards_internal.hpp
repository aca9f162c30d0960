#pragma once
// The tally in runs of rows, for the tests that check both ways of working it out.
#include <cstddef>
#include <vector>

#include "core/awards.hpp"

namespace awards {

/// compute, with the rows cut into `runs` consecutive runs tallied apart on up to
/// `threads` threads and joined in order; the result is the same as one pass.
Awards compute_in_runs(const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw,
                       const std::vector<compare::Row>& rows, std::size_t runs, unsigned threads,
                       stop::Flag stop = nullptr);

}  // namespace awards
