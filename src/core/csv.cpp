/*
 * Tests a cell for two separate conditions, so it can get the enclosing quotes, the leading
 * apostrophe, both or neither.
 */
#include "core/csv.hpp"

namespace csv {

void append_cell(std::string& out, std::string_view cell, char separator) {
    const bool formula = !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
    const bool quoted = cell.find_first_of(std::string{separator, '"', '\n', '\r'}) != std::string_view::npos;
    if (!formula && !quoted) {
        out += cell;
        return;
    }
    if (quoted) out += '"';
    // Goes inside the quotes: =1;2 is written as "'=1;2".
    if (formula) out += '\'';
    for (const char c : cell) {
        if (c == '"' && quoted) out += '"';
        out += c;
    }
    if (quoted) out += '"';
}

}  // namespace csv
