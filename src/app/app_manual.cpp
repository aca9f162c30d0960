// Opening the HTML manuals, looked for beside the program and two folders up (the build tree).
#include <algorithm>

#include "app/app.hpp"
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
    // Worked on in the system's own characters, so no name is lost to a code page on the way.
    fs::path::string_type text = target.native();
    static constexpr fs::path::value_type prefix[] = {'\\', '\\', '?', '\\'};
    if (text.size() >= 4 && std::equal(prefix, prefix + 4, text.begin())) text.erase(0, 4);
    (void)browser->open(fs::path(std::move(text)));
}
