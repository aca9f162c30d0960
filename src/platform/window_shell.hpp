#pragma once
// The native window: SDL2 and the GUI toolkit's backends, drawn with OpenGL 3.2 core or, where
// that is missing, with SDL's own renderer.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <imgui.h>

#include "core/expected.hpp"
#include "core/image.hpp"

namespace platform {

struct WindowOptions {
    std::string title = "MOTA-LOTW";
    std::string app_name = "MOTA-LOTW";
    float width = 1360, height = 840;
    float min_width = 980, min_height = 620;
    bool resizable = true;
    bool activate = true;       // take the focus when created
    bool keep_below = false;    // stay below other windows
    bool save_geometry = true;  // keep the window's place and size in the state file
    bool fit_screen = true;     // the size within the screen, a saved place brought back onto it
    std::filesystem::path state_file;
    /// Fills the toolkit's font atlas for this many physical pixels per point (on a thread of
    /// its own while the window opens, and again between frames when the window comes onto a
    /// display of another scale); the toolkit's default font when empty.
    std::function<void(ImFontAtlas&, float pixels_per_point)> fonts;
    /// Called at close once the application has ended and the window's state is saved, before
    /// anything is freed or taken down. The program ends its process here: the system frees the
    /// rest at once, while taking the window down can wait seconds on a window manager that
    /// never answers (Wine without one waits 2 s).
    std::function<void()> on_closed;
};

/// A texture uploaded to the GPU; released when the last reference goes.
struct Texture {
    ImTextureID id{};
    int width = 0;
    int height = 0;
    std::string name;
};
using TexturePtr = std::shared_ptr<Texture>;

/// The services the window offers the application while it runs.
class Shell {
public:
    virtual ~Shell() = default;
    /// Delivers the window's premultiplied RGBA pixels (physical pixels) a frame later.
    virtual void request_screenshot(std::function<void(std::shared_ptr<Image>)> on_image) = 0;
    /// Physical pixels per logical point.
    virtual float pixels_per_point() const = 0;
    virtual void request_close() = 0;
    /// A call that any thread may make at any time, also after the window has closed (it then
    /// does nothing), to have the next frame drawn at once. Empty where nothing waits for input.
    virtual std::function<void()> waker() { return {}; }
    /// Asks for another frame within `ms` milliseconds (0: as soon as possible).
    virtual void request_repaint(int ms) = 0;
    virtual TexturePtr upload_texture(std::string_view name, const Image& image, bool linear) = 0;
    /// What draws the frames ("OpenGL 3.2", "SDL direct3d11", …), for a support request.
    virtual std::string renderer_name() const { return {}; }
};

/// What the window drives: one call per frame, one at the end.
class Application {
public:
    virtual ~Application() = default;
    virtual void ui(Shell& shell) = 0;
    virtual void on_exit() = 0;
    /// A file dropped on the window, between frames.
    virtual void on_drop(const std::filesystem::path& path) { (void)path; }
};

using CreateApp = std::function<std::unique_ptr<Application>(Shell&)>;

/// Opens the window, builds the application once the GUI context exists and runs the
/// frames until the window closes. Fails when no window or renderer can be made.
Expected<void> run_window(const WindowOptions& options, const CreateApp& create);

/// A message box for a failure that ends the program before its window exists, for those who
/// started it without a terminal. Returns once it is dismissed; does nothing without a display.
void show_error_box(const std::string& title, const std::string& text);

}  // namespace platform
