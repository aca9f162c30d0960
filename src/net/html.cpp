// The pure text work of the QRZ lookup: attributes, the photo address on a profile page,
// the lookup name, the cache file name and URL encoding. No network here, so the fuzz
// build compiles this file on its own.
#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "net/net.hpp"

namespace net {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

// The tag around an occurrence: from the last "<" before it (or the page start) through
// the first ">" after its start (or the page end).
std::string_view tag_at(std::string_view page, std::size_t pos) {
    // Searching from pos - 1 leaves out a "<" that sits at pos itself, and the zero test keeps
    // that subtraction from wrapping round to the largest index.
    const std::size_t open = pos == 0 ? std::string_view::npos : page.rfind('<', pos - 1);
    const std::size_t from = open == std::string_view::npos ? 0 : open;
    const std::size_t close = page.find('>', pos);
    const std::size_t to = close == std::string_view::npos ? page.size() : close + 1;
    return page.substr(from, to - from);
}

// Names Windows reserves for devices, whatever extension follows.
bool is_device_name(std::string_view stem) {
    static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    std::string upper;
    for (char c : stem) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    for (auto name : plain)
        if (upper == name) return true;
    // The length is tested first, so upper[3] exists when it is read. Exactly four characters are
    // needed: "com1" and "LPT9" match, while "COM" and "COM10" do not.
    return upper.size() == 4 && (starts_with(upper, "COM") || starts_with(upper, "LPT")) && upper[3] >= '0' &&
           upper[3] <= '9';
}

}  // namespace

std::string percent_encode(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    // Bytes are taken as unsigned so that both halves index hex within 0 to 15; a negative char
    // would shift to a negative index. A space (0x20) becomes "%20", and "é" in UTF-8 becomes
    // "%C3%A9".
    for (unsigned char c : s) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> attr(std::string_view html, std::string_view name) {
    // The key includes the opening quote, so the value starts right after the match, and an
    // attribute written without double quotes is not found.
    std::string key(name);
    key += "=\"";
    const std::size_t at = html.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t from = at + key.size();
    const std::size_t to = html.find('"', from);
    if (to == std::string_view::npos) return std::nullopt;
    std::string_view raw = html.substr(from, to - from);
    std::string value;
    value.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        // The index jumps over the whole entity, so a decoded "&" is not scanned again:
        // "&amp;amp;" becomes "&amp;", not "&". Other entities stay as they are.
        if (raw.compare(i, 5, "&amp;") == 0) {
            value += '&';
            i += 5;
        } else {
            value += raw[i++];
        }
    }
    return value;
}

bool is_placeholder(std::string_view url) {
    const std::string lower = text::to_lower(url);
    return contains(lower, "/static/qrz/") || contains(lower, "qrz_com200x150") || contains(lower, "nophoto");
}

std::optional<std::string> photo_url(std::string_view page) {
    // The tag with this id decides first. A placeholder there ends the search with no photo,
    // without trying og:image; a missing src, or one that does not start with "http", falls
    // through to it.
    if (const std::size_t at = page.find("id=\"mypic\""); at != std::string_view::npos) {
        if (auto src = attr(tag_at(page, at), "src")) {
            if (is_placeholder(*src)) return std::nullopt;
            if (starts_with(*src, "http")) return src;
        }
    }
    const std::size_t at = page.find("og:image");
    if (at == std::string_view::npos) return std::nullopt;
    auto content = attr(tag_at(page, at), "content");
    // The page-wide image is held to stricter tests than the profile picture, because it may be
    // site artwork: addresses with "/images/" or "logo" are refused as well.
    if (!content || !starts_with(*content, "http") || is_placeholder(*content) || contains(*content, "/images/") ||
        contains(text::to_lower(*content), "logo"))
        return std::nullopt;
    return content;
}

std::string lookup_name(std::string_view call) {
    std::string_view best;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = call.find('/', from);
        // On the last part slash is npos, which as a count takes the rest of the text.
        // "EA8/AB1CD/P" splits into "EA8", "AB1CD" and "P", and "AB1CD" wins by length.
        std::string_view part = call.substr(from, slash == std::string_view::npos ? slash : slash - from);
        // The ">=" lets a later part replace an equally long one.
        if (part.size() >= best.size()) best = part;
        if (slash == std::string_view::npos) break;
        from = slash + 1;
    }
    return text::to_upper(best);
}

std::string cache_file_name(std::string_view call) {
    std::string name;
    name.reserve(call.size() + 4);
    for (char c : call) {
        const auto u = static_cast<unsigned char>(c);
        const bool forbidden = u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                               c == '"' || c == '<' || c == '>' || c == '|';
        name += forbidden ? '_' : c;
    }
    // "CON.img" would open the console on Windows.
    const std::size_t stem = std::min(name.find('.'), name.size());
    // The underscore goes at the end of the stem, before any dot: "con" becomes "con_.img" and
    // "NUL.X" becomes "NUL_.X.img".
    if (is_device_name(std::string_view(name).substr(0, stem))) name.insert(stem, 1, '_');
    return name + ".img";
}

}  // namespace net
