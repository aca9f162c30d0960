// Fuzzes the picture decoder: header sizes, the codecs behind them and the shrink.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/image_io.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Big but legal pictures only cost time and memory here.
    if (auto declared = declared_image_size(bytes); declared && declared->first * declared->second > 4'000'000)
        return 0;
    auto image = decode_image(bytes);
    if (image) {
        const Image& img = image.value();
        if (img.width <= 0 || img.height <= 0 || img.width > kMaxPictureSide || img.height > kMaxPictureSide ||
            img.rgba.size() != std::size_t(img.width) * std::size_t(img.height) * 4)
            std::abort();
    }
    return 0;
}
