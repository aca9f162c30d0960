#pragma once
// Network services: the HTTP client settings, the LoTW report download and the QRZ
// photo lookup. The HTTP library stays out of this header.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/expected.hpp"

namespace net {

/// The edges of the network layer. The defaults are the production values; tests point
/// the bases at loopback servers and make the waits small.
struct Config {
    std::string lotw_base = "https://lotw.arrl.org";
    std::string qrz_base = "https://www.qrz.com";
    /// Certificate bundle to trust instead of the system's store.
    std::optional<std::filesystem::path> ca_bundle;
    std::chrono::milliseconds connect_timeout{20'000};
    std::chrono::milliseconds total_timeout{600'000};
    /// A transfer that receives nothing for this long is given up as timed out.
    std::chrono::seconds stall_timeout{60};
    std::size_t report_limit = 314'572'800;   // 300 MiB
    std::size_t page_limit = 10'485'760;      // 10 MiB
    std::size_t photo_limit = 20'971'520;     // 20 MiB
    std::size_t activity_limit = 33'554'432;  // 32 MiB
    /// The pause between attempts; empty means really sleeping.
    std::function<void(std::chrono::seconds)> sleep;
    /// The clock of the year-by-year fallback and of the activity list's ages; empty means
    /// the system clock.
    std::function<std::chrono::system_clock::time_point()> now;
    /// Set from another thread to stop the work: a transfer breaks off, a pause ends.
    std::shared_ptr<const std::atomic<bool>> cancel;
    /// When set, every body byte received is counted here as it arrives, so that another
    /// thread can show that a slow transfer is alive.
    std::shared_ptr<std::atomic<std::uint64_t>> received;
    /// The photo, whose address a public page gives, is fetched only from public addresses:
    /// never from this machine or its networks (loopback, link-local, private ranges). Tests
    /// whose photos come from a loopback server turn this off.
    bool photo_public_only = true;
};

// ---------------------------------------------------------------- HTTP agent

struct HttpResponse {
    long status = 0;
    std::string body;
    bool truncated = false;  // the body reached the byte limit; the rest was not read
};

struct HttpFailure {
    enum class Kind {
        Transport,  // no response: name resolution, connection, TLS, time-out...
        Status,     // the server answered with a status from 400 up
        Read,       // a response arrived but its body could not be read to the end
        Cancelled,  // stopped through Config::cancel
    };
    Kind kind = Kind::Transport;
    long status = 0;
    std::string name;     // short name of the failure kind, e.g. "tls"
    std::string message;  // the client's text; never the URL
    bool timeout_or_io = false;
    bool stalled = false;  // nothing arrived for Config::stall_timeout
};

struct GetOptions {
    std::size_t limit = 0;     // body bytes to keep at most
    std::string referer;       // sent when not empty
    std::string secret;        // never to appear in a failure text
    bool public_only = false;  // connect to public addresses only (is_public_address)
};

/// One configured HTTP client for one request.
class Agent {
public:
    struct Handle;
    explicit Agent(std::unique_ptr<Handle> handle);
    Agent(Agent&&) noexcept;
    Agent& operator=(Agent&&) noexcept;
    ~Agent();

    /// A GET of the URL, which must be HTTPS; redirects are followed to HTTPS addresses only.
    std::variant<HttpResponse, HttpFailure> get(const std::string& url, const GetOptions& options);

private:
    std::unique_ptr<Handle> handle_;
};

/// A fresh client: system TLS and certificates, verification on, time-outs, user agent,
/// no proxy.
Agent agent(const Config& config = {});

/// Prepares the HTTP and TLS libraries once. Called by main before any thread exists (and by
/// agent, for tests): the TLS library gets no exit handler, because workers may still be
/// inside it when the process ends, and the environment's key-log file is ignored, so no
/// session secret is ever written out.
void init();

/// A failure for a message: the status ("HTTP 503"), or the kind and the client's text.
std::string failure_text(const HttpFailure& failure);
/// The address, parsed as libcurl reads it, as an HTTPS address: "http" becomes "https"
/// (however the rest is written); any other scheme, or an address libcurl cannot read,
/// gives nothing.
std::optional<std::string> https_address(std::string_view address);
/// False for an IP address (text form, IPv4 or IPv6) of this machine or of a private
/// network: unspecified, loopback, link-local, private and shared ranges, unique-local,
/// multicast, and IPv4 addresses written in IPv6 form that are any of these. False too for
/// a text that is no IP address.
bool is_public_address(std::string_view ip);

/// Percent-encodes every byte except the unreserved ones (letters, digits, "-._~").
std::string percent_encode(std::string_view s);

// ---------------------------------------------------------------- LoTW

struct LotwRequest {
    std::string login;
    std::string password;
    std::string since;
    std::optional<std::string> qsl_since;
    bool only_confirmed = false;
    /// Incremental mode's second request: LoTW's date-time of the latest QSO it is known to
    /// have received ("YYYY-MM-DD HH:MM:SS", or a date); the QSOs received since are asked for.
    std::optional<std::string> qsorx_since;
};

struct FetchOutcome {
    struct Ok {
        std::string body;
    };
    struct Fatal {
        std::string text;
    };
    struct Transient {
        std::string text;
    };
    std::variant<Ok, Fatal, Transient> value;
};

using Progress = std::function<void(std::string)>;

/// The report endpoint's query pairs, in order, values not yet encoded.
std::vector<std::pair<std::string, std::string>> lotw_query(const LotwRequest& request,
                                                            const std::optional<std::string>& start,
                                                            const std::optional<std::string>& end);
/// One report request with up to `attempts` tries and pauses of 5·i² s between them.
FetchOutcome fetch_with_retry(const LotwRequest& request, const std::optional<std::string>& start,
                              const std::optional<std::string>& end, int attempts, const Progress& progress,
                              std::string_view label, const Config& config = {});

struct YearPiece {
    std::string start;
    std::string end;
    std::string label;
};

/// The calendar year of a time, in mean Gregorian years since 1970 (1970 before it).
int current_year(std::chrono::system_clock::time_point now);
/// The pieces of the year-by-year fallback for a trimmed start date.
std::vector<YearPiece> year_pieces(std::string_view start, int current_year);
/// A byte count for a failure text: "300 MiB", or bytes when not whole mebibytes.
std::string size_text(std::uint64_t bytes);
/// The records of an ADIF text, counted by their end tags without building them.
std::uint64_t count_records(std::string_view report);
/// The record count an ADIF header declares in APP_LoTW_NUMREC, if any.
std::optional<std::uint64_t> declared_record_count(std::string_view report);
/// The whole report: incremental (the new confirmations), or full with the year-by-year fallback.
Expected<std::string> download_lotw(const LotwRequest& request, const Progress& progress, const Config& config = {});
/// An incremental download's second request: every QSO LoTW received since qsorx_since,
/// confirmed or not (so that a fresh upload is known before it is confirmed), with the
/// retries of the first.
Expected<std::string> download_uploads(const LotwRequest& request, const Progress& progress, const Config& config = {});

// ---------------------------------------------------------------- LoTW activity

/// LoTW's public list of its users' last uploads, as served; a body cut off by the
/// connection or by the size limit is a failure.
Expected<std::string> fetch_activity(const Config& config = {});

// ---------------------------------------------------------------- QRZ

/// The value of the first `name="..."` in the HTML, with "&amp;" decoded.
std::optional<std::string> attr(std::string_view html, std::string_view name);
/// True for the directory's generic picture rather than a real photo.
bool is_placeholder(std::string_view url);
/// The photo address on a profile page; nothing when there is no public photo.
std::optional<std::string> photo_url(std::string_view page);
/// The longest "/"-separated part of a callsign (the last on a tie), upper-cased.
std::string lookup_name(std::string_view call);
/// The cache file name of a callsign: characters no file system allows become "_".
std::string cache_file_name(std::string_view call);
/// The photo bytes of a callsign from its public profile page.
Expected<std::string> fetch_qrz_photo(std::string_view call, const Config& config = {});

}  // namespace net
