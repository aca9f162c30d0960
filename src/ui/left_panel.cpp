// The side panel: station data, the LoTW account and download, the two files to open, the
// tolerance of the check, the exports, the sample data and the data folder.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/app.hpp"
#include "paint/fonts.hpp"
#include "app/settings.hpp"
#include "core/adif.hpp"
#include "core/lang.hpp"
#include "ui/palette.hpp"
#include "ui/widgets.hpp"

namespace {

// A button at least that large.
bool big_button(const std::string& text, ImVec2 at_least) {
    // The larger of the minimum and the text plus padding wins, separately for width and height.
    // With a minimum of 170 and 4 points of padding, a 100-wide text gives 170 and a 200-wide one
    // gives 208. A minimum of 0 leaves the natural size.
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 t = ImGui::CalcTextSize(text.c_str(), nullptr, true);
    return ImGui::Button(text.c_str(),
                         ImVec2(std::max(at_least.x, t.x + 2 * pad.x), std::max(at_least.y, t.y + 2 * pad.y)));
}

// One row of a grid. The id starts with "##", so it is not drawn and stays the same in both
// languages.
struct Field {
    const char* it;
    const char* en;
    // Edited in place by the input box, with no separate apply step; the string must outlive the
    // grid call.
    std::string* value;
    const char* id;
    // Null means a box without a hint. hint_en is read only when this one is set, so give both or
    // neither.
    const char* hint_it;
    const char* hint_en;
    bool masked = false;
};

// A two-column grid: labels on the left, 150-point fields on the right.
void grid(const char* id, std::initializer_list<Field> fields) {
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit)) return;
    for (const Field& f : fields) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::AlignTextToFramePadding();
        const std::string_view text = lang::t(f.it, f.en);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::TableSetColumnIndex(1);
        ImGui::SetNextItemWidth(150);
        const ImGuiInputTextFlags flags = f.masked ? ImGuiInputTextFlags_Password : 0;
        if (f.hint_it) {
            // The toolkit wants a null-terminated hint, which a string_view does not promise, so
            // the text is copied into a string that lives through the call.
            const std::string hint(lang::t(f.hint_it, f.hint_en));
            ImGui::InputTextWithHint(f.id, hint.c_str(), f.value, flags);
        } else {
            ImGui::InputText(f.id, f.value, flags);
        }
    }
    ImGui::EndTable();
}

// A turning arc while the download runs.
void spinner(float height) {
    // The start angle grows by 6 radians a second, a little under one turn, and the arc covers 4.5
    // of the circle's 6.28 radians, so the gap makes the turning visible. At height 30 the radius
    // is 9 and the centre lies 15 points in from the corner.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float r = height * 0.3f;
    const ImVec2 c(pos.x + height * 0.5f, pos.y + height * 0.5f);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(c, r, start, start + 4.5f, 24);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.5f);
    // The arc alone takes no layout space; this reserves its square so that the next item goes
    // beside it.
    ImGui::Dummy(ImVec2(height, height));
}

platform::FileFilter adif_filter() { return {"ADIF", {"adi", "adif", "ADI"}}; }

// A text in both languages.
struct Bi {
    // Views, not copies: the constants below point at literals, which live for the whole run. The
    // language is picked at each call, so a change of language reaches the panel on its next
    // drawing.
    std::string_view it, en;
    std::string_view operator()() const { return lang::t(it, en); }
};

// The panel's lines that cannot wrap, shared by the drawing and by the panel's first width.
constexpr Bi kRemember{"Ricorda la password su questo PC", "Remember the password on this PC"};
constexpr Bi kIncremental{"Solo le nuove conferme", "New confirmations only"};
// The {} is filled in by lang::f. Drawn through operator() instead, the braces would appear on
// screen.
constexpr Bi kIncrementalSince{"Solo le nuove conferme (dal {})", "New confirmations only (since {})"};
constexpr Bi kFull{"Tutto il report LoTW (lento)", "Full LoTW report (slow)"};
constexpr Bi kFrom{"QSO dal", "QSOs from"};
constexpr Bi kOnlyConfirmed{"Scarica solo i QSO confermati", "Download confirmed QSOs only"};
constexpr Bi kDownload{"⬇ Scarica da LoTW", "⬇ Download from LoTW"};
constexpr Bi kCancel{"Annulla", "Cancel"};
constexpr Bi kOpenReport{"📄 Apri report LoTW da file…", "📄 Open LoTW report from file…"};
constexpr Bi kOpenLog{"📂 Apri log ADIF…", "📂 Open ADIF log…"};
constexpr Bi kExportNew{"★ {} nuove conferme (ADIF per il log)…", "★ {} new confirmations (ADIF for your log)…"};
constexpr Bi kExportUpload{"Non ancora su LoTW (ADIF da caricare)…", "Not yet on LoTW (ADIF to upload)…"};
constexpr Bi kExportCsv{"Tabella del confronto (CSV)…", "Comparison table (CSV)…"};
constexpr Bi kDemoClose{"Chiudi i dati di esempio", "Close sample data"};
constexpr Bi kDemoOpen{"▶ Prova con dati di esempio", "▶ Try with sample data"};
constexpr Bi kOpenData{"📂 Apri la cartella dei dati", "📂 Open the data folder"};
constexpr Bi kActivity{"Aggiorna attività LoTW", "Update LoTW activity"};
constexpr Bi kRestore{"Ripristina il report precedente", "Restore the previous report"};
constexpr Bi kStation{"🏠 La mia stazione", "🏠 My station"};
constexpr Bi kLotw{"☁ Logbook of The World", "☁ Logbook of The World"};
constexpr Bi kLog{"📒 Log ufficiale di stazione", "📒 Official station log"};
constexpr Bi kMatching{"⚖ Confronto", "⚖ Matching"};
constexpr Bi kExport{"💾 Esporta", "💾 Export"};
constexpr Bi kData{"📁 Dove salvo i dati", "📁 Where data is saved"};

constexpr float kDownloadHeight = 30;  // the download button, and the spinner beside it
// Used for the "QSOs from" box and for its share of the panel's width. The grids set their own
// 150, so changing this does not resize them.
constexpr float kFieldWidth = 150;

void station(App& app) {
    Settings& s = app.settings;
    section(kStation());
    grid("##grid-station", {
                               {"Nominativo", "Callsign", &s.my_call, "##my_call", "es. IK1ABC", "e.g. IK1ABC"},
                               {"Nome", "Name", &s.my_name, "##my_name", nullptr, nullptr},
                               {"QTH", "QTH", &s.my_qth, "##my_qth", nullptr, nullptr},
                               {"Locatore", "Locator", &s.my_grid, "##my_grid", "es. JN35", "e.g. JN35"},
                           });
}

// The user name, password and download choices go straight into Settings, where the rest of the
// app reads them. Both radio buttons drive the single flag full_download, so exactly one is lit.
void lotw_account(App& app) {
    Settings& s = app.settings;
    section(kLotw());
    grid("##grid-lotw", {
                            {"Utente", "Username", &s.lotw_user, "##lotw_user", "nominativo LoTW", "LoTW username"},
                            {"Password", "Password", &s.lotw_password, "##lotw_password", nullptr, nullptr, true},
                        });
    ImGui::Checkbox(id_label(kRemember(), "remember").c_str(), &s.remember_password);

    gap(2);
    // The date is added once a latest confirmation is known; until then the shorter label is used.
    const std::string incremental = app.latest_confirmation ? lang::f(kIncrementalSince.it, kIncrementalSince.en,
                                                                      adif::pretty_date(*app.latest_confirmation))
                                                            : std::string(kIncremental());
    // The widget's id comes from what follows "###", so it stays the same when the date in the
    // label changes.
    if (ImGui::RadioButton((incremental + "###dl-new").c_str(), !s.full_download)) s.full_download = false;
    tooltip(
        "Lo stato LoTW si legge dal log di stazione; da LoTW arrivano solo le conferme successive all'ultima già "
        "nota e i QSO che LoTW ha ricevuto dall'ultimo download. Veloce.",
        "The LoTW status is read from the station log; only the confirmations after the latest known one and the "
        "QSOs LoTW received since the last download are downloaded. Fast.");
    if (ImGui::RadioButton(id_label(kFull(), "dl-full").c_str(), s.full_download)) s.full_download = true;
    // The start date and the confirmed-only choice are drawn for the full report alone. Hiding
    // them does not clear them: the values stay in Settings and are back when the full report is
    // chosen again.
    if (s.full_download) {
        ImGui::AlignTextToFramePadding();
        const std::string_view from = kFrom();
        ImGui::TextUnformatted(from.data(), from.data() + from.size());
        ImGui::SameLine();
        ImGui::SetNextItemWidth(kFieldWidth);
        const std::string hint(lang::t("AAAA-MM-GG (vuoto = tutti)", "YYYY-MM-DD (empty = all)"));
        ImGui::InputTextWithHint("##since", hint.c_str(), &s.since);
        ImGui::Checkbox(id_label(kOnlyConfirmed(), "only-confirmed").c_str(), &s.only_confirmed);
    }
}

// The button is disabled while a download runs, so a second one cannot be started from here. The
// press is handled before downloading is tested again, so the spinner and Cancel can appear in the
// same frame.
void download(App& app) {
    gap(4);
    ImGui::BeginDisabled(app.downloading);
    // big_button measures its text in the current font, so the bold one must be pushed before the
    // call. side_panel_content_width measures this label in the same font; change both together.
    ImGui::PushFont(fonts::get(fonts::Family::Bold, 14));
    const bool pressed = big_button(id_label(kDownload(), "download"), ImVec2(170, kDownloadHeight));
    ImGui::PopFont();
    ImGui::EndDisabled();
    if (pressed) app.start_lotw_download();
    if (app.downloading) {
        ImGui::SameLine();
        spinner(kDownloadHeight);
        // Below the button where the panel is too narrow for the whole row.
        const std::string cancel = id_label(kCancel(), "dl-cancel");
        flow(button_width(cancel));
        if (big_button(cancel, ImVec2(0, kDownloadHeight))) app.cancel_lotw_download();
    }

    if (ImGui::Button(id_label(kOpenReport(), "open-lotw").c_str())) {
        platform::DialogRequest request{platform::DialogRequest::Kind::Open,
                                        std::string(lang::t("Apri un report LoTW", "Open a LoTW report")),
                                        {adif_filter()},
                                        {}};
        // The chosen path arrives through the callback, and no path means nothing is opened. The
        // callback holds app by reference, so app must live as long as it can still be called.
        app.dialogs->show(std::move(request), [&app](std::optional<std::filesystem::path> path) {
            if (path) app.open_lotw_report(*path);
        });
    }
    if (!app.lotw_summary.empty()) note(app.lotw_summary, palette::summary);
}

// An empty log_name stands for no log open: the export hint is drawn and the rest is skipped. A
// named log without contacts still gets its line, ending in "0 QSO".
void station_log(App& app) {
    section(kLog());
    if (big_button(id_label(kOpenLog(), "open-log"), ImVec2(170, 28))) {
        platform::DialogRequest request{platform::DialogRequest::Kind::Open,
                                        std::string(lang::t("Apri il log di stazione", "Open the station log")),
                                        {adif_filter()},
                                        {}};
        app.dialogs->show(std::move(request), [&app](std::optional<std::filesystem::path> path) {
            if (path) app.open_station_log(*path);
        });
    }
    if (app.log_name.empty()) {
        note(lang::t("Esporta il log dal tuo programma in formato ADIF (.adi)",
                     "Export your log from your logging program as ADIF (.adi)"),
             palette::hint);
        return;
    }
    note(fmt::format("{} — {} QSO", app.log_name, app.log.size()), palette::summary);
    // The status line needs at least one confirmed or uploaded contact. With 0 confirmed and 12
    // uploaded it is still drawn, and the missing confirmation date becomes a dash.
    if (app.log_confirmed_count + app.log_uploaded_count > 0) {
        const std::string latest =
            app.log_latest_confirmation ? adif::pretty_date(*app.log_latest_confirmation) : std::string("—");
        note(lang::f("Stato LoTW letto dal log: {} confermati, {} caricati, ultima conferma {}",
                     "LoTW status read from the log: {} confirmed, {} uploaded, last confirmation {}",
                     app.log_confirmed_count, app.log_uploaded_count, latest),
             palette::log_status);
    }
}

// A small turning arc after the last item: the comparison is being worked out anew.
void busy_mark(const char* id) {
    // Built as a real item with an id, not just a drawing, so the item hooks see it and a test can
    // find it by its label. ItemAdd must come before the item info, since the recorder ignores
    // information about an id it has not met.
    ImGui::SameLine();
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImRect box(p, ImVec2(p.x + size, p.y + size));
    // Comes before the clipping test, so the line takes the same room whether or not the mark is
    // in view.
    ImGui::ItemSize(box);
    const ImGuiID item = ImGui::GetID(id);
    // False when the box is clipped away; there is nothing to draw then.
    if (!ImGui::ItemAdd(box, item)) return;
    // The macro on the next line refers to a variable named g, and expands to nothing in a build
    // without the test engine, where g would otherwise be reported as unused.
    [[maybe_unused]] ImGuiContext& g = *GImGui;
    IMGUI_TEST_ENGINE_ITEM_INFO(item, id, 0);
    // The angle is reduced to one turn in double before the cast: after 1000 seconds, 6000 radians
    // become about 5.84. A float holding the growing value would lose precision and the arc would
    // start to jerk.
    const float from = static_cast<float>(std::fmod(ImGui::GetTime() * 6.0, 2 * 3.14159265358979));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(box.GetCenter(), size * 0.35f, from, from + 4.4f, 16);
    // The line scales with the text but stays at least 1.5 thick: size 16 gives 1.92, while size
    // 10 would give 1.2 and is raised to 1.5.
    draw->PathStroke(palette::hint, 0, std::max(1.5f, size * 0.12f));
}

// The slider works on a clamped local copy. A stored tolerance outside the range is shown at the
// nearest limit, and the setting is changed through set_tolerance only when the user moves or
// types the value.
void matching(App& app) {
    section(kMatching());
    const std::string_view text = lang::t("Tolleranza sull'orario", "Time tolerance");
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (app.refreshing()) busy_mark("##refreshing");
    int minutes = static_cast<int>(clamp_tolerance(app.settings.tolerance));
    // Clamped also when a value is typed in (Ctrl+click), not only when dragged.
    if (ImGui::SliderInt("##tolerance", &minutes, static_cast<int>(min_tolerance), static_cast<int>(max_tolerance),
                         "%d min", ImGuiSliderFlags_AlwaysClamp))
        app.set_tolerance(minutes);
    note(lang::t("Come LoTW: stesso nominativo, banda e tipo di modo (CW, fonia, dati) entro la tolleranza.",
                 "Like LoTW: same callsign, band and mode group (CW, phone, data) within the tolerance."),
         palette::hint);
}

// Asks where to save, then writes the export there.
void save_as(App& app, std::string_view it, std::string_view en, const char* proposed,
             void (App::*write)(const std::filesystem::path&)) {
    // write is the App method that produces the file, called with the chosen path; without a path
    // nothing is written. It is captured by value and app by reference, so app must outlive the
    // callback. The title is fixed in the language current at the click.
    platform::DialogRequest request{platform::DialogRequest::Kind::Save, std::string(lang::t(it, en)), {}, proposed};
    app.dialogs->show(std::move(request), [&app, write](std::optional<std::filesystem::path> path) {
        if (path) (app.*write)(*path);
    });
}

// The three exports share save_as and differ in title, proposed name and App method. A further
// export needs its own label constant, which also belongs in side_panel_content_width.
void exports(App& app) {
    section(kExport());
    // Shown in the label and used to disable the button at 0, when there would be nothing new to
    // export. The fixed "###export-new" keeps the widget the same while the number changes.
    const std::size_t fresh = app.outcome.new_confirmations;
    ImGui::BeginDisabled(fresh == 0);
    if (ImGui::Button((lang::f(kExportNew.it, kExportNew.en, fresh) + "###export-new").c_str()))
        save_as(app, "Salva le nuove conferme", "Save the new confirmations", "nuove_conferme_lotw.adi",
                &App::export_new_confirmations);
    ImGui::EndDisabled();
    tooltip("QSO del log con LOTW_QSL_RCVD e LOTW_QSLRDATE aggiornati, da importare nel programma di log",
            "Log QSOs with updated LOTW_QSL_RCVD and LOTW_QSLRDATE, to import into your logging program");
    if (ImGui::Button(id_label(kExportUpload(), "export-upload").c_str()))
        save_as(app, "Salva i QSO da caricare su LoTW", "Save the QSOs to upload to LoTW", "da_caricare_su_lotw.adi",
                &App::export_not_on_lotw);
    // A report of confirmations only cannot tell an unconfirmed contact from one never uploaded,
    // so the upload export takes both. The hover text belongs to the button above and therefore
    // comes before the note.
    if (app.lotw_confirmations_only) {
        tooltip(
            "Il report in uso contiene solo conferme: qui finiscono anche i QSO già caricati e non ancora "
            "confermati",
            "The report in use holds confirmations only: this also takes the QSOs already uploaded but not yet "
            "confirmed");
        note(lang::t("Report di sole conferme: «Non su LoTW» vuol dire «non confermato», se il QSO sia stato "
                     "caricato non si sa.",
                     "Confirmations-only report: \"Not on LoTW\" means \"not confirmed\" and the upload state "
                     "is unknown."),
             palette::report_warning);
    }
    if (ImGui::Button(id_label(kExportCsv(), "export-csv").c_str()))
        save_as(app, "Salva la tabella del confronto", "Save the comparison table", "confronto_lotw.csv",
                &App::export_table);
}

// use_demo decides which of the two buttons exists, so sample data can be closed only while it is
// in use and loaded only while it is not.
void sample_data(App& app) {
    gap(14);
    ImGui::Separator();
    if (app.settings.use_demo) {
        note(lang::t("Stai vedendo dati di esempio.", "You are looking at sample data."), palette::gold);
        if (ImGui::Button(id_label(kDemoClose(), "demo-close").c_str())) app.leave_demo();
    } else if (ImGui::Button(id_label(kDemoOpen(), "demo-open").c_str())) {
        app.load_demo();
    }
}

void data_location(App& app) {
    section(kData());
    note(lang::t("Impostazioni, ultimo download LoTW e foto QRZ restano salvati qui e vengono ricaricati all'avvio:",
                 "Settings, the last LoTW download and QRZ photos are kept here and reloaded at start:"),
         palette::caption);
    const std::filesystem::path& dir = app.data_folder.dir;
    // ImGui expects UTF-8, and u8string gives the path in that encoding on every platform. Its
    // characters are copied into a plain string because note is given ordinary text.
    const std::u8string shown = dir.u8string();
    note(std::string(shown.begin(), shown.end()), palette::light, fonts::default_size, fonts::Family::Mono);
    // The result is dropped on purpose: a folder that fails to open gives no message here.
    if (ImGui::Button(id_label(kOpenData(), "open-data").c_str())) (void)app.browser->open(dir);
    if (auto line = saved_download_line(app.data_folder.saved_report_size)) note(*line, palette::caption);
    if (app.data_folder.has_backup) {
        // A running download would replace the cache under the restored report.
        ImGui::BeginDisabled(app.downloading);
        if (ImGui::Button(id_label(kRestore(), "restore-report").c_str())) app.restore_lotw_backup();
        ImGui::EndDisabled();
        tooltip(
            "Rimette il report LoTW che c'era prima dell'ultimo file aperto o download completo; quello di ora "
            "diventa la copia e puoi tornare indietro",
            "Puts back the LoTW report that was there before the last file opened or full download; the current "
            "one becomes the copy, so you can go back");
    }
    // Blocks a second update while one is running. The flag is read when the block begins, so a
    // click that changes it does not upset the matching EndDisabled.
    ImGui::BeginDisabled(app.activity_busy);
    if (ImGui::Button(id_label(kActivity(), "activity-update").c_str())) app.update_activity();
    ImGui::EndDisabled();
    tooltip("L'elenco pubblico di LoTW con l'ultimo upload di ogni utente; si aggiorna da solo una volta a settimana",
            "LoTW's public list of every user's last upload; it updates itself once a week");
}

}  // namespace

// Measures the lines that cannot wrap, in the current language, and returns the widest. A new
// label or button of this kind must be added here with its font and padding, or the panel may
// start too narrow for it. The download row is a sum: with a 170 button, spacing of 8, the 30
// spinner and a 58-wide Cancel it needs 274. Fonts must be loaded, since the text is measured with
// them.
float App::side_panel_content_width() const {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* normal = ImGui::GetFont();
    ImFont* bold = fonts::get(fonts::Family::Bold, 14);
    ImFont* heading = fonts::get(fonts::Family::Bold, 15);
    // A font that is not available falls back to the current one. FLT_MAX and 0 turn off the width
    // limit and wrapping, so the whole text is measured as one line, and rounding up avoids losing
    // a fraction of a point.
    auto text = [](ImFont* font, std::string_view s) {
        if (!font) font = ImGui::GetFont();
        return std::ceil(font->CalcTextSizeA(fonts::points(*font), FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x);
    };
    const float pad = 2 * style.FramePadding.x;
    const float mark = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x;  // a radio button's or check box's
    float widest = 0;
    auto fit = [&](float w) { widest = std::max(widest, w); };
    // Counts and dates at their widest, so the width stays right when they change.
    fit(mark + text(normal, lang::f(kIncrementalSince.it, kIncrementalSince.en, "00/00/0000")));
    // kIncremental is left out because the dated variant measured just above begins with the same
    // words and is longer.
    for (const Bi& choice : {kRemember, kFull, kOnlyConfirmed}) fit(mark + text(normal, choice()));
    fit(text(normal, kFrom()) + style.ItemSpacing.x + kFieldWidth);
    // The download row while a download runs: the button, the spinner and Cancel.
    fit(std::max(170.0f, text(bold, kDownload()) + pad) + style.ItemSpacing.x + kDownloadHeight + style.ItemSpacing.x +
        text(normal, kCancel()) + pad);
    // 170 repeats the minimum that station_log gives this button: a 140-wide text with 8 of
    // padding still takes 170. The two numbers must change together.
    fit(std::max(170.0f, text(normal, kOpenLog()) + pad));
    // Five digits stand in for the count, so up to 99999 new confirmations fit without widening
    // the panel.
    fit(text(normal, lang::f(kExportNew.it, kExportNew.en, 99999)) + pad);
    for (const Bi& button :
         {kOpenReport, kExportUpload, kExportCsv, kDemoClose, kDemoOpen, kOpenData, kRestore, kActivity})
        fit(text(normal, button()) + pad);
    for (const Bi& title : {kStation, kLotw, kLog, kMatching, kExport, kData}) fit(text(heading, title()));
    // The two grids (labels and 150-point fields) are narrower than all of these.
    return widest;
}

// The order of the calls is the order on screen. The sections pass nothing to each other and meet
// only in the App's state, so a change made by an earlier one, such as starting a download, is
// already seen by those below it in the same frame.
void App::left_panel() {
    station(*this);
    lotw_account(*this);
    download(*this);
    station_log(*this);
    matching(*this);
    exports(*this);
    sample_data(*this);
    data_location(*this);
}
