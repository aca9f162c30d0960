// The shared widgets that can be checked without drawing.
#include <gtest/gtest.h>

#include "ui/widgets.hpp"

namespace {

TEST(Widgets, TitleCapitalisesEachWord) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"UNITED STATES OF AMERICA", "United States Of America"},
        {"CANARY ISLANDS", "Canary Islands"},
        {"u.s. virgin islands", "U.s. Virgin Islands"},
        {"ÅLAND ISLANDS", "Åland Islands"},
        {"  bosnia-herzegovina \t", "Bosnia-herzegovina"},
        {"", ""},
        {" ", ""},
        {"\u00a0\u2003", ""},                   // Unicode white space only
        {"fiji\u3000islands", "Fiji Islands"},  // ideographic space splits too
        {"ﬁji", "FIji"},                        // the ligature's upper case is two letters
        {"\xff"
         "abc",
         "\xef\xbf\xbd"
         "abc"},  // an invalid byte becomes U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(title(c.in), c.out) << c.in;
}

TEST(Widgets, StatusColoursAndIcons) {
    using S = compare::Status;
    EXPECT_EQ(status_colour(S::Confirmed), IM_COL32(60, 170, 90, 255));
    EXPECT_EQ(status_colour(S::Pending), IM_COL32(210, 160, 40, 255));
    EXPECT_EQ(status_colour(S::NotOnLotw), IM_COL32(200, 80, 70, 255));
    EXPECT_EQ(status_colour(S::OnlyOnLotw), IM_COL32(150, 100, 210, 255));
    EXPECT_EQ(status_icon(S::Confirmed), "✔");
    EXPECT_EQ(status_icon(S::Pending), "⏳");
    EXPECT_EQ(status_icon(S::NotOnLotw), "✖");
    EXPECT_EQ(status_icon(S::OnlyOnLotw), "⚠");
}

}  // namespace
