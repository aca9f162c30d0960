// App operations that produce ADIF files: the incremental merge and the two exports.
#include <algorithm>
#include <vector>

#include "app/app.hpp"
#include "app/staging.hpp"
#include "core/adif.hpp"
#include "core/compare.hpp"
#include "core/exports.hpp"
#include "core/lang.hpp"
#include "core/lotw_report.hpp"
#include "platform/files.hpp"

namespace {

// After incremental merges the cache holds records no download brings again, so it is
// replaced atomically. The text (hundreds of megabytes for a big station) is made and
// written on a thread of its own, from a snapshot that shares the records' fields instead
// of copying them; a failed write comes back as a message, and the next merge tries again.
// The header is our own, with the dates that say what the records cover.
void write_lotw_cache(const std::vector<adif::Qso>& lotw, const lotw_report::Dates& dates,
                      const Channel<Msg>::Sender& sender) {
    std::vector<adif::Fields> snapshot;
    snapshot.reserve(lotw.size());
    for (const adif::Qso& q : lotw) snapshot.push_back(q.fields());
    files::write_atomic_async(
        lotw_cache_file(),
        [snapshot = std::move(snapshot), header = lotw_report::cache_header(dates)](const files::Sink& sink) {
            return adif::write_to(sink, snapshot, header);
        },
        [sender, file = lotw_cache_file()](const Expected<void>& written) {
            if (written)
                sender.send(Msg{Msg::CacheSaved{}});
            else
                sender.send(Msg{Msg::SaveFailed{cannot_save_text(file, written.error())}});
        });
}

}  // namespace

namespace {

// A confirmation held is never taken back by a record that is none (an upload of the same
// contact again, say): LoTW does not withdraw confirmations.
bool replaces(const adif::Qso& held, const adif::Qso& fresh) {
    return compare::is_confirmed(fresh) || !compare::is_confirmed(held);
}

}  // namespace

void App::merge_lotw(std::string_view report, const Expected<std::string>* uploads) {
    std::optional<Expected<std::string>> second;
    if (uploads) second = *uploads;
    change([report = std::string(report), second = std::move(second), since = lotw_asked_since](Staging& s) {
        stage_merge_lotw(s, report, second ? &*second : nullptr, since);
    });
}

void stage_merge_lotw(Staging& s, std::string_view report, const Expected<std::string>* uploads,
                      const std::string& asked_since) {
    const std::vector<adif::Qso>& held = s.lotw_now();
    const bool held_covers = lotw_report::covers_uploads(
        s.held.lotw_dates,
        std::any_of(held.begin(), held.end(), [](const adif::Qso& q) { return !compare::is_confirmed(q); }));
    std::vector<adif::Qso> fresh = adif::parse(report);
    const std::size_t n = fresh.size();
    // A copy of the records shown when they are the ones merged into: the rows point into them.
    std::vector<adif::Qso>& lotw = s.lotw_to_change();
    s.changed = true;
    adif::merge(lotw, std::move(fresh), replaces);
    std::size_t received = 0;
    lotw_report::Dates uploads_dates;
    if (uploads && *uploads) {
        std::vector<adif::Qso> up = adif::parse(uploads->value());
        received = up.size();
        uploads_dates = lotw_report::dates(uploads->value());
        adif::merge(lotw, std::move(up), replaces);
    }
    s.held.lotw_dates =
        lotw_report::merged_dates(s.held.lotw_dates, held_covers, asked_since, lotw_report::dates(report),
                                  uploads_dates, lotw_report::latest_received(lotw).value_or(""));
    write_lotw_cache(lotw, s.held.lotw_dates, *s.sender);
    const auto m = static_cast<std::size_t>(
        std::count_if(lotw.begin(), lotw.end(), [](const adif::Qso& q) { return compare::is_confirmed(q); }));
    s.held.lotw_summary =
        lang::f("{} conferme scaricate ({} totali salvate)", "{} confirmations downloaded ({} saved in total)", n, m);
    std::optional<std::string> second_failed;
    if (uploads && !*uploads) second_failed = uploads->error();
    // The status line counts the new confirmations of the new comparison.
    s.then([n, received, asked_second = uploads != nullptr, second_failed](App& app) {
        app.recompute();
        const std::size_t fresh_ones = app.outcome.new_confirmations;
        if (!asked_second) {
            app.set_status(
                lang::f("LoTW: {} conferme dall'ultima data nota — {} nuove da riportare nel log",
                        "LoTW: {} confirmations since the latest known date — {} new ones to add to your log", n,
                        fresh_ones),
                false);
        } else if (!second_failed) {
            app.set_status(
                lang::f("LoTW: {} conferme dall'ultima data nota e {} QSO ricevuti da LoTW dall'ultimo download — "
                        "{} nuove da riportare nel log",
                        "LoTW: {} confirmations since the latest known date and {} QSOs received by LoTW since "
                        "the last download — {} new ones to add to your log",
                        n, received, fresh_ones),
                false);
        } else {
            // The confirmations are in; what LoTW received lately is not, and the user must know.
            app.set_status(
                lang::f("LoTW: {} conferme dall'ultima data nota — {} nuove da riportare nel log; i QSO caricati "
                        "di recente non sono arrivati: {}",
                        "LoTW: {} confirmations since the latest known date — {} new ones to add to your log; the "
                        "recently uploaded QSOs did not arrive: {}",
                        n, fresh_ones, *second_failed),
                true);
        }
    });
}

namespace {

namespace fs = std::filesystem;

// The same file however the two paths are spelled: links, "..", and on file systems that
// ignore letter case the case too (the file's identity decides where both exist).
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
    std::error_code ea, eb;
    const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

}  // namespace

Expected<void> App::write_export(const fs::path& path, std::string_view bytes) {
    return write_export_file(path, bytes, settings.log_path);
}

Expected<void> write_export_file(const fs::path& path, std::string_view bytes,
                                 const std::optional<fs::path>& station_log) {
    if (station_log && same_file(path, *station_log))
        return fail(std::string(lang::t("è il log di stazione, che non viene mai sovrascritto",
                                        "it is the station log, which is never overwritten")));
    // Through a link the file it points to is replaced, not the link.
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(path, ec))
        if (fs::path resolved = fs::weakly_canonical(path, ec); !ec) target = std::move(resolved);
    return files::write_atomic(target, bytes);
}

namespace {

// Writes the records and reports the outcome in the status line.
template <class Done>
void export_records(App& app, const std::filesystem::path& path, std::span<const adif::Qso* const> records, Done done) {
    if (auto r = app.write_export(path, adif::write(records)); !r) {
        app.set_status(lang::f("Errore: {}", "Error: {}", files::about(path, r.error())), true);
        return;
    }
    app.set_status(done(records.size()), false);
}

}  // namespace

void App::export_new_confirmations(const std::filesystem::path& path) {
    const std::vector<adif::Qso> copies = exports::new_confirmations(outcome, log, lotw);
    std::vector<const adif::Qso*> refs;
    refs.reserve(copies.size());
    for (const adif::Qso& q : copies) refs.push_back(&q);
    export_records(*this, path, refs, [](std::size_t k) {
        return lang::f("Esportate {} nuove conferme", "Exported {} new confirmations", k);
    });
}

void App::export_not_on_lotw(const std::filesystem::path& path) {
    export_records(*this, path, exports::not_on_lotw(outcome, log),
                   [](std::size_t k) { return lang::f("Esportati {} QSO", "Exported {} QSOs", k); });
}
