// OpenGL 3.2 core through the toolkit's OpenGL3 backend.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "platform/renderer.hpp"

namespace platform {
namespace {

// Draws the toolkit's frames into an SDL window through an OpenGL 3.2 core context. gl_renderer
// makes the context and hands it to the class, which deletes it on destruction but leaves the
// window to its creator. A frame runs new_frame, draw, an optional read_pixels, then present.
// Every GL call here relies on that context being current on the calling thread.
class GlRenderer final : public Renderer {
public:
    GlRenderer(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~GlRenderer() override { SDL_GL_DeleteContext(context_); }

    std::string name() const override { return "OpenGL 3.2"; }
    void drawable_size(int& w, int& h) const override { SDL_GL_GetDrawableSize(window_, &w, &h); }

    bool start_toolkit() override {
        ImGui_ImplSDL2_InitForOpenGL(window_, context_);
        if (!ImGui_ImplOpenGL3_Init("#version 150")) {
            // The caller does not call stop_toolkit after a failed start, so the half that did
            // start is undone here.
            ImGui_ImplSDL2_Shutdown();
            return false;
        }
        // The font pixels go to the graphics side now, before the program's data are loaded,
        // and the toolkit's own copy of them is dropped: nothing reads it once the texture exists.
        if (ImGui_ImplOpenGL3_CreateDeviceObjects()) ImGui::GetIO().Fonts->ClearTexData();
        return true;
    }
    void reload_fonts() override {
        // The atlas has been refilled by now; the old texture goes first because creating the new
        // one replaces the stored id.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        if (ImGui_ImplOpenGL3_CreateFontsTexture()) ImGui::GetIO().Fonts->ClearTexData();
    }
    void stop_toolkit() override {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    void new_frame() override {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    }
    void draw(ImDrawData* data) override {
        int w = 0, h = 0;
        drawable_size(w, h);
        // The viewport is in physical pixels, which on a high-DPI display outnumber the window's
        // own units.
        glViewport(0, 0, w, h);
        glClearColor(kClearGrey, kClearGrey, kClearGrey, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(data);
    }
    // OpenGL reads bottom-up.
    std::shared_ptr<Image> read_pixels() override {
        int w = 0, h = 0;
        drawable_size(w, h);
        auto img = std::make_shared<Image>();
        img->width = w;
        img->height = h;
        // Widening w first keeps the whole product out of int arithmetic; 2720 x 1680 gives
        // 18,278,400 bytes.
        img->rgba.resize(static_cast<std::size_t>(w) * h * 4);
        std::vector<std::uint8_t> flipped(img->rgba.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Must run before present: after a swap the back buffer's content is undefined.
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
        const std::size_t row = static_cast<std::size_t>(w) * 4;
        // Row y comes from row h - 1 - y: with h = 3, rows 0, 1, 2 are taken from 2, 1, 0.
        for (int y = 0; y < h; ++y)
            std::memcpy(img->rgba.data() + static_cast<std::size_t>(y) * row,
                        flipped.data() + static_cast<std::size_t>(h - 1 - y) * row, row);
        return img;
    }
    void present() override { SDL_GL_SwapWindow(window_); }

    TexturePtr upload_texture(std::string_view name, const Image& image, bool linear) override {
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
        // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps, so leaving
        // it unset would make the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.rgba.data());
        auto* t = new Texture{reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)), image.width, image.height,
                              std::string(name)};
        // The deleter turns the id back into a GL name and needs the context alive, so the last
        // reference must go before the renderer does.
        return TexturePtr(t, [](Texture* p) {
            const auto gl = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(p->id));
            glDeleteTextures(1, &gl);
            delete p;
        });
    }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

}  // namespace

Expected<std::unique_ptr<Renderer>> gl_renderer(SDL_Window* window) {
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return fail(SDL_GetError());
    // The swap interval applies to the current context, hence this order.
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(1);
    return std::unique_ptr<Renderer>(std::make_unique<GlRenderer>(window, context));
}

}  // namespace platform
