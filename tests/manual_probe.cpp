// Opens a manual the way the top bar does, from wherever this program was copied to, and
// prints what the file browser was asked to open or what the status line says.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "core/lang.hpp"
#include "test_shell.hpp"

namespace {

class RecordingBrowser final : public platform::FileBrowser {
public:
    std::vector<std::filesystem::path> opened;
    Expected<void> open(const std::filesystem::path& target) override {
        opened.push_back(target);
        return {};
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (argc > 2 && std::string(argv[2]) == "en") lang::set_english(true);
    TestShell shell;
    App app(shell, Settings{});
    app.no_save = true;
    auto browser = std::make_unique<RecordingBrowser>();
    RecordingBrowser* seen = browser.get();
    app.browser = std::move(browser);
    app.open_manual(argv[1]);
    for (const auto& p : seen->opened) std::printf("opened %s\n", p.string().c_str());
    if (app.status_text) std::printf("%s %s\n", app.status_is_error ? "error" : "info", app.status_text->c_str());
    return 0;
}
