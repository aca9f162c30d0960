#include <cstdio>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "launch.hpp"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    LaunchOptions options = parse_command_line(args);
    platform::WindowOptions window = window_options(options);
    window.state_file = window_state_file();

    auto result = platform::run_window(window, [&](platform::Shell& shell) -> std::unique_ptr<platform::Application> {
        return App::create(shell, std::move(options));
    });
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
