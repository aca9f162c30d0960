// CSV cells: what is quoted, what gets a ' in front, and what stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "core/csv.hpp"

namespace {

TEST(Csv, Cells) {
    const struct {
        const char* cell;
        const char* written;
    } cases[] = {
        {"", ""},
        {"IK1ABC", "IK1ABC"},
        {"Città del Vaticano", "Città del Vaticano"},
        {"a, b", "a, b"},  // the separator is ";"
        {"20m", "20m"},
        {"x=1+2-3@4", "x=1+2-3@4"},  // only the first character counts
        {"'quoted'", "'quoted'"},
        {"one; two", "\"one; two\""},
        {"Say \"x\"", "\"Say \"\"x\"\"\""},
        {"\"", "\"\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"=3+3", "'=3+3"},
        {"+39", "'+39"},
        {"-08", "'-08"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTAB", "'\tTAB"},
        {"\rCR", "\"'\rCR\""},
        {"=HYPERLINK(\"x\";\"y\")", "\"'=HYPERLINK(\"\"x\"\";\"\"y\"\")\""},
    };
    for (const auto& c : cases) {
        std::string out = "<";
        csv::append_cell(out, c.cell);
        EXPECT_EQ(out, std::string("<") + c.written) << c.cell;
    }
    std::string comma;
    csv::append_cell(comma, "a, b", ',');
    EXPECT_EQ(comma, "\"a, b\"");
}

}  // namespace
