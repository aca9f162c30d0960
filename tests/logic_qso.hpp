#pragma once
// Small builders shared by the logic tests.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/adif.hpp"
#include "core/compare.hpp"
#include "core/lang.hpp"

namespace logic_test {

/// A record from (name, value) pairs, through the ordinary constructor.
inline adif::Qso qso(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
    adif::Fields f;
    for (const auto& [name, value] : fields) f.set(name, value);
    return adif::Qso::from_fields(std::move(f));
}

/// A contact on 5 Oct 2024, `minute` minutes after 10:00, with extra "NAME=value" fields.
inline adif::Qso contact(std::string_view call, std::string_view band, std::string_view mode, int minute,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> extra = {}) {
    adif::Fields f;
    const int day = 5 + (600 + minute) / 1440, t = (600 + minute) % 1440;
    const std::string date = fmt::format("202410{:02}", day), time = fmt::format("{:02}{:02}", t / 60, t % 60);
    f.set("CALL", call);
    f.set("BAND", band);
    f.set("MODE", mode);
    f.set("QSO_DATE", date);
    f.set("TIME_ON", time);
    for (const auto& [name, value] : extra) f.set(name, value);
    return adif::Qso::from_fields(std::move(f));
}

/// The status in English without touching the interface language, which a refresh running on a
/// worker reads at the same time.
inline std::string_view status_name(compare::Status s) {
    switch (s.value) {
        case compare::Status::Confirmed: return "Confirmed";
        case compare::Status::Pending: return "Pending";
        case compare::Status::NotOnLotw: return "Not on LoTW";
        case compare::Status::OnlyOnLotw: return "Only on LoTW";
    }
    return {};
}

/// One row of an outcome as readable text: "log/lotw Status[ +new][: note | note]".
inline std::string row_text(const compare::Outcome& o, const compare::Row& r) {
    std::string s = fmt::format("{}/{} {}", r.log ? std::to_string(*r.log) : "-",
                                r.lotw ? std::to_string(*r.lotw) : "-", status_name(r.status));
    if (r.new_confirmation) s += " +new";
    const auto& notes = o.notes(r);
    for (std::size_t i = 0; i < notes.size(); ++i) s += (i == 0 ? ": " : " | ") + notes[i];
    return s;
}

inline std::vector<std::string> rows_text(const compare::Outcome& o) {
    std::vector<std::string> out;
    for (const auto& r : o.rows) out.push_back(row_text(o, r));
    return out;
}

/// Sets the interface language for one scope.
class Language {
public:
    explicit Language(bool en) : before_(lang::is_en()) { lang::set_english(en); }
    ~Language() { lang::set_english(before_); }
    Language(const Language&) = delete;
    Language& operator=(const Language&) = delete;

private:
    bool before_;
};

}  // namespace logic_test
