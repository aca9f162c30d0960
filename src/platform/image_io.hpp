#pragma once
// Picture decoding for the QRZ photos and the card background.
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "core/expected.hpp"
#include "core/image.hpp"
#include "platform/window_shell.hpp"

/// Longest side of a decoded picture; larger ones are shrunk to fit.
inline constexpr int kMaxPictureSide = 1600;
/// Pictures declaring more pixels than this are refused before decoding.
inline constexpr long long kMaxPicturePixels = 100'000'000;

/// PNG, JPEG, WebP, BMP or GIF bytes as 8-bit RGBA, shrunk to fit 1600 × 1600.
Expected<Image> decode_image(std::string_view bytes);
/// The width and height a picture's header declares; nothing for an unknown format.
std::optional<std::pair<long long, long long>> declared_image_size(std::string_view bytes);
/// Area-averaged reduction of an RGBA picture to the given size (not larger than it).
Image shrink_image(const Image& image, int width, int height);
/// The file decoded and uploaded as the texture "sfondo"; null on any failure.
platform::TexturePtr load_texture_file(platform::Shell& shell, const std::filesystem::path& path);
