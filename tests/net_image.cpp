// Picture decoding: each format, the shrink to 1600 × 1600, the size refusal, bad data,
// and the background texture.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <webp/encode.h>

#include <cstdio>
#include <functional>

#include "lang.hpp"
#include "platform/image_io.hpp"
#include "test_shell.hpp"

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

Image make(int w, int h, const std::function<Rgba(int, int)>& at) {
    Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba p = at(x, y);
            std::uint8_t* o = &img.rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            o[0] = p.r, o[1] = p.g, o[2] = p.b, o[3] = p.a;
        }
    return img;
}

Rgba pixel(const Image& img, int x, int y) {
    const std::uint8_t* p = &img.rgba[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

std::string with_sdl(const Image& img, const std::function<int(SDL_Surface*, SDL_RWops*)>& save) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(img.rgba.data()), img.width,
                                                        img.height, 32, img.width * 4, SDL_PIXELFORMAT_RGBA32);
    std::string buf(std::size_t(img.width) * std::size_t(img.height) * 8 + 65536, '\0');
    SDL_RWops* rw = SDL_RWFromMem(buf.data(), static_cast<int>(buf.size()));
    const int rc = save(s, rw);
    buf.resize(static_cast<std::size_t>(SDL_RWtell(rw)));
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    EXPECT_EQ(rc, 0) << SDL_GetError();
    return buf;
}

std::string png(const Image& img) {
    return with_sdl(img, [](SDL_Surface* s, SDL_RWops* rw) { return IMG_SavePNG_RW(s, rw, 0); });
}
std::string jpeg(const Image& img) {
    return with_sdl(img, [](SDL_Surface* s, SDL_RWops* rw) { return IMG_SaveJPG_RW(s, rw, 0, 100); });
}
std::string bmp(const Image& img) {
    return with_sdl(img, [](SDL_Surface* s, SDL_RWops* rw) { return SDL_SaveBMP_RW(s, rw, 0); });
}
std::string webp(const Image& img) {
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeLosslessRGBA(img.rgba.data(), img.width, img.height, img.width * 4, &out);
    std::string bytes(reinterpret_cast<char*>(out), n);
    WebPFree(out);
    return bytes;
}

void le16(std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

// A GIF with a four-colour palette whose index 3 is transparent. Every pixel code follows a
// clear code, so the codes stay three bits wide.
std::string gif(int w, int h, const std::vector<int>& indices, const Rgba palette[4], unsigned frame_w = 0,
                unsigned frame_h = 0) {
    std::string s = "GIF89a";
    le16(s, unsigned(w));
    le16(s, unsigned(h));
    s += char(0xF1);
    s += '\0';
    s += '\0';
    for (int i = 0; i < 4; ++i) s += {char(palette[i].r), char(palette[i].g), char(palette[i].b)};
    s += std::string("\x21\xF9\x04\x01\x00\x00\x03\x00", 8);
    s += char(0x2C);
    le16(s, 0);
    le16(s, 0);
    le16(s, frame_w ? frame_w : unsigned(w));
    le16(s, frame_h ? frame_h : unsigned(h));
    s += '\0';
    s += char(2);
    std::string data;
    unsigned acc = 0, bits = 0;
    const auto put = [&](unsigned code) {
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) {
            data += char(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    };
    for (int idx : indices) {
        put(4);
        put(unsigned(idx));
    }
    put(5);
    if (bits) data += char(acc & 0xFF);
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - i);
        s += char(n);
        s += data.substr(i, n);
    }
    s += '\0';
    s += ';';
    return s;
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override { lang::set_english(true); }
    void TearDown() override { lang::set_english(false); }
};

TEST_F(ImageTest, DecodesEachFormat) {
    // Two flat halves, so the lossy codec has no edges inside its blocks.
    const auto halves = [](int x, int) { return x < 16 ? Rgba{220, 30, 40, 255} : Rgba{20, 60, 200, 255}; };
    const Image opaque = make(32, 16, halves);
    const Image translucent = make(5, 3, [](int x, int y) {
        return Rgba{std::uint8_t(x * 50), std::uint8_t(y * 80), 7, std::uint8_t(255 - x * 40)};
    });
    const Rgba palette[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 255}};
    const std::vector<int> indices = {0, 1, 2, 3, 2, 1};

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
        const auto size = declared_image_size(c.bytes);
        auto decoded = decode_image(c.bytes);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        const Image& img = decoded.value();
        const Image& ref = c.expected ? *c.expected : opaque;
        EXPECT_EQ(size, (std::pair<long long, long long>{ref.width, ref.height}));
        ASSERT_EQ(img.width, ref.width);
        ASSERT_EQ(img.height, ref.height);
        ASSERT_EQ(img.rgba.size(), ref.rgba.size());
        if (c.expected) {
            EXPECT_EQ(img.rgba, ref.rgba);
        } else {
            for (auto [x, y] : {std::pair{4, 8}, std::pair{27, 8}}) {
                const Rgba got = pixel(img, x, y), want = pixel(ref, x, y);
                EXPECT_NEAR(got.r, want.r, c.tolerance);
                EXPECT_NEAR(got.g, want.g, c.tolerance);
                EXPECT_NEAR(got.b, want.b, c.tolerance);
                EXPECT_EQ(got.a, 255);
            }
        }
    }

    const std::string g = gif(3, 2, indices, palette);
    EXPECT_EQ(declared_image_size(g), (std::pair<long long, long long>{3, 2}));
    auto decoded = decode_image(g);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ASSERT_EQ(decoded->width, 3);
    ASSERT_EQ(decoded->height, 2);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const Rgba got = pixel(decoded.value(), int(i % 3), int(i / 3));
        const Rgba want = palette[indices[i]];
        if (indices[i] == 3) {
            EXPECT_EQ(got.a, 0) << i;  // the transparent index
        } else {
            EXPECT_EQ(got, want) << i;
        }
    }
}

TEST_F(ImageTest, LargePicturesShrinkToFit) {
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
        EXPECT_EQ(pixel(decoded.value(), 0, 0), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(pixel(decoded.value(), c.out_w - 1, c.out_h - 1), (Rgba{0, 0, 255, 255}));
    }
}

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
                  return x == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 0, 0};
              }),
         1,
         1,
         {{255, 0, 0, 128}}},
        {"checkerboard to grey",
         make(4, 4,
              [](int x, int y) {
                  return (x + y) % 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
              }),
         2,
         2,
         {{128, 128, 128, 255}, {128, 128, 128, 255}, {128, 128, 128, 255}, {128, 128, 128, 255}}},
        {"fractional spans",
         make(3, 1,
              [](int x, int) {
                  return Rgba{std::uint8_t(x * 90), 0, 0, 255};
              }),
         2,
         1,
         {{30, 0, 0, 255}, {150, 0, 0, 255}}},
        {"same size is a copy",
         make(2, 1,
              [](int x, int) {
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

std::string be32(unsigned v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string le32(unsigned v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

TEST_F(ImageTest, HugeDeclaredSizesAreRefusedBeforeDecoding) {
    const Rgba palette[4] = {};
    std::string skipped_frame_gif = "GIF89a" + std::string("\x02\x00\x02\x00\xF1\x00\x00", 7) + std::string(12, '\0') +
                                    "," + std::string(4, '\0') + std::string("\x02\x00\x02\x00\x00\x0D", 6) + "," +
                                    std::string(4, '\0') + std::string("\x20\x4E\x20\x4E\x00\x02\x00;", 8);
    std::string bmp_header =
        "BM" + std::string(12, '\0') + le32(40) + le32(20000) + le32(unsigned(-20000)) + std::string(28, '\0');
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
        {"gif frame larger than its screen", gif(2, 2, {0, 0, 0, 0}, palette, 20000, 20000), "20000 × 20000"},
        // The decoder skips a frame it cannot start and takes the next one.
        {"gif second frame", skipped_frame_gif, "20000 × 20000"},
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lang::set_english(c.english);
        auto decoded = decode_image(c.bytes);
        ASSERT_FALSE(decoded.ok());
        if (c.error.ends_with(": ")) {
            EXPECT_EQ(decoded.error().rfind(c.error, 0), 0u) << decoded.error();
            EXPECT_GT(decoded.error().size(), c.error.size());
        } else {
            EXPECT_EQ(decoded.error(), c.error);
        }
    }
}

TEST_F(ImageTest, BackgroundTexture) {
    const auto dir = std::filesystem::temp_directory_path() / ("mota-image-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const char* name, const std::string& bytes) {
        std::FILE* f = std::fopen((dir / name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return dir / name;
    };
    TestShell shell;
    const auto good = write("bg.png", png(make(3200, 20, [](int, int) { return Rgba{9, 8, 7, 255}; })));
    auto texture = load_texture_file(shell, good);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 1600);
    EXPECT_EQ(texture->height, 10);
    EXPECT_EQ(shell.uploaded, std::vector<std::string>{"sfondo"});

    EXPECT_FALSE(load_texture_file(shell, write("bad.png", "not a picture")));
    EXPECT_FALSE(load_texture_file(shell, dir / "missing.png"));
    EXPECT_EQ(shell.uploaded.size(), 1u);
    std::filesystem::remove_all(dir);
}

}  // namespace
