// Callsign to entity and zones: the hard cases of the prefix rules, real calls throughout.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/adif.hpp"
#include "core/awards.hpp"
#include "core/cty.hpp"
#include "core/dxcc_list.hpp"

namespace {

struct Case {
    const char* call;
    unsigned dxcc, cqz;
    const char* why;
};

const Case kCases[] = {
    // Russia: the call area decides the continent and the zone.
    {"RU3DX", 54, 16, "European Russia"},
    {"UA9CDC", 15, 17, "Asiatic Russia, area 9"},
    {"RA0FF", 15, 19, "Asiatic Russia, a zone override of the prefix"},
    {"R0AA", 15, 18, "Asiatic Russia, area 0"},
    {"UA2FF", 126, 15, "Kaliningrad"},
    {"UA1ABC/9", 15, 17, "a European call working from area 9"},
    {"UA1ABC/0", 15, 18, "... and from area 0"},
    {"R1FJL", 61, 40, "Franz Josef Land, an exact call"},
    // KG4: Guantanamo only with a two-letter suffix.
    {"KG4AW", 105, 8, "Guantanamo, listed"},
    {"KG4AB", 105, 8, "Guantanamo, two letters"},
    {"KG4ABC", 291, 5, "three letters: United States"},
    {"KG4A", 291, 5, "one letter: United States"},
    {"W1AW/KG4", 105, 8, "a US call at Guantanamo"},
    {"K1ABC/KG4", 105, 8, "the prefix part alone"},
    // United Nations and ITU calls in 4U.
    {"4U1ITU", 117, 14, "ITU headquarters"},
    {"4U1UN", 289, 5, "United Nations headquarters"},
    {"4U1UN/P", 289, 5, "a modifier after an exact call"},
    {"4U1VIC", 206, 15, "Vienna International Centre"},
    // Islands with prefixes of their own inside a country's block.
    {"CY0S", 211, 5, "Sable Island"},
    {"CY9C", 252, 5, "St Paul Island"},
    {"VP2EE", 12, 8, "Anguilla: a four-character prefix"},
    {"VP2EE/P", 12, 8, "... portable"},
    {"VP2MDX", 96, 8, "Montserrat"},
    {"VP2VAB", 65, 8, "British Virgin Islands"},
    {"XR0YD", 47, 12, "Easter Island"},
    {"CE0ZIS", 125, 12, "Juan Fernandez: CE0Z is longer than CE0"},
    {"CE0XA", 217, 12, "San Felix"},
    {"3D2CR", 489, 32, "Conway Reef: an exact call"},
    {"3D2AG", 176, 32, "Fiji: the same prefix otherwise"},
    {"3D2AG/P", 460, 32, "Rotuma: an exact call with its /P"},
    {"VP8SGI", 235, 13, "South Georgia"},
    {"VP8ABC", 141, 13, "Falkland Islands"},
    {"FO/DL1AWI", 508, 32, "Austral Islands: exact, with the slash"},
    {"TX7G", 509, 31, "Marquesas"},
    {"TX5S", 36, 7, "Clipperton"},
    {"3Y0J", 24, 38, "Bouvet"},
    {"3Y0X", 199, 12, "Peter I"},
    {"JW5RIA", 259, 40, "Bear Island counts for Svalbard"},
    {"IG9ABC", 248, 33, "African Italy: Italy, African zone"},
    {"IT9ABC", 248, 15, "Sicily: Italy"},
    {"TA1ABC", 390, 20, "European Turkey: Turkey"},
    {"GM4ABC", 279, 14, "Scotland"},
    {"OH2BH/OH0", 5, 15, "Aland, prefix after the call"},
    {"OH0/OH2BH", 5, 15, "Aland, prefix before the call"},
    {"SV2ASP/A", 180, 20, "Mount Athos: an exact call whose /A is no modifier"},
    {"JD1BME", 177, 27, "Minami Torishima, exact"},
    {"JD1ABC", 192, 27, "Ogasawara otherwise"},
    {"9M6ABC", 46, 28, "East Malaysia"},
    {"9M2ABC", 299, 28, "West Malaysia"},
    {"BS7H", 506, 27, "Scarborough Reef"},
    // Portable forms.
    {"EA8/IU1KQ/P", 29, 33, "prefix, call, modifier"},
    {"IU1KQ/EA8", 29, 33, "call, prefix"},
    {"EA8/IU1KQ", 29, 33, "prefix, call"},
    {"IU1KQ/P", 248, 15, "call, modifier"},
    {"DL1ABC/QRP", 230, 14, "QRP"},
    {"G4ABC/M", 223, 14, "mobile"},
    {"IK1ABC/F", 227, 14, "a one-letter prefix after the call"},
    {"EI/G4ABC/P", 245, 14, "a prefix and a modifier"},
    {"HB0/HB9ABC/P", 251, 14, "Liechtenstein"},
    {"KH6/W1ABC", 110, 31, "Hawaii before the call"},
    {"W1ABC/KH6", 110, 31, "Hawaii after the call"},
    {"KH6/", 110, 31, "a bare prefix"},
    {"W1AW/6", 291, 3, "an area digit moves the zone"},
    {"K0ABC", 291, 4, "a US area with its own zone"},
    {"K1ABC/VE3", 1, 4, "Canada, Ontario"},
    {"KL7ABC", 6, 1, "Alaska"},
    // Maritime and aeronautical mobile are in no entity, listed or not.
    {"UR5ABC/MM", 0, 0, "maritime mobile"},
    {"N2NL/MM", 0, 0, "maritime mobile with an exception in the file"},
    {"PA3ABC/AM", 0, 0, "aeronautical mobile"},
    {"K1ABC/MM/QRP", 0, 0, "maritime mobile, then a modifier"},
    // Text as logs hold it, and text that is no callsign.
    {"ik1abc", 248, 15, "lower case"},
    {" IK1ABC\t", 248, 15, "blanks around"},
    {"K1-ABC", 0, 0, "a character no callsign has"},
    {"", 0, 0, "empty"},
    {"/", 0, 0, "a slash alone"},
    {"IK1ABC/P/P/P/P/P/P/P/P", 0, 0, "too many parts"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", 0, 0, "too long"},
};

TEST(Cty, RealCallsigns) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.call) + ": " + c.why);
        const cty::Place p = cty::resolve(c.call);
        EXPECT_EQ(p.dxcc, c.dxcc);
        EXPECT_EQ(p.cqz, c.cqz);
        EXPECT_EQ(static_cast<bool>(p), c.dxcc != 0);
    }
}

// The country a record shows (table, search, card) is the entity the tally counts it for: the
// one its DXCC field names (logging programs that write DXCC without COUNTRY, an old contact
// with an entity since deleted), else its call's.
TEST(Cty, ARecordShowsTheEntityItIsCountedFor) {
    const struct {
        const char *call, *dxcc, *country;
    } cases[] = {
        {"DL1ABC", nullptr, "FEDERAL REPUBLIC OF GERMANY"},
        {"Y22ABC", "229", "GERMAN DEMOCRATIC REPUBLIC"},  // the call resolves to today's Germany
        {"IK1ABC", " +29 ", "CANARY IS."},
        {"K1ISO", "291", "UNITED STATES OF AMERICA"},
        // A field that names no listed entity leaves the call's.
        {"K1TST", "0", "UNITED STATES OF AMERICA"},
        {"K1TST", "999", "UNITED STATES OF AMERICA"},
        {"K1TST", "USA", "UNITED STATES OF AMERICA"},
        {"K1ABC/MM", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + (c.dxcc ? c.dxcc : "-"));
        adif::Fields f;
        f.set("CALL", c.call);
        if (c.dxcc) f.set("DXCC", c.dxcc);
        const adif::Qso q = adif::Qso::from_fields(std::move(f));
        EXPECT_EQ(q.resolved_country(), c.country);
        EXPECT_EQ(q.resolved_country(adif::find_name("DXCC")), c.country);
        // Where the tally counts a listed entity, it is the one shown.
        if (const std::string_view counted = dxcc_list::name(awards::place_of(&q, nullptr).dxcc); !counted.empty()) {
            EXPECT_EQ(counted, c.country);
        }
    }
}

TEST(Cty, TheFileAgreesWithTheEntityList) {
    // Every entity of the country file is a DXCC entity of the built-in list, current,
    // with zones in range: the tally and the names rely on it.
    std::set<unsigned> codes;
    for (const auto& e : dxcc_list::all())
        if (!e.deleted) codes.insert(e.code);
    const auto all = cty::entities();
    EXPECT_GT(all.size(), 300u);
    for (const cty::Entity& e : all) {
        SCOPED_TRACE(std::string(e.prefix) + " " + std::string(e.name));
        EXPECT_TRUE(codes.count(e.place.dxcc));
        EXPECT_GE(e.place.cqz, 1);
        EXPECT_LE(e.place.cqz, 40);
        EXPECT_GE(e.place.ituz, 1);
        EXPECT_LE(e.place.ituz, 90);
    }
    EXPECT_TRUE(cty::country_file().starts_with("1A,Sov Mil Order of Malta,246,"));
}

}  // namespace
