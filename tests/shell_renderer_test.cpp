// The real window drawn by each renderer: shapes and a texture at known places come back from
// the screenshot where they were drawn, top row first, in their colours. Run on a display with
// MOTA_EXPECT_RENDERER naming the renderer that the environment leaves (OpenGL 3.2 when unset):
// the GL version forced below 3.2 must give the fallback, not a failure. On a scaled display
// (Windows' 125 %) everything lands scaled, and the text is rasterised at the display's pixels.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/image.hpp"
#include "paint/fonts.hpp"
#include "platform/window_shell.hpp"

namespace {

struct Seen {
    std::string renderer;
    std::shared_ptr<Image> shot;
    float ppp = 0;
    float font_pixels = 0, font_points = 0;  // the default font's bake and its size in widgets
};

// A 2 x 2 checker of red, green, blue and white.
Image checker() {
    Image img;
    img.width = img.height = 2;
    img.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    return img;
}

class DrawApp final : public platform::Application {
public:
    explicit DrawApp(Seen& seen) : seen_(seen) {}
    void ui(platform::Shell& shell) override {
        if (!texture_) texture_ = shell.upload_texture("checker", checker(), false);
        ImDrawList* d = ImGui::GetBackgroundDrawList();
        d->AddRectFilled(ImVec2(10, 10), ImVec2(60, 40), IM_COL32(250, 200, 40, 255));
        d->AddRectFilled(ImVec2(10, 300), ImVec2(60, 330), IM_COL32(40, 120, 250, 255));
        // Half-covered by a half-transparent white: the blend is the toolkit's.
        d->AddRectFilled(ImVec2(100, 300), ImVec2(140, 330), IM_COL32(255, 255, 255, 128));
        if (texture_) d->AddImage(texture_->id, ImVec2(200, 10), ImVec2(280, 90));
        if (++frames_ == 5) {
            shell.request_screenshot([this, &shell](std::shared_ptr<Image> img) {
                seen_.shot = std::move(img);
                shell.request_close();
            });
        }
        if (frames_ > 300) shell.request_close();
        shell.request_repaint(0);
        seen_.renderer = shell.renderer_name();
        seen_.ppp = shell.pixels_per_point();
        seen_.font_pixels = ImGui::GetFont()->FontSize;
        seen_.font_points = ImGui::GetFontSize();
    }
    void on_exit() override { texture_.reset(); }

private:
    Seen& seen_;
    platform::TexturePtr texture_;
    int frames_ = 0;
};

std::array<int, 3> at(const Image& img, int x, int y) {
    const std::uint8_t* p = img.rgba.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
    return {p[0], p[1], p[2]};
}

testing::AssertionResult near(std::array<int, 3> got, std::array<int, 3> want, int tolerance) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(got[k] - want[k]) > tolerance)
            return testing::AssertionFailure() << "(" << got[0] << ", " << got[1] << ", " << got[2] << ") instead of ("
                                               << want[0] << ", " << want[1] << ", " << want[2] << ")";
    return testing::AssertionSuccess();
}

TEST(WindowShell, RendererDrawsWhereAndWhatItWasAsked) {
    const char* expected = std::getenv("MOTA_EXPECT_RENDERER");
    platform::WindowOptions options;
    options.save_geometry = false;
    options.activate = false;
    options.width = 400;
    options.height = 400;
    options.min_width = options.min_height = 100;
    options.fonts = [](ImFontAtlas& atlas, float scale) { fonts::build(atlas, scale); };
    Seen seen;
    const auto result = platform::run_window(options, [&](platform::Shell&) -> std::unique_ptr<platform::Application> {
        return std::make_unique<DrawApp>(seen);
    });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(seen.renderer, expected ? expected : "OpenGL 3.2");
    ASSERT_NE(seen.shot, nullptr);
    const Image& img = *seen.shot;
    ASSERT_EQ(img.width, static_cast<int>(400 * seen.ppp));
    ASSERT_EQ(img.height, static_cast<int>(400 * seen.ppp));
    ASSERT_EQ(img.rgba.size(), static_cast<std::size_t>(img.width) * img.height * 4);
    EXPECT_FLOAT_EQ(seen.font_pixels, fonts::default_size * seen.ppp);
    EXPECT_FLOAT_EQ(seen.font_points, fonts::default_size);
    // The display scale Windows was given for this run, where one was.
    if (const char* dpi = std::getenv("MOTA_WINE_DPI")) {
        EXPECT_FLOAT_EQ(seen.ppp, std::atoi(dpi) / 96.0f);
    }
    const struct {
        const char* what;
        int x, y;
        std::array<int, 3> rgb;
        int tolerance;
    } cases[] = {
        {"the clear colour", 350, 350, {26, 26, 26}, 1},
        {"a rectangle near the top", 35, 25, {250, 200, 40}, 0},
        {"nothing above it", 35, 5, {26, 26, 26}, 1},
        {"a rectangle lower down", 35, 315, {40, 120, 250}, 0},
        {"half-transparent white over the clear colour", 120, 315, {141, 141, 141}, 2},
        {"the texture's top-left texel", 210, 20, {255, 0, 0}, 0},
        {"its top-right texel", 270, 20, {0, 255, 0}, 0},
        {"its bottom-left texel", 210, 80, {0, 0, 255}, 0},
        {"its bottom-right texel", 270, 80, {255, 255, 255}, 0},
    };
    for (const auto& c : cases) {
        const int x = static_cast<int>(c.x * seen.ppp), y = static_cast<int>(c.y * seen.ppp);
        EXPECT_TRUE(near(at(img, x, y), c.rgb, c.tolerance)) << c.what;
    }
}

}  // namespace
