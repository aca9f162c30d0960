#pragma once
#include <cstdint>
#include <vector>

/// An 8-bit RGBA picture, rows top to bottom, 4 bytes a pixel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};
