// Picture decoding: each format, the shrink to 1600 × 1600, the size refusal, bad data,
// and the background texture.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#ifndef _WIN32
#include <jpeglib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#endif

#include "core/lang.hpp"
#include "platform/files.hpp"
#include "platform/image_io.hpp"
#include "test_shell.hpp"

namespace {

// Builds small picture files in memory, decodes them and compares size and pixels with what went
// in. A function of x and y fills an RGBA buffer, real codecs turn it into PNG, JPEG, BMP or WebP
// bytes, and a hand-written GIF writer also makes the unusual and broken files no encoder would
// produce. Each test walks a table of cases under SCOPED_TRACE. Error texts depend on the
// language, which is global state that the fixture sets before a test and puts back after it. The
// last part, built off Windows and without sanitizers, measures peak memory in a forked child.
struct Rgba {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Asks the function for each pixel, row by row from the top, and stores alpha as given, with no
// premultiplication, so the buffer can be compared byte for byte with a decoded one.
Image make(int w, int h, const std::function<Rgba(int, int)>& at) {
    Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba p = at(x, y);
            // Row-major offset of four bytes per pixel: in a picture 32 wide, pixel (1, 2) starts
            // at (2 × 32 + 1) × 4 = 260. The casts keep the product in size_t rather than int.
            std::uint8_t* o = &img.rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            o[0] = p.r, o[1] = p.g, o[2] = p.b, o[3] = p.a;
        }
    return img;
}

// Uses the same offset as make. The coordinates are not checked, so they must lie inside the
// picture.
Rgba pixel(const Image& img, int x, int y) {
    const std::uint8_t* p = &img.rgba[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Runs one SDL saver on the picture and returns the bytes it wrote. The callback must return 0 on
// success and leave the stream open, because its position is still needed afterwards.
std::string with_sdl(const Image& img, const std::function<int(SDL_Surface*, SDL_RWops*)>& save) {
    // The surface borrows the pixels instead of copying them, so img has to outlive it; the
    // const_cast is there because SDL takes a mutable pointer. RGBA32 means the byte order r, g,
    // b, a on any machine, which is the order make writes.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(img.rgba.data()), img.width,
                                                        img.height, 32, img.width * 4, SDL_PIXELFORMAT_RGBA32);
    // A memory stream cannot grow, so the room is reserved first: twice the raw pixels plus 64 KiB
    // for headers. A 32 × 16 picture gets 4096 + 65536 = 69632 bytes.
    std::string buf(std::size_t(img.width) * std::size_t(img.height) * 8 + 65536, '\0');
    SDL_RWops* rw = SDL_RWFromMem(buf.data(), static_cast<int>(buf.size()));
    const int rc = save(s, rw);
    // The stream position after saving is the length of the file, so this must come before
    // SDL_RWclose frees the stream. It relies on each saver finishing with the position at the end
    // of its output.
    buf.resize(static_cast<std::size_t>(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    // Checked after the clean-up, and with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_EQ(rc, 0) << SDL_GetError();
    return buf;
}

// The 0 tells the saver not to close the stream, which with_sdl still reads and closes itself.
std::string png(const Image& img) {
    return with_sdl(img, [](SDL_Surface* s, SDL_RWops* rw) { return IMG_SavePNG_RW(s, rw, 0); });
}
// Quality 100 keeps the loss small, so that flat areas come back within the tolerance the test
// allows. JPEG has no alpha, so it suits opaque pictures.
std::string jpeg(const Image& img) {
    return with_sdl(img, [](SDL_Surface* s, SDL_RWops* rw) { return IMG_SaveJPG_RW(s, rw, 0, 100); });
}
std::string bmp(const Image& img) {
    return with_sdl(img, [](SDL_Surface* s, SDL_RWops* rw) { return SDL_SaveBMP_RW(s, rw, 0); });
}
// The encoder allocates the output, so the bytes are copied into a string and the buffer goes back
// through WebPFree. A length of 0 gives an empty string, which the decoding test would then
// report.
std::string webp(const Image& img) {
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeLosslessRGBA(img.rgba.data(), img.width, img.height, img.width * 4, &out);
    std::string bytes(reinterpret_cast<char*>(out), n);
    WebPFree(out);
    return bytes;
}

// GIF numbers are 16 bits, low byte first: 3200, which is 0x0C80, is written as 80 0C.
void le16(std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

// A colour table of 2, 4, ... 256 entries, padded with black; null when empty.
void put_table(std::string& s, const std::vector<Rgba>& table) {
    // Finds the smallest power of two that holds the table, at least 2 entries. Three colours need
    // 2 bits and so 4 entries, the last of them padding; 256 colours need 8 bits.
    unsigned bits = 1;
    while ((1u << bits) < table.size()) ++bits;
    for (unsigned i = 0; i < (1u << bits); ++i) {
        // An entry is three bytes: alpha is dropped here, and transparency comes from the control
        // block instead.
        const Rgba c = i < table.size() ? table[i] : Rgba{};
        s += {char(c.r), char(c.g), char(c.b)};
    }
}
// The descriptor bits that announce a table: the top bit says it is there and the low three hold
// its bit count less one, so 4 colours give 0x81 and 256 give 0x87.
unsigned table_flags(const std::vector<Rgba>& table) {
    if (table.empty()) return 0;
    unsigned bits = 1;
    while ((1u << bits) < table.size()) ++bits;
    // The bit count must be worked out exactly as in put_table. Otherwise a reader would take the
    // wrong number of bytes as colours and start the next block in the wrong place.
    return 0x80 | (bits - 1);
}

// One picture of a GIF, with defaults so that a case names only the fields it cares about. The
// indices may be fewer than w × h to imitate cut data, but not when rows is set, since reordering
// looks up whole rows.
struct GifFrame {
    unsigned left = 0, top = 0, w = 0, h = 0;
    std::vector<int> indices = {};  // row by row, top to bottom
    std::vector<Rgba> local = {};   // the frame's own colour table, if any
    int transparent = -1;           // the control block's transparent index, or no control block
    std::vector<int> rows = {};     // rows in file order when interlaced
    int code_size = 0;              // LZW minimum code size; from the table when 0
};

// A GIF whose pixel codes each follow a clear code, so codes keep their initial width and
// no compression logic is needed here.
std::string gif(unsigned screen_w, unsigned screen_h, const std::vector<Rgba>& global,
                const std::vector<GifFrame>& frames, const std::string& before_frames = "") {
    // The fixed part of the header is 13 bytes: the signature takes 6, the two sizes 4, and the
    // flags, background index and aspect ratio one each. BadData cuts a file at a position counted
    // from this.
    std::string s = "GIF89a";
    le16(s, screen_w);
    le16(s, screen_h);
    // Without a global table the flags are 0 and no table follows. With four colours they are 0x70
    // | 0x81 = 0xF1.
    s += char(global.empty() ? 0 : 0x70 | table_flags(global));
    s += '\0';
    s += '\0';
    if (!global.empty()) put_table(s, global);
    s += before_frames;
    for (const GifFrame& f : frames) {
        // The control block comes before the frame it applies to; its flag byte of 1 says the
        // transparent index is in use. The explicit length 6 is needed because the literal
        // contains zero bytes, where a plain C string would end.
        if (f.transparent >= 0) s += std::string("\x21\xF9\x04\x01\x00\x00", 6) + char(f.transparent) + '\0';
        s += char(0x2C);
        le16(s, f.left);
        le16(s, f.top);
        le16(s, f.w);
        le16(s, f.h);
        // The local table and the interlacing share one flag byte: 0x40 marks rows stored out of
        // order.
        s += char(table_flags(f.local) | (f.rows.empty() ? 0 : 0x40));
        if (!f.local.empty()) put_table(s, f.local);
        // The frame's own table wins over the global one. With neither, the flags are 0 and this
        // gives 1 bit, so a file without any table can still be written.
        const unsigned table_bits = (table_flags(f.local.empty() ? global : f.local) & 7) + 1;
        // LZW in GIF starts at 2 bits even for a two-colour table. An explicit code_size lets a
        // case write indices beyond its table, or a size that a decoder has to refuse.
        const unsigned code_size = f.code_size ? unsigned(f.code_size) : std::max(2u, table_bits);
        s += char(code_size);
        std::string data;
        unsigned acc = 0, bits = 0;
        // Packs codes of code_size + 1 bits, low bits first. With code size 2 the codes 4, 3, 4
        // build up 4 + 3 × 8 + 4 × 64 = 284 in 9 bits, so the byte 28 goes out and one bit, of
        // value 1, stays for the next code.
        const auto put = [&](unsigned code) {
            acc |= code << bits;
            bits += code_size + 1;
            while (bits >= 8) {
                data += char(acc & 0xFF);
                acc >>= 8;
                bits -= 8;
            }
        };
        std::vector<int> sequence = f.indices;  // fewer than w × h make truncated data
        // The caller lists indices from top to bottom in either case. For an interlaced frame they
        // are rearranged here into file order, so the expected picture does not change.
        if (!f.rows.empty()) {
            sequence.clear();
            for (int y : f.rows)
                for (unsigned x = 0; x < f.w; ++x) sequence.push_back(f.indices[std::size_t(y) * f.w + x]);
        }
        for (int index : sequence) {
            put(1u << code_size);
            put(unsigned(index));
        }
        // The end code is the clear code plus one: 4 and 5 for code size 2.
        put((1u << code_size) + 1);
        // The last bits rarely fill a byte, so the remainder is written with zeros above it.
        if (bits) data += char(acc & 0xFF);
        // Data goes out in blocks of at most 255 bytes, each after its length. The 3200 × 2 case
        // needs 6400 × 6 + 3 = 38403 bits, or 4801 bytes: 18 full blocks and one of 211.
        for (std::size_t i = 0; i < data.size(); i += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - i);
            s += char(n);
            s += data.substr(i, n);
        }
        // A block of length zero ends the frame's data, even when no data came before it.
        s += '\0';
    }
    s += ';';
    return s;
}

// Reads a stored sample in binary mode. If the file cannot be opened the expectation fails and the
// result is empty; the later tests of f are needed because EXPECT does not leave the function.
std::string test_data(const char* name) {
    std::FILE* f = std::fopen((test_data_dir() / name).string().c_str(), "rb");
    EXPECT_TRUE(f) << name;
    std::string bytes;
    char buf[4096];
    for (std::size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    if (f) std::fclose(f);
    return bytes;
}

// Most expected errors are written in English, so that is the language during a test. Going back
// to Italian afterwards keeps the setting from leaking into other tests of the process.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override { lang::set_english(true); }
    void TearDown() override { lang::set_english(false); }
};

TEST_F(ImageTest, DecodesEachFormat) {
    // Two flat halves, so the lossy codec has no edges inside its blocks.
    const auto halves = [](int x, int) { return x < 16 ? Rgba{220, 30, 40, 255} : Rgba{20, 60, 200, 255}; };
    // Each half is 16 × 16, a whole coding block even where a JPEG stores its colour at half
    // resolution, so the border at x = 16 falls between blocks.
    const Image opaque = make(32, 16, halves);
    // Alpha runs from 255 down to 255 - 4 × 40 = 95 and never reaches 0. That matters for WebP,
    // whose lossless encoder may change the colour of fully transparent pixels.
    const Image translucent = make(5, 3, [](int x, int y) {
        return Rgba{std::uint8_t(x * 50), std::uint8_t(y * 80), 7, std::uint8_t(255 - x * 40)};
    });

    struct Case {
        const char* name;
        std::string bytes;
        const Image* expected;  // exact pixels, or null
        int tolerance;          // for the lossy codec, checked on opaque's halves
    } cases[] = {
        {"png", png(translucent), &translucent, 0},
        {"webp", webp(translucent), &translucent, 0},
        {"bmp", bmp(opaque), &opaque, 0},
        {"jpeg", jpeg(opaque), nullptr, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The size announced in the header is read apart from the decoding and must agree with it.
        // The two are equal here because these pictures are too small to be shrunk.
        const auto size = declared_image_size(c.bytes);
        auto decoded = decode_image(c.bytes);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        const Image& img = decoded.value();
        const Image& ref = c.expected ? *c.expected : opaque;
        EXPECT_EQ(size, (std::pair<long long, long long>{ref.width, ref.height}));
        ASSERT_EQ(img.width, ref.width);
        ASSERT_EQ(img.height, ref.height);
        // The sizes stop the test when wrong, since the pixel lookups below would otherwise read
        // outside the buffer.
        ASSERT_EQ(img.rgba.size(), ref.rgba.size());
        if (c.expected) {
            EXPECT_EQ(img.rgba, ref.rgba);
        } else {
            // One sample well inside each half, at x = 4 and x = 27, away from the border where
            // the colours could mix.
            for (auto [x, y] : {std::pair{4, 8}, std::pair{27, 8}}) {
                const Rgba got = pixel(img, x, y), want = pixel(ref, x, y);
                EXPECT_NEAR(got.r, want.r, c.tolerance);
                EXPECT_NEAR(got.g, want.g, c.tolerance);
                EXPECT_NEAR(got.b, want.b, c.tolerance);
                // The file has no alpha, so the decoder has to fill in full opacity exactly; no
                // tolerance applies.
                EXPECT_EQ(got.a, 255);
            }
        }
    }
}

// The expected pictures come straight from the table and the indices, without passing through the
// GIF writer, so a mistake in the decoder shows up as a difference in pixels.
TEST_F(ImageTest, GifFirstFrame) {
    const std::vector<Rgba> rgb = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 255}};
    std::vector<Rgba> ramp;  // 256 distinct colours
    for (int i = 0; i < 256; ++i) ramp.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2), 255});
    // The second frame of one case claims 20000 × 20000 with just these four indices. Looking at
    // it would fail on its size or its data, so success shows that decoding stopped at the first
    // frame.
    std::vector<int> all(256), by_row(30), huge(4);
    for (int i = 0; i < 256; ++i) all[std::size_t(i)] = i;
    for (int i = 0; i < 30; ++i) by_row[std::size_t(i)] = i / 3;  // row y holds index y
    const auto from = [](int w, int h, const std::vector<Rgba>& table, const std::vector<int>& indices) {
        return make(w, h, [&](int x, int y) { return table[std::size_t(indices[std::size_t(y * w + x)])]; });
    };
    // The expected result for transparent index 2. Its colour is not compared, just its alpha of
    // 0.
    const std::vector<Rgba> transparent_rgb = {rgb[0], rgb[1], {0, 0, 0, 0}, rgb[3]};
    // Both literals hold zero bytes, so their lengths are given: 2 + 1 + 5 + 1 = 9 for the comment
    // and 2 + 1 + 11 + 1 + 3 + 1 = 19 for the application block.
    const std::string extensions =
        std::string("\x21\xFE\x05hello\x00", 9) + std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    std::vector<int> wide(3200 * 2);
    // Two rows of 3200 indices, red for the first 1600 columns of each and blue for the rest.
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = i % 3200 < 1600 ? 0 : 2;

    const struct {
        const char* name;
        std::string bytes;
        Image expected;
    } cases[] = {
        {"global table of 256 colours", gif(16, 16, ramp, {{.w = 16, .h = 16, .indices = all}}),
         from(16, 16, ramp, all)},
        {"local table over the global one", gif(2, 2, ramp, {{.w = 2, .h = 2, .indices = {3, 2, 1, 0}, .local = rgb}}),
         from(2, 2, rgb, {3, 2, 1, 0})},
        {"transparent index", gif(3, 2, rgb, {{.w = 3, .h = 2, .indices = {0, 1, 2, 3, 2, 1}, .transparent = 2}}),
         from(3, 2, transparent_rgb, {0, 1, 2, 3, 2, 1})},
        {"control block of a later frame",
         gif(2, 1, rgb, {{.w = 2, .h = 1, .indices = {2, 1}}, {.w = 2, .h = 1, .indices = {2, 2}, .transparent = 2}}),
         from(2, 1, rgb, {2, 1})},
        {"interlaced rows in their four passes",
         gif(3, 10, ramp, {{.w = 3, .h = 10, .indices = by_row, .rows = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}}),
         from(3, 10, ramp, by_row)},
        {"first frame of an animation, not the huge second",
         gif(2, 2, rgb, {{.w = 2, .h = 2, .indices = {0, 1, 1, 0}}, {.w = 20000, .h = 20000, .indices = huge}}),
         from(2, 2, rgb, {0, 1, 1, 0})},
        {"frame placed inside a larger screen: the frame alone",
         gif(8, 8, rgb, {{.left = 3, .top = 2, .w = 2, .h = 3, .indices = {0, 1, 2, 3, 0, 1}}}),
         from(2, 3, rgb, {0, 1, 2, 3, 0, 1})},
        {"frame larger than its screen", gif(1, 1, rgb, {{.w = 3, .h = 1, .indices = {1, 2, 3}}}),
         from(3, 1, rgb, {1, 2, 3})},
        {"index past the table is black",
         gif(3, 1, {rgb[0], rgb[1]}, {{.w = 3, .h = 1, .indices = {1, 3, 255}, .code_size = 8}}),
         make(3, 1,
              [&](int x, int) {
                  // Code size 8 is what makes this case possible: a two-colour table alone would
                  // give code size 2, which cannot carry the index 255.
                  return x == 0 ? rgb[1] : Rgba{0, 0, 0, 255};
              })},
        {"comment and application blocks first", gif(2, 1, rgb, {{.w = 2, .h = 1, .indices = {3, 0}}}, extensions),
         from(2, 1, rgb, {3, 0})},
        {"wide picture shrunk", gif(3200, 2, rgb, {{.w = 3200, .h = 2, .indices = wide}}),
         make(1600, 1,
              [](int x, int) {
                  // At half size each output pixel covers a 2 × 2 block. The colour border at
                  // column 1600 is even, so no block mixes the two and the result is exact, with
                  // the border at 800.
                  return x < 800 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
              })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_image(c.bytes);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        ASSERT_EQ(decoded->width, c.expected.width);
        ASSERT_EQ(decoded->height, c.expected.height);
        for (int i = 0; i < c.expected.width * c.expected.height; ++i) {
            const int x = i % c.expected.width, y = i / c.expected.width;
            const Rgba got = pixel(decoded.value(), x, y), want = pixel(c.expected, x, y);
            // What colour a fully transparent pixel carries has no visible effect, so it is left
            // free; all other pixels must match exactly.
            if (want.a == 0)
                EXPECT_EQ(got.a, 0) << x << "," << y;
            else
                EXPECT_EQ(got, want) << x << "," << y;
        }
    }
}

TEST_F(ImageTest, LargePicturesShrinkToFit) {
    // The longer side is brought down to 1600 and the other follows in proportion, rounded to the
    // nearest: 10 × 1600 / 1601 = 9.99 gives 10, and 3 × 1600 / 4000 = 1.2 gives 1. A picture of
    // exactly 1600 × 1600 keeps its size.
    const struct {
        int w, h, out_w, out_h;
    } cases[] = {
        {3200, 1200, 1600, 600}, {1200, 3200, 600, 1600}, {1600, 1600, 1600, 1600},
        {1601, 10, 1600, 10},    {4000, 3, 1600, 1},      {17, 1700, 16, 1600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // Left half red, right half blue: the halves must survive the shrink.
        const Image src = make(c.w, c.h, [&](int x, int) {
            return x < c.w / 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
        });
        auto decoded = decode_image(png(src));
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(decoded->width, c.out_w);
        EXPECT_EQ(decoded->height, c.out_h);
        // The corners lie far enough from the red and blue border that their source area has a
        // single colour, so the values are exact even for the odd width 17.
        EXPECT_EQ(pixel(decoded.value(), 0, 0), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(pixel(decoded.value(), c.out_w - 1, c.out_h - 1), (Rgba{0, 0, 255, 255}));
    }
}

// Calls the shrink directly with pictures of a few pixels, whose averages can be worked out by
// hand.
TEST_F(ImageTest, ShrinkAveragesAreas) {
    const struct {
        const char* name;
        Image src;
        int w, h;
        std::vector<Rgba> out;
    } cases[] = {
        {"transparent half weighs nothing in colour",
         make(2, 1,
              [](int x, int) {
                  // Colour is weighted by alpha: red is (255 × 255 + 0 × 0) / 255 = 255, while
                  // alpha is the plain mean, 127.5 rounded up to 128. An unweighted mean would
                  // darken the edges of transparent pictures.
                  return x == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 0, 0};
              }),
         1,
         1,
         {{255, 0, 0, 128}}},
        {"checkerboard to grey",
         make(4, 4,
              [](int x, int y) {
                  // Each 2 × 2 block holds two white and two black pixels: 510 / 4 = 127.5,
                  // rounded to 128.
                  return (x + y) % 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
              }),
         2,
         2,
         {{128, 128, 128, 255}, {128, 128, 128, 255}, {128, 128, 128, 255}, {128, 128, 128, 255}}},
        {"fractional spans",
         make(3, 1,
              [](int x, int) {
                  // Each output pixel covers one and a half source pixels, with 0, 90 and 180 as
                  // red values: (0 + 45) / 1.5 = 30 and (45 + 180) / 1.5 = 150.
                  return Rgba{std::uint8_t(x * 90), 0, 0, 255};
              }),
         2,
         1,
         {{30, 0, 0, 255}, {150, 0, 0, 255}}},
        {"same size is a copy",
         make(2, 1,
              [](int x, int) {
                  // With an alpha of 4, such small colour values would not survive a trip through
                  // 8-bit premultiplied form: 3 × 4 / 255 rounds to 0. Getting them back shows
                  // that nothing was recomputed.
                  return Rgba{std::uint8_t(x), 2, 3, 4};
              }),
         2,
         1,
         {{0, 2, 3, 4}, {1, 2, 3, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image out = shrink_image(c.src, c.w, c.h);
        ASSERT_EQ(out.width, c.w);
        ASSERT_EQ(out.height, c.h);
        for (int i = 0; i < c.w * c.h; ++i) EXPECT_EQ(pixel(out, i % c.w, i / c.w), c.out[std::size_t(i)]) << i;
    }
}

// PNG numbers go high byte first: 20000, which is 0x4E20, becomes 00 00 4E 20. The low-byte-first
// twin below serves BMP and WebP.
std::string be32(unsigned v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string le32(unsigned v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// The files are hardly more than headers. Had decoding begun, it would have failed on the absent
// pixels with another message, so the exact text shows that the size was checked first.
TEST_F(ImageTest, HugeDeclaredSizesAreRefusedBeforeDecoding) {
    const std::vector<Rgba> rgb = {{1, 2, 3, 255}, {4, 5, 6, 255}};
    // After the 14-byte file header comes an info header of 40 bytes: its length, width and
    // height, then 28 zeros. The height is negative, which in BMP means rows from top to bottom,
    // and the message must show it as 20000.
    std::string bmp_header =
        "BM" + std::string(12, '\0') + le32(40) + le32(20000) + le32(unsigned(-20000)) + std::string(28, '\0');
    // Each format writes its size in its own way: WebP stores it less one, so 0x3FFF stands for
    // 16384, and the JPEG bytes EA 60 are 60000. The smallest of these pictures, 20000 × 6000, has
    // 120 megapixels, already over the limit.
    const struct {
        const char* name;
        std::string bytes;
        const char* size;
    } cases[] = {
        {"png", "\x89PNG\r\n\x1a\n" + be32(13) + "IHDR" + be32(20000) + be32(6000) + std::string(5, '\0'),
         "20000 × 6000"},
        {"jpeg", std::string("\xFF\xD8\xFF\xE0\x00\x04xx\xFF\xFF\xC2\x00\x0B\x08\xEA\x60\xEA\x60\x01\x01\x11\x00", 23),
         "60000 × 60000"},
        {"webp extended",
         "RIFF" + le32(30) + "WEBPVP8X" + le32(10) + std::string(4, '\0') + std::string("\xFF\x3F\x00\xFF\x3F\x00", 6),
         "16384 × 16384"},
        {"webp lossless", "RIFF" + le32(30) + "WEBPVP8L" + le32(10) + "\x2F" + le32(0xFFFFFFFF) + std::string(5, '\0'),
         "16384 × 16384"},
        {"bmp", bmp_header, "20000 × 20000"},
        {"gif frame larger than its screen", gif(2, 2, rgb, {{.w = 20000, .h = 20000, .indices = {0, 1}}}),
         "20000 × 20000"},
        {"gif frame after a comment",
         gif(2, 2, rgb, {{.w = 30000, .h = 5000, .indices = {0, 1}}}, std::string("\x21\xFE\x01x\x00", 5)),
         "30000 × 5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_image(c.bytes);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), fmt::format("Invalid image: {} pixels, more than 100 megapixels", c.size));
    }
}

TEST_F(ImageTest, BadData) {
    const std::string good = png(make(2, 2, [](int, int) { return Rgba{1, 2, 3, 255}; }));
    const std::vector<Rgba> rgb = {{1, 2, 3, 255}, {4, 5, 6, 255}};
    // Its data are 16 × 6 + 3 = 99 bits, so 13 bytes, followed by the closing zero and the
    // semicolon. Cutting 12 bytes from the end leaves 3 data bytes in a block that announces 13.
    const std::string good_gif = gif(4, 4, rgb, {{.w = 4, .h = 4, .indices = std::vector<int>(16, 1)}});
    // The 13 fixed bytes and two colours of three bytes each. Cases append their own ending to
    // this, and the rest of good_gif from here on begins with the frame's own marker.
    const std::string screen = good_gif.substr(0, 13 + 6);  // header and colour table
    const struct {
        const char* name;
        std::string bytes;
        std::string error;  // exact, or a prefix when ending in ": "
        bool english;
    } cases[] = {
        {"text", "hello, world", "Invalid image: unrecognised format", true},
        {"empty", "", "Immagine non valida: formato non riconosciuto", false},
        {"signature only", "\x89PNG\r\n\x1a\n", "Invalid image: unreadable size", true},
        {"zero size", "\x89PNG\r\n\x1a\n" + be32(13) + "IHDR" + be32(0) + be32(5), "Invalid image: zero size", true},
        {"truncated", good.substr(0, good.size() / 2), "Invalid image: ", true},
        {"truncated, Italian", good.substr(0, good.size() / 2), "Immagine non valida: ", false},
        {"jpeg without frame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), "Invalid image: unreadable size", true},
        // Once freed a pointer it never allocated inside SDL_image's own GIF decoder.
        {"gif that broke the old decoder", test_data("gif_bad_free.gif"), "Invalid image: unreadable size", true},
        {"gif missing pixels", gif(4, 1, rgb, {{.w = 4, .h = 1, .indices = {0, 1}}}), "Invalid image: ", true},
        {"gif cut in its data", good_gif.substr(0, good_gif.size() - 12), "Immagine non valida: ", false},
        {"gif code size past 12", gif(2, 1, rgb, {{.w = 2, .h = 1, .indices = {0, 1}, .code_size = 13}}),
         "Invalid image: ", true},
        {"gif without colour table", gif(2, 1, {}, {{.w = 2, .h = 1, .indices = {0, 1}}}),
         "Invalid image: GIF without a colour table", true},
        {"gif without colour table, Italian", gif(2, 1, {}, {{.w = 2, .h = 1, .indices = {0, 1}}}),
         "Immagine non valida: GIF senza tavolozza", false},
        {"gif zero-width frame", gif(2, 1, rgb, {{.w = 0, .h = 1}}), "Invalid image: zero size", true},
        {"gif ending before any frame", screen + ";", "Invalid image: unreadable size", true},
        {"gif ending after its frame header", screen + std::string("\x2C\0\0\0\0\x04\0\x04\0\0", 10),
         "Invalid image: bad GIF data", true},
        {"gif stray byte before the frame", screen + "x" + good_gif.substr(screen.size()),
         "Invalid image: unreadable size", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is produced during decoding, so the language has to be chosen before the call.
        lang::set_english(c.english);
        auto decoded = decode_image(c.bytes);
        ASSERT_FALSE(decoded.ok());
        // After a prefix comes a detail that may be worded by a codec library, so the test asks
        // that there be one without fixing its words.
        if (c.error.ends_with(": ")) {
            EXPECT_EQ(decoded.error().rfind(c.error, 0), 0u) << decoded.error();
            EXPECT_GT(decoded.error().size(), c.error.size());
        } else {
            EXPECT_EQ(decoded.error(), c.error);
        }
    }
}

// The card background: read from its file, decoded to the largest size it is drawn at.
TEST_F(ImageTest, BackgroundFile) {
    const TempHome home("mota-image");
    const auto& dir = home.dir;
    // Writes into the temporary folder and returns the path, so a call can stand directly inside
    // the expression that loads the file.
    const auto write = [&](const char* name, const std::string& bytes) {
        EXPECT_TRUE(files::write(dir / name, bytes));
        return dir / name;
    };
    // The background limit is larger than the one for photos: 3200 × 20 becomes 2048 wide, and 20
    // × 2048 / 3200 = 12.8 rounds to 13. One flat colour stays exact under averaging.
    const auto good = write("bg.png", png(make(3200, 20, [](int, int) { return Rgba{9, 8, 7, 255}; })));
    auto picture = load_picture_file(good);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->width, 2048);
    EXPECT_EQ(picture->height, 13);
    EXPECT_EQ(pixel(picture.value(), 2047, 12), (Rgba{9, 8, 7, 255}));

    EXPECT_EQ(load_picture_file(write("bad.png", "not a picture")).error(), "Invalid image: unrecognised format");
    EXPECT_FALSE(load_picture_file(dir / "missing.png"));
    // A file bigger than any picture the program takes is not even read.
    const auto big = write("big.png", files::read(good).value());
    // The file begins as a valid PNG and is then stretched to one byte over the limit. The error
    // must therefore come from its length, not from its content.
    std::filesystem::resize_file(big, kMaxPictureFileBytes + 1);
    EXPECT_EQ(load_picture_file(big).error(), files::too_large_text());
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A picture at the size limit with a small file: a PNG of 10000 × 10000 (a few hundred
// kilobytes) and a JPEG of 6000 × 6000, made here row by row.
std::string big_png(int w, int h) {
    std::string out = "\x89PNG\r\n\x1a\n";
    // A chunk is its data length, type, data and checksum. The checksum covers type and data but
    // not the length, hence the separate body string.
    const auto chunk = [&out](std::string_view type, const std::string& data) {
        out += be32(unsigned(data.size()));
        std::string body = std::string(type) + data;
        out += body;
        out += be32(unsigned(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    // The five bytes after the size say 8 bits per channel, RGB colour, the standard compression
    // and filtering, and no interlacing. Their length is explicit because of the zeros.
    chunk("IHDR", be32(unsigned(w)) + be32(unsigned(h)) + std::string("\x08\x02\0\0\0", 5));
    z_stream z{};
    deflateInit(&z, 1);
    // Each row starts with its filter byte, so the red of pixel x is at 3x + 1. The first row
    // keeps filter 0, meaning plain values.
    std::string row(std::size_t(w) * 3 + 1, '\0'), idat;
    for (int x = 0; x < w; ++x) row[std::size_t(x) * 3 + 1] = char(x * 255 / w);  // a ramp, red
    std::vector<unsigned char> buf(1 << 20);
    // Rows are compressed one at a time, because the raw picture would take about 300 MB at 10000
    // × 10000. The last row is sent with Z_FINISH to close the stream.
    for (int y = 0; y < h; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == h ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means deflate may have more to give, so it is called again until
        // some room is left over. Stopping sooner would lose data.
        do {
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
        // The "up" filter adds the row above to each byte, so zeros repeat the ramp all the way
        // down. Long runs of zeros are what keep the file small.
        row[0] = 2;  // the later rows: "up" filter, all zero
        std::fill(row.begin() + 1, row.end(), '\0');
    }
    deflateEnd(&z);
    chunk("IDAT", idat);
    chunk("IEND", "");
    return out;
}

std::string big_jpeg(int w, int h) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error handler must be in place before the compressor is created, since creating it can
    // already report errors.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // The library allocates the output buffer and stores its final address and length when
    // compression finishes, so mem and size are not to be read before that.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 50, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(w) * 3);
    for (int x = 0; x < w; ++x) row[std::size_t(x) * 3 + 2] = static_cast<unsigned char>(x * 255 / w);  // blue ramp
    // The library advances next_scanline itself as rows are written; the same row goes in each
    // time, giving vertical bands.
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char*>(mem), size);
    // Destroying the compressor does not free the output buffer, which belongs to the caller and
    // was allocated with malloc.
    std::free(mem);
    return out;
}

// The peak resident memory a decode adds, in MB, measured in a child process (the peak mark
// of the process is reset first); the child also checks the result's size.
int decode_peak_mb(const std::string& bytes, int max_side, int want_w, int want_h) {
    // A child process gives a measurement of this one decode. It leaves through _exit so that it
    // does not run the test program's own exit handlers.
    const pid_t child = ::fork();
    if (child == 0) {
        // Scans the status file word by word and returns the number after the key, in kB, or 0
        // when the key is not there.
        const auto kb = [](const char* key) {
            std::ifstream status("/proc/self/status");
            std::string k;
            long v = 0;
            while (status >> k)
                if (k == key) status >> v;
            return v;
        };
        // Writing 5 here makes Linux lower the peak mark to the current memory use. Without it, an
        // earlier and larger peak inherited from the parent's work would be reported.
        if (!(std::ofstream("/proc/self/clear_refs") << "5")) ::_exit(254);
        // Taken after the reset and before the decode, as the base that is subtracted from the
        // peak. An exit status has just 8 bits, so the result is capped at 253, which leaves 254
        // and 255 free for the two failures.
        const long before = kb("VmRSS:");
        const auto decoded = decode_image(bytes, max_side);
        if (!decoded || decoded->width != want_w || decoded->height != want_h) ::_exit(255);
        ::_exit(static_cast<int>(std::min(253L, (kb("VmHWM:") - before) / 1024)));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal counts as 256, which no exit status can equal and which fails the
    // memory limit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 256;
}

// Big pictures are decoded straight to the size they are used at: a card background of
// 10000 × 10000 took 729 MB and seconds when decoded whole first.
TEST_F(ImageTest, BigPicturesDecodeInLittleMemory) {
    // Held whole as RGBA, the 10000 × 10000 picture would take 400 MB, while the 2048 × 2048
    // result takes 16 MiB. A peak under 64 MB is therefore possible only if rows are shrunk as
    // they are decoded.
    const struct {
        const char* name;
        std::string bytes;
        int max_side, w, h;
    } cases[] = {
        {"png, background", big_png(10000, 10000), kMaxBackgroundSide, 2048, 2048},
        {"png, photo", big_png(10000, 5000), kMaxPictureSide, 1600, 800},
        {"jpeg, background", big_jpeg(6000, 6000), kMaxBackgroundSide, 2048, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int peak = decode_peak_mb(c.bytes, c.max_side, c.w, c.h);
        // The two special values are checked first, so that a failure names its cause instead of
        // looking like a large memory use.
        ASSERT_NE(peak, 254) << "the peak mark cannot be reset here";
        ASSERT_NE(peak, 255) << "wrong result";
        EXPECT_LT(peak, 64);
    }
    // And the pixels are the picture's: the ramps survive the shrink.
    const Image png_out = decode_image(big_png(10000, 100), kMaxBackgroundSide).value();
    // The first output pixel covers source columns 0 to 4, as 10000 / 2048 = 4.88. All of them
    // hold 0, since 4 × 255 / 10000 is below 1.
    EXPECT_EQ(pixel(png_out, 0, 0), (Rgba{0, 0, 0, 255}));
    // Column 1024 of the result starts at source column 5000, where the ramp is 5000 × 255 / 10000
    // = 127.
    EXPECT_NEAR(pixel(png_out, 1024, 10).r, 127, 2);
    // The last source columns hold 254. Row 19 is the bottom one, because 100 × 0.2048 = 20.48
    // gives a height of 20.
    EXPECT_NEAR(pixel(png_out, 2047, 19).r, 254, 2);
    const Image jpeg_out = decode_image(big_jpeg(4000, 64), kMaxBackgroundSide).value();
    EXPECT_EQ(jpeg_out.width, 2048);
    // The middle again, source column 2000 of 4000, with a wider tolerance because the JPEG is
    // lossy. The red channel shows that the channels were not swapped.
    EXPECT_NEAR(pixel(jpeg_out, 1024, 10).b, 127, 6);
    EXPECT_NEAR(pixel(jpeg_out, 1024, 10).r, 0, 6);
}
#endif

}  // namespace
