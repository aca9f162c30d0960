#pragma once
// Internals shared by the ADIF reader, the record layout and the writer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "adif.hpp"

namespace adif {

// Names interned first, at fixed ids, so building a record needs no lookup.
enum Known : std::uint32_t { kCall, kBand, kFreq, kMode, kSubmode, kQsoDate, kTimeOn, kKnownCount };

std::uint64_t name_hash(std::string_view s);
/// The id of an upper-case name, interning it when new.
std::uint32_t intern_name(std::string_view upper_name);
/// Fills a record's normalised members from its fields (taken over).
void build_qso(Qso& q, Fields&& fields);

struct FieldsAccess {
    /// A block of n fields; nullptr when n is 0.
    static char* build(const std::uint32_t* ids, const std::string_view* values, std::size_t n);
    static Fields make(const std::uint32_t* ids, const std::string_view* values, std::size_t n);
    static std::optional<std::size_t> index_of(const Fields& f, std::uint32_t id);
    /// The values of the known names (empty when absent), in one pass.
    static void known(const Fields& f, std::string_view (&out)[kKnownCount]);
    static const char* data(const Fields& f) { return f.data_; }
};

}  // namespace adif
