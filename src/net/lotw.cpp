// The LoTW report download: one request with bounded retries, and the strategy that picks
// an incremental, a full or a year-by-year download.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <thread>

#include "core/adif.hpp"
#include "core/lang.hpp"
#include "core/lotw_report.hpp"
#include "core/text.hpp"
#include "net/net.hpp"

namespace net {

namespace {

constexpr std::string_view kReportPath = "/lotwuser/lotwreport.adi";

bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

// Setting bit 0x20 maps an upper-case ASCII letter to its lower-case form: 'E' (0x45) and 'e'
// (0x65) both give 0x65. count_records uses this to accept "EOR" and "eor" alike.
bool same_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x | 0x20) != (y | 0x20) || !std::isalpha(x) != !std::isalpha(y)) return false;
    }
    return true;
}

// A configuration without a cancel flag never counts as stopped.
bool stopped(const Config& config) { return config.cancel && config.cancel->load(); }

std::string cancelled_text() { return std::string(lang::t("Download annullato", "Download cancelled")); }

void say(const Progress& progress, std::string text) {
    if (progress) progress(std::move(text));
}

// The host of a base address, quoted to the user as the website to log in to.
std::string_view host_of(std::string_view base) {
    if (const std::size_t scheme = base.find("://"); scheme != std::string_view::npos) base.remove_prefix(scheme + 3);
    base = base.substr(0, base.find('/'));
    // A bracketed IPv6 host has colons inside the address itself, so it is kept whole, port
    // included.
    if (!base.empty() && base.front() != '[') base = base.substr(0, base.find(':'));
    return base;
}

std::string report_url(const LotwRequest& request, const std::optional<std::string>& start,
                       const std::optional<std::string>& end, const Config& config) {
    std::string url = config.lotw_base + std::string(kReportPath);
    char sep = '?';
    // Only the values are encoded; the keys come from lotw_query and are plain letters and
    // underscores. The separator is "?" for the first pair and "&" from then on.
    for (const auto& [key, value] : lotw_query(request, start, end)) {
        url += sep;
        url += key;
        url += '=';
        url += percent_encode(value);
        sep = '&';
    }
    return url;
}

// A header that promises more records than the body holds means the body was cut short.
std::optional<std::string> cut_short(std::string_view body) {
    const auto declared = declared_record_count(body);
    if (!declared) return std::nullopt;
    const std::uint64_t held = count_records(body);
    // Only a shortfall counts as a cut. A body with 87 of 120 declared records is reported, one
    // with more records than declared passes, and a missing or unreadable count skips the check
    // altogether.
    if (held >= *declared) return std::nullopt;
    return lang::f("{} record su {} dichiarati", "{} of {} declared records", held, *declared);
}

FetchOutcome classify_body(std::string body, const Config& config) {
    // Two answers are accepted: a text with an ADIF header end, for which the length of "<eoh>" is
    // the least possible size, and LoTW's "nothing matched" answer. Both still go through the
    // record count check, and a shortfall there is worth a retry.
    if ((body.size() >= 5 && adif::has_header_end(body)) || lotw_report::nothing_matched(body)) {
        if (auto shortfall = cut_short(body))
            return {
                FetchOutcome::Transient{lang::f("download interrotto ({})", "download interrupted ({})", *shortfall)}};
        return {FetchOutcome::Ok{std::move(body)}};
    }
    // What is left is not a report, so it is searched for words that ask the user to wait. Without
    // any of them the answer is taken as a login problem, which is fatal because the same
    // credentials would bring the same page again.
    const std::string lower = text::to_lower(text::sanitize_utf8(body));
    if (contains(lower, "limit") || contains(lower, "busy") || contains(lower, "try again"))
        return {FetchOutcome::Transient{
            std::string(lang::t("LoTW chiede di riprovare più tardi", "LoTW asks to try again later"))}};
    return {FetchOutcome::Fatal{lang::f(
        "LoTW non ha restituito un file ADIF: controlla utente e password del sito LoTW (quelli con cui entri su {}).",
        "LoTW did not return an ADIF file: check your LoTW website username and password (the ones you use at {}).",
        host_of(config.lotw_base))}};
}

FetchOutcome classify_failure(const HttpFailure& failure, const Config& config) {
    // The stall flag is tested before the kind, so a silent connection gets its own message and a
    // retry whichever stage it failed in.
    if (failure.stalled)
        return {FetchOutcome::Transient{
            lang::f("LoTW non ha inviato dati per {} s", "LoTW sent no data for {} s", config.stall_timeout.count())}};
    switch (failure.kind) {
        case HttpFailure::Kind::Status:
            // Too many requests (429) and server errors from 500 up may pass with time, so they
            // are retried. Any other status, such as 403, ends the download at once.
            if (failure.status == 429 || failure.status >= 500)
                return {FetchOutcome::Transient{
                    lang::f("LoTW è occupato (errore {})", "LoTW is busy (error {})", failure.status)}};
            return {FetchOutcome::Fatal{lang::f("LoTW ha rifiutato la richiesta (errore {})",
                                                "LoTW refused the request (error {})", failure.status)}};
        case HttpFailure::Kind::Read:
            return {FetchOutcome::Transient{
                lang::f("download interrotto ({})", "download interrupted ({})", failure.message)}};
        // Cancellation is reported as fatal because fetch_with_retry repeats only transient
        // outcomes.
        case HttpFailure::Kind::Cancelled: return {FetchOutcome::Fatal{cancelled_text()}};
        case HttpFailure::Kind::Transport: break;
    }
    // Transport failures get here. Time-outs and I/O errors are retried, recognised by the flag or
    // by the client's message text; the rest, such as a failed name lookup that sets neither, are
    // fatal and show the client's own words.
    const std::string lower = text::to_lower(failure.message);
    if (failure.timeout_or_io || contains(lower, "timed out") || contains(lower, "timeout"))
        return {FetchOutcome::Transient{
            std::string(lang::t("LoTW non risponde in tempo", "LoTW is not answering in time"))}};
    return {FetchOutcome::Fatal{lang::f("Connessione a LoTW non riuscita ({}) {}", "Could not connect to LoTW ({}) {}",
                                        failure.name, failure.message)}};
}

FetchOutcome attempt(const LotwRequest& request, const std::optional<std::string>& start,
                     const std::optional<std::string>& end, const Config& config) {
    // The secret is the pair as report_url writes it, key and encoded value. The two must be
    // encoded alike, or the text to keep out of failure messages would not match the one in the
    // URL.
    GetOptions options{config.report_limit, {}, "password=" + percent_encode(request.password)};
    auto result = agent(config).get(report_url(request, start, end, config), options);
    if (auto* failure = std::get_if<HttpFailure>(&result)) return classify_failure(*failure, config);
    auto& response = std::get<HttpResponse>(result);
    // Never a cut report passed off as whole: a body at the limit is a failure, and asking
    // again would bring the same.
    if (response.truncated)
        return {FetchOutcome::Fatal{
            lang::f("LoTW: report più grande di {}", "LoTW: report larger than {}", size_text(config.report_limit))}};
    return classify_body(std::move(response.body), config);
}

// Sleeps in short slices so that a cancelled download ends within a fraction of a second.
void pause(const Config& config, std::chrono::seconds s) {
    // An injected sleep replaces the real wait entirely, and the cancel flag is then not looked at
    // until fetch_with_retry tests it.
    if (config.sleep) {
        config.sleep(s);
        return;
    }
    // The deadline is on the steady clock, so a change of the system time neither stretches nor
    // shortens the pause. Each slice is 100 ms or the time left, whichever is smaller, and the
    // cancel flag is read between slices.
    const auto until = std::chrono::steady_clock::now() + s;
    while (!stopped(config) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(100), until - std::chrono::steady_clock::now()));
}

// Everything after the first "<eoh>" (the whole body when there is none; nothing of LoTW's
// answer when nothing matched, whose banner and fields would join the next piece's first record).
std::string_view records_of(std::string_view body) {
    if (lotw_report::nothing_matched(body)) return {};
    const auto at = adif::find_ci(body, "<eoh>");
    return at ? body.substr(*at + 5) : body;
}

// The first four bytes of the start date as a signed year ("+" and "-" accepted).
std::optional<int> leading_year(std::string_view start) {
    if (start.size() < 4) return std::nullopt;
    std::string_view digits = start.substr(0, 4);
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        // The "+" is removed by hand because from_chars does not accept one. It does accept "-",
        // so without this test "+-12" would pass as -12.
        if (!digits.empty() && digits.front() == '-') return std::nullopt;
    }
    int year = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), year);
    // All the characters must be used up: "1995-03-02" gives 1995, while "19a5" stops at the
    // letter and gives nothing.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return year;
}

// Fetches the pieces of year_pieces one after another and joins their records under a single
// header. The first piece that fails ends the whole download and what was gathered is dropped, so
// a caller gets either every piece or an error. A start date in a year after the current one
// yields no pieces, and the result is the header alone.
Expected<std::string> by_year(const LotwRequest& request, const std::string& start, const Progress& progress,
                              const Config& config) {
    const auto now = config.now ? config.now() : std::chrono::system_clock::now();
    const auto pieces = year_pieces(start, current_year(now));
    // The joined text opens with its own header because records_of strips the header of each
    // piece; a second one in the middle would be read as part of the records.
    std::string out(lotw_report::kPartsHeader);
    std::size_t qsos = 0;
    const std::size_t n = pieces.size();
    for (std::size_t k = 0; k < n; ++k) {
        if (stopped(config)) return fail(cancelled_text());
        const auto& piece = pieces[k];
        say(progress, lang::f("LoTW era occupato: scarico un anno alla volta — {} ({}/{}), {} QSO finora…",
                              "LoTW was busy: downloading one year at a time — {} ({}/{}), {} QSOs so far…",
                              piece.label, k + 1, n, qsos));
        // Each piece has four attempts of its own, so a busy server can cost up to 5 + 20 + 45 =
        // 70 seconds of pauses per piece before the download gives up.
        auto outcome = fetch_with_retry(request, piece.start, piece.end, 4, progress, piece.label, config);
        if (auto* ok = std::get_if<FetchOutcome::Ok>(&outcome.value)) {
            // The running total only feeds the progress text; it does not affect what is joined.
            qsos += count_records(ok->body);
            out += records_of(ok->body);
            out += '\n';
        } else if (auto* fatal = std::get_if<FetchOutcome::Fatal>(&outcome.value)) {
            return fail(fatal->text);
        } else {
            // Here k is the zero-based index of the failed piece and so also the number of
            // finished ones: a failure on the third of eight reads "2 of 8 parts downloaded".
            return fail(
                lang::f("{}: LoTW è sovraccarico in questo momento ({} pezzi su {} scaricati). Riprova più "
                        "tardi, oppure scegli una data in «QSO dal».",
                        "{}: LoTW is overloaded right now ({} of {} parts downloaded). Try again later, or "
                        "set a date in «QSOs from».",
                        std::get<FetchOutcome::Transient>(outcome.value).text, k, n));
        }
    }
    return out;
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t mib = 1 << 20;
    // 314,572,800 divides evenly by 1,048,576 and gives "300 MiB", while 1,500,000 does not and is
    // shown in bytes. The lower bound keeps zero from reading "0 MiB".
    if (bytes >= mib && bytes % mib == 0) return fmt::format("{} MiB", bytes / mib);
    return lang::f("{} byte", "{} bytes", bytes);
}

// Walks the tags as the reader does, skipping each value by its length, so that "<eor>"
// inside a value is not taken for an end tag.
std::uint64_t count_records(std::string_view report) {
    std::size_t pos = 0;
    // Counting starts after the header, whose end tag is five characters long; a text without one
    // is walked from its first byte.
    if (const auto eoh = adif::find_ci(report, "<eoh>")) pos = *eoh + 5;
    std::uint64_t count = 0;
    while (pos < report.size()) {
        const std::size_t open = report.find('<', pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = report.find('>', open + 1);
        if (close == std::string_view::npos) break;
        const std::string_view tag = report.substr(open + 1, close - open - 1);
        const std::size_t colon = tag.find(':');
        // The name is what stands before the first colon, or the whole tag when there is none, so
        // both "<eor>" and "< EOR >" count.
        if (same_ci(text::trim(tag.substr(0, colon)), "eor")) ++count;
        std::uint64_t length = 0;
        if (colon != std::string_view::npos) {
            // The length stands between the first colon and an optional second one that introduces
            // a type, as in "<CALL:4:S>". Without a second colon the count passed to substr is far
            // too large, and substr cuts it to the end of the tag.
            const std::string_view digits = text::trim(tag.substr(colon + 1, tag.find(':', colon + 1) - colon - 1));
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
            // A length that is not a plain number counts as zero, so the walk goes on right after
            // the tag.
            if (ec != std::errc() || end != digits.data() + digits.size()) length = 0;
        }
        // The jump is capped at the bytes left, so an oversized length ends the walk instead of
        // overflowing pos. In "<CALL:4>K1AB<eor>" the tag closes at 7, and 7 + 1 + 4 = 12 is where
        // "<eor>" begins.
        pos = close + 1 + static_cast<std::size_t>(std::min<std::uint64_t>(length, report.size() - close - 1));
    }
    return count;
}

std::vector<std::pair<std::string, std::string>> lotw_query(const LotwRequest& request,
                                                            const std::optional<std::string>& start,
                                                            const std::optional<std::string>& end) {
    std::vector<std::pair<std::string, std::string>> q;
    // Only the login is trimmed. The password is sent exactly as given, since a space may belong
    // to it.
    q.emplace_back("login", std::string(text::trim(request.login)));
    q.emplace_back("password", request.password);
    q.emplace_back("qso_query", "1");
    // Asking for confirmations since a date turns the confirmed-only filter on, even if
    // only_confirmed is false.
    q.emplace_back("qso_qsl", request.qsl_since || request.only_confirmed ? "yes" : "no");
    q.emplace_back("qso_qsldetail", "yes");
    q.emplace_back("qso_mydetail", "yes");
    q.emplace_back("qso_withown", "yes");
    // Each date filter is left out when not set, rather than sent empty. The start and end dates
    // come from the arguments and not from request.since, which lets by_year ask for one piece at
    // a time with the same request.
    if (request.qsl_since) q.emplace_back("qso_qslsince", *request.qsl_since);
    if (request.qsorx_since) q.emplace_back("qso_qsorxsince", *request.qsorx_since);
    if (start) q.emplace_back("qso_startdate", *start);
    if (end) q.emplace_back("qso_enddate", *end);
    return q;
}

// Repeats attempt while the outcome is transient and returns success or a fatal failure at once. A
// transient result therefore means that every attempt was used up, and the caller decides whether
// a fallback follows.
FetchOutcome fetch_with_retry(const LotwRequest& request, const std::optional<std::string>& start,
                              const std::optional<std::string>& end, int attempts, const Progress& progress,
                              std::string_view label, const Config& config) {
    std::string last;
    for (int i = 1; i <= attempts; ++i) {
        // This test also catches a cancellation during the previous pause, before another request
        // goes out.
        if (stopped(config)) return {FetchOutcome::Fatal{cancelled_text()}};
        FetchOutcome outcome = attempt(request, start, end, config);
        // A cancellation during the request wins over its result, so even a complete body is
        // dropped.
        if (stopped(config)) return {FetchOutcome::Fatal{cancelled_text()}};
        auto* transient = std::get_if<FetchOutcome::Transient>(&outcome.value);
        if (!transient) return outcome;
        last = std::move(transient->text);
        // No pause follows the last attempt, as there is nothing left to wait for.
        if (i < attempts) {
            // The wait grows with the square of the attempt number: four attempts pause for 5, 20
            // and 45 seconds, two attempts for 5 seconds only.
            const std::chrono::seconds wait(5 * i * i);
            say(progress, lang::f("{} — nuovo tentativo {}/{} per {} tra {} s…", "{} — retry {}/{} for {} in {} s…",
                                  last, i + 1, attempts, label, wait.count()));
            pause(config, wait);
        }
    }
    return {FetchOutcome::Transient{std::move(last)}};
}

int current_year(std::chrono::system_clock::time_point now) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (secs <= 0) return 1970;
    // 31,556,952 seconds are 365.2425 days, the average Gregorian year. For 1,700,000,000 seconds
    // the division gives 53 whole years, hence 2023.
    return static_cast<int>(secs / 31'556'952 + 1970);
}

// Splits the period into calendar years, ending with 31 December of the current year. An empty
// start gets one opening piece for 1900 to 1989 and then each year from 1990. A start of
// "2019-06-15" in 2021 gives three pieces: 2019-06-15 to 2019-12-31, then the whole of 2020 and of
// 2021.
std::vector<YearPiece> year_pieces(std::string_view start, int current_year) {
    std::vector<YearPiece> pieces;
    if (start.empty())
        pieces.push_back({"1900-01-01", "1989-12-31", std::string(lang::t("prima del 1990", "before 1990"))});
    const int first = leading_year(start).value_or(1990);
    // Years before 1900 are raised to 1900. For a start in 1850 no year equals first, so the first
    // piece begins on 1900-01-01 and not on the given date.
    for (int y = std::max(first, 1900); y <= current_year; ++y) {
        std::string from = !start.empty() && y == first ? std::string(start) : fmt::format("{}-01-01", y);
        pieces.push_back({std::move(from), fmt::format("{}-12-31", y), lang::f("il {}", "{}", y)});
    }
    return pieces;
}

std::optional<std::uint64_t> declared_record_count(std::string_view report) {
    const auto declared = lotw_report::header_value(report, "APP_LoTW_NUMREC");
    if (!declared) return std::nullopt;
    const std::string_view value = text::trim(*declared);
    std::uint64_t count = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), count);
    // The whole value must be a number. An empty text, or one like "12a", gives nothing, and
    // cut_short then has no count to compare with.
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return count;
}

namespace {

// A request of an incremental download: four attempts, and no fallback after them.
Expected<std::string> incremental_request(const LotwRequest& request, const std::optional<std::string>& start,
                                          const Progress& progress, std::string_view label, const Config& config) {
    auto outcome = fetch_with_retry(request, start, std::nullopt, 4, progress, label, config);
    if (auto* ok = std::get_if<FetchOutcome::Ok>(&outcome.value)) return std::move(ok->body);
    if (auto* fatal = std::get_if<FetchOutcome::Fatal>(&outcome.value)) return fail(fatal->text);
    return fail(lang::f("{}: LoTW è sovraccarico in questo momento, riprova tra un po'.",
                        "{}: LoTW is overloaded right now, try again in a while.",
                        std::get<FetchOutcome::Transient>(outcome.value).text));
}

}  // namespace

// Chooses between two strategies. With qsl_since set it makes one incremental request and returns
// its result, good or bad. Otherwise it tries the full report and, only if LoTW stays busy, goes
// on to by_year. A fatal failure never leads to the fallback, since a refused login would be
// refused for each year too.
Expected<std::string> download_lotw(const LotwRequest& asked, const Progress& progress, const Config& config) {
    LotwRequest request = asked;
    request.qsorx_since.reset();  // the second request's, made by download_uploads
    const std::string start(text::trim(request.since));
    // An empty date becomes nullopt so that lotw_query sends no qso_startdate. by_year still gets
    // the plain text, because year_pieces treats an empty start as the whole history.
    const std::optional<std::string> start_arg = start.empty() ? std::nullopt : std::optional(start);
    if (request.qsl_since) {
        say(progress, lang::f("Scarico da LoTW solo le conferme arrivate dal {}…",
                              "Downloading from LoTW only the confirmations received since {}…", *request.qsl_since));
        return incremental_request(request, start_arg, progress, lang::t("le nuove conferme", "the new confirmations"),
                                   config);
    }
    say(progress, std::string(lang::t("Download da LoTW in corso… (con log grandi può richiedere qualche minuto)",
                                      "Downloading from LoTW… (big logs can take a few minutes)")));
    // Two attempts are enough here, with a single 5 second pause, because the year-by-year
    // download follows when both fail.
    auto outcome = fetch_with_retry(request, start_arg, std::nullopt, 2, progress,
                                    lang::t("il download completo", "the full download"), config);
    if (auto* ok = std::get_if<FetchOutcome::Ok>(&outcome.value)) return std::move(ok->body);
    if (auto* fatal = std::get_if<FetchOutcome::Fatal>(&outcome.value)) return fail(fatal->text);
    // The flag may have been set after the last test in fetch_with_retry; testing it again keeps
    // the fallback from starting.
    if (stopped(config)) return fail(cancelled_text());
    return by_year(request, start, progress, config);
}

Expected<std::string> download_uploads(const LotwRequest& request, const Progress& progress, const Config& config) {
    // Without this date lotw_query would leave out its only remaining filter, and the request
    // would ask for the whole log.
    if (!request.qsorx_since) return fail(std::string(lang::t("nessuna data", "no date")));
    say(progress, lang::f("Scarico da LoTW i QSO che ha ricevuto dal {}…",
                          "Downloading from LoTW the QSOs it received since {}…", *request.qsorx_since));
    // Every QSO received since then, confirmed or not: no start date, no confirmations filter.
    LotwRequest uploads = request;
    // With both confirmation settings cleared lotw_query sends qso_qsl as "no", which brings in
    // the unconfirmed QSOs. The changes are made on a copy, so the caller's request stays as it
    // was.
    uploads.qsl_since.reset();
    uploads.only_confirmed = false;
    uploads.since.clear();
    return incremental_request(uploads, std::nullopt, progress, lang::t("i QSO caricati", "the uploaded QSOs"), config);
}

}  // namespace net
