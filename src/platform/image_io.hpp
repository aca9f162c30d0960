#pragma once
// Picture decoding for the QRZ photos and the card background, and PNG encoding for the
// window's captures.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/expected.hpp"
#include "core/image.hpp"

/// Longest side of a decoded photo; larger ones are shrunk to fit.
inline constexpr int kMaxPictureSide = 1600;
/// Longest side of a decoded card background: the largest it is drawn at.
inline constexpr int kMaxBackgroundSide = 2048;
/// Pictures declaring more pixels than this are refused before decoding.
inline constexpr long long kMaxPicturePixels = 100'000'000;
/// Picture files larger than this are not read.
inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{32} << 20;

/// PNG, JPEG, WebP, BMP or GIF bytes as 8-bit RGBA, decoded straight to fit within
/// max_side × max_side (proportions kept): memory beyond the result stays small whatever
/// the picture's size. Pictures a codec must hold whole (BMP, interlaced PNG and GIF,
/// lossless or translucent WebP, progressive JPEG) are refused above a few megapixels
/// when they would have to be shrunk.
Expected<Image> decode_image(std::string_view bytes, int max_side = kMaxPictureSide);
/// The width and height a picture's header declares; nothing for an unknown format.
std::optional<std::pair<long long, long long>> declared_image_size(std::string_view bytes);
/// Area-averaged reduction of an RGBA picture to the given size (not larger than it).
Image shrink_image(const Image& image, int width, int height);
/// A picture file (at most kMaxPictureFileBytes) decoded as decode_image does.
Expected<Image> load_picture_file(const std::filesystem::path& path, int max_side = kMaxBackgroundSide);
/// 8-bit RGBA pixels (not premultiplied) as the bytes of a PNG file.
Expected<std::string> encode_png(const Image& image);
