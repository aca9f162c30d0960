#pragma once
// Window captures into PNG files.
#include <filesystem>

#include "core/expected.hpp"
#include "core/image.hpp"
#include "core/rect.hpp"

/// The pixels of a premultiplied image inside a rectangle given in points.
Image crop(const Image& image, const Rect& rect_points, float pixels_per_point);
/// Un-premultiplies and writes the image as PNG (by the path's extension).
Expected<void> save_png(const Image& image, const std::filesystem::path& path);
