#pragma once
// ADIF records: reading, the normalised QSO record, display helpers and writing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace adif {

/// Every field of one record: upper-case name to the raw value as read. Names are unique.
/// Compact by design (records of a million-contact log stay small); the internal layout
/// is private to this module.
class Fields {
public:
    Fields() = default;

    /// The value stored under exactly that name; empty when absent.
    std::string_view get(std::string_view name) const;
    bool contains(std::string_view name) const;
    /// Stores a value under a name, replacing an earlier value of the same name.
    void set(std::string_view name, std::string_view value);
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    /// The i-th field in storage order (not sorted).
    std::string_view name(std::size_t i) const;
    std::string_view value(std::size_t i) const;

    /// Same names with the same values, in any order.
    friend bool operator==(const Fields& a, const Fields& b);

private:
    // Placeholder layout; the ADIF module owns and may change it.
    std::vector<std::pair<std::string, std::string>> items_;
};

/// One contact.
struct Qso {
    std::string call;
    std::string band;
    std::string mode;
    std::string date;
    std::string time;
    Fields fields;
    std::int64_t minutes = 0;

    /// Builds a record from one record's fields (takes them over).
    static Qso from_fields(Fields fields);
    /// The raw value stored under exactly that name; empty when absent.
    std::string_view get(std::string_view name) const { return fields.get(name); }
    std::string date_pretty() const;
    std::string time_pretty() const;
    std::string freq_pretty() const;
};

/// Reads a whole ADIF document; never fails.
std::vector<Qso> parse(std::string_view text);
/// True when the text contains "<eoh>" in any letter case.
bool has_header_end(std::string_view text);
/// First position of needle in haystack, ASCII letters compared case-insensitively.
std::optional<std::size_t> find_ci(std::string_view haystack, std::string_view needle);
/// YYYYMMDD as DD/MM/YYYY.
std::string pretty_date(std::string_view date);
/// "CW", "FONIA", "DATI", or empty for an empty mode.
std::string_view mode_group(std::string_view mode);
/// The records as ADIF text with the fixed header.
std::string write(std::span<const Qso* const> records);

}  // namespace adif
