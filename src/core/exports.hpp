#pragma once
// The files written for the operator's other tools, as bytes: the new confirmations and the
// contacts not yet on LoTW as ADIF, and the comparison table as CSV. The window and the
// command-line check write the same bytes through these.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/adif.hpp"
#include "core/compare.hpp"

namespace exports {

/// The log contacts that LoTW confirms and the log does not record yet, in row order, each
/// a copy with the LoTW confirmation merged into its fields.
std::vector<adif::Qso> new_confirmations(const compare::Outcome& outcome, const std::vector<adif::Qso>& log,
                                         const std::vector<adif::Qso>& lotw);
/// The log contacts that are not on LoTW, in row order, unchanged.
std::vector<const adif::Qso*> not_on_lotw(const compare::Outcome& outcome, const std::vector<adif::Qso>& log);
/// The comparison table as CSV in the interface language: the header line, then the rows
/// at the given positions, in that order.
std::string table_csv(const compare::Outcome& outcome, std::span<const std::size_t> order,
                      const std::vector<adif::Qso>& log, const std::vector<adif::Qso>& lotw);

}  // namespace exports
