/*
 * Turns the arguments into a LaunchOptions, derives the window's options from it, and provides the
 * data directory's cleanup and the process's end. A capture path marks a rendering run; the banner
 * flag adds a fixed size.
 */
#include "app/launch.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/settings.hpp"
#include "paint/fonts.hpp"
#include "platform/files.hpp"

LaunchOptions parse_command_line(std::span<const std::string_view> args) {
    LaunchOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--en") {
            o.opt_en = true;
        } else if (a == "--demo") {
            o.opt_demo = true;
        } else if (a == "--award") {
            o.opt_award = true;
        } else if (a == "--award-was") {
            o.opt_award = true;
            o.opt_award_was = true;
        } else if (a == "--banner" || a == "--screenshot") {
            // With no path after it the option is dropped whole: a trailing --banner does not set
            // opt_banner.
            if (i + 1 >= args.size()) continue;
            // The next argument is taken whatever it looks like: "--screenshot --demo" captures to
            // "--demo" and leaves opt_demo false.
            o.capture_path = files::from_utf8(args[++i]);
            if (a == "--banner") o.opt_banner = true;
        } else if (!a.empty() && a[0] != '-') {
            o.files.push_back(files::from_utf8(a));
        }
    }
    return o;
}

platform::WindowOptions window_options(const LaunchOptions& o) {
    platform::WindowOptions w;
    w.fonts = [](ImFontAtlas& atlas, float scale) { fonts::build(atlas, scale); };
    if (o.opt_banner) {
        w.width = w.min_width = 1500;
        w.height = w.min_height = 500;
        w.resizable = false;
    }
    if (o.capture_path) {
        w.activate = false;
        w.keep_below = true;
        w.save_geometry = false;
        // A rendering run draws the sizes asked for, whatever the screen.
        w.fit_screen = false;
    }
    return w;
}

std::filesystem::path window_state_file() { return data_dir() / "finestra.ini"; }

void remove_stale_temporaries() {
    const std::filesystem::path dir = data_dir();
    files::remove_stale_temporaries(dir);
    files::remove_stale_temporaries(dir / "foto_qrz");
}

void end_process(int status) {
    files::wait_for_writes();
    // _Exit is not guaranteed to flush stdio buffers, so output still held there could be lost
    // without this.
    std::fflush(nullptr);
    std::_Exit(status);
}
