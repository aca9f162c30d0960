// Opening the HTML manuals, looked for beside the program and two folders up (the build tree).
#include "app.hpp"
#include "core/lang.hpp"
#include "platform/executable.hpp"

void App::open_manual(std::string_view file_name) {
    namespace fs = std::filesystem;
    fs::path folder;
    if (auto exe = platform::executable_path()) folder = exe->parent_path();
    const fs::path name{std::string(file_name)};
    const fs::path candidates[] = {folder / "docs" / name, folder / ".." / ".." / "docs" / name};

    std::optional<fs::path> found;
    for (const fs::path& c : candidates) {
        std::error_code ec;
        if (fs::exists(fs::status(c, ec))) {
            found = c;
            break;
        }
    }
    if (!found) {
        set_status(lang::f("Manuale non trovato ({})", "Manual not found ({})", file_name), true);
        return;
    }
    std::error_code ec;
    fs::path target = fs::canonical(*found, ec);
    if (ec) target = *found;
    // Windows' canonical form may carry the extended-length prefix, which explorer does not take.
    std::string text = target.string();
    if (text.rfind("\\\\?\\", 0) == 0) text.erase(0, 4);
    (void)browser->open(fs::path(text));
}
