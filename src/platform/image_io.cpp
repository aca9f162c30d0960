// Picture decoding on the system's hardened codecs: libpng, libjpeg-turbo and libwebp
// directly, SDL's BMP reader, and giflib for GIF (SDL_image's GIF decoder is SDL's own code
// and not safe on hostile input). Photos come from the web: the declared size is checked
// before any codec allocates for it, and only the five formats the program needs reach a
// decoder. Pictures are decoded row by row straight to the size they are used at (JPEG
// with libjpeg's scaled decoding, WebP with libwebp's), so a picture of 100 megapixels needs
// a few megabytes beside its result; only pictures a codec must hold whole are capped lower.
#include "platform/image_io.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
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

// Pictures a codec must hold whole at their full size (BMP, interlaced PNG and GIF,
// lossless or translucent WebP, progressive JPEG) are decoded up to this many bytes of it:
// with the file and the result, memory then stays well under 64 MB.
constexpr std::size_t kWholeBytes = std::size_t{16} << 20;

bool fits_whole(long long w, long long h) { return w * h * 4 <= static_cast<long long>(kWholeBytes); }

std::string too_large_whole(long long w, long long h) {
    return invalid(
        lang::f("{} × {} pixel, troppi per questo formato", "{} × {} pixels, too many for this format", w, h));
}

// The size that fits the box keeping the proportions.
std::pair<int, int> fitted(int w, int h, int box) {
    if (w <= box && h <= box) return {w, h};
    const auto side = [box](long long shorter, long long longer) {
        return static_cast<int>(std::max(1LL, (shorter * box + longer / 2) / longer));
    };
    if (w >= h) return {box, side(h, w)};
    return {side(w, h), box};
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

// Area averaging with alpha-weighted colour (transparent pixels do not darken edges), fed one
// source row at a time from the top: only two target rows are being summed at any time.
class Shrinker {
public:
    Shrinker(int w, int h, int tw, int th)
        : out_{tw, th, std::vector<std::uint8_t>(std::size_t(tw) * std::size_t(th) * 4)},
          xs_(spans(w, tw)),
          scale_(double(h) / th),
          line_(std::size_t(tw) * 4),
          acc_{std::vector<float>(std::size_t(tw) * 4), std::vector<float>(std::size_t(tw) * 4)} {}

    void add(const std::uint8_t* src) {
        // Target rows whose source rows have all come are done.
        while (done_ < out_.height && (done_ + 1) * scale_ <= y_ + 1e-9) emit();
        const int tw = out_.width;
        for (int x = 0; x < tw; ++x) {
            const Span& sx = xs_[std::size_t(x)];
            float r = 0, g = 0, b = 0, a = 0;
            for (std::size_t m = 0; m < sx.weights.size(); ++m) {
                const std::uint8_t* p = src + std::size_t(sx.first + int(m)) * 4;
                const float wa = sx.weights[m] * p[3];
                r += wa * p[0];
                g += wa * p[1];
                b += wa * p[2];
                a += wa;
            }
            float* o = &line_[std::size_t(x) * 4];
            o[0] = r, o[1] = g, o[2] = b, o[3] = a;
        }
        // The row's share of each target row it lies in (one, or two across a boundary).
        for (int t = done_; t < out_.height && t <= done_ + 1; ++t) {
            const double lo = std::max<double>(y_, t * scale_), hi = std::min<double>(y_ + 1, (t + 1) * scale_);
            if (hi <= lo) continue;
            const auto wy = static_cast<float>((hi - lo) / scale_);
            std::vector<float>& acc = acc_[std::size_t(t - done_)];
            for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += wy * line_[i];
        }
        ++y_;
    }

    Image finish() {
        while (done_ < out_.height) emit();
        return std::move(out_);
    }

private:
    void emit() {
        const int tw = out_.width;
        std::uint8_t* dst = out_.rgba.data() + std::size_t(done_) * std::size_t(tw) * 4;
        const auto px = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
        for (int x = 0; x < tw; ++x) {
            const float* a = &acc_[0][std::size_t(x) * 4];
            for (int c = 0; c < 3; ++c) dst[x * 4 + c] = a[3] > 0 ? px(a[c] / a[3]) : 0;
            dst[x * 4 + 3] = px(a[3]);
        }
        std::swap(acc_[0], acc_[1]);
        std::fill(acc_[1].begin(), acc_[1].end(), 0.f);
        ++done_;
    }

    Image out_;
    std::vector<Span> xs_;
    double scale_;
    std::vector<float> line_;
    std::vector<float> acc_[2];
    int y_ = 0, done_ = 0;
};

// Where a decoder puts its RGBA rows, and what makes the result of them: rows that come top
// to bottom go one by one into the shrink (or straight into the result when no shrink is
// needed); a decoder that fills rows out of order gets the whole picture to fill.
class Rows {
public:
    Rows(int w, int h, int box, bool whole) : w_(w), h_(h) {
        const auto [tw, th] = fitted(w, h, box);
        copy_ = tw == w && th == h;
        if (copy_)
            out_ = Image{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4)};
        else if (whole)
            whole_.resize(std::size_t(w) * std::size_t(h) * 4);
        else
            line_.resize(std::size_t(w) * 4);
        if (!copy_) shrinker_ = std::make_unique<Shrinker>(w, h, tw, th);
    }
    int width() const { return w_; }
    /// Where row y goes.
    std::uint8_t* row(int y) {
        const std::size_t at = std::size_t(y) * std::size_t(w_) * 4;
        if (copy_) return out_.rgba.data() + at;
        return whole_.empty() ? line_.data() : whole_.data() + at;
    }
    /// Row y is final; rows come in order unless the picture is held whole.
    void done(int) {
        if (!copy_ && whole_.empty()) shrinker_->add(line_.data());
    }
    Image finish() {
        if (copy_) return std::move(out_);
        for (int y = 0; !whole_.empty() && y < h_; ++y)
            shrinker_->add(whole_.data() + std::size_t(y) * std::size_t(w_) * 4);
        return shrinker_->finish();
    }

private:
    int w_, h_;
    bool copy_ = false;
    Image out_;
    std::vector<std::uint8_t> whole_, line_;
    std::unique_ptr<Shrinker> shrinker_;
};

// ---------------------------------------------------------------- PNG

// libpng and libjpeg report errors by longjmp: the functions that call into them hold plain
// locals only, so the jump skips no destructor; what they allocate is owned by their callers.
struct CodecError {
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX > 200 ? JMSG_LENGTH_MAX : 200] = {};
};

struct PngInput {
    std::string_view bytes;
    std::size_t pos = 0;
};

void png_fail(png_structp png, png_const_charp message) {
    auto* error = static_cast<CodecError*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message ? message : "PNG error");
    std::longjmp(error->jump, 1);
}

void png_warn(png_structp, png_const_charp) {}

void png_input(png_structp png, png_bytep out, std::size_t n) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (n > in->bytes.size() - in->pos) png_error(png, lang::t("dati PNG troncati", "PNG data cut short").data());
    std::memcpy(out, in->bytes.data() + in->pos, n);
    in->pos += n;
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The header, with every format turned into 8-bit RGBA rows.
bool png_header(PngReader& r, CodecError& error, int& w, int& h, int& passes) {
    if (setjmp(error.jump)) return false;
    png_read_info(r.png, r.info);
    png_set_expand(r.png);  // palettes, low bit depths and transparency chunks
    png_set_strip_16(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    w = static_cast<int>(png_get_image_width(r.png, r.info));
    h = static_cast<int>(png_get_image_height(r.png, r.info));
    return true;
}

bool png_body(PngReader& r, CodecError& error, Rows& rows, int h, int passes) {
    if (setjmp(error.jump)) return false;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y) {
            png_read_row(r.png, rows.row(y), nullptr);
            if (pass == passes - 1) rows.done(y);
        }
    return true;
}

Expected<Image> decode_png(std::string_view bytes, int box) {
    CodecError error;
    PngInput input{bytes};
    PngReader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, png_fail, png_warn);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) return fail(invalid(files::out_of_memory_text()));
    png_set_read_fn(r.png, &input, png_input);
    int w = 0, h = 0, passes = 1;
    if (!png_header(r, error, w, h, passes)) return fail(invalid(error.text));
    if (w <= 0 || h <= 0) return fail(invalid(lang::t("dimensioni nulle", "zero size")));
    if (passes > 1 && !fits_whole(w, h) && fitted(w, h, box) != std::pair{w, h}) return fail(too_large_whole(w, h));
    Rows rows(w, h, box, passes > 1);
    if (!png_body(r, error, rows, h, passes)) return fail(invalid(error.text));
    return rows.finish();
}

// ---------------------------------------------------------------- JPEG

struct JpegError {
    jpeg_error_mgr mgr;
    CodecError error;
};

void jpeg_fail(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->error.text);
    std::longjmp(e->error.jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

struct JpegReader {
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    bool made = false;
    ~JpegReader() {
        if (made) jpeg_destroy_decompress(&cinfo);
    }
};

// The header, and the smallest of libjpeg's scales (n/8) that still covers the box, so the
// decoder itself does most of the shrinking.
bool jpeg_header(JpegReader& r, std::string_view bytes, int box) {
    if (setjmp(r.error.error.jump)) return false;
    jpeg_create_decompress(&r.cinfo);
    r.made = true;
    // Progressive pictures keep all their coefficients: beyond this they are refused.
    r.cinfo.mem->max_memory_to_use = static_cast<long>(kWholeBytes);
    jpeg_mem_src(&r.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&r.cinfo, TRUE);
    const long long w = r.cinfo.image_width, h = r.cinfo.image_height;
    const auto [tw, th] = fitted(static_cast<int>(std::min<long long>(w, 1 << 30)),
                                 static_cast<int>(std::min<long long>(h, 1 << 30)), box);
    unsigned n = 1;
    while (n < 8 && ((w * n + 7) / 8 < tw || (h * n + 7) / 8 < th)) ++n;
    r.cinfo.scale_num = n;
    r.cinfo.scale_denom = 8;
    const bool cmyk = r.cinfo.jpeg_color_space == JCS_CMYK || r.cinfo.jpeg_color_space == JCS_YCCK;
    r.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&r.cinfo);
    return true;
}

bool jpeg_body(JpegReader& r, Rows& rows) {
    if (setjmp(r.error.error.jump)) return false;
    const int w = static_cast<int>(r.cinfo.output_width);
    const bool cmyk = r.cinfo.out_color_space == JCS_CMYK;
    // Adobe's CMYK pictures store the inks inverted.
    const bool inverted = r.cinfo.saw_Adobe_marker;
    for (int y = 0; r.cinfo.output_scanline < r.cinfo.output_height; ++y) {
        JSAMPROW line = rows.row(y);
        jpeg_read_scanlines(&r.cinfo, &line, 1);
        for (int x = 0; cmyk && x < w; ++x) {
            std::uint8_t* p = line + x * 4;
            const int k = inverted ? p[3] : 255 - p[3];
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(((inverted ? p[c] : 255 - p[c]) * k + 127) / 255);
            p[3] = 255;
        }
        rows.done(y);
    }
    jpeg_finish_decompress(&r.cinfo);
    return true;
}

Expected<Image> decode_jpeg(std::string_view bytes, int box) {
    JpegReader r;
    r.cinfo.err = jpeg_std_error(&r.error.mgr);
    r.error.mgr.error_exit = jpeg_fail;
    r.error.mgr.emit_message = jpeg_quiet;
    if (!jpeg_header(r, bytes, box)) return fail(invalid(r.error.error.text));
    const int w = static_cast<int>(r.cinfo.output_width), h = static_cast<int>(r.cinfo.output_height);
    if (w <= 0 || h <= 0) return fail(invalid(lang::t("dimensioni nulle", "zero size")));
    Rows rows(w, h, box, false);
    if (!jpeg_body(r, rows)) return fail(invalid(r.error.error.text));
    return rows.finish();
}

// ---------------------------------------------------------------- WebP

std::string webp_error(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return invalid(files::out_of_memory_text());
        case VP8_STATUS_UNSUPPORTED_FEATURE: return invalid(lang::t("WebP non supportato", "unsupported WebP"));
        case VP8_STATUS_NOT_ENOUGH_DATA: return invalid(lang::t("dati WebP troncati", "WebP data cut short"));
        default: return invalid(lang::t("dati WebP non validi", "bad WebP data"));
    }
}

// libwebp scales while it decodes; lossless and translucent pictures it holds whole.
Expected<Image> decode_webp(std::string_view bytes, int box) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return fail(invalid(lang::t("libwebp incompatibile", "libwebp mismatch")));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (auto status = WebPGetFeatures(data, bytes.size(), &config.input); status != VP8_STATUS_OK)
        return fail(webp_error(status));
    const int w = config.input.width, h = config.input.height;
    if (w <= 0 || h <= 0) return fail(invalid(lang::t("dimensioni nulle", "zero size")));
    const auto [tw, th] = fitted(w, h, box);
    if ((config.input.format != 1 || config.input.has_alpha) && !fits_whole(w, h) && (tw != w || th != h))
        return fail(too_large_whole(w, h));
    Image out{tw, th, std::vector<std::uint8_t>(std::size_t(tw) * std::size_t(th) * 4)};
    config.options.use_scaling = tw != w || th != h;
    config.options.scaled_width = tw;
    config.options.scaled_height = th;
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.rgba.data();
    config.output.u.RGBA.stride = tw * 4;
    config.output.u.RGBA.size = out.rgba.size();
    const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return fail(webp_error(status));
    return out;
}

// ---------------------------------------------------------------- BMP

// SDL's reader holds the picture whole; its rows are copied one by one into RGBA, so there
// is never a second whole copy.
Expected<Image> decode_bmp(std::string_view bytes, long long dw, long long dh, int box) {
    if (!fits_whole(dw, dh) && fitted(int(dw), int(dh), box) != std::pair{int(dw), int(dh)})
        return fail(too_large_whole(dw, dh));
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX)));
    if (!rw) return fail(invalid(SDL_GetError()));
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(SDL_LoadBMP_RW(rw, 1), SDL_FreeSurface);
    if (!surface) return fail(invalid(SDL_GetError()));
    const int w = surface->w, h = surface->h;
    if (w <= 0 || h <= 0) return fail(invalid(lang::t("dimensioni nulle", "zero size")));
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> line(
        SDL_CreateRGBSurfaceWithFormat(0, w, 1, 32, SDL_PIXELFORMAT_RGBA32), SDL_FreeSurface);
    if (!line) return fail(invalid(SDL_GetError()));
    SDL_SetSurfaceBlendMode(surface.get(), SDL_BLENDMODE_NONE);
    Rows rows(w, h, box, false);
    for (int y = 0; y < h; ++y) {
        SDL_FillRect(line.get(), nullptr, 0);  // a colour key leaves its pixels transparent
        SDL_Rect from{0, y, w, 1};
        if (SDL_BlitSurface(surface.get(), &from, line.get(), nullptr) != 0) return fail(invalid(SDL_GetError()));
        const auto* pixels = static_cast<const std::uint8_t*>(line->pixels);
        std::memcpy(rows.row(y), pixels, std::size_t(w) * 4);
        rows.done(y);
    }
    return rows.finish();
}

// ---------------------------------------------------------------- GIF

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
Expected<Image> decode_gif(std::string_view bytes, int box) {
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
    if (frame.Interlace && !fits_whole(w, h) && fitted(w, h, box) != std::pair{w, h})
        return fail(too_large_whole(w, h));

    // Indices past the colour table read as opaque black, never past the table.
    std::uint8_t palette[256][4] = {};
    for (auto& p : palette) p[3] = 255;
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
        const GifColorType& c = map->Colors[i];
        palette[i][0] = c.Red, palette[i][1] = c.Green, palette[i][2] = c.Blue;
    }
    if (transparent >= 0 && transparent < 256) std::fill_n(palette[transparent], 4, std::uint8_t(0));

    Rows rows(w, h, box, frame.Interlace);
    std::vector<GifPixelType> indices(static_cast<std::size_t>(w));
    const auto row = [&](int y, bool last) {
        if (DGifGetLine(gif.get(), indices.data(), w) == GIF_ERROR) return false;
        std::uint8_t* out = rows.row(y);
        for (int x = 0; x < w; ++x) std::memcpy(out + std::size_t(x) * 4, palette[indices[std::size_t(x)]], 4);
        if (last) rows.done(y);
        return true;
    };
    if (frame.Interlace) {
        // Rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
        for (const auto& [first, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = first; y < h; y += step)
                if (!row(y, false)) return fail(gif_error(gif->Error));
    } else {
        for (int y = 0; y < h; ++y)
            if (!row(y, true)) return fail(gif_error(gif->Error));
    }
    return rows.finish();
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
    if (image.width <= 0 || image.height <= 0 || (width == image.width && height == image.height)) return image;
    Shrinker shrinker(image.width, image.height, width, height);
    for (int y = 0; y < image.height; ++y)
        shrinker.add(image.rgba.data() + std::size_t(y) * std::size_t(image.width) * 4);
    return shrinker.finish();
}

Expected<Image> decode_image(std::string_view bytes, int max_side) {
    const auto format = detect(bytes);
    if (!format) return fail(invalid(lang::t("formato non riconosciuto", "unrecognised format")));
    const auto size = declared_image_size(bytes);
    if (!size) return fail(invalid(lang::t("dimensioni illeggibili", "unreadable size")));
    const auto [dw, dh] = *size;
    if (dw <= 0 || dh <= 0) return fail(invalid(lang::t("dimensioni nulle", "zero size")));
    if (dw * dh > kMaxPicturePixels) return fail(too_large(dw, dh));
    try {
        switch (*format) {
            case Format::Png: return decode_png(bytes, max_side);
            case Format::Jpeg: return decode_jpeg(bytes, max_side);
            case Format::Webp: return decode_webp(bytes, max_side);
            case Format::Bmp: return decode_bmp(bytes, dw, dh, max_side);
            case Format::Gif: return decode_gif(bytes, max_side);
        }
    } catch (const std::bad_alloc&) {
        return fail(invalid(files::out_of_memory_text()));
    }
    return fail(invalid(lang::t("formato non riconosciuto", "unrecognised format")));
}

Expected<Image> load_picture_file(const std::filesystem::path& path, int max_side) {
    auto bytes = files::read(path, kMaxPictureFileBytes);
    if (!bytes) return fail(bytes.error());
    return decode_image(bytes.value(), max_side);
}

namespace {

// SDL_RWops that appends everything written to a string.
std::size_t rw_write(SDL_RWops* ctx, const void* data, std::size_t size, std::size_t num) {
    auto* out = static_cast<std::string*>(ctx->hidden.unknown.data1);
    out->append(static_cast<const char*>(data), size * num);
    return num;
}
Sint64 rw_size(SDL_RWops* ctx) {
    return static_cast<Sint64>(static_cast<std::string*>(ctx->hidden.unknown.data1)->size());
}
Sint64 rw_seek(SDL_RWops* ctx, Sint64, int) { return rw_size(ctx); }
int rw_close(SDL_RWops* ctx) {
    SDL_FreeRW(ctx);
    return 0;
}

}  // namespace

Expected<std::string> encode_png(const Image& image) {
    // SDL only reads the pixels, whatever its signature says.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(image.rgba.data()), image.width, image.height, 32,
                                           image.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return fail(SDL_GetError());
    std::string png;
    SDL_RWops* rw = SDL_AllocRW();
    rw->size = rw_size;
    rw->seek = rw_seek;
    rw->read = nullptr;
    rw->write = rw_write;
    rw->close = rw_close;
    rw->hidden.unknown.data1 = &png;
    const int rc = IMG_SavePNG_RW(surface, rw, 1);
    SDL_FreeSurface(surface);
    if (rc != 0) return fail(IMG_GetError());
    return png;
}
