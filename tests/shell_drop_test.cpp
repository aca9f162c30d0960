// A file dropped on the real window reaches the application between frames, with its path
// intact (SDL hands it over as UTF-8). Runs under a virtual X server.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/window_shell.hpp"

namespace {

struct Seen {
    std::vector<std::filesystem::path> dropped;
    int frames = 0;
};

class DropApp final : public platform::Application {
public:
    explicit DropApp(Seen& seen) : seen_(seen) {}
    void ui(platform::Shell& shell) override {
        if (++seen_.frames == 2) {
            // What SDL itself posts when a file is let go over the window.
            SDL_Event e{};
            e.type = SDL_DROPFILE;
            e.drop.file = SDL_strdup("/tmp/log di stazione è.adi");
            SDL_PushEvent(&e);
        }
        if (!seen_.dropped.empty() || seen_.frames > 300)
            shell.request_close();
        else
            shell.request_repaint(0);
    }
    void on_exit() override {}
    void on_drop(const std::filesystem::path& path) override { seen_.dropped.push_back(path); }

private:
    Seen& seen_;
};

TEST(WindowShell, DroppedFileReachesTheApplication) {
    platform::WindowOptions options;
    options.save_geometry = false;
    options.activate = false;
    Seen seen;
    const auto result = platform::run_window(options, [&](platform::Shell&) -> std::unique_ptr<platform::Application> {
        return std::make_unique<DropApp>(seen);
    });
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(seen.dropped.size(), 1u);
    EXPECT_EQ(seen.dropped[0], std::filesystem::path(u8"/tmp/log di stazione è.adi"));
}

}  // namespace
