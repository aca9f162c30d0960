#pragma once
// A rectangle in logical points; empty (inverted) until something is added to it.
#include <limits>

struct Rect {
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = std::numeric_limits<float>::infinity();
    float max_x = -std::numeric_limits<float>::infinity();
    float max_y = -std::numeric_limits<float>::infinity();
};
