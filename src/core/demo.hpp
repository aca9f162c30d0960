#pragma once
// Built-in sample data: a small station log and LoTW report with every kind of row.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace demo {

/// (field name, value)
using Field = std::pair<std::string_view, std::string_view>;

/// One ADIF record: every field as "<NAME:len>value ", then "<EOR>" and a line feed.
std::string rec(const std::vector<Field>& fields);
/// The sample station log as ADIF text (same text every time).
std::string station_log();
/// The sample LoTW report as ADIF text (same text every time).
std::string lotw_report();
/// LoTW's activity list for the sample callsigns, dated back from `today` (days since 1970)
/// so that every age shows; one callsign never uploads.
std::string activity_list(std::int32_t today);

}  // namespace demo
