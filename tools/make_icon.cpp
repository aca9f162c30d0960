// Renders the program's icon (paint::icon) at the sizes Windows picks from and writes them into
// one .ico file: a step of the Windows build, run on the build machine. The toolkit lays out the
// shapes; their triangles are filled here, each pixel sampled at its centre as the toolkit's
// anti-aliased edges expect. The icon uses no text, so every vertex samples the atlas' white.
//   make_icon OUT.ico
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <imgui.h>

#include "paint/mast.hpp"

namespace {

// Premultiplied RGBA, top row first.
struct Canvas {
    int size;
    // Kept as floats so that overlapping translucent triangles blend without rounding at each
    // layer; bytes are made only once, at the end of render.
    std::vector<float> px;
    explicit Canvas(int s) : size(s), px(static_cast<std::size_t>(s) * s * 4, 0.0f) {}
};

// Twice the signed area of the triangle a, b, (x, y). The sign tells which side of the line from a
// to b the point lies on, and zero means it is on the line.
float edge(const ImVec2& a, const ImVec2& b, float x, float y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// Blends one triangle over the canvas, with colour and alpha interpolated between the corners by
// barycentric weights. The vertex colours are straight, the canvas premultiplied.
void fill(Canvas& c, const ImDrawVert& v0, const ImDrawVert& v1, const ImDrawVert& v2, const ImVec4& clip) {
    const float area = edge(v0.pos, v1.pos, v2.pos.x, v2.pos.y);
    // The weights below divide by the area, so a triangle collapsed to a line or point has to
    // leave here.
    if (std::fabs(area) < 1e-9f) return;
    // The loops cover only the overlap of the triangle's bounding box, the clip rectangle and the
    // canvas, which also keeps the pixel index within px. An empty overlap gives x0 >= x1 or y0 >=
    // y1, and nothing is drawn.
    const int x0 =
        std::max(0, static_cast<int>(std::floor(std::max(clip.x, std::min({v0.pos.x, v1.pos.x, v2.pos.x})))));
    const int y0 =
        std::max(0, static_cast<int>(std::floor(std::max(clip.y, std::min({v0.pos.y, v1.pos.y, v2.pos.y})))));
    const int x1 =
        std::min(c.size, static_cast<int>(std::ceil(std::min(clip.z, std::max({v0.pos.x, v1.pos.x, v2.pos.x})))));
    const int y1 =
        std::min(c.size, static_cast<int>(std::ceil(std::min(clip.w, std::max({v0.pos.y, v1.pos.y, v2.pos.y})))));
    const ImVec4 k0 = ImGui::ColorConvertU32ToFloat4(v0.col), k1 = ImGui::ColorConvertU32ToFloat4(v1.col),
                 k2 = ImGui::ColorConvertU32ToFloat4(v2.col);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            if (px < clip.x || px >= clip.z || py < clip.y || py >= clip.w) continue;
            // Dividing by the signed area makes the weights positive inside for either winding.
            // For (0,0), (4,0), (0,4) the area is 16, and the centre (0.5, 0.5) gets 12/16 = 0.75,
            // 2/16 = 0.125 and the remaining 0.125.
            const float w0 = edge(v1.pos, v2.pos, px, py) / area, w1 = edge(v2.pos, v0.pos, px, py) / area;
            const float w2 = 1.0f - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            const float a = w0 * k0.w + w1 * k1.w + w2 * k2.w;
            const float rgb[3] = {w0 * k0.x + w1 * k1.x + w2 * k2.x, w0 * k0.y + w1 * k1.y + w2 * k2.y,
                                  w0 * k0.z + w1 * k1.z + w2 * k2.z};
            float* d = &c.px[(static_cast<std::size_t>(y) * c.size + x) * 4];
            // Source over destination: the new colour is multiplied by its alpha here, while what
            // is already on the canvas carries its own. Triangles must therefore arrive in drawing
            // order.
            for (int k = 0; k < 3; ++k) d[k] = rgb[k] * a + d[k] * (1 - a);
            d[3] = a + d[3] * (1 - a);
        }
}

// Straight RGBA bytes, top row first.
std::vector<std::uint8_t> render(int size) {
    // Needs a live ImGui context with its font atlas built, which main prepares. Each call runs
    // one whole frame with a display as large as the icon, so one unit is one pixel.
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(size), static_cast<float>(size));
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    paint::icon(draw, ImVec2(0, 0), static_cast<float>(size));
    ImGui::Render();
    Canvas c(size);
    for (const ImDrawCmd& cmd : draw->CmdBuffer) {
        for (unsigned i = 0; i < cmd.ElemCount; i += 3) {
            // Indices count from the command's own VtxOffset, not from the start of the vertex
            // buffer.
            const ImDrawIdx* idx = &draw->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
            const ImDrawVert* v = &draw->VtxBuffer[static_cast<int>(cmd.VtxOffset)];
            fill(c, v[idx[0]], v[idx[1]], v[idx[2]], cmd.ClipRect);
        }
    }
    std::vector<std::uint8_t> out(c.px.size());
    for (std::size_t p = 0; p < c.px.size(); p += 4) {
        const float a = c.px[p + 3];
        for (int k = 0; k < 3; ++k) {
            // Divides the alpha back out, since both file formats written here get straight
            // colour. A stored 0.25 at alpha 0.5 becomes 0.5 and then byte 128; a fully
            // transparent pixel becomes black instead of dividing by zero.
            const float straight = a > 0 ? c.px[p + k] / a : 0.0f;
            out[p + k] = static_cast<std::uint8_t>(std::lround(std::clamp(straight, 0.0f, 1.0f) * 255));
        }
        out[p + 3] = static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
    }
    return out;
}

// Low byte first, as the icon directory and the bitmap header need; PNG fields go through put32be.
void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}
void put32be(std::string& s, std::uint32_t v) {
    for (int k = 3; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xff);
}

// The large picture as a PNG, as Windows stores its 256-pixel icons.
std::string png(int size, const std::vector<std::uint8_t>& rgba) {
    std::string raw;
    for (int y = 0; y < size; ++y) {
        // Each PNG row starts with its filter type; 0 means the bytes follow unfiltered.
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(&rgba[static_cast<std::size_t>(y) * size * 4]),
                   static_cast<std::size_t>(size) * 4);
    }
    // packed_size goes in as the buffer's capacity and comes back as the length used, hence the
    // resize after compressing.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    packed.resize(packed_size);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    // The length counts the data alone, while the checksum covers the type and the data. IEND thus
    // has length 0 but still a checksum over its four letters.
    auto chunk = [&](const char* type, const std::string& data) {
        put32be(out, static_cast<std::uint32_t>(data.size()));
        std::string body = std::string(type, 4) + data;
        out += body;
        put32be(out, static_cast<std::uint32_t>(
                         crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string header;
    put32be(header, static_cast<std::uint32_t>(size));
    put32be(header, static_cast<std::uint32_t>(size));
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", "");
    return out;
}

// The smaller ones as device-independent bitmaps: BGRA rows bottom-up, then the mask of the
// pixels left fully transparent.
std::string dib(int size, const std::vector<std::uint8_t>& rgba) {
    // Mask rows hold one bit per pixel, padded to whole 32-bit words: 20 pixels take 4 bytes, 48
    // take 8.
    const int mask_row = (size + 31) / 32 * 4;
    std::string out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size * 2));  // colour and mask
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(size * size * 4 + mask_row * size));
    for (int k = 0; k < 4; ++k) put32(out, 0);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            out += static_cast<char>(p[2]);
            out += static_cast<char>(p[1]);
            out += static_cast<char>(p[0]);
            out += static_cast<char>(p[3]);
        }
    for (int y = size - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(mask_row), '\0');
        // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1.
        for (int x = 0; x < size; ++x)
            if (rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 0)
                row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
        out += row;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUT.ico\n");
        return 2;
    }
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    unsigned char* atlas = nullptr;
    int aw = 0, ah = 0;
    // Called for its side effect of building the atlas, which the first NewFrame relies on; the
    // returned pixels are not used.
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&atlas, &aw, &ah);

    const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 96, 128, 256};
    std::vector<std::string> pictures;
    // Pictures stay in the order of sizes, because the directory below pairs the two by index.
    for (const int s : sizes) pictures.push_back(s == 256 ? png(s, render(s)) : dib(s, render(s)));
    ImGui::DestroyContext();

    std::string ico;
    put16(ico, 0);
    put16(ico, 1);  // an icon
    put16(ico, static_cast<unsigned>(pictures.size()));
    // Picture data starts after the 6-byte header and one 16-byte entry per picture: 166 for ten.
    // The first, a 16-pixel bitmap of 40 + 1024 + 64 = 1128 bytes, puts the second at 1294.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        ico += static_cast<char>(sizes[i] & 0xff);  // 256 is written as 0
        ico += static_cast<char>(sizes[i] & 0xff);
        ico += '\0';
        ico += '\0';
        put16(ico, 1);
        put16(ico, 32);
        put32(ico, static_cast<std::uint32_t>(pictures[i].size()));
        put32(ico, offset);
        offset += static_cast<std::uint32_t>(pictures[i].size());
    }
    // The same order as the entries, or their offsets would point at the wrong pictures.
    for (const std::string& p : pictures) ico += p;
    std::ofstream out(argv[1], std::ios::binary);
    out.write(ico.data(), static_cast<std::streamsize>(ico.size()));
    // Closing flushes the buffered bytes, so the test after it also catches a write that fails
    // only then.
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
