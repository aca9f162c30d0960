/*
 * Compares a station log with a LoTW report from the command line and turns the result into
 * counts, JSON and export files. run_check fixes the language first, because the option parser
 * already words its errors in it, then reads the log and the report through one shared buffer. The
 * comparison's rows refer to records by index, so both record vectors must stay alive and
 * unchanged until the output is done. Exports are written before anything goes to the output
 * stream, so a failed export leaves that stream empty.
 */
#include "app/check.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.hpp"
#include "app/settings.hpp"
#include "core/activity.hpp"
#include "core/adif.hpp"
#include "core/awards.hpp"
#include "core/compare.hpp"
#include "core/exports.hpp"
#include "core/lang.hpp"
#include "core/row_index.hpp"
#include "core/text.hpp"
#include "net/net.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;

namespace {

// An unset field selects a fallback: the cached download for the report, the saved setting for the
// tolerance, no file for an export. The log has no fallback, and read_options fails without it.
struct Options {
    std::optional<fs::path> log, report;
    bool json = false;
    std::optional<std::int64_t> tolerance;
    std::optional<fs::path> export_new, export_missing, export_csv;
};

// The same limits as the side panel's slider.
constexpr std::int64_t kMaxTolerance = 120;

// The whole text must be a number in range: "15" gives 15, while "15m", "", "-1" and "121" give
// nothing. The end pointer check is what rejects trailing characters, since from_chars stops
// quietly at the first one it can't use.
std::optional<std::int64_t> read_minutes(std::string_view s) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || v < 0 || v > kMaxTolerance) return std::nullopt;
    return v;
}

// The options in the interface language already chosen ("--en" is read before, with the settings).
Expected<Options> read_options(std::span<const std::string_view> args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // Points at the field that this option fills, or is null when the argument is not an
        // export option. Repeating an option overwrites the earlier value.
        std::optional<fs::path>* file = a == "--export-new"       ? &o.export_new
                                        : a == "--export-missing" ? &o.export_missing
                                        : a == "--export-csv"     ? &o.export_csv
                                                                  : nullptr;
        if (a == "--en") continue;
        if (a == "--json") {
            o.json = true;
        } else if (file || a == "--tolerance") {
            // An option where the value should be is a value forgotten, not a file to write.
            if (i + 1 >= args.size() || args[i + 1].starts_with("--"))
                return fail(lang::f("manca il valore di {}", "{} needs a value", a));
            // Advancing the index here consumes the value, so the loop doesn't take it for a
            // positional argument. A value with a single dash gets this far: "--tolerance -1" is
            // refused by read_minutes, not as a missing value.
            const std::string_view value = args[++i];
            if (file) {
                *file = files::from_utf8(value);
            } else if (!(o.tolerance = read_minutes(value))) {
                return fail(lang::f("la tolleranza va da 0 a {} minuti: {}", "the tolerance is 0 to {} minutes: {}",
                                    kMaxTolerance, value));
            }
        } else if (a.starts_with("-") && a.size() > 1) {
            // A lone "-" is exempt from this test and counts as a positional argument, that is, a
            // file name.
            return fail(lang::f("opzione sconosciuta: {}", "unknown option: {}", a));
        } else if (!o.log) {
            // Positional arguments are told apart by order alone: the first is the log, the second
            // the report, and a third is an error.
            o.log = files::from_utf8(a);
        } else if (!o.report) {
            o.report = files::from_utf8(a);
        } else {
            return fail(lang::f("un argomento di troppo: {}", "one argument too many: {}", a));
        }
    }
    if (!o.log)
        return fail(std::string(lang::t("manca il log di stazione: mota-lotw check LOG [REPORT] [opzioni]",
                                        "no station log given: mota-lotw check LOG [REPORT] [options]")));
    return o;
}

std::string file_name(const fs::path& p) { return text::sanitize_utf8(files::utf8(p.filename())); }

// The report named on the command line (which must be one), else the data folder's cached
// download, read and left as it is; no report at all is an empty one.
Expected<LoadedLotw> read_report(const Options& o, const std::optional<fs::path>& dir, adif::StreamBuffer& buffer) {
    if (o.report) {
        auto loaded = read_lotw_file(*o.report, lang::t("da file", "from file"), buffer);
        if (loaded && !loaded.value().is_report)
            return fail(lang::f("Questo file non è un report LoTW: {}", "This file is not a LoTW report: {}",
                                file_name(*o.report)));
        return loaded;
    }
    if (dir) {
        // A cache that can't be read is no error here: control falls through to the empty report,
        // unlike a report named by the user.
        if (auto cached = read_lotw_cache(lotw_cache_file(*dir),
                                          lang::t("ultimo download salvato", "last saved download"), buffer))
            return std::move(*cached);
    }
    LoadedLotw none;
    none.summary = lang::t("nessun report", "no report");
    return none;
}

// The data folder's LoTW activity list, read and left as it is. Without one there is nothing
// to say; one that does not read as a whole list is left out with a word on err, and the
// check goes on.
std::optional<activity::Table> read_activity(const std::optional<fs::path>& dir, std::FILE* err) {
    if (!dir) return std::nullopt;
    const fs::path file = activity_file(*dir);
    // With an error code, exists reports a failed lookup as false instead of throwing, so that
    // case also counts as having no list.
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    auto table = read_saved_activity(file, net::Config{}.activity_limit);
    if (table) return std::move(table.value());
    platform::write_text(err, saved_activity_ignored_text(table.error()) + '\n');
    return std::nullopt;
}

// ---------------------------------------------------------------- JSON, written as it goes

class JsonOut {
public:
    // Builds JSON text through chained calls and writes it in chunks. It adds no commas or
    // brackets of its own: the caller keeps the structure valid. The stream is borrowed and stays
    // open afterwards.
    explicit JsonOut(std::FILE* f) : f_(f) {}
    // Writes the tail still in the buffer; the object must therefore be destroyed before run_check
    // flushes the stream.
    ~JsonOut() { flush(); }
    JsonOut& raw(std::string_view s) {
        buf_ += s;
        // Past 1 MiB (1,048,576 bytes) the text is handed on, which keeps memory bounded for a
        // long log.
        if (buf_.size() > (1u << 20)) flush();
        return *this;
    }
    JsonOut& number(std::uint64_t v) { return raw(std::to_string(v)); }
    // Zero means that the number is unknown, so it is written as null.
    JsonOut& optional_number(std::uint32_t v) { return v ? number(v) : raw("null"); }
    // Values are valid UTF-8 (the reader makes them so): only quotes, backslashes and
    // control characters need escapes.
    JsonOut& string(std::string_view s) {
        buf_ += '"';
        for (const char c : s) {
            // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and
            // would pass the control character test below; as unsigned they are 0x80 or more and
            // are copied unchanged.
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                buf_ += '\\';
                buf_ += c;
            } else if (u < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                buf_ += "\\u00";
                buf_ += kHex[u >> 4];
                buf_ += kHex[u & 15];
            } else {
                buf_ += c;
            }
        }
        buf_ += '"';
        // Appends nothing; the call is there for raw's size check, as this method fills the buffer
        // directly.
        return raw({});
    }
    bool flush() {
        const bool ok = platform::write_text(f_, buf_);
        // Emptied whether or not the write succeeded, so the same bytes are not sent twice.
        buf_.clear();
        return ok;
    }

private:
    std::FILE* f_;
    std::string buf_;
};

// These names are part of the JSON output and don't go through the language functions, so scripts
// see the same keys with either interface language.
std::string_view status_key(compare::Status s) {
    switch (s.value) {
        case compare::Status::Confirmed: return "confirmed";
        case compare::Status::Pending: return "pending";
        case compare::Status::NotOnLotw: return "not_on_lotw";
        case compare::Status::OnlyOnLotw: return "only_on_lotw";
    }
    return {};
}

// The pair is (confirmed, worked). The first award passes true to leave out the separating comma.
void award_json(JsonOut& j, std::string_view name, std::pair<std::size_t, std::size_t> counts, bool first) {
    if (!first) j.raw(",");
    j.string(name).raw(":{\"confirmed\":").number(counts.first).raw(",\"worked\":").number(counts.second).raw("}");
}

// 5-band DXCC: up to 100 entities counted on each of its five bands.
std::pair<std::size_t, std::size_t> five_band(const awards::Awards& a) {
    std::pair<std::size_t, std::size_t> out{a.five_band(), 0};
    // The cap applies to each band before adding: 120, 100, 90, 40 and 10 worked entities count as
    // 100 + 100 + 90 + 40 + 10 = 340, and the sum can't exceed 500.
    for (const char* band : {"80m", "40m", "20m", "15m", "10m"})
        out.second += std::min<std::size_t>(a.count(awards::Kind::Dxcc, std::string(band), std::nullopt).second, 100);
    return out;
}

void write_json(std::FILE* out, const compare::Outcome& outcome, const std::vector<adif::Qso>& log,
                const std::vector<adif::Qso>& lotw, const std::vector<std::size_t>& order,
                const std::optional<activity::Table>& uploads) {
    using S = compare::Status;
    JsonOut j(out);
    j.raw("{\"counts\":{\"all\":").number(outcome.rows.size());
    for (const S s : {S::Confirmed, S::Pending, S::NotOnLotw, S::OnlyOnLotw})
        j.raw(",").string(status_key(s)).raw(":").number(outcome.count(s));
    const awards::Awards a = awards::compute(log, lotw, outcome.rows);
    j.raw("},\"awards\":{");
    award_json(j, "DXCC", a.count(awards::Kind::Dxcc, std::nullopt, std::nullopt), true);
    award_json(j, "WAZ", a.count(awards::Kind::Waz, std::nullopt, std::nullopt), false);
    award_json(j, "WAS", a.count(awards::Kind::Was, std::nullopt, std::nullopt), false);
    award_json(j, "5BDXCC", five_band(a), false);
    j.raw("},\"rows\":[");
    bool first = true;
    for (const std::size_t i : order) {
        const compare::Row& row = outcome.rows[i];
        const adif::Qso* r = row_index::display_record(row, log, lotw);
        // A row without a record to show is skipped, so the rows array can be shorter than the
        // "all" count above.
        if (!r) continue;
        // Either side may be absent, and an index beyond its vector is treated as absent too;
        // place_of receives null for that side.
        const adif::Qso* l = row.log && *row.log < log.size() ? &log[*row.log] : nullptr;
        const adif::Qso* w = row.lotw && *row.lotw < lotw.size() ? &lotw[*row.lotw] : nullptr;
        const awards::Place place = awards::place_of(l, w);
        // Times as HHMMSS: a four-digit time has no seconds.
        std::string time(r->time());
        // Pads "1234" to "123400".
        if (time.size() == 4) time += "00";
        j.raw(first ? "\n{" : ",\n{").raw("\"status\":").string(status_key(row.status));
        j.raw(",\"call\":").string(r->call()).raw(",\"date\":").string(r->date()).raw(",\"time\":").string(time);
        j.raw(",\"band\":").string(r->band()).raw(",\"mode\":").string(r->mode());
        j.raw(",\"country\":").string(row_index::country_text(row, log, lotw));
        j.raw(",\"dxcc\":").optional_number(place.dxcc).raw(",\"cqz\":").optional_number(place.cqz);
        j.raw(",\"notes\":[");
        const auto& notes = outcome.notes(row);
        for (std::size_t n = 0; n < notes.size(); ++n) (n ? j.raw(",") : j).string(notes[n]);
        j.raw("]");
        // Whom to ask: a pending contact's last LoTW upload, by the full call, else the home call.
        if (uploads && row.status == S::Pending) {
            // The key appears just for pending rows when a list was loaded. Null then means that
            // the call is not in the list, which differs from the key being absent.
            j.raw(",\"lotw_last_upload\":");
            if (const auto day = uploads->find(r->call()))
                j.string(activity::date_text(*day));
            else
                j.raw("null");
        }
        j.raw("}");
        // Cleared after a row is really written, so skipped rows at the start don't leave a
        // leading comma.
        first = false;
    }
    j.raw("\n]}\n");
}

void write_counts(std::FILE* out, const compare::Outcome& outcome, const std::string& summary) {
    using S = compare::Status;
    std::string text = summary + '\n';
    text += fmt::format("{}: {}\n", lang::t("Tutti", "All"), outcome.rows.size());
    for (const S s : {S::Confirmed, S::Pending, S::NotOnLotw, S::OnlyOnLotw})
        text += fmt::format("{}: {}\n", s.label(), outcome.count(s));
    platform::write_text(out, text);
}

// Returns the failing exit status, so callers can report and leave in one statement.
int error(std::FILE* err, std::string_view why) {
    platform::write_text(err, fmt::format("Error: {}\n", why));
    return 2;
}

}  // namespace

int run_check(std::span<const std::string_view> args, std::FILE* out, std::FILE* err) {
    // The settings give the language and the tolerance; they are read and never written.
    const std::optional<fs::path> dir = existing_data_dir();
    const Settings settings = dir ? peek_settings(*dir) : Settings{};
    // Searched in the raw arguments, ahead of read_options, so that a bad option is already
    // reported in the chosen language.
    const bool en = settings.english || std::find(args.begin(), args.end(), "--en") != args.end();
    lang::set_english(en);

    auto options = read_options(args);
    if (!options) return error(err, options.error());
    const Options& o = options.value();
    // Both files are read a window at a time into the same memory.
    adif::StreamBuffer buffer;
    auto loaded_log = read_station_log(*o.log, &buffer);
    if (!loaded_log) return error(err, loaded_log.error());
    auto loaded_lotw = read_report(o, dir, buffer);
    // Frees the reading window before the comparison and the exports need memory.
    buffer = {};
    if (!loaded_lotw) return error(err, loaded_lotw.error());
    const std::vector<adif::Qso>& log = loaded_log.value().records;
    const std::vector<adif::Qso>& lotw = loaded_lotw.value().records;

    // A tolerance on the command line wins over the saved one, including an explicit 0, since the
    // optional is set.
    const compare::Outcome outcome = compare::compare(log, lotw, o.tolerance.value_or(settings.tolerance));
    // The rows in the table's order, for the JSON and the CSV.
    std::vector<std::size_t> order;
    // Sorting out the order is skipped when neither output uses it; plain counts leave it empty.
    if (o.json || o.export_csv) row_index::Index(outcome, log, lotw).select(std::nullopt, {}, order);

    // The exports first: a file that cannot be written makes the run fail.
    const std::optional<fs::path> station_log = *o.log;
    auto write = [&](const std::optional<fs::path>& path, const std::string& bytes) -> Expected<void> {
        if (!path) return {};
        if (auto r = write_export_file(*path, bytes, station_log); !r) return fail(files::about(*path, r.error()));
        return {};
    };
    // The export's bytes are built as an argument, before the lambda can look at the path. This
    // outer test is what avoids that work when the option was not given.
    if (o.export_new)
        if (auto r = write(o.export_new, adif::write(exports::new_confirmations(outcome, log, lotw))); !r)
            return error(err, r.error());
    if (o.export_missing) {
        // These point into log's records, so they hold just as long as that vector is left alone.
        const std::vector<const adif::Qso*> missing = exports::not_on_lotw(outcome, log);
        if (auto r = write(o.export_missing, adif::write(missing)); !r) return error(err, r.error());
    }
    if (o.export_csv)
        if (auto r = write(o.export_csv, exports::table_csv(outcome, order, log, lotw)); !r)
            return error(err, r.error());

    if (o.json) {
        // The activity list is read for JSON output alone; the plain counts have no place for
        // upload dates.
        write_json(out, outcome, log, lotw, order, read_activity(dir, err));
    } else {
        std::string summary = lang::f("{}: {} QSO · LoTW: {}", "{}: {} QSOs · LoTW: {}", loaded_log.value().name,
                                      log.size(), loaded_lotw.value().summary);
        // One notice covers both files, even when each was read as Windows-1252.
        if (loaded_log.value().windows_1252 || loaded_lotw.value().windows_1252)
            summary += fmt::format("\n{}", read_as_windows_1252_text());
        write_counts(out, outcome, summary);
    }
    // Buffered output may fail as late as this flush, for instance on a full disk, and the exit
    // status has to show it.
    return std::fflush(out) == 0 ? 0 : error(err, lang::t("uscita non scritta", "output not written"));
}
