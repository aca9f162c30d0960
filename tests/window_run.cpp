// The real program's window as a user opens it: fitted to the screen, its place and panels read
// from and kept in the window file of the data directory. window_run [--demo] [--en] and one of
//   --facts           once the window has settled, prints the contacts table's widths and closes;
//   --shot PATH       once the window has settled, saves a screenshot of it and closes;
//   --save-card PATH  saves the card of a confirmed row, then asks for no frame and gets no input
//                     for 2 s, prints what the status line showed by then and closes;
// with none of them it runs until it is closed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/launch.hpp"
#include "path_chooser.hpp"

namespace {

struct Options {
    LaunchOptions launch;
    bool facts = false;
    std::filesystem::path shot, save;
};

// The frames the window draws before it counts as settled (fonts, layout, saved sizes).
constexpr int kSettle = 60;

class Run : public platform::Application {
public:
    Run(std::unique_ptr<App> app, Options o) : app_(std::move(app)), o_(std::move(o)) {}
    ~Run() override {
        if (waiter_.joinable()) waiter_.join();
    }

    void ui(platform::Shell& shell) override {
        ++frames_;
        if (frames_ == 1 && !o_.shot.empty()) {
            app_->capture_path = o_.shot;  // the program's own capture
            app_->rendering_run = true;    // no hover text wherever the pointer is
        }
        if (!o_.save.empty()) {
            save_card(shell);
            return;
        }
        app_->ui(shell);
        if (o_.facts && frames_ == kSettle) {
            print_facts();
            shell.request_close();
        }
        shell.request_repaint(0);
    }
    void on_exit() override { app_->on_exit(); }

private:
    void save_card(platform::Shell& shell) {
        if (woken_) {
            // Drawn before this frame: what the user saw after 2 s of nothing.
            std::printf("status: %s\nframes: %d\n", app_->status_drawn ? app_->status_drawn->c_str() : "",
                        frames_ - saved_at_);
            shell.request_close();
            app_->ui(shell);
            return;
        }
        if (frames_ == kSettle) {
            auto chooser = std::make_unique<PathChooser>();
            chooser->answers.push_back(o_.save);
            app_->dialogs = std::move(chooser);
            for (std::size_t i = 0; i < app_->outcome.rows.size() && !app_->selected; ++i)
                if (app_->outcome.rows[i].status == compare::Status::Confirmed) app_->selected = i;
        }
        if (frames_ == kSettle + 2) {
            // The card is shown by now: save it, as its button would in this frame, and from here
            // on ask for nothing.
            app_->save_card_dialog();
            saved_at_ = frames_;
            waiter_ = std::thread([this, wake = shell.waker()] {
                std::this_thread::sleep_for(std::chrono::seconds(2));
                woken_ = true;
                if (wake) wake();
            });
        }
        app_->ui(shell);
        if (frames_ < kSettle + 2) shell.request_repaint(0);
    }

    void print_facts() const {
        ImGuiWindow* central = ImGui::FindWindowByName("###central");
        ImGuiTable* table = central ? ImGui::TableFindByID(central->GetID("###contacts")) : nullptr;
        if (!table) {
            std::printf("no table\n");
            return;
        }
        // The notes column's width, and how much of it shows before any scrolling.
        const ImGuiTableColumn& notes = table->Columns[table->ColumnsCount - 1];
        const float in_view = std::min(notes.MaxX, table->InnerClipRect.Max.x) - notes.MinX;
        std::printf("area %.0f scroll %.0f notes %.0f in_view %.0f\n", table->OuterRect.GetWidth(),
                    table->InnerWindow->ScrollMax.x, notes.MaxX - notes.MinX, in_view);
    }

    std::unique_ptr<App> app_;
    Options o_;
    int frames_ = 0;
    int saved_at_ = 0;
    std::atomic<bool> woken_{false};
    std::thread waiter_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    Options o;
    std::vector<std::string_view> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--facts") {
            o.facts = true;
        } else if (args[i] == "--shot" && has_value) {
            o.shot = std::string(args[++i]);
        } else if (args[i] == "--save-card" && has_value) {
            o.save = std::string(args[++i]);
        } else {
            rest.push_back(args[i]);
        }
    }
    o.launch = parse_command_line(rest);
    // A user's window: fitted to the screen, the saved place read and kept.
    platform::WindowOptions window = window_options(o.launch);
    window.state_file = window_state_file();
    auto result = platform::run_window(window, [&](platform::Shell& shell) -> std::unique_ptr<platform::Application> {
        return std::make_unique<Run>(App::create(shell, o.launch), std::move(o));
    });
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
