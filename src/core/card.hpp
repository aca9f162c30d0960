#pragma once
// The QSL card: its texts, colour themes and what it certifies.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adif.hpp"

namespace card {

struct Theme {
    enum Value : std::uint8_t { Notte, Tramonto, Bosco, Carta };
    Value value = Notte;

    constexpr Theme() = default;
    constexpr Theme(Value v) : value(v) {}
    /// The label in the interface language.
    std::string_view label() const;
    /// The name stored in the settings file.
    std::string_view name() const;
    static std::optional<Theme> from_name(std::string_view name);
    friend constexpr bool operator==(Theme, Theme) = default;
};

/// What a card certifies: a confirmed QSO, one on LoTW still waiting, one not on LoTW at all
/// (so not uploaded, whatever else it is), or made-up sample data.
enum class CardKind : std::uint8_t { Confirmed, Pending, Sample, NotOnLotw };

struct CardData {
    std::string my_call, my_name, my_qth, my_grid;
    std::string call, country, grid;
    std::string date, time, band, freq, mode;
    std::string rst_sent, rst_rcvd, confirmed_on;
    bool english = false;
};

/// The built-in sample contact of the sample cards (Canary Islands, 20m FT8), worked on
/// 12 October and confirmed on 20 October of the given year; the own-station texts empty.
CardData sample_contact(std::string_view year);

/// The footer line of a card, in the card's language: what it certifies, and no more.
std::string footer_text(const CardData& data, CardKind kind);
/// The stamp's lower line, in the card's language: "CONFERMATO", "IN ATTESA", "NON CARICATO".
std::string_view stamp_text(CardKind kind, bool english);

/// The state of a photo that is not there (yet).
enum class PhotoWait : std::uint8_t { NotAsked, Loading, Failed };
/// What the photo box of a card without photo says, in the card's language. A card being
/// saved shows the station's own call there instead (empty without one): an image must not
/// keep a passing "on request" or "downloading".
std::string_view photo_placeholder(PhotoWait wait, const CardData& data, bool saving);

/// The text when it holds anything but white space, else an em dash.
std::string_view or_dash(std::string_view text);

/// Words split at white space, lower-cased, each but "the", "and" and "of" with its first
/// character raised, joined by single spaces: "UNITED STATES OF AMERICA" gives
/// "United States of America".
std::string title_case(std::string_view text);

/// The file name proposed for a saved card: "QSL_{call}_{date}.png", every "/" of the
/// callsign as "-" and the DD/MM/YYYY date without its slashes; any other character that
/// Windows refuses in a name (\ : * ? " < > |) becomes "-" as well.
std::string file_name(std::string_view call, std::string_view date);

/// One line of the QSO details grid: a field's label and its values on both sides, as stored
/// except dates (DD/MM/YYYY) and times (hh:mm:ss).
struct DetailRow {
    std::string_view label;  // in the interface language
    std::string log, lotw;
    // Both given and different: frequencies by more than 0.5 kHz, times as hh:mm:ss, the rest
    // after trimming and upper-casing.
    bool differ = false;
};

/// The details grid of a contact, in its fixed order of fields; a field empty or absent
/// on both sides is left out.
std::vector<DetailRow> detail_rows(const adif::Qso* log, const adif::Qso* lotw);

}  // namespace card
