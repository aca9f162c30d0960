#pragma once
// Realistic station logs and LoTW reports of any size, the same for the same seed,
// for the benchmarks (and for round-trip tests on many shapes of record).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gen_adif {

/// One generated contact, before it is written as ADIF.
struct Contact {
    std::string call;
    std::string band;  // lower case, as in the band table
    double freq = 0;   // MHz
    std::string mode;
    std::string submode;  // empty for most
    std::string date;     // YYYYMMDD
    std::string time;     // HHMMSS
    std::string country;
    int dxcc = 0, cqz = 0, ituz = 0;
    std::string cont, state, grid;
};

/// n contacts of one station in time order, from 2012 on, a few minutes apart.
std::vector<Contact> contacts(std::size_t n, std::uint64_t seed = 1);

/// A station log exported by a logging program: a short header, about 18 fields a
/// record on one line (non-ASCII COUNTRY and COMMENT on some, SUBMODE where ADIF wants
/// it, LOTW_QSL_* on the uploaded and confirmed ones).
std::string station_log(const std::vector<Contact>& contacts, std::uint64_t seed = 2);
std::string station_log(std::size_t n, std::uint64_t seed = 1);

/// A LoTW report in LoTW's own shape (one field a line, a status-report header): about
/// `share` of the contacts, some with the time shifted by a few minutes or the mode
/// written differently, most confirmed, plus a few contacts missing from the log.
std::string lotw_report(const std::vector<Contact>& contacts, double share = 0.7, std::uint64_t seed = 3);

/// An incremental report for a held report of `held` contacts: `replaced` records that
/// repeat held contacts (now confirmed) and `added` new ones after them.
std::string incremental_report(const std::vector<Contact>& held, std::size_t replaced, std::size_t added,
                               std::uint64_t seed = 4);

}  // namespace gen_adif
