#pragma once
// Cells of the CSV files the program writes.
#include <string>
#include <string_view>

namespace csv {

/// Appends one cell: quoted as RFC 4180 says (quotes doubled) when it holds the separator, a
/// quote or a line break, and with a ' in front when it starts with = + - @, a tab or a
/// carriage return, so that a spreadsheet shows it instead of running it as a formula.
/// Any other cell is appended as it is.
void append_cell(std::string& out, std::string_view cell, char separator = ';');

}  // namespace csv
