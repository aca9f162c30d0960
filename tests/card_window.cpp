// The real program's window saving the selected card, with the save dialog answered by a
// path given here: card_window [--demo] [--en] [--theme NAME] [--card-en]
// [--photo FILE] [--background FILE] [--select CALL] --save PATH. Prints the final status
// line. Without --save, a --screenshot run of the enlarged card of the selected row.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/launch.hpp"
#include "path_chooser.hpp"
#include "platform/files.hpp"
#include "platform/image_io.hpp"

namespace {

// An empty path or select, or no theme, means the option was not given and the app keeps its own
// value. launch comes from the arguments main does not take for itself.
struct Options {
    LaunchOptions launch;
    std::filesystem::path save, photo, background;
    std::optional<card::Theme> theme;
    std::string select;
    bool card_en = false;
};

// Lets the window settle, saves the card once, and closes when the status line reports.
class SaveCard : public platform::Application {
public:
    SaveCard(std::unique_ptr<App> app, Options o) : app_(std::move(app)), o_(std::move(o)) {}

    void ui(platform::Shell& shell) override {
        // Before the app's own ui, so its first frame already has the chosen settings, row and
        // pictures.
        if (++frames_ == 1) setup(shell);
        // Equality makes this happen once, long after setup has put the answering chooser in
        // place.
        if (frames_ == 60 && !o_.save.empty()) app_->save_card_dialog();
        app_->ui(shell);
        if (o_.save.empty()) return;
        // The save is over when no capture is pending and a status text exists; the earliest look
        // is at frame 61, one after the request.
        if (frames_ > 60 && !app_->capture && app_->status_text) {
            std::printf("%s\n", app_->status_text->c_str());
            shell.request_close();
        } else if (frames_ > 3000) {
            // From frame 3001 the wait is given up, so a save that never reports cannot hang the
            // run.
            std::printf("no card saved\n");
            shell.request_close();
        }
        // Progress is counted in frames, so another is asked for even when nothing on screen
        // changes.
        shell.request_repaint(0);
    }
    void on_exit() override { app_->on_exit(); }

private:
    void setup(platform::Shell& shell) {
        auto chooser = std::make_unique<PathChooser>();
        chooser->answers.push_back(o_.save);
        app_->dialogs = std::move(chooser);
        if (o_.theme) app_->settings.theme = *o_.theme;
        if (!o_.select.empty()) {
            app_->card_zoom = true;
            // There is no break, so the last match wins: with matches at rows 2 and 5, row 5 is
            // selected. With none, the selection stays as it was.
            for (std::size_t i = 0; i < app_->outcome.rows.size(); ++i)
                if (app_->card_for(app_->outcome.rows[i]).call == o_.select) app_->selected = i;
        }
        if (o_.card_en) app_->settings.card_english = true;
        if (!o_.background.empty()) app_->set_card_background(o_.background);
        // Must follow the selection above, since the photo is stored under the selected row's
        // call.
        if (!o_.photo.empty() && app_->selected) {
            auto bytes = files::read(o_.photo);
            // A read error is passed on as an image error, so the single test below covers both
            // failures, and neither adds a photo.
            auto image = bytes ? decode_image(bytes.value()) : Expected<Image>(fail(bytes.error()));
            const std::string call = app_->card_for(app_->outcome.rows[*app_->selected]).call;
            if (image)
                app_->photos[call] = PhotoState{PhotoState::Ready{shell.upload_texture("photo", image.value(), true)}};
        }
    }

    std::unique_ptr<App> app_;
    Options o_;
    int frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    Options o;
    std::vector<std::string_view> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // An option in last place has no value and falls through to rest.
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--save" && has_value) {
            // The increment consumes the value: with --save at 0 and its path at 1, the loop
            // resumes at 2.
            o.save = std::string(args[++i]);
        } else if (args[i] == "--photo" && has_value) {
            o.photo = std::string(args[++i]);
        } else if (args[i] == "--background" && has_value) {
            o.background = std::string(args[++i]);
        } else if (args[i] == "--theme" && has_value) {
            o.theme = card::Theme::from_name(args[++i]);
        } else if (args[i] == "--select" && has_value) {
            o.select = std::string(args[++i]);
        } else if (args[i] == "--card-en") {
            o.card_en = true;
        } else {
            rest.push_back(args[i]);
        }
    }
    o.launch = parse_command_line(rest);
    platform::WindowOptions window = window_options(o.launch);
    window.save_geometry = false;
    auto result = platform::run_window(window, [&](platform::Shell& shell) -> std::unique_ptr<platform::Application> {
        // std::move here is only a cast: o is emptied inside make_unique, after App::create has
        // read o.launch. This leaves o spent, so the callback is good for one call.
        return std::make_unique<SaveCard>(App::create(shell, o.launch), std::move(o));
    });
    // The exit status tells only whether the window ran; how the save went is in the printed line.
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
