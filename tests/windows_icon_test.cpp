// The icon Explorer and the task bar show, loaded from the program as Windows
// loads it and drawn as Windows draws it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Over magenta: the painter's gold antenna on the night blue, the corners left
// clear, at the sizes of 100 % and 200 % small icons, of a 150 % large one, and
// of the largest.
TEST(WindowsIcon, DrawnFromTheProgramsResources) {
    HMODULE exe = LoadLibraryExW(fs::absolute(MOTA_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr);
    for (const int size : {16, 32, 48, 256}) {
        SCOPED_TRACE(size);
        auto* icon = static_cast<HICON>(LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        ASSERT_NE(icon, nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = size;
        info.bmiHeader.biHeight = -size;  // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP canvas = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(canvas, nullptr);
        HGDIOBJ old = SelectObject(dc, canvas);
        auto* px = static_cast<std::uint32_t*>(bits);
        std::fill(px, px + size * size, 0x00ff00ffu);
        EXPECT_TRUE(DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL));
        GdiFlush();
        int gold = 0, blue = 0;
        for (int i = 0; i < size * size; ++i) {
            const int r = (px[i] >> 16) & 0xff, g = (px[i] >> 8) & 0xff, b = px[i] & 0xff;
            gold += r > 200 && g > 150 && b < 130;
            blue += std::abs(r - 10) < 10 && std::abs(g - 38) < 10 && std::abs(b - 70) < 10;
        }
        // The corners' pixels: all magenta, or nearly where the rounding's edge
        // touches them.
        for (const std::uint32_t corner : {px[0], px[size - 1], px[size * (size - 1)], px[size * size - 1]})
            EXPECT_LT((corner >> 8) & 0xff, 24) << std::hex << corner;
        EXPECT_GT(gold, size * size / 50) << "the antenna";
        EXPECT_GT(blue, size * size * 2 / 5) << "the background";
        SelectObject(dc, old);
        DeleteObject(canvas);
        DeleteDC(dc);
        DestroyIcon(icon);
    }
    FreeLibrary(exe);
}

}  // namespace
