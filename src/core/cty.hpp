#pragma once
// Callsign to DXCC entity and zones, from AD1C's country file (cty.csv, embedded at build
// time): exact-call exceptions first, then the longest matching prefix, with the usual
// handling of portable forms (EA8/IU1KQ/P, IU1KQ/EA8, UA1ABC/9, KH6/).
#include <cstdint>
#include <span>
#include <string_view>

namespace cty {

/// Where a callsign operates from: the ADIF DXCC entity code and the CQ and ITU zones;
/// dxcc 0 (and zones 0) when none is known.
struct Place {
    std::uint16_t dxcc = 0;
    std::uint8_t cqz = 0;
    std::uint8_t ituz = 0;

    explicit operator bool() const { return dxcc != 0; }
    friend bool operator==(const Place&, const Place&) = default;
};

/// The place of a callsign (any letter case, blanks around ignored). Maritime and
/// aeronautical mobile (/MM, /AM), unknown prefixes and text that is no callsign give none.
/// Allocates nothing; any thread.
Place resolve(std::string_view call);

/// The embedded country file's text.
std::string_view country_file();

/// One entity of the country file, for the tests.
struct Entity {
    std::string_view prefix;  // primary prefix, "*" first for WAE-only entities
    std::string_view name;
    Place place;
};
/// The country file's entities, in file order; built once on first use, from any thread.
std::span<const Entity> entities();

}  // namespace cty
