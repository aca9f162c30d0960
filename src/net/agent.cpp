// The one HTTP client configuration of the program, on libcurl.
#include <curl/curl.h>
#ifdef MOTA_HAVE_OPENSSL
#include <openssl/crypto.h>
#endif

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/lang.hpp"
#include "net/net.hpp"

namespace net {

namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) MOTA-LOTW/0.2";
constexpr long kMaxRedirects = 5;

std::string_view kind_name(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "dns";
        case CURLE_COULDNT_CONNECT: return "connection";
        case CURLE_OPERATION_TIMEDOUT: return "timeout";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: return "io";
        case CURLE_URL_MALFORMAT: return "url";
        case CURLE_TOO_MANY_REDIRECTS: return "redirect";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_USE_SSL_FAILED: return "tls";
        // Also a reply that is not HTTP at all (libcurl calls it HTTP/0.9, an unsupported protocol).
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_WEIRD_SERVER_REPLY: return "protocol";
        default: return "other";
    }
}

HttpFailure cancelled() { return HttpFailure{HttpFailure::Kind::Cancelled, 0, "cancelled", "cancelled", false}; }

bool is_timeout_or_io(CURLcode code) {
    const std::string_view name = kind_name(code);
    return name == "timeout" || name == "io";
}

// Removes every occurrence of a secret-bearing text from a message.
void scrub(std::string& message, std::string_view secret) {
    if (secret.empty()) return;
    for (std::size_t at; (at = message.find(secret)) != std::string::npos;) message.replace(at, secret.size(), "…");
}

// The four bytes of an IPv4 address, or the sixteen of an IPv6 one, in network order.
bool public_bytes(const unsigned char* a, std::size_t n) {
    if (n == 4) {
        const unsigned b0 = a[0], b1 = a[1];
        return !(b0 == 0 || b0 == 10 || b0 == 127 || (b0 == 169 && b1 == 254) || (b0 == 172 && (b1 & 0xF0) == 16) ||
                 (b0 == 192 && b1 == 168) || (b0 == 100 && (b1 & 0xC0) == 64) || b0 >= 224);
    }
    if (n != 16) return false;
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(a, mapped, 12) == 0) return public_bytes(a + 12, 4);
    bool zero_prefix = true;  // ::, ::1 and the old IPv4-compatible form ::a.b.c.d
    for (int i = 0; i < 12; ++i) zero_prefix = zero_prefix && a[i] == 0;
    if (zero_prefix) return a[12] | a[13] ? public_bytes(a + 12, 4) : false;
    return !((a[0] & 0xFE) == 0xFC || (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) ||
             (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) || a[0] == 0xFF);
}

bool public_sockaddr(const sockaddr* addr) {
    if (addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
        return public_bytes(reinterpret_cast<const unsigned char*>(&in->sin_addr), 4);
    }
    if (addr->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
        return public_bytes(reinterpret_cast<const unsigned char*>(&in6->sin6_addr), 16);
    }
    return false;
}

struct Transfer {
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<std::uint64_t>* received = nullptr;
    bool refused_address = false;  // a connection to a non-public address was not made
    std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
    std::size_t limit = 0;
    std::string body;
    bool truncated = false;
    long status = 0;
    bool headers_done = false;
    bool has_location = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    t.last_data = std::chrono::steady_clock::now();
    const std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
        // A new response begins (after a redirect or an interim 1xx).
        t.headers_done = false;
        t.has_location = false;
        const std::size_t sp = line.find(' ');
        t.status =
            sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    } else if (line == "\r\n" || line == "\n") {
        t.headers_done = true;
    } else if (line.size() > 9 && curl_strnequal(line.data(), "location:", 9)) {
        t.has_location = true;
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t.cancel && t.cancel->load()) return 0;
    t.last_data = std::chrono::steady_clock::now();
    if (t.received) t.received->fetch_add(n, std::memory_order_relaxed);
    if (t.status >= 400) return n;  // the status is the error; its page is not needed
    const std::size_t room = t.limit - t.body.size();
    if (n > room) {
        t.body.append(data, room);
        t.truncated = true;
        return 0;  // stops the transfer: what lies beyond is not read
    }
    t.body.append(data, n);
    return n;
}

// Every connection of a public-only request, redirects included, is checked at the address
// it is about to use: a public name that resolves to a private address is refused too.
curl_socket_t open_public_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto& t = *static_cast<Transfer*>(user);
    if (purpose == CURLSOCKTYPE_IPCXN && !public_sockaddr(&address->addr)) {
        t.refused_address = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

// Called about once a second even while nothing arrives, so a stalled transfer stops too.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& t = *static_cast<const Transfer*>(user);
    return t.cancel && t.cancel->load() ? 1 : 0;
}

}  // namespace

struct Agent::Handle {
    CURL* curl = nullptr;
    std::shared_ptr<const std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<std::uint64_t>> received;
    std::chrono::seconds stall_timeout{60};
    ~Handle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

Agent::Agent(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Agent::Agent(Agent&&) noexcept = default;
Agent& Agent::operator=(Agent&&) noexcept = default;
Agent::~Agent() = default;

void init() {
    static std::once_flag once;
    std::call_once(once, [] {
    // libcurl reads the variable when it starts its TLS back end: gone before that.
#ifdef _WIN32
        ::_putenv("SSLKEYLOGFILE=");
#else
        ::unsetenv("SSLKEYLOGFILE");
#endif
#ifdef MOTA_HAVE_OPENSSL
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
#endif
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

Agent agent(const Config& config) {
    init();
    auto handle = std::make_unique<Agent::Handle>();
    CURL* c = curl_easy_init();
    handle->curl = c;
    handle->cancel = config.cancel;
    handle->received = config.received;
    handle->stall_timeout = config.stall_timeout;
    if (!c) return Agent(std::move(handle));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(config.total_timeout.count()));
    // A server that stops sending ends the transfer long before the overall time-out.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(config.stall_timeout.count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    // An empty proxy also ignores the proxy environment variables.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
    curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    // libcurl takes file names in UTF-8 (on Windows too: it is built with Unicode file names).
    if (config.ca_bundle) {
        const std::u8string name = config.ca_bundle->u8string();
        curl_easy_setopt(c, CURLOPT_CAINFO, std::string(name.begin(), name.end()).c_str());
    }
    // HTTPS only, also after redirects (followed as a browser follows them): the LoTW query
    // carries the password, and photos go to the picture decoders and into the cache.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    return Agent(std::move(handle));
}

std::string failure_text(const HttpFailure& failure) {
    if (failure.kind == HttpFailure::Kind::Status) return failure.message;
    return fmt::format("({}) {}", failure.name, failure.message);
}

std::variant<HttpResponse, HttpFailure> Agent::get(const std::string& url, const GetOptions& options) {
    CURL* c = handle_ ? handle_->curl : nullptr;
    if (!c) return HttpFailure{HttpFailure::Kind::Transport, 0, "other", "HTTP client unavailable", false};
    Transfer t;
    t.cancel = handle_->cancel.get();
    t.received = handle_->received.get();
    t.limit = options.limit;
    if (t.cancel && t.cancel->load()) return cancelled();
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, t.cancel ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_REFERER, options.referer.empty() ? nullptr : options.referer.c_str());
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, options.public_only ? open_public_socket : nullptr);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
    const CURLcode code = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (t.cancel && t.cancel->load()) return cancelled();

    if (t.headers_done && t.status >= 400) {
        return HttpFailure{HttpFailure::Kind::Status, t.status, "status", "HTTP " + std::to_string(t.status), false};
    }
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.truncated)) {
        return HttpResponse{t.status, std::move(t.body), t.truncated};
    }
    if (t.refused_address)
        return HttpFailure{HttpFailure::Kind::Transport, 0, "address",
                           std::string(lang::t("indirizzo non pubblico", "not a public address")), false};
    std::string message = error[0] ? error : curl_easy_strerror(code);
    scrub(message, url);
    if (const std::size_t q = url.find('?'); q != std::string::npos) scrub(message, std::string_view(url).substr(q));
    scrub(message, options.secret);
    // A response arrived (and is not a redirect being followed): its body broke off.
    const bool reading = t.headers_done && !(t.status >= 300 && t.status < 400 && t.has_location);
    const auto kind = reading ? HttpFailure::Kind::Read : HttpFailure::Kind::Transport;
    HttpFailure failure{kind, t.status, std::string(kind_name(code)), std::move(message), is_timeout_or_io(code)};
    if (code == CURLE_OPERATION_TIMEDOUT &&
        std::chrono::steady_clock::now() - t.last_data >= handle_->stall_timeout - std::chrono::milliseconds(500)) {
        failure.stalled = true;
        failure.message = fmt::format("no data for {} s", handle_->stall_timeout.count());
    }
    return failure;
}

std::optional<std::string> https_address(std::string_view address) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<std::string> out;
    char* scheme = nullptr;
    char* url = nullptr;
    const std::string text(address);
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        (std::string_view(scheme) == "http" || std::string_view(scheme) == "https") &&
        curl_url_set(u, CURLUPART_SCHEME, "https", 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_URL, &url, 0) == CURLUE_OK)
        out = url;
    curl_free(scheme);
    curl_free(url);
    curl_url_cleanup(u);
    return out;
}

bool is_public_address(std::string_view ip) {
    const std::string text(ip);
    unsigned char bytes[16];
    if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) return public_bytes(bytes, 4);
    if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1) return public_bytes(bytes, 16);
    return false;
}

}  // namespace net
