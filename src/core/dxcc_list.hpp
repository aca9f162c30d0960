#pragma once
// The DXCC entity list carried inside the program: code, name and deleted mark.
#include <cstdint>
#include <string_view>
#include <vector>

namespace dxcc_list {

struct Entity {
    std::uint32_t code = 0;
    std::string_view name;  // borrowed from the parsed text
    bool deleted = false;
};

/// The embedded list text: one "code|NAME|D-or-empty" line per entity, LF-separated.
std::string_view entities_text();
/// Entities read from a list text (the embedded one by default); names point into the text.
std::vector<Entity> parse(std::string_view text = entities_text());
/// The embedded list, built once on first use from any thread.
const std::vector<Entity>& all();
/// True when the code is in the list with its deleted mark.
bool is_deleted(std::uint32_t code);
/// The entity name of a code, upper case as LoTW writes COUNTRY; empty for a code not listed.
std::string_view name(std::uint32_t code);

}  // namespace dxcc_list
