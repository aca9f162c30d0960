// Start-up to the first frame drawn, with empty data: `startup window` opens the real
// window and closes it after the first frame; `startup headless` builds the same App and
// draws one frame without a window. Time the whole process from outside.
#include <cstdio>
#include <cstring>
#include <memory>

#include <imgui.h>

#include "app.hpp"
#include "fonts.hpp"
#include "launch.hpp"

namespace {

// Closes the window as soon as the first frame is drawn.
class FirstFrame : public platform::Application {
public:
    explicit FirstFrame(std::unique_ptr<App> app) : app_(std::move(app)) {}
    void ui(platform::Shell& shell) override {
        app_->ui(shell);
        shell.request_close();
    }
    void on_exit() override {}

private:
    std::unique_ptr<App> app_;
};

class NoWindow : public platform::Shell {
public:
    void request_screenshot(std::function<void(std::shared_ptr<Image>)>) override {}
    float pixels_per_point() const override { return 1; }
    void request_close() override {}
    void request_repaint(int) override {}
    platform::TexturePtr upload_texture(std::string_view, const Image&, bool) override { return nullptr; }
};

}  // namespace

int main(int argc, char** argv) {
    const bool headless = argc > 1 && std::strcmp(argv[1], "headless") == 0;
    LaunchOptions options;
    if (headless) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1360, 840);
        io.DeltaTime = 1.0f / 60.0f;
        fonts::build(*io.Fonts);
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        NoWindow shell;
        auto app = App::create(shell, options);
        ImGui::NewFrame();
        app->ui(shell);
        ImGui::Render();
        ImGui::DestroyContext();
        return 0;
    }
    platform::WindowOptions window = window_options(options);
    window.save_geometry = false;
    auto r = platform::run_window(
        window, [&](platform::Shell& shell) { return std::make_unique<FirstFrame>(App::create(shell, options)); });
    if (!r) std::fprintf(stderr, "Error: %s\n", r.error().c_str());
    return r ? 0 : 1;
}
