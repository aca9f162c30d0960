// The QRZ photo lookup: the public profile page, the photo address on it, the photo.
#include "core/lang.hpp"
#include "core/text.hpp"
#include "net/net.hpp"

namespace net {

Expected<std::string> fetch_qrz_photo(std::string_view call, const Config& config) {
    const std::string name = lookup_name(call);
    // One path segment whatever the callsign holds.
    const std::string page_url = config.qrz_base + "/db/" + percent_encode(name);

    auto page = agent(config).get(page_url, GetOptions{config.page_limit, {}, {}});
    if (auto* failure = std::get_if<HttpFailure>(&page)) {
        if (failure->kind == HttpFailure::Kind::Read)
            return fail(lang::f("Pagina QRZ non leggibile: {}", "QRZ page not readable: {}", failure_text(*failure)));
        return fail(lang::f("QRZ non raggiungibile: {}", "QRZ not reachable: {}", failure_text(*failure)));
    }
    auto& response = std::get<HttpResponse>(page);
    if (response.truncated)
        return fail(lang::f("Pagina QRZ non leggibile: {}", "QRZ page not readable: {}",
                            lang::f("più di {} byte", "more than {} bytes", config.page_limit)));

    const auto url = photo_url(text::sanitize_utf8(response.body));
    if (!url) return fail(lang::f("Nessuna foto pubblica su QRZ per {}", "No public QRZ photo for {}", name));

    // The bytes go to the picture decoders and into the cache: only over an authenticated
    // channel, the address read as libcurl reads it (which "http:/host" does not fool).
    const auto photo_address = https_address(*url);
    if (!photo_address)
        return fail(lang::f("Foto non scaricabile: {}", "Photo cannot be downloaded: {}",
                            lang::t("(url) indirizzo non HTTPS", "(url) not an HTTPS address")));
    auto photo =
        agent(config).get(*photo_address, GetOptions{config.photo_limit, page_url, {}, config.photo_public_only});
    if (auto* failure = std::get_if<HttpFailure>(&photo))
        return fail(lang::f("Foto non scaricabile: {}", "Photo cannot be downloaded: {}", failure_text(*failure)));
    auto& picture = std::get<HttpResponse>(photo);
    if (picture.truncated)
        return fail(lang::f("Foto non scaricabile: {}", "Photo cannot be downloaded: {}",
                            lang::f("foto più grande di {}", "photo larger than {}", size_text(config.photo_limit))));
    return std::move(picture.body);
}

}  // namespace net
