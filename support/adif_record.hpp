#pragma once
// One ADIF record written from its fields, as the tests build their small logs and reports.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace adif_record {

/// Fields with an empty value: written as <NAME:0>, or left out (the record lacks the field).
enum class Empty { Write, Skip };

/// The fields in the order given, one line, ending in <EOR>.
inline std::string rec(std::initializer_list<std::pair<std::string_view, std::string_view>> fields,
                       Empty empty = Empty::Write) {
    std::string out;
    for (auto [k, v] : fields) {
        if (v.empty() && empty == Empty::Skip) continue;
        out += '<';
        out += k;
        out += ':';
        out += std::to_string(v.size());
        out += '>';
        out += v;
        out += ' ';
    }
    return out + "<EOR>\n";
}

}  // namespace adif_record
