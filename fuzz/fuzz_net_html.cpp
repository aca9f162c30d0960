// Fuzzes the QRZ page helpers: attributes, the photo address, callsign names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.hpp"

#include "net/net.hpp"

namespace {

using fuzz::check;

}  // namespace

// Splits the input into an attribute name and a page for the markup helpers, then feeds the whole
// input, newline included, to the callsign helpers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line names an attribute; the rest is the page.
    const std::size_t nl = input.find('\n');
    // Without a newline the name is empty and the whole input is the page, so attr also meets an
    // empty name.
    const std::string_view name = input.substr(0, nl == std::string_view::npos ? 0 : nl);
    const std::string_view page = nl == std::string_view::npos ? input : input.substr(nl + 1);

    if (auto value = net::attr(page, name)) check(value->size() <= page.size());
    // A value ends at its closing quote, so a quote inside one means attr read too far.
    for (std::string_view attribute : {"src", "content"})
        if (auto value = net::attr(page, attribute)) check(value->find('"') == std::string::npos);
    if (auto url = net::photo_url(page)) {
        check(url->rfind("http", 0) == 0);
        check(!net::is_placeholder(*url));
    }

    const std::string file = net::cache_file_name(input);
    // These are path separators and characters Windows refuses in file names.
    check(file.find_first_of("/\\:*?\"<>|") == std::string::npos);
    // The size is tested first: on a shorter name size() - 4 would wrap and compare would throw.
    check(file.size() >= 4 && file.compare(file.size() - 4, 4, ".img") == 0);
    (void)net::lookup_name(input);
    for (char c : net::percent_encode(net::lookup_name(input)))
        check((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_' || c == '~' || c == '%');
    return 0;
}
