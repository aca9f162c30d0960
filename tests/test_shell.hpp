#pragma once
// A window shell for tests: records what the application asks of it, and a temporary
// per-user configuration directory so every test has its own data directory.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "platform/window_shell.hpp"

class TestShell : public platform::Shell {
public:
    std::vector<std::string> uploaded;  // texture names, in upload order
    std::function<void(std::shared_ptr<Image>)> pending_screenshot;
    int screenshot_requests = 0;
    bool close_requested = false;
    std::vector<int> repaints;
    float ppp = 1.0f;

    void request_screenshot(std::function<void(std::shared_ptr<Image>)> cb) override {
        pending_screenshot = std::move(cb);
        ++screenshot_requests;
    }
    /// Hands an image to the last screenshot request, as the window would a frame later.
    void deliver_screenshot(std::shared_ptr<Image> image) {
        auto cb = std::move(pending_screenshot);
        pending_screenshot = nullptr;
        if (cb) cb(std::move(image));
    }
    float pixels_per_point() const override { return ppp; }
    void request_close() override { close_requested = true; }
    void request_repaint(int ms) override { repaints.push_back(ms); }
    platform::TexturePtr upload_texture(std::string_view name, const Image& image, bool) override {
        uploaded.emplace_back(name);
        auto t = std::make_shared<platform::Texture>();
        t->id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(uploaded.size()));
        t->width = image.width;
        t->height = image.height;
        t->name = std::string(name);
        return t;
    }
};

/// Points XDG_CONFIG_HOME at a fresh temporary folder for the lifetime of the object.
class TempHome {
public:
    TempHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "mota-test-XXXXXX").string();
        if (char* made = ::mkdtemp(tmpl.data())) dir = made;
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous = old;
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    ~TempHome() {
        if (previous)
            ::setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    /// The program's data directory inside this home.
    std::filesystem::path data() const { return dir / "MOTA-LOTW"; }

    std::filesystem::path dir;

private:
    std::optional<std::string> previous;
};
