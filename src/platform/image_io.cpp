// Picture decoding on SDL2_image, which sits on the system's hardened codecs, and on giflib
// for GIF, whose SDL_image decoder is SDL's own code and not safe on hostile input. Photos
// come from the web: the declared size is checked before any codec allocates for it, and
// only the five formats the program needs reach a decoder.
#include "platform/image_io.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/lang.hpp"
#include "platform/files.hpp"

namespace {

enum class Format { Png, Jpeg, Webp, Bmp, Gif };

std::uint32_t be16(std::string_view b, std::size_t i) {
    return (std::uint32_t(std::uint8_t(b[i])) << 8) | std::uint8_t(b[i + 1]);
}
std::uint32_t le16(std::string_view b, std::size_t i) {
    return std::uint8_t(b[i]) | (std::uint32_t(std::uint8_t(b[i + 1])) << 8);
}
std::uint32_t le24(std::string_view b, std::size_t i) {
    return le16(b, i) | (std::uint32_t(std::uint8_t(b[i + 2])) << 16);
}
std::uint32_t le32(std::string_view b, std::size_t i) {
    return le24(b, i) | (std::uint32_t(std::uint8_t(b[i + 3])) << 24);
}
std::uint32_t be32(std::string_view b, std::size_t i) { return (be16(b, i) << 16) | be16(b, i + 2); }

bool starts(std::string_view b, std::string_view magic) { return b.substr(0, magic.size()) == magic; }

std::optional<Format> detect(std::string_view b) {
    if (starts(b, "\x89PNG\r\n\x1a\n")) return Format::Png;
    if (starts(b, "\xFF\xD8\xFF")) return Format::Jpeg;
    if (b.size() >= 12 && starts(b, "RIFF") && b.substr(8, 4) == "WEBP") return Format::Webp;
    if (starts(b, "BM")) return Format::Bmp;
    if (starts(b, "GIF87a") || starts(b, "GIF89a")) return Format::Gif;
    return std::nullopt;
}

using Size = std::pair<long long, long long>;

std::optional<Size> png_size(std::string_view b) {
    if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
    return Size{be32(b, 16), be32(b, 20)};
}

// Walks the markers as the decoder does, up to the first frame header.
std::optional<Size> jpeg_size(std::string_view b) {
    std::size_t i = 2;
    while (i < b.size()) {
        while (i < b.size() && std::uint8_t(b[i]) != 0xFF) ++i;  // stray bytes between markers
        while (i < b.size() && std::uint8_t(b[i]) == 0xFF) ++i;  // fill bytes
        if (i >= b.size()) break;
        const std::uint8_t marker = std::uint8_t(b[i++]);
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9 || marker == 0xDA || i + 2 > b.size()) break;
        const std::size_t length = be16(b, i);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 7 > b.size()) break;
            return Size{be16(b, i + 5), be16(b, i + 3)};
        }
        if (length < 2) break;
        i += length;
    }
    return std::nullopt;
}

std::optional<Size> webp_size(std::string_view b) {
    if (b.size() < 30) return std::nullopt;
    const std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8X") return Size{le24(b, 24) + 1LL, le24(b, 27) + 1LL};
    if (chunk == "VP8L" && std::uint8_t(b[20]) == 0x2F) {
        const std::uint32_t bits = le32(b, 21);
        return Size{(bits & 0x3FFF) + 1LL, ((bits >> 14) & 0x3FFF) + 1LL};
    }
    if (chunk == "VP8 " && b.substr(23, 3) == "\x9D\x01\x2A") return Size{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    return std::nullopt;
}

std::optional<Size> bmp_size(std::string_view b) {
    if (b.size() < 26) return std::nullopt;
    if (le32(b, 14) == 12) return Size{le16(b, 18), le16(b, 20)};
    const auto w = static_cast<std::int32_t>(le32(b, 18));
    const auto h = static_cast<std::int32_t>(le32(b, 22));
    return Size{std::llabs(w), std::llabs(h)};
}

// The first frame's size, found the way giflib reads up to it: extensions are skipped, and
// any byte other than an extension or image introducer ends the file without an image.
std::optional<Size> gif_size(std::string_view b) {
    if (b.size() < 13) return std::nullopt;
    std::size_t i = 13;
    if (std::uint8_t(b[10]) & 0x80) i += 3u << ((std::uint8_t(b[10]) & 7) + 1);
    while (i < b.size()) {
        const char c = b[i++];
        if (c == ',') {
            if (i + 9 > b.size()) break;
            return Size{le16(b, i + 4), le16(b, i + 6)};
        }
        if (c != '!') break;
        ++i;  // the label, then sub-blocks up to an empty one
        while (i < b.size()) {
            const std::size_t n = std::uint8_t(b[i++]);
            if (n == 0) break;
            i += n;
        }
    }
    return std::nullopt;
}

std::string invalid(std::string_view why) { return lang::f("Immagine non valida: {}", "Invalid image: {}", why); }

std::string too_large(long long w, long long h) {
    return invalid(lang::f("{} × {} pixel, oltre 100 megapixel", "{} × {} pixels, more than 100 megapixels", w, h));
}

struct GifSource {
    std::string_view bytes;
    std::size_t pos = 0;
};

int gif_read(GifFileType* gif, GifByteType* out, int wanted) {
    auto* src = static_cast<GifSource*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(std::size_t(std::max(wanted, 0)), src->bytes.size() - src->pos);
    std::memcpy(out, src->bytes.data() + src->pos, n);
    src->pos += n;
    return static_cast<int>(n);
}

std::string gif_error(int code) {
    const char* text = GifErrorString(code);
    return invalid(text ? text : lang::t("dati GIF non validi", "bad GIF data"));
}

struct GifCloser {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// The first image only, read record by record: DGifSlurp would decode and keep every frame
// of an animation, so memory would follow the frame count rather than the checked size.
// The canvas is the frame itself, as SDL_image made it: a photo's one frame fills its
// screen, and a malformed screen size (zero, or smaller than the frame) would otherwise
// crop or pad the picture.
Expected<Image> decode_gif(std::string_view bytes) {
    GifSource source{bytes};
    int error = D_GIF_SUCCEEDED;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, gif_read, &error));
    if (!gif) return fail(gif_error(error));
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return fail(gif_error(gif->Error));
        if (type == TERMINATE_RECORD_TYPE) return fail(invalid(lang::t("nessuna immagine", "no image")));
        if (type == IMAGE_DESC_RECORD_TYPE) break;
        if (type != EXTENSION_RECORD_TYPE) return fail(gif_error(D_GIF_ERR_WRONG_RECORD));
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return fail(gif_error(gif->Error));
        // The last control block before the image is the one that applies to it.
        GraphicsControlBlock gcb;
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4 &&
            DGifExtensionToGCB(4, block + 1, &gcb) == GIF_OK)
            transparent = gcb.TransparentColor;
        while (block)
            if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return fail(gif_error(gif->Error));
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return fail(gif_error(gif->Error));

    const GifImageDesc& frame = gif->Image;
    const int w = frame.Width, h = frame.Height;
    if (w <= 0 || h <= 0) return fail(invalid(lang::t("dimensioni nulle", "zero size")));
    if (static_cast<long long>(w) * h > kMaxPicturePixels) return fail(too_large(w, h));
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0)
        return fail(invalid(lang::t("GIF senza tavolozza", "GIF without a colour table")));

    std::vector<GifPixelType> indices(std::size_t(w) * std::size_t(h));
    const auto row = [&](int y) { return DGifGetLine(gif.get(), indices.data() + std::size_t(y) * std::size_t(w), w); };
    if (frame.Interlace) {
        // Rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
        for (const auto& [first, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = first; y < h; y += step)
                if (row(y) == GIF_ERROR) return fail(gif_error(gif->Error));
    } else {
        for (int y = 0; y < h; ++y)
            if (row(y) == GIF_ERROR) return fail(gif_error(gif->Error));
    }

    // Indices past the colour table read as opaque black, never past the table.
    std::uint8_t palette[256][4] = {};
    for (auto& p : palette) p[3] = 255;
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
        const GifColorType& c = map->Colors[i];
        palette[i][0] = c.Red, palette[i][1] = c.Green, palette[i][2] = c.Blue;
    }
    if (transparent >= 0 && transparent < 256) std::fill_n(palette[transparent], 4, std::uint8_t(0));
    Image out{w, h, std::vector<std::uint8_t>(indices.size() * 4)};
    for (std::size_t i = 0; i < indices.size(); ++i) std::memcpy(&out.rgba[i * 4], palette[indices[i]], 4);
    return out;
}

void init_codecs() {
    static std::once_flag once;
    std::call_once(once, [] { IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_WEBP); });
}

SDL_Surface* load(Format format, SDL_RWops* rw) {
    switch (format) {
        case Format::Png: return IMG_LoadPNG_RW(rw);
        case Format::Jpeg: return IMG_LoadJPG_RW(rw);
        case Format::Webp: return IMG_LoadWEBP_RW(rw);
        case Format::Bmp: return IMG_LoadBMP_RW(rw);
        case Format::Gif: break;  // giflib, in decode_gif
    }
    return nullptr;
}

struct Span {
    int first = 0;
    std::vector<float> weights;
};

// Which source pixels cover each target pixel, and by how much (weights sum to 1).
std::vector<Span> spans(int from, int to) {
    std::vector<Span> out(static_cast<std::size_t>(to));
    const double scale = double(from) / to;
    for (int i = 0; i < to; ++i) {
        const double a = i * scale, b = std::min<double>(from, (i + 1) * scale);
        Span& s = out[static_cast<std::size_t>(i)];
        s.first = std::min(from - 1, static_cast<int>(a));
        for (int j = s.first; j < from && j < b; ++j)
            s.weights.push_back(static_cast<float>((std::min<double>(b, j + 1) - std::max<double>(a, j)) / scale));
    }
    return out;
}

// Area averaging with alpha-weighted colour, so transparent pixels do not darken edges.
Image shrink_pixels(const std::uint8_t* pixels, int w, int h, std::size_t pitch, int tw, int th) {
    Image out{tw, th, std::vector<std::uint8_t>(std::size_t(tw) * std::size_t(th) * 4)};
    const auto xs = spans(w, tw), ys = spans(h, th);
    std::vector<float> row(std::size_t(tw) * 4), acc(std::size_t(tw) * 4);
    for (int y = 0; y < th; ++y) {
        std::fill(acc.begin(), acc.end(), 0.f);
        const Span& sy = ys[std::size_t(y)];
        for (std::size_t k = 0; k < sy.weights.size(); ++k) {
            const std::uint8_t* src = pixels + pitch * std::size_t(sy.first + int(k));
            for (int x = 0; x < tw; ++x) {
                const Span& sx = xs[std::size_t(x)];
                float r = 0, g = 0, b = 0, a = 0;
                for (std::size_t m = 0; m < sx.weights.size(); ++m) {
                    const std::uint8_t* p = src + std::size_t(sx.first + int(m)) * 4;
                    const float wa = sx.weights[m] * p[3];
                    r += wa * p[0];
                    g += wa * p[1];
                    b += wa * p[2];
                    a += wa;
                }
                float* o = &row[std::size_t(x) * 4];
                o[0] = r, o[1] = g, o[2] = b, o[3] = a;
            }
            const float wy = sy.weights[k];
            for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += wy * row[i];
        }
        std::uint8_t* dst = out.rgba.data() + std::size_t(y) * std::size_t(tw) * 4;
        for (int x = 0; x < tw; ++x) {
            const float* a = &acc[std::size_t(x) * 4];
            const auto px = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
            for (int c = 0; c < 3; ++c) dst[x * 4 + c] = a[3] > 0 ? px(a[c] / a[3]) : 0;
            dst[x * 4 + 3] = px(a[3]);
        }
    }
    return out;
}

// The size that fits the box keeping the proportions.
std::pair<int, int> fitted(int w, int h) {
    if (w <= kMaxPictureSide && h <= kMaxPictureSide) return {w, h};
    const auto side = [](long long shorter, long long longer) {
        return static_cast<int>(std::max(1LL, (shorter * kMaxPictureSide + longer / 2) / longer));
    };
    if (w >= h) return {kMaxPictureSide, side(h, w)};
    return {side(w, h), kMaxPictureSide};
}

}  // namespace

std::optional<std::pair<long long, long long>> declared_image_size(std::string_view bytes) {
    const auto format = detect(bytes);
    if (!format) return std::nullopt;
    switch (*format) {
        case Format::Png: return png_size(bytes);
        case Format::Jpeg: return jpeg_size(bytes);
        case Format::Webp: return webp_size(bytes);
        case Format::Bmp: return bmp_size(bytes);
        case Format::Gif: return gif_size(bytes);
    }
    return std::nullopt;
}

Image shrink_image(const Image& image, int width, int height) {
    width = std::clamp(width, 1, std::max(1, image.width));
    height = std::clamp(height, 1, std::max(1, image.height));
    if (image.width <= 0 || image.height <= 0) return image;
    return shrink_pixels(image.rgba.data(), image.width, image.height, std::size_t(image.width) * 4, width, height);
}

Expected<Image> decode_image(std::string_view bytes) {
    const auto format = detect(bytes);
    if (!format) return fail(invalid(lang::t("formato non riconosciuto", "unrecognised format")));
    const auto size = declared_image_size(bytes);
    if (!size) return fail(invalid(lang::t("dimensioni illeggibili", "unreadable size")));
    const auto [dw, dh] = *size;
    if (dw <= 0 || dh <= 0) return fail(invalid(lang::t("dimensioni nulle", "zero size")));
    if (dw * dh > kMaxPicturePixels) return fail(too_large(dw, dh));
    if (*format == Format::Gif) {
        auto gif = decode_gif(bytes);
        if (!gif) return gif;
        const Image& img = gif.value();
        const auto [tw, th] = fitted(img.width, img.height);
        if (tw == img.width && th == img.height) return gif;
        return shrink_image(img, tw, th);
    }

    init_codecs();
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX)));
    if (!rw) return fail(invalid(SDL_GetError()));
    SDL_Surface* decoded = load(*format, rw);
    SDL_RWclose(rw);
    if (!decoded) return fail(invalid(IMG_GetError()));
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(decoded);
    if (!rgba) return fail(invalid(SDL_GetError()));

    const int w = rgba->w, h = rgba->h;
    const auto pitch = static_cast<std::size_t>(rgba->pitch);
    const auto* pixels = static_cast<const std::uint8_t*>(rgba->pixels);
    const auto [tw, th] = fitted(w, h);
    Image out;
    if (tw == w && th == h) {
        out = Image{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4)};
        for (int y = 0; y < h; ++y)
            std::memcpy(out.rgba.data() + std::size_t(y) * std::size_t(w) * 4, pixels + pitch * std::size_t(y),
                        std::size_t(w) * 4);
    } else {
        out = shrink_pixels(pixels, w, h, pitch, tw, th);
    }
    SDL_FreeSurface(rgba);
    return out;
}

platform::TexturePtr load_texture_file(platform::Shell& shell, const std::filesystem::path& path) {
    auto bytes = files::read(path);
    if (!bytes) return nullptr;
    auto image = decode_image(bytes.value());
    if (!image) return nullptr;
    return shell.upload_texture("sfondo", image.value(), true);
}
