/*
 * Produces the words printed on a QSL card, the name its image is saved under and the rows of the
 * details grid. Card texts follow the language flag passed in or carried by CardData, while the
 * grid labels follow the interface language through lang::t, so the two can differ. For the grid,
 * detail_rows reads each field from both records, trims it, then hands it to shown for display and
 * to differ for comparison. Nothing here keeps state between calls, but several results are views,
 * valid only as long as the text they point into.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/adif.hpp"
#include "core/card.hpp"
#include "core/lang.hpp"
#include "core/text.hpp"

namespace card {

// The text comes back untrimmed, as a view into the caller's storage; only the dash is a literal.
std::string_view or_dash(std::string_view s) { return text::trim(s).empty() ? std::string_view("—") : s; }

namespace {

std::string_view in(bool english, std::string_view it, std::string_view en) { return english ? en : it; }

}  // namespace

std::string footer_text(const CardData& d, CardKind kind) {
    const bool en = d.english;
    switch (kind) {
        case CardKind::Confirmed:
            // The format string is chosen at run time, so fmt::runtime gives up the compile-time
            // check: each translation must keep a single placeholder, since a second one would
            // throw when the card is made.
            return fmt::format(fmt::runtime(in(en, "Confermato su ARRL Logbook of The World il {}   ·   Tnx QSO & 73!",
                                               "Confirmed via ARRL Logbook of The World on {}   ·   Tnx QSO & 73!")),
                               or_dash(d.confirmed_on));
        case CardKind::Pending:
            return std::string(in(en, "QSO caricato su LoTW — in attesa della conferma del corrispondente",
                                  "QSO uploaded to LoTW — waiting for the other station's confirmation"));
        case CardKind::NotOnLotw:
            return std::string(in(en, "QSO non ancora su LoTW — da caricare per averne la conferma",
                                  "QSO not on LoTW yet — upload it to have it confirmed"));
        case CardKind::Sample:
            return std::string(in(en, "Anteprima di esempio — scegli un QSO confermato dalla tabella",
                                  "Sample preview — pick a confirmed QSO in the table"));
    }
    // Reached only by a value outside the enum; every named kind returns above.
    return {};
}

std::string_view stamp_text(CardKind kind, bool english) {
    switch (kind) {
        case CardKind::Pending: return in(english, "IN ATTESA", "PENDING");
        case CardKind::NotOnLotw: return in(english, "NON CARICATO", "NOT UPLOADED");
        // A sample carries the same stamp as a confirmed card; only the footer tells them apart.
        case CardKind::Confirmed:
        case CardKind::Sample: break;
    }
    return in(english, "CONFERMATO", "CONFIRMED");
}

std::string_view photo_placeholder(PhotoWait wait, const CardData& d, bool saving) {
    // Tested before the wait state, so no passing message can reach a saved image. This is a view
    // into d, unlike the literals below.
    if (saving) return d.my_call;
    switch (wait) {
        case PhotoWait::Loading: return in(d.english, "Scarico la foto da QRZ…", "Downloading the photo from QRZ…");
        case PhotoWait::Failed: return in(d.english, "Nessuna foto su QRZ", "No photo on QRZ");
        case PhotoWait::NotAsked: break;
    }
    return in(d.english, "Foto da QRZ su richiesta", "QRZ photo on request");
}

namespace {

// Appends one word lower-cased, with its first code point raised unless it is a small word.
void append_word(std::string& out, std::string_view word) {
    // Lower-casing first makes the small-word test ignore case. Position does not matter, so "THE
    // GAMBIA" becomes "the Gambia".
    const std::string lower = text::to_lower(word);
    if (lower == "the" || lower == "and" || lower == "of") {
        out += lower;
        return;
    }
    // Only the first code point is raised; its full mapping may be longer than one.
    const std::size_t first = text::first_cp_len(lower);
    out += text::to_upper(std::string_view(lower).substr(0, first));
    // With a std::string the second argument is a start position, so this adds the rest of the
    // word; with a char pointer it would be a length.
    out.append(lower, first);
}

}  // namespace

// The language flag stays false, so the card is Italian until the caller sets it. The year is
// pasted in as given.
CardData sample_contact(std::string_view year) {
    CardData d;
    d.call = "EA8TL";
    d.country = "Canary Islands";
    d.grid = "IL18";
    d.date = "12/10/" + std::string(year);
    d.time = "09:30";
    d.band = "20m";
    d.freq = "14.074";
    d.mode = "FT8";
    d.rst_sent = "-08";
    d.rst_rcvd = "-12";
    d.confirmed_on = "20/10/" + std::string(year);
    return d;
}

std::string title_case(std::string_view s) {
    // Painted every frame: the words are walked in place, not collected.
    std::string out;
    // start is the offset of the word being read, or npos between words.
    std::size_t i = 0, start = std::string_view::npos;
    while (i <= s.size()) {
        std::size_t j = i;
        // The end of the text counts as a gap, which flushes the last word, and testing it first
        // keeps next_cp from reading past the end. In "ISLE  OF" the gap at 4 writes "Isle", the
        // one at 5 finds no open word, and the end at 8 adds " of".
        const bool gap = i == s.size() || text::is_space(text::next_cp(s, j));
        if (gap && start != std::string_view::npos) {
            if (!out.empty()) out += ' ';
            append_word(out, s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!gap && start == std::string_view::npos) {
            start = i;
        }
        // At the end j equals i, so without this break the loop would never finish.
        if (i == s.size()) break;
        i = j;
    }
    return out;
}

namespace {

// The characters Windows refuses in a file name: a callsign typed as "EA8\IU1KQ" must still
// give a name that every system can save.
bool forbidden_in_file_name(char c) {
    return c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

}  // namespace

std::string file_name(std::string_view call, std::string_view date) {
    std::string out = "QSL_";
    // Going byte by byte is fine for UTF-8: the refused characters are ASCII and never occur
    // inside a longer sequence.
    for (char c : call) out += forbidden_in_file_name(c) ? '-' : c;
    out += '_';
    for (char c : date) {
        // Must come before the general test, which also matches "/" and would leave dashes in the
        // date.
        if (c == '/') continue;
        out += forbidden_in_file_name(c) ? '-' : c;
    }
    out += ".png";
    return out;
}

namespace {

// How a field is shown and compared: dates and times as the table writes them, frequencies
// as numbers.
enum class Kind { Text, Date, Time, Freq };

struct DetailField {
    std::string_view it, en, field;
    Kind kind = Kind::Text;
};

// The order here is the order of the grid; entries without a kind are plain text.
constexpr DetailField kDetailFields[] = {
    {"Nominativo", "Callsign", "CALL"},
    {"Data", "Date", "QSO_DATE", Kind::Date},
    {"Ora UTC", "UTC time", "TIME_ON", Kind::Time},
    {"Banda", "Band", "BAND"},
    {"Frequenza", "Frequency", "FREQ", Kind::Freq},
    {"Modo", "Mode", "MODE"},
    {"Paese", "Country", "COUNTRY"},
    {"Locatore", "Locator", "GRIDSQUARE"},
    {"Zona CQ", "CQ zone", "CQZ"},
    {"Zona ITU", "ITU zone", "ITUZ"},
    {"Stato/Prov.", "State/Prov.", "STATE"},
    {"QSL ricevuta", "QSL received", "QSL_RCVD"},
    {"Data conferma", "Confirmation date", "QSLRDATE", Kind::Date},
    {"LoTW inviato", "LoTW sent", "LOTW_QSL_SENT"},
    {"LoTW ricevuto", "LoTW received", "LOTW_QSL_RCVD"},
    {"Data conf. LoTW", "LoTW conf. date", "LOTW_QSLRDATE", Kind::Date},
};

// Two frequencies (MHz) closer than this are the same: logs round them differently.
constexpr double kFreqTolerance = 0.0005;

// True for an empty text, so callers check the length themselves.
bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// HHMMSS as hh:mm:ss; HHMM is whole minutes, so hh:mm:00. Anything else as stored.
std::string pretty_time(std::string_view t) {
    if ((t.size() != 4 && t.size() != 6) || !all_digits(t)) return std::string(t);
    const std::string_view seconds = t.size() == 6 ? t.substr(4, 2) : std::string_view("00");
    return fmt::format("{}:{}:{}", t.substr(0, 2), t.substr(2, 2), seconds);
}

// The whole text must be a finite number: "14.074 MHz" gives nothing, and so do "inf" and "nan",
// which from_chars accepts. It skips no leading spaces, hence the trimmed input.
std::optional<double> number(std::string_view s) {
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Dates and times are formatted from the trimmed text; other kinds keep the stored one, spaces
// included.
std::string shown(Kind kind, std::string_view trimmed, std::string_view raw) {
    switch (kind) {
        case Kind::Date: return adif::pretty_date(trimmed);
        case Kind::Time: return pretty_time(trimmed);
        case Kind::Text:
        case Kind::Freq: break;
    }
    return std::string(raw);
}

bool differ(Kind kind, std::string_view a, std::string_view b) {
    if (kind == Kind::Freq) {
        const auto x = number(a), y = number(b);
        // 14.074 and 14.0743 are 0.0003 MHz apart and count as equal; 14.074 and 14.075 do not. If
        // either side is not a number, the texts are compared instead.
        if (x && y) return std::fabs(*x - *y) > kFreqTolerance;
    }
    // Compared as displayed, so "0930" equals "093000": both become 09:30:00.
    if (kind == Kind::Time) return pretty_time(a) != pretty_time(b);
    return text::to_upper(a) != text::to_upper(b);
}

}  // namespace

// Either pointer may be null; that side then reads as empty in every row.
std::vector<DetailRow> detail_rows(const adif::Qso* log, const adif::Qso* lotw) {
    std::vector<DetailRow> rows;
    for (const DetailField& f : kDetailFields) {
        const std::string_view a = log ? log->get(f.field) : std::string_view();
        const std::string_view b = lotw ? lotw->get(f.field) : std::string_view();
        const std::string_view ta = text::trim(a), tb = text::trim(b);
        if (ta.empty() && tb.empty()) continue;
        // A value on one side only is shown but never marked as a difference.
        rows.push_back(DetailRow{lang::t(f.it, f.en), shown(f.kind, ta, a), shown(f.kind, tb, b),
                                 !ta.empty() && !tb.empty() && differ(f.kind, ta, tb)});
    }
    return rows;
}

}  // namespace card
