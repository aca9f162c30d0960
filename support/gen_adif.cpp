/*
 * Builds pseudo-random contacts and writes them out as ADIF text, in the layout of a logging
 * program or of a LoTW report. The contact list comes first, and each writer then walks such a
 * list and appends its fields to one string. Every public function starts its own generator from
 * its seed and hands it by reference to the helpers, so one sequence of draws decides the whole
 * output. Adding, dropping or reordering a draw therefore changes everything generated after it,
 * even with the same seed.
 */
#include "gen_adif.hpp"

#include <cstdio>
#include <string_view>

namespace gen_adif {

namespace {

// splitmix64: fixed output on every platform (std distributions are not).
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {
        // The state advances by a fixed odd step and wraps, which is well defined for unsigned
        // integers. The mixing below works on the copy z and never feeds back into the state.
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must not be zero, as the modulo would divide by it.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // The top 53 bits fill a double's precision exactly and give a value from 0 up to but not
    // including 1. So a p of 0 never succeeds and a p of 1 always does.
    bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }

private:
    std::uint64_t s_;
};

// A call prefix with the country data that goes with it. The weight is relative to the sum over
// the table, not a percentage.
struct Entity {
    std::string_view prefix, country;
    int dxcc, cqz, ituz;
    std::string_view cont;
    int weight;
};

// Rows of one country add up: the three with DXCC 291 hold 65 of the total weight of 204, each
// with its own zones. The accented names take more bytes than characters in UTF-8, which exercises
// the length written by field().
constexpr Entity kEntities[] = {
    {"K", "UNITED STATES OF AMERICA", 291, 5, 8, "NA", 30},
    {"W", "UNITED STATES OF AMERICA", 291, 4, 7, "NA", 25},
    {"N", "UNITED STATES OF AMERICA", 291, 3, 6, "NA", 10},
    {"I", "ITALY", 248, 15, 28, "EU", 20},
    {"IK", "ITALY", 248, 15, 28, "EU", 15},
    {"DL", "FEDERAL REPUBLIC OF GERMANY", 230, 14, 28, "EU", 20},
    {"F", "FRANCE", 227, 14, 27, "EU", 10},
    {"EA", "SPAIN", 281, 14, 37, "EU", 10},
    {"G", "ENGLAND", 223, 14, 27, "EU", 10},
    {"JA", "JAPAN", 339, 25, 45, "AS", 15},
    {"VK", "AUSTRALIA", 150, 30, 59, "OC", 5},
    {"PY", "BRAZIL", 108, 11, 15, "SA", 6},
    {"LU", "ARGENTINA", 100, 13, 14, "SA", 4},
    {"OH0", "Åland Islands", 5, 15, 18, "EU", 2},
    {"PJ2", "Curaçao", 517, 9, 11, "SA", 2},
    {"FR", "Réunion", 453, 39, 53, "AF", 2},
    {"S9", "São Tomé & Príncipe", 219, 36, 47, "AF", 1},
    {"UA", "EUROPEAN RUSSIA", 54, 16, 29, "EU", 8},
    {"ZS", "SOUTH AFRICA", 462, 38, 57, "AF", 3},
    {"VE", "CANADA", 1, 5, 9, "NA", 6},
};

constexpr std::string_view kStates[] = {"CT", "MA", "NY", "TX", "CA", "FL", "OH", "WA", "CO", "AZ", "GA", "MI"};

// Base frequencies in MHz, one for each kind of mode.
struct BandPick {
    std::string_view band;
    double cw, ssb, ft8;
};

constexpr BandPick kBands[] = {
    {"160m", 1.820, 1.845, 1.840},   {"80m", 3.520, 3.700, 3.573},      {"40m", 7.010, 7.150, 7.074},
    {"30m", 10.110, 10.120, 10.136}, {"20m", 14.020, 14.200, 14.074},   {"17m", 18.075, 18.130, 18.100},
    {"15m", 21.020, 21.250, 21.074}, {"12m", 24.900, 24.950, 24.915},   {"10m", 28.020, 28.500, 28.074},
    {"6m", 50.090, 50.150, 50.313},  {"2m", 144.050, 144.300, 144.174},
};

struct ModePick {
    std::string_view mode, submode;
    int weight;
};

// ADIF writes FT4 and JS8 as submodes of MFSK, PSK31 of PSK.
constexpr ModePick kModes[] = {
    {"FT8", "", 45}, {"CW", "", 20},      {"SSB", "", 18}, {"MFSK", "FT4", 8},
    {"RTTY", "", 4}, {"PSK", "PSK31", 2}, {"FM", "", 2},   {"MFSK", "JS8", 1},
};

constexpr std::string_view kNames[] = {"Mario", "John", "Hans", "Jean", "Taro", "José", "Björn", "Ana", "Bob", "Luca"};
constexpr std::string_view kComments[] = {
    "tnx QSO 73",          "Grazie, ottimo segnale!", "Zürich portable",       "QSL via bureau ✔", "POTA K-1234",
    "Ciao dalla Sardegna", "first QSO on this band",  "good copy despite QSB", "73 de Ørsted",     "昼間のQSO"};

// Picks an item with a chance proportional to its weight, using one draw. With kModes the total is
// 100: a pick of 70 passes FT8 (70 - 45 = 25), then CW (25 - 20 = 5), and stops at SSB because 5 <
// 18. The weights must add up to more than zero.
template <class T, std::size_t N>
const T& weighted(Rng& rng, const T (&items)[N]) {
    int total = 0;
    for (const auto& i : items) total += i.weight;
    int pick = static_cast<int>(rng.below(static_cast<std::size_t>(total)));
    for (const auto& i : items) {
        if (pick < i.weight) return i;
        pick -= i.weight;
    }
    // Not reached while the weights are non-negative, since pick starts below their total; the
    // function still needs a return here.
    return items[0];
}

std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// A signal report in dB as the data modes write it: -07.
std::string report_db(Rng& rng) {
    char b[16];
    // The minus sign is part of the format, so the range runs from -00 to -19.
    std::snprintf(b, sizeof b, "-%02d", static_cast<int>(rng.below(20)));
    return b;
}

// The length is counted in bytes, not characters: "José" in UTF-8 is written with length 5. The
// separator after the value is not counted.
void field(std::string& out, std::string_view name, std::string_view value, char after = ' ') {
    out += '<';
    out += name;
    out += ':';
    out += std::to_string(value.size());
    out += '>';
    out += value;
    out += after;
}

std::string freq_text(double mhz, int decimals) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", decimals, mhz);
    return b;
}

// Civil date from days since 1970-01-01.
std::string civil(std::int64_t z) {
    // Moves day 0 to 1 March of year 0. With years starting in March, the leap day comes last and
    // does not shift the other months.
    z += 719468;
    // An era is 400 years, or 146097 days. The adjustment for negative z makes the division round
    // down instead of toward zero.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. For day 15340, z is 734808, era 5 and doe
    // 4323, so yoe is (4323 - 2) / 365 = 11.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March, five of them spanning 153 days. Continuing the example, doy 306
    // gives mp 10 and d 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, hence the extra one: 11 + 2000 +
    // 1 gives 20120101.
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    char b[64];
    std::snprintf(b, sizeof b, "%04lld%02lld%02lld", static_cast<long long>(y), static_cast<long long>(m),
                  static_cast<long long>(d));
    return b;
}

std::string hhmmss(std::int64_t minute_of_day, int seconds) {
    return two(static_cast<int>(minute_of_day / 60)) + two(static_cast<int>(minute_of_day % 60)) + two(seconds);
}

// Expects HHMMSS in digits, as hhmmss() writes it, and keeps the seconds. The time wraps at
// midnight: 235930 shifted by 1 becomes 000030.
std::string shifted_time(const std::string& t, int delta) {
    int m = std::stoi(t.substr(0, 2)) * 60 + std::stoi(t.substr(2, 2)) + delta;
    // The remainder of a negative number is negative in C++, so a day is added before the second
    // modulo: -2 becomes 1438, or 23:58.
    m = ((m % 1440) + 1440) % 1440;
    return two(m / 60) + two(m % 60) + t.substr(4, 2);
}

// Whatever is not listed counts as data, so a submode name passed as the mode, such as FT4, also
// lands in DATA.
std::string lotw_mode_group(std::string_view mode) {
    if (mode == "CW") return "CW";
    if (mode == "SSB" || mode == "FM") return "PHONE";
    return "DATA";
}

// Time and mode come apart from the contact so that a caller can make them differ from the log. An
// unconfirmed record stops at QSL_RCVD and uses one draw; a confirmed one uses two.
void lotw_record(std::string& out, const Contact& c, std::string_view time, std::string_view mode, bool confirmed,
                 Rng& rng) {
    field(out, "APP_LoTW_OWNCALL", "IK1ABC", '\n');
    field(out, "STATION_CALLSIGN", "IK1ABC", '\n');
    field(out, "CALL", c.call, '\n');
    std::string band = c.band;
    for (char& ch : band) ch = static_cast<char>(ch == 'm' ? 'M' : ch);
    field(out, "BAND", band, '\n');
    if (rng.chance(0.6)) field(out, "FREQ", freq_text(c.freq, 5), '\n');
    field(out, "MODE", mode, '\n');
    field(out, "APP_LoTW_MODEGROUP", lotw_mode_group(mode), '\n');
    // When the mode passed in is already the submode's name, SUBMODE is left out: MFSK with FT4
    // gives either both fields or MODE FT4 alone.
    if (!c.submode.empty() && mode == c.mode) field(out, "SUBMODE", c.submode, '\n');
    field(out, "QSO_DATE", c.date, '\n');
    field(out, "TIME_ON", time, '\n');
    field(out, "QSL_RCVD", confirmed ? "Y" : "N", '\n');
    if (confirmed) {
        field(out, "QSLRDATE", c.date, '\n');
        field(out, "DXCC", std::to_string(c.dxcc), '\n');
        field(out, "COUNTRY", c.country, '\n');
        // Zones are padded to two digits here, 05 for zone 5, while station_log() writes a plain
        // 5.
        field(out, "CQZ", two(c.cqz), '\n');
        field(out, "ITUZ", two(c.ituz), '\n');
        if (!c.state.empty()) field(out, "STATE", c.state, '\n');
        if (rng.chance(0.5)) field(out, "GRIDSQUARE", c.grid, '\n');
    }
    out += "<eor>\n\n";
}

std::string lotw_header(std::size_t records) {
    std::string out =
        "ARRL Logbook of the World Status Report\nGenerated at 2024-03-16 10:00:00\nfor IK1ABC\nQuery:\n"
        "    QSL ONLY: YES\n\n";
    field(out, "PROGRAMID", "LoTW", '\n');
    field(out, "APP_LoTW_NUMREC", std::to_string(records), '\n');
    out += "\n<eoh>\n\n";
    return out;
}

}  // namespace

std::vector<Contact> contacts(std::size_t n, std::uint64_t seed) {
    Rng rng(seed);
    std::vector<Contact> out;
    out.reserve(n);
    // Minutes since 1970. Each turn of the loop adds 1 to 5, or 60 to 3059 in about 2% of cases,
    // so times strictly increase and no two contacts share a minute.
    std::int64_t minute = 15340LL * 1440;  // 2012-01-01
    for (std::size_t i = 0; i < n; ++i) {
        // Bursts during contests, long pauses now and then.
        minute += rng.chance(0.02) ? 60 + static_cast<std::int64_t>(rng.below(3000)) : 1 + rng.below(5);
        const Entity& e = weighted(rng, kEntities);
        const ModePick& m = weighted(rng, kModes);
        const BandPick& b = kBands[rng.below(std::size(kBands))];
        Contact c;
        // A digit and one to three letters follow the prefix, for example IK4AB. Nothing prevents
        // the same call from coming up twice.
        c.call = std::string(e.prefix) + static_cast<char>('0' + rng.below(10));
        const std::size_t letters = 1 + rng.below(3);
        for (std::size_t k = 0; k < letters; ++k) c.call += static_cast<char>('A' + rng.below(26));
        c.band = b.band;
        const double base = m.mode == "CW" ? b.cw : m.mode == "SSB" ? b.ssb : b.ft8;
        // Adds 0 to 2999 Hz to the base: 14.074 with a draw of 1234 becomes 14.075234. Modes other
        // than CW and SSB start from the FT8 frequency.
        c.freq = base + static_cast<double>(rng.below(3000)) / 1e6;
        c.mode = m.mode;
        c.submode = m.submode;
        c.date = civil(minute / 1440);
        c.time = hhmmss(minute % 1440, static_cast<int>(rng.below(60)));
        c.country = e.country;
        c.dxcc = e.dxcc;
        c.cqz = e.cqz;
        c.ituz = e.ituz;
        c.cont = e.cont;
        // Elsewhere the state stays empty, which the writers take as a sign to leave the field
        // out. The draw is made only for these contacts.
        if (e.dxcc == 291) c.state = kStates[rng.below(std::size(kStates))];
        // Elements of a braced list are evaluated left to right, so the four draws have a fixed
        // order. Passing them as ordinary function arguments would not guarantee that.
        c.grid = std::string{static_cast<char>('A' + rng.below(18)), static_cast<char>('A' + rng.below(18)),
                             static_cast<char>('0' + rng.below(10)), static_cast<char>('0' + rng.below(10))};
        out.push_back(std::move(c));
    }
    return out;
}

std::string station_log(const std::vector<Contact>& contacts, std::uint64_t seed) {
    Rng rng(seed);
    std::string out = "Generated log of IK1ABC\n";
    field(out, "ADIF_VER", "3.1.4", '\n');
    field(out, "PROGRAMID", "GenLog", '\n');
    field(out, "PROGRAMVERSION", "2.4.1", '\n');
    out += "<EOH>\n";
    out.reserve(contacts.size() * 360 + out.size());
    for (const Contact& c : contacts) {
        field(out, "CALL", c.call);
        field(out, "QSO_DATE", c.date);
        field(out, "TIME_ON", c.time);
        field(out, "QSO_DATE_OFF", c.date);
        field(out, "TIME_OFF", shifted_time(c.time, 1));
        field(out, "BAND", c.band);
        field(out, "FREQ", freq_text(c.freq, 6));
        field(out, "MODE", c.mode);
        if (!c.submode.empty()) field(out, "SUBMODE", c.submode);
        const bool data = c.mode != "CW" && c.mode != "SSB" && c.mode != "FM";
        // Sent and received are drawn in separate statements, which fixes their order. CW and
        // voice contacts get constant reports and use no draw.
        const std::string rst_s = data ? report_db(rng) : c.mode == "CW" ? "599" : "59";
        const std::string rst_r = data ? report_db(rng) : c.mode == "CW" ? "579" : "57";
        field(out, "RST_SENT", rst_s);
        field(out, "RST_RCVD", rst_r);
        field(out, "STATION_CALLSIGN", "IK1ABC");
        field(out, "MY_GRIDSQUARE", "JN45LN");
        field(out, "TX_PWR", rng.chance(0.5) ? "100" : "50");
        if (rng.chance(0.4)) field(out, "NAME", kNames[rng.below(std::size(kNames))]);
        field(out, "GRIDSQUARE", c.grid);
        field(out, "COUNTRY", c.country);
        field(out, "DXCC", std::to_string(c.dxcc));
        field(out, "CQZ", std::to_string(c.cqz));
        field(out, "ITUZ", std::to_string(c.ituz));
        field(out, "CONT", c.cont);
        if (!c.state.empty() && rng.chance(0.5)) field(out, "STATE", c.state);
        if (rng.chance(0.25)) field(out, "COMMENT", kComments[rng.below(std::size(kComments))]);
        // Confirmation is nested in the upload, so about 70% of records are marked sent and half
        // of those, 35% of all, also received.
        if (rng.chance(0.7)) {
            field(out, "LOTW_QSL_SENT", "Y");
            field(out, "LOTW_QSLSDATE", c.date);
            if (rng.chance(0.5)) {
                field(out, "LOTW_QSL_RCVD", "Y");
                field(out, "LOTW_QSLRDATE", c.date);
            }
        }
        out += "<EOR>\n";
    }
    return out;
}

// The next seed gives the writer a sequence other than the one that built the contacts.
std::string station_log(std::size_t n, std::uint64_t seed) { return station_log(contacts(n, seed), seed + 1); }

std::string lotw_report(const std::vector<Contact>& contacts, double share, std::uint64_t seed) {
    Rng rng(seed);
    std::string out = lotw_header(static_cast<std::size_t>(static_cast<double>(contacts.size()) * share));
    out.reserve(contacts.size() * 300 + out.size());
    for (const Contact& c : contacts) {
        if (!rng.chance(share)) continue;
        // Logging programs and LoTW disagree now and then on the minute or the mode.
        const std::string time = rng.chance(0.05) ? shifted_time(c.time, static_cast<int>(rng.below(7)) - 3) : c.time;
        // Half of the contacts with a submode are reported under its name. Those without one skip
        // the draw because && stops early.
        const std::string mode = !c.submode.empty() && rng.chance(0.5) ? c.submode : c.mode;
        // The confirmation draw is an argument, so it happens before the draws inside
        // lotw_record().
        lotw_record(out, c, time, mode, rng.chance(0.85), rng);
        // About one reported contact in a hundred is followed by a confirmed copy under another
        // call: IK4AB also appears as IK4ABX.
        if (rng.chance(0.01)) {
            Contact other = c;
            other.call += "X";
            lotw_record(out, other, other.time, other.mode, true, rng);
        }
    }
    return out;
}

std::string incremental_report(const std::vector<Contact>& held, std::size_t replaced, std::size_t added,
                               std::uint64_t seed) {
    Rng rng(seed);
    std::string out = lotw_header(replaced + added);
    // Picks with repetition, so one held contact can appear more than once. The check for an empty
    // list keeps below() from being called with zero.
    for (std::size_t i = 0; i < replaced && !held.empty(); ++i) {
        const Contact& c = held[rng.below(held.size())];
        lotw_record(out, c, c.time, c.mode, true, rng);
    }
    // Flipping bits of the seed keeps these contacts from using the same sequence as the picks
    // above.
    std::vector<Contact> fresh = contacts(added, seed ^ 0x5555);
    for (Contact& c : fresh) {
        c.date = "2025" + c.date.substr(4);  // after everything held
        lotw_record(out, c, c.time, c.mode, true, rng);
    }
    return out;
}

}  // namespace gen_adif
