// SDL's own renderer through the toolkit's SDL_Renderer backend: Direct3D on Windows, where
// every machine has it; elsewhere OpenGL 2.1, and SDL's software renderer as the last resort.
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include "platform/renderer.hpp"

namespace platform {
namespace {

class SdlRenderer final : public Renderer {
public:
    SdlRenderer(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {}
    ~SdlRenderer() override { SDL_DestroyRenderer(renderer_); }

    std::string name() const override {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        return std::string("SDL ") + (info.name ? info.name : "?");
    }
    void drawable_size(int& w, int& h) const override { SDL_GetRendererOutputSize(renderer_, &w, &h); }

    bool start_toolkit() override {
        ImGui_ImplSDL2_InitForSDLRenderer(window_);
        ImGui_ImplSDLRenderer_Init(renderer_);
        // The font pixels are drawn smoothly when scaled, as under OpenGL; once uploaded the
        // toolkit's copy of them goes.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        if (ImGui_ImplSDLRenderer_CreateDeviceObjects()) ImGui::GetIO().Fonts->ClearTexData();
        return true;
    }
    void reload_fonts() override {
        ImGui_ImplSDLRenderer_DestroyFontsTexture();
        if (ImGui_ImplSDLRenderer_CreateFontsTexture()) ImGui::GetIO().Fonts->ClearTexData();
    }
    void stop_toolkit() override {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    void new_frame() override {
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // The toolkit's window backend takes the pixel size from OpenGL; here the renderer has it.
        ImGuiIO& io = ImGui::GetIO();
        int w = 0, h = 0;
        drawable_size(w, h);
        if (io.DisplaySize.x > 0 && io.DisplaySize.y > 0)
            io.DisplayFramebufferScale =
                ImVec2(static_cast<float>(w) / io.DisplaySize.x, static_cast<float>(h) / io.DisplaySize.y);
        // The toolkit's SDL_Renderer backend scales only the clip rectangles by that; the
        // geometry is scaled by SDL when the renderer has the scale, and then so are the clips.
        // Without it a scaled display (125 %, 150 %) got the frame drawn at 100 % in its corner.
        SDL_RenderSetScale(renderer_, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
    }
    void draw(ImDrawData* data) override {
        const auto grey = static_cast<Uint8>(kClearGrey * 255.0f + 0.5f);
        SDL_SetRenderDrawColor(renderer_, grey, grey, grey, 255);
        SDL_RenderClear(renderer_);
        ImGui_ImplSDLRenderer_RenderDrawData(data);
    }
    std::shared_ptr<Image> read_pixels() override {
        int w = 0, h = 0;
        drawable_size(w, h);
        auto img = std::make_shared<Image>();
        img->width = w;
        img->height = h;
        img->rgba.resize(static_cast<std::size_t>(w) * h * 4);
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, img->rgba.data(), w * 4) != 0)
            img->rgba.assign(img->rgba.size(), 0);
        return img;
    }
    void present() override { SDL_RenderPresent(renderer_); }

    TexturePtr upload_texture(std::string_view name, const Image& image, bool linear) override {
        SDL_Texture* tex =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, image.width, image.height);
        if (!tex) return nullptr;
        SDL_UpdateTexture(tex, nullptr, image.rgba.data(), image.width * 4);
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(tex, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        auto* t = new Texture{static_cast<ImTextureID>(tex), image.width, image.height, std::string(name)};
        return TexturePtr(t, [](Texture* p) {
            SDL_DestroyTexture(static_cast<SDL_Texture*>(p->id));
            delete p;
        });
    }

private:
    SDL_Window* window_;
    SDL_Renderer* renderer_;
};

// The renderers to try, best first; SDL's own setting (the SDL_RENDER_DRIVER variable) may put
// another one in front. OpenGL 2.1 is enough for SDL's OpenGL renderer, and it filters scaled
// textures as the OpenGL 3.2 path does, which the software renderer cannot.
#if defined(_WIN32)
constexpr const char* kDrivers[] = {"direct3d11", "direct3d", "opengl", "software"};
#else
constexpr const char* kDrivers[] = {"opengl", "opengles2", "software"};
#endif

// Whether the renderer really draws: some drivers make a renderer that draws nothing (Direct3D 11
// over an OpenGL 2 driver, for one). A white texel tinted magenta, drawn as the toolkit draws
// everything, must come back from the surface.
bool draws(SDL_Renderer* r) {
    const Uint32 white = 0xffffffff;
    SDL_Texture* tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 1, 1);
    if (!tex) return false;
    SDL_UpdateTexture(tex, nullptr, &white, 4);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    const SDL_Color magenta{255, 0, 255, 255};
    const SDL_Vertex v[4] = {{{0, 0}, magenta, {0.5f, 0.5f}},
                             {{16, 0}, magenta, {0.5f, 0.5f}},
                             {{16, 16}, magenta, {0.5f, 0.5f}},
                             {{0, 16}, magenta, {0.5f, 0.5f}}};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    std::uint8_t px[4] = {};
    const SDL_Rect at{8, 8, 1, 1};
    const bool ok = SDL_RenderGeometry(r, tex, v, 4, order, 6) == 0 &&
                    SDL_RenderReadPixels(r, &at, SDL_PIXELFORMAT_RGBA32, px, 4) == 0 && px[0] > 200 && px[1] < 50 &&
                    px[2] > 200;
    SDL_DestroyTexture(tex);
    SDL_RenderClear(r);
    return ok;
}

SDL_Renderer* create(SDL_Window* window, const char* wanted, std::string& errors) {
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info{};
        if (SDL_GetRenderDriverInfo(i, &info) != 0 || !info.name || std::strcmp(info.name, wanted) != 0) continue;
        const Uint32 flags = std::strcmp(wanted, "software") == 0
                                 ? SDL_RENDERER_SOFTWARE
                                 : SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC;
        SDL_Renderer* r = SDL_CreateRenderer(window, i, flags);
        if (r && draws(r)) return r;
        if (!errors.empty()) errors += "; ";
        errors += std::string(wanted) + ": " + (r ? std::string("draws nothing") : std::string(SDL_GetError()));
        if (r) SDL_DestroyRenderer(r);
    }
    return nullptr;
}

}  // namespace

Expected<std::unique_ptr<Renderer>> sdl_renderer(SDL_Window* window) {
    std::string errors;
    std::vector<std::string> order;
    if (const char* hint = SDL_GetHint(SDL_HINT_RENDER_DRIVER); hint && *hint) order.emplace_back(hint);
    order.insert(order.end(), std::begin(kDrivers), std::end(kDrivers));
    for (const std::string& wanted : order)
        if (SDL_Renderer* r = create(window, wanted.c_str(), errors))
            return std::unique_ptr<Renderer>(std::make_unique<SdlRenderer>(window, r));
    return fail(errors.empty() ? std::string("no renderer") : errors);
}

}  // namespace platform
