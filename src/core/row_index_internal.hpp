#pragma once
// The search index with its use of threads set by the caller, for the tests that check both ways.
#include <cstddef>
#include <vector>

#include "core/row_index.hpp"

namespace row_index {

/// Index(outcome, log, lotw), on up to `threads` threads (1: all on the caller's), with the rows
/// cut into stretches of at least `stretch` rows; the result is the same for every choice.
Index build_tuned(const compare::Outcome& outcome, const std::vector<adif::Qso>& log,
                  const std::vector<adif::Qso>& lotw, unsigned threads, std::size_t stretch, stop::Flag stop = nullptr);
/// Index::arrange with its use of threads set the same way.
void arrange_tuned(Index& index, Order order, const std::vector<compare::Row>& rows, const std::vector<adif::Qso>& log,
                   const std::vector<adif::Qso>& lotw, unsigned threads, std::size_t stretch,
                   stop::Flag stop = nullptr);

}  // namespace row_index
