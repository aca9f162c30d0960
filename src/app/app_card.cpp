// The card panel's operations: the texts of a row's card, saving it, its background.
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.hpp"
#include "core/lang.hpp"
#include "core/text.hpp"
#include "platform/image_io.hpp"

namespace {

// Made up, but shaped like the real thing: an operator near JN35.
constexpr std::string_view kDemoName = "Marco";
constexpr std::string_view kDemoQth = "Torino";

// The LoTW record's value when present and not blank, else the log contact's; trimmed.
std::string lotw_first(const adif::Qso* lotw, const adif::Qso* log, std::string_view field) {
    if (lotw)
        if (const std::string_view v = text::trim(lotw->get(field)); !v.empty()) return std::string(v);
    // With neither record at hand the result is an empty string, so a caller can test it with
    // empty() and go on to its next source.
    return log ? std::string(text::trim(log->get(field))) : std::string();
}

// The own-station lines: the settings, with the LoTW record's station fields as fallback.
void own_station(card::CardData& d, const Settings& s, const adif::Qso* lotw) {
    d.my_call = text::to_upper(text::trim(s.my_call));
    // Reached only when the setting is blank. The record's callsign is copied as it stands,
    // without the trimming and upper-casing that the typed one gets.
    if (d.my_call.empty() && lotw) d.my_call = std::string(lotw->get("STATION_CALLSIGN"));
    d.my_name = s.my_name;
    d.my_qth = s.my_qth;
    // The demo name and place go in as a pair, and only when both settings are empty: a user who
    // filled in just one of them sees that one and a blank, never a mix with the sample.
    if (s.use_demo && d.my_name.empty() && d.my_qth.empty()) {
        d.my_name = kDemoName;
        d.my_qth = kDemoQth;
    }
    d.my_grid = text::to_upper(text::trim(s.my_grid));
    if (d.my_grid.empty() && lotw) d.my_grid = std::string(lotw->get("MY_GRIDSQUARE"));
    d.english = s.card_english;
}

}  // namespace

// Builds the card's texts from up to two records of the same contact. Country, grid and
// confirmation date prefer the LoTW record, while call, date, time, band, mode and frequency come
// from the log contact when there is one.
card::CardData App::card_for(const compare::Row& row) const {
    // A row holds indices into log and lotw, not pointers. An index past the end is treated like a
    // missing record, so a row older than the present records cannot read out of bounds.
    const adif::Qso* lg = row.log && *row.log < log.size() ? &log[*row.log] : nullptr;
    const adif::Qso* lw = row.lotw && *row.lotw < lotw.size() ? &lotw[*row.lotw] : nullptr;
    card::CardData d;
    own_station(d, settings, lw);
    const adif::Qso* primary = lg ? lg : lw;
    // With no record at all the card still carries the own-station lines filled in above.
    if (!primary) return d;
    d.call = primary->call();
    d.country = lotw_first(lw, lg, "COUNTRY");
    if (d.country.empty()) d.country = primary->resolved_country();
    d.grid = lotw_first(lw, lg, "GRIDSQUARE");
    d.date = primary->date_pretty();
    d.time = primary->time_pretty();
    d.band = primary->band();
    d.mode = primary->mode();
    d.freq = primary->freq_pretty();
    // The card's frequency goes without its unit: "14.074 MHz" becomes "14.074". A text without
    // that ending is left whole.
    if (constexpr std::string_view unit = " MHz"; d.freq.ends_with(unit)) d.freq.resize(d.freq.size() - unit.size());
    // The signal reports are read from the log alone, so a contact found only on LoTW leaves both
    // empty.
    if (lg) {
        d.rst_sent = lg->get("RST_SENT");
        d.rst_rcvd = lg->get("RST_RCVD");
    }
    std::string confirmed = lotw_first(lw, lg, "QSLRDATE");
    if (confirmed.empty() && lg) confirmed = text::trim(lg->get("LOTW_QSLRDATE"));
    d.confirmed_on = adif::pretty_date(confirmed);
    return d;
}

// No row means the sample card. OnlyOnLotw shares the Pending card; naming both cases without a
// default lets the compiler warn when a new status is added.
card::CardKind App::card_kind(const compare::Row* row) {
    if (!row) return card::CardKind::Sample;
    switch (row->status.value) {
        case compare::Status::Confirmed: return card::CardKind::Confirmed;
        case compare::Status::NotOnLotw: return card::CardKind::NotOnLotw;
        case compare::Status::Pending:
        case compare::Status::OnlyOnLotw: break;
    }
    return card::CardKind::Pending;
}

// Turns the state of the call's entry in photos into the text drawn where the photo would be. An
// absent entry, or one neither loading nor failed, counts as not asked.
std::string_view App::photo_placeholder(const card::CardData& d) const {
    const bool saving = capture && capture->capture.kind == Capture::Kind::Card;
    card::PhotoWait wait = card::PhotoWait::NotAsked;
    const std::string call = text::to_upper(text::trim(d.call));
    // An empty call skips the lookup by starting from end(), which the condition then rejects.
    if (const auto it = call.empty() ? photos.end() : photos.find(call); it != photos.end()) {
        if (std::holds_alternative<PhotoState::Loading>(it->second.value)) wait = card::PhotoWait::Loading;
        if (std::holds_alternative<PhotoState::Failed>(it->second.value)) wait = card::PhotoWait::Failed;
    }
    return card::photo_placeholder(wait, d, saving);
}

// Passes no LoTW record, so the own-station lines depend on the settings alone and blank ones have
// no fallback.
card::CardData App::sample_card() const {
    card::CardData d = card::sample_contact("2024");
    own_station(d, settings, nullptr);
    return d;
}

// Only a confirmed row can be saved. The row is read before the dialog opens and the callback
// keeps no reference to it, so the rows may be rebuilt while the user is choosing a file.
void App::save_card_dialog() {
    if (!selected || *selected >= outcome.rows.size()) return;
    const compare::Row& row = outcome.rows[*selected];
    if (row.status != compare::Status::Confirmed) return;
    const card::CardData d = card_for(row);
    platform::DialogRequest request{platform::DialogRequest::Kind::Save,
                                    std::string(lang::t("Salva la cartolina QSL", "Save the QSL card")),
                                    {{"PNG", {"png"}}},
                                    card::file_name(d.call, d.date)};
    dialogs->show(std::move(request), [this](std::optional<std::filesystem::path> path) {
        if (!path) return;
        // The capture crops the card in its large form, which the next frames draw.
        card_zoom = true;
        capture = PendingCapture{Capture{Capture::Kind::Card, std::move(*path)}, 3, false};
    });
}

void App::choose_card_background() {
    platform::DialogRequest request{
        platform::DialogRequest::Kind::Open,
        std::string(lang::t("Scegli lo sfondo della cartolina", "Choose the card background")),
        {{"Immagine", {"png", "jpg", "jpeg", "webp", "bmp"}}},
        {}};
    dialogs->show(std::move(request), [this](std::optional<std::filesystem::path> path) {
        if (path) set_card_background(*path);
    });
}

// Decoding a big picture takes seconds: never on the UI thread.
void App::set_card_background(const std::filesystem::path& path, bool announce) {
    // Each request takes a new number, which travels with the picture and lets apply_background
    // tell the latest choice from the earlier ones.
    const std::uint64_t request = ++background_request;
    background_loading = true;
    try {
        // The thread gets its own copies of the sender, the path and the number, and touches no
        // member of App; the result comes back only as a message.
        std::thread([sender = sender, path, request, announce] {
            sender.send(Msg{Msg::Background{path, load_picture_file(path, kMaxBackgroundSide), request, announce}});
        }).detach();
    } catch (const std::system_error&) {
        // No worker started, so no message will ever arrive to clear the flag.
        background_loading = false;
        if (announce) set_status(std::string(lang::t("Immagine non leggibile", "Unreadable image")), true);
    }
}

void App::apply_background(Msg::Background& done) {
    if (done.request != background_request) return;  // a later choice, or a removal, came since
    background_loading = false;
    if (!done.result) {
        // The card keeps the background it had, and the settings the path that goes with it.
        if (done.announce) set_status(std::string(lang::t("Immagine non leggibile", "Unreadable image")), true);
        return;
    }
    // The old texture is set aside rather than destroyed here, since the frame being drawn may
    // still use it.
    if (card_background) retired_textures.push_back(std::move(card_background));
    card_background = shell.upload_texture("sfondo", done.result.value(), true);
    settings.background_path = std::move(done.path);
    if (done.announce) clear_error();
}

void App::remove_card_background() {
    ++background_request;  // a picture still being decoded is not wanted any more
    background_loading = false;
    if (card_background) retired_textures.push_back(std::move(card_background));
    // Moving a value out does not by itself promise an empty holder, so the reset is what leaves
    // the card without a background.
    card_background.reset();
    settings.background_path.reset();
    clear_error();
}
