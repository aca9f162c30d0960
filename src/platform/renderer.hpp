#pragma once
// What draws the window's frames, behind the window shell: OpenGL 3.2 core when the system
// has it, otherwise SDL's own renderer (Direct3D on Windows, software elsewhere) for machines
// without it (remote desktops, virtual machines, old drivers). Both draw the same frames.
#include <memory>
#include <string>
#include <string_view>

#include <imgui.h>

#include "core/expected.hpp"
#include "core/image.hpp"
#include "platform/window_shell.hpp"

struct SDL_Window;

namespace platform {

class Renderer {
public:
    virtual ~Renderer() = default;
    /// The renderer's name, as a support request would quote it.
    virtual std::string name() const = 0;
    /// The size of the drawing surface in physical pixels.
    virtual void drawable_size(int& w, int& h) const = 0;
    /// Connects the toolkit's backends (a toolkit context exists) and uploads the font atlas.
    virtual bool start_toolkit() = 0;
    /// Uploads the font atlas again, after it was rebuilt between frames.
    virtual void reload_fonts() = 0;
    virtual void stop_toolkit() = 0;
    virtual void new_frame() = 0;
    /// Clears the surface and draws the toolkit's frame on it.
    virtual void draw(ImDrawData* data) = 0;
    /// The surface's pixels, top row first, as just drawn.
    virtual std::shared_ptr<Image> read_pixels() = 0;
    virtual void present() = 0;
    virtual TexturePtr upload_texture(std::string_view name, const Image& image, bool linear) = 0;
};

/// An OpenGL 3.2 core context on a window made with SDL_WINDOW_OPENGL.
Expected<std::unique_ptr<Renderer>> gl_renderer(SDL_Window* window);
/// SDL's renderer on a window made without SDL_WINDOW_OPENGL.
Expected<std::unique_ptr<Renderer>> sdl_renderer(SDL_Window* window);

/// The clear colour behind every frame, 0.1 grey, in both renderers.
inline constexpr float kClearGrey = 0.1f;

}  // namespace platform
