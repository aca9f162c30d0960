// The window shell on SDL2, with the GUI toolkit's SDL2 backend and one of the renderers
// (platform/renderer.hpp). main is the program's own on every system (no SDL2main).
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_syswm.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include "platform/files.hpp"
#include "platform/window_place.hpp"
#include "platform/renderer.hpp"
#include "platform/window_shell.hpp"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

// What a waker reaches from any thread: the event that wakes the frame loop, while SDL's
// event queue still exists.
struct Wake {
    std::mutex mutex;
    Uint32 event = 0;  // 0: the window is gone, or SDL had no event number to spare
};

// Physical pixels per point of the window as it is now; 0 while it has no pixels (minimised).
float scale_of(SDL_Window* window, const Renderer& renderer) {
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    renderer.drawable_size(dw, dh);
    return ww > 0 && dw > 0 ? static_cast<float>(dw) / static_cast<float>(ww) : 0.0f;
}

// The scale the window will most likely open at, so that the fonts are baked for it while the
// window opens: Windows' own (the program is DPI-aware, so it is the display's), else 1.
float expected_scale() {
#if defined(_WIN32)
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<float>(dpi) / 96.0f : 1.0f;
#else
    return 1.0f;
#endif
}

// Whether text baked for one scale would be drawn stretched at the other, a known one.
bool other_scale(float now, float baked) { return now > 0 && std::abs(now - baked) > 0.01f; }

class SdlShell final : public Shell {
public:
    SDL_Window* window = nullptr;
    std::shared_ptr<Wake> wake = std::make_shared<Wake>();
    Renderer* renderer = nullptr;
    bool close_requested = false;
    std::optional<Clock::time_point> repaint_at;
    std::function<void(std::shared_ptr<Image>)> on_screenshot;
    bool screenshot_requested = false;

    void request_screenshot(std::function<void(std::shared_ptr<Image>)> cb) override {
        on_screenshot = std::move(cb);
        screenshot_requested = true;
    }
    float pixels_per_point() const override {
        const float s = scale_of(window, *renderer);
        return s > 0 ? s : 1.0f;
    }
    void request_close() override { close_requested = true; }
    std::function<void()> waker() override {
        return [wake = wake] {
            std::lock_guard lock(wake->mutex);
            if (wake->event == 0) return;
            SDL_Event e{};
            e.type = wake->event;
            SDL_PushEvent(&e);
        };
    }
    void request_repaint(int ms) override {
        const auto at = Clock::now() + std::chrono::milliseconds(ms);
        if (!repaint_at || at < *repaint_at) repaint_at = at;
    }
    TexturePtr upload_texture(std::string_view name, const Image& image, bool linear) override {
        return renderer->upload_texture(name, image, linear);
    }
    std::string renderer_name() const override { return renderer->name(); }
};

// The window's place and size live in the toolkit's state file beside its widget memory.
struct GeometryStore {
    std::optional<Geometry> loaded;
    SDL_Window* window = nullptr;
    bool save = true;
};

void* geometry_open(ImGuiContext*, ImGuiSettingsHandler* h, const char* name) {
    return std::strcmp(name, "Main") == 0 ? h->UserData : nullptr;
}

void geometry_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
    auto* store = static_cast<GeometryStore*>(entry);
    Geometry g = store->loaded.value_or(Geometry{});
    int a = 0, b = 0;
    if (std::sscanf(line, "Pos=%d,%d", &a, &b) == 2) {
        g.x = a;
        g.y = b;
    } else if (std::sscanf(line, "Size=%d,%d", &a, &b) == 2) {
        g.w = a;
        g.h = b;
    } else {
        return;
    }
    store->loaded = g;
}

void geometry_write(ImGuiContext*, ImGuiSettingsHandler* h, ImGuiTextBuffer* out) {
    auto* store = static_cast<GeometryStore*>(h->UserData);
    std::optional<Geometry> g = store->loaded;
    // Rendering runs keep what a normal run saved.
    if (store->save && store->window) {
        Geometry now;
        SDL_GetWindowPosition(store->window, &now.x, &now.y);
        SDL_GetWindowSize(store->window, &now.w, &now.h);
        g = now;
    }
    if (!g) return;
    out->appendf("[%s][Main]\nPos=%d,%d\nSize=%d,%d\n\n", h->TypeName, g->x, g->y, g->w, g->h);
}

void keep_below(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* d = info.info.x11.display;
    const Window w = info.info.x11.window;
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom below = XInternAtom(d, "_NET_WM_STATE_BELOW", False);
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&below), 1);
    XFlush(d);
#elif defined(_WIN32)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return;
    SetWindowPos(info.info.win.window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
#else
    (void)window;
#endif
}

// The geometry saved by an earlier run, read before the toolkit's context exists.
std::optional<Geometry> read_geometry(std::string_view ini) {
    GeometryStore store;
    bool inside = false;
    std::size_t pos = 0;
    while (pos < ini.size()) {
        std::size_t end = ini.find('\n', pos);
        if (end == std::string_view::npos) end = ini.size();
        std::string line(ini.substr(pos, end - pos));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[')
            inside = line == "[Shell][Main]";
        else if (inside)
            geometry_line(nullptr, nullptr, &store, line.c_str());
        pos = end + 1;
    }
    return store.loaded;
}

// The work area of every display, the primary one first (SDL numbers it 0), in window units.
std::vector<Box> work_areas() {
    std::vector<Box> out;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayUsableBounds(i, &r) == 0 && r.w > 0 && r.h > 0) out.push_back(Box{r.x, r.y, r.w, r.h});
    }
    return out;
}

// The place and size an earlier run saved, when this run restores them.
std::optional<Box> saved_box(const WindowOptions& opt, const std::optional<Geometry>& saved) {
    if (!opt.save_geometry || !saved || saved->w <= 0 || saved->h <= 0) return std::nullopt;
    return Box{saved->x, saved->y, saved->w, saved->h};
}

// Once shown, the window's decorations are known: the client area is put where it was meant
// to be (a window manager places the frame, not the client, at the position it was created
// with, which would move the window down by its title bar at every start), with its title bar
// on the screen.
void settle_place(SDL_Window* window, const WindowOptions& opt, const std::optional<Geometry>& saved) {
    if (!opt.fit_screen) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = 0;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    // Where this run meant the client area to be: the saved place, or the first start's.
    const std::optional<Box> keep = saved_box(opt, saved);
    const Placement at = place_window(work_areas(), keep, static_cast<int>(opt.width), static_cast<int>(opt.height),
                                      static_cast<int>(opt.min_width), static_cast<int>(opt.min_height), top);
    // The minimum set at creation knew no title bar: kept, it would hold the window taller than
    // the screen below it (a saved size on a small or scaled screen).
    SDL_SetWindowMinimumSize(window, at.min_w, at.min_h);
    if (at.client.w != w || at.client.h != h) SDL_SetWindowSize(window, at.client.w, at.client.h);
    if (at.client.x != x || at.client.y != y) SDL_SetWindowPosition(window, at.client.x, at.client.y);
}

struct Opened {
    SDL_Window* window = nullptr;
    std::unique_ptr<Renderer> renderer;
};

void close_window(Opened& w) {
    w.renderer.reset();
    if (w.window) SDL_DestroyWindow(w.window);
    SDL_Quit();
}

// SDL, the window and its renderer: OpenGL 3.2 when it can be had, else a window of the same
// options drawn by SDL's own renderer. The window stays hidden until the caller shows it.
Expected<Opened> open_window(const WindowOptions& opt, const std::optional<Geometry>& saved) {
    if (!opt.activate) SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Per-monitor DPI awareness (the manifest declares it too): window sizes stay in points
    // and the drawable has the display's real pixels, as on other systems' high-DPI screens.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "1");
    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) return fail(SDL_GetError());
    Opened w;
    auto give_up = [&w](std::string err) -> Expected<Opened> {
        close_window(w);
        return fail(std::move(err));
    };
    // Without a display SDL may fall back to drawing off screen; nobody would see the window.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (driver && (!asked || !*asked) && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return give_up("no display to open the window on");

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    int width = static_cast<int>(opt.width), height = static_cast<int>(opt.height);
    int min_w = static_cast<int>(opt.min_width), min_h = static_cast<int>(opt.min_height);
    const std::optional<Box> keep = saved_box(opt, saved);
    if (opt.fit_screen) {
        const Placement at = place_window(work_areas(), keep, width, height, min_w, min_h, 0);
        x = at.client.x;
        y = at.client.y;
        width = at.client.w;
        height = at.client.h;
        min_w = at.min_w;
        min_h = at.min_h;
    } else if (keep) {
        x = keep->x;
        y = keep->y;
        width = std::max(keep->w, min_w);
        height = std::max(keep->h, min_h);
    }
    auto make = [&](Uint32 extra) -> bool {
        Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN | extra;
        if (opt.resizable) flags |= SDL_WINDOW_RESIZABLE;
        w.window = SDL_CreateWindow(opt.title.c_str(), x, y, width, height, flags);
        if (!w.window) return false;
        SDL_SetWindowMinimumSize(w.window, min_w, min_h);
        if (opt.keep_below) keep_below(w.window);
        return true;
    };
    std::string why;
    if (make(SDL_WINDOW_OPENGL)) {
        auto gl = gl_renderer(w.window);
        if (gl) {
            w.renderer = std::move(gl.value());
            return w;
        }
        why = "OpenGL 3.2: " + gl.error();
        // SDL's renderers want a window of their own kind, and their own context settings.
        SDL_DestroyWindow(w.window);
        w.window = nullptr;
        SDL_GL_ResetAttributes();
    } else {
        why = SDL_GetError();
    }
    if (!make(0)) return give_up(why + "; " + SDL_GetError());
    auto other = sdl_renderer(w.window);
    if (!other) return give_up(why + "; " + other.error());
    w.renderer = std::move(other.value());
    return w;
}

// Waits for input, or for the next requested frame; returns false when the window closes.
bool wait_for_frame(SdlShell& shell, Application& app, int& settle) {
    SDL_Event event;
    bool have = false;
    const bool now = settle > 0 || (shell.repaint_at && *shell.repaint_at <= Clock::now());
    if (now) {
        have = SDL_PollEvent(&event) != 0;
    } else if (shell.repaint_at) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*shell.repaint_at - Clock::now());
        have = SDL_WaitEventTimeout(&event, static_cast<int>(std::max<long long>(1, ms.count()))) != 0;
    } else {
        have = SDL_WaitEvent(&event) != 0;
    }
    bool running = true;
    while (have) {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT) running = false;
        if (event.type == SDL_DROPFILE && event.drop.file) {
            // SDL hands the path over as UTF-8 on every system.
            const std::u8string name(reinterpret_cast<const char8_t*>(event.drop.file));
            SDL_free(event.drop.file);
            app.on_drop(std::filesystem::path(name));
        }
        if (event.type == SDL_WINDOWEVENT) {
            const auto e = event.window.event;
            if (e == SDL_WINDOWEVENT_MOVED || e == SDL_WINDOWEVENT_SIZE_CHANGED) ImGui::MarkIniSettingsDirty();
            if (e == SDL_WINDOWEVENT_CLOSE && event.window.windowID == SDL_GetWindowID(shell.window)) running = false;
        }
        // The toolkit needs a few frames after input to settle hover and layout; a wake-up
        // only needs the one frame that applies what woke it.
        if (event.type != shell.wake->event) settle = 3;
        have = SDL_PollEvent(&event) != 0;
    }
    if (settle > 0) --settle;
    shell.repaint_at.reset();
    return running;
}

void draw_frame(SdlShell& shell, Application& app) {
    shell.renderer->new_frame();
    // The back end reads the pointer from the display's global state, which an X server fed
    // through XTEST (remote desktops, virtual displays) leaves where a button went down, so no
    // drag moved. While the pointer is over the window (or held by it) its own motion events
    // say where it is.
    if (ImGuiIO& io = ImGui::GetIO(); io.MousePos.x != -FLT_MAX && SDL_GetMouseFocus() == shell.window) {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
    }
    ImGui::NewFrame();
    app.ui(shell);
    ImGui::Render();
    shell.renderer->draw(ImGui::GetDrawData());
    if (shell.screenshot_requested) {
        shell.screenshot_requested = false;
        auto cb = std::move(shell.on_screenshot);
        if (cb) cb(shell.renderer->read_pixels());
    }
    shell.renderer->present();
}

}  // namespace

Expected<void> run_window(const WindowOptions& opt, const CreateApp& create) {
    // Baking the fonts takes about as long as opening the window, so both happen at once.
    // No toolkit context may exist meanwhile: its allocation counters are not thread-safe.
    // The glyphs are rasterised at the display's pixels, so scaled text stays sharp.
    float baked = expected_scale();
    auto atlas = std::make_unique<ImFontAtlas>();
    std::thread baker([a = atlas.get(), &opt, baked] {
        if (opt.fonts) opt.fonts(*a, baked);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        a->GetTexDataAsRGBA32(&pixels, &w, &h);
    });
    struct Join {
        std::thread& t;
        ~Join() {
            if (t.joinable()) t.join();
        }
    } join{baker};

    std::string ini;
    if (!opt.state_file.empty())
        if (auto text = files::read(opt.state_file)) ini = std::move(text.value());
    GeometryStore geometry;
    geometry.save = opt.save_geometry;
    geometry.loaded = read_geometry(ini);

    auto opened = open_window(opt, geometry.loaded);
    if (!opened) return fail(opened.error());
    Opened& win = opened.value();
    baker.join();
    if (const float now = scale_of(win.window, *win.renderer); opt.fonts && other_scale(now, baked)) {
        opt.fonts(*atlas, now);
        baked = now;
    }

    IMGUI_CHECKVERSION();
    ImGuiContext* ctx = ImGui::CreateContext(atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    // The toolkit would write its state file in place; it is loaded and saved here so that
    // the file is replaced atomically.
    io.IniFilename = nullptr;
    io.IniSavingRate = 30.0f;
    ImGuiSettingsHandler handler;
    handler.TypeName = "Shell";
    handler.TypeHash = ImHashStr("Shell");
    handler.ReadOpenFn = geometry_open;
    handler.ReadLineFn = geometry_line;
    handler.WriteAllFn = geometry_write;
    handler.UserData = &geometry;
    ctx->SettingsHandlers.push_back(handler);
    if (!ini.empty()) ImGui::LoadIniSettingsFromMemory(ini.data(), ini.size());
    auto save_state = [&] {
        if (opt.state_file.empty()) return;
        std::size_t size = 0;
        const char* text = ImGui::SaveIniSettingsToMemory(&size);
        (void)files::write_atomic(opt.state_file, std::string_view(text, size));
        io.WantSaveIniSettings = false;
    };

    if (!win.renderer->start_toolkit()) {
        const std::string name = win.renderer->name();
        ImGui::DestroyContext(ctx);
        close_window(win);
        return fail(name + " is not available");
    }
    SDL_ShowWindow(win.window);
    settle_place(win.window, opt, geometry.loaded);
    // Showing may restack the window on Windows; put it back at the bottom.
    if (opt.keep_below) keep_below(win.window);
    geometry.window = win.window;

    SdlShell shell;
    shell.window = win.window;
    shell.renderer = win.renderer.get();
    if (const Uint32 first = SDL_RegisterEvents(1); first != static_cast<Uint32>(-1)) shell.wake->event = first;
    {
        std::unique_ptr<Application> app = create(shell);
        int settle = 3;
        while (wait_for_frame(shell, *app, settle)) {
            // Moved onto a display of another scale (or the scale changed): new glyphs for it.
            if (const float now = scale_of(win.window, *win.renderer); opt.fonts && other_scale(now, baked)) {
                opt.fonts(*io.Fonts, now);
                win.renderer->reload_fonts();
                baked = now;
            }
            draw_frame(shell, *app);
            if (io.WantSaveIniSettings) save_state();
            if (shell.close_requested) break;
        }
        app->on_exit();
        save_state();
        if (opt.on_closed) opt.on_closed();
    }
    {
        // Workers may still try to wake the loop: from now on they find nothing to wake.
        std::lock_guard lock(shell.wake->mutex);
        shell.wake->event = 0;
    }
    win.renderer->stop_toolkit();
    ImGui::DestroyContext(ctx);
    close_window(win);
    return {};
}

void show_error_box(const std::string& title, const std::string& text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

}  // namespace platform
