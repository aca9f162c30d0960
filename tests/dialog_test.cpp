// The real GTK dialogs next to the real window, under a virtual X server: the program keeps
// drawing frames while a dialog is open, closing the dialog's window answers "nothing", and
// an accepted save dialog answers the path with the proposed name in the chosen folder.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "paint/fonts.hpp"
#include "platform/window_shell.hpp"
#include "test_shell.hpp"

// Last: Xlib's macros (Status, Success, ...) would clash with the program's names.
#include <X11/Xlib.h>

namespace {

// The test's own connection to the X server, to find the dialog as a user would see it.
class XProbe {
public:
    XProbe() : display_(XOpenDisplay(nullptr)) {}
    ~XProbe() {
        if (display_) XCloseDisplay(display_);
    }
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;
    bool ok() const { return display_ != nullptr; }

    /// The mapped top-level window with this title, or 0.
    Window find_shown(const std::string& title) { return find(DefaultRootWindow(display_), title, 0); }

    /// Asks the window to close, as a window manager's close button does.
    void close(Window w) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, w, False, NoEventMask, &ev);
        XFlush(display_);
    }

private:
    std::string name_of(Window w) {
        std::string out;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        if (XGetWindowProperty(display_, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            out.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return out;
    }

    Window find(Window w, const std::string& title, int depth) {
        XWindowAttributes attrs{};
        if (depth > 0 && XGetWindowAttributes(display_, w, &attrs) && attrs.map_state == IsViewable &&
            name_of(w) == title)
            return w;
        if (depth > 3) return 0;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display_, w, &root, &parent, &children, &n)) return 0;
        Window found = 0;
        for (unsigned int i = 0; i < n && !found; ++i) found = find(children[i], title, depth + 1);
        if (children) XFree(children);
        return found;
    }

    Display* display_;
};

// The application in the real window, with a test step after each of its frames.
class Probe final : public platform::Application {
public:
    using Step = std::function<void(App&, platform::Shell&)>;
    Probe(platform::Shell& shell, Step step) : app(shell, Settings{}), step(std::move(step)) { app.no_save = true; }
    void ui(platform::Shell& shell) override {
        app.ui(shell);
        ++frames;
        // A hung dialog must fail the test, not hold it until the time-out.
        if (frames > 4000) {
            ADD_FAILURE() << "the dialog never answered";
            shell.request_close();
            return;
        }
        step(app, shell);
    }
    void on_exit() override {}

    App app;
    Step step;
    int frames = 0;
};

void run_in_window(const TempHome& home, Probe::Step step) {
    platform::WindowOptions options;
    options.activate = false;
    options.save_geometry = false;
    options.state_file = home.dir / "finestra.ini";
    options.fonts = [](ImFontAtlas& atlas, float scale) { fonts::build(atlas, scale); };
    const auto result =
        platform::run_window(options, [&](platform::Shell& shell) { return std::make_unique<Probe>(shell, step); });
    ASSERT_TRUE(result.ok()) << result.error();
}

std::string unique_title(const char* what) { return std::string(what) + " " + std::to_string(::getpid()); }

TEST(GtkDialog, FramesKeepComingWhileOpenAndClosingTheWindowAnswersNothing) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    TempHome home;
    XProbe x;
    ASSERT_TRUE(x.ok());
    const std::string title = unique_title("Open ADIF");

    int answers = 0;
    std::optional<std::filesystem::path> answer;
    bool opened = false;
    int frames_shown = 0;  // frames drawn while the dialog was on screen
    bool gone_after = false;
    run_in_window(home, [&](App& app, platform::Shell& shell) {
        if (!opened) {
            opened = true;
            platform::DialogRequest req;
            req.title = title;
            req.filters = {{"ADIF", {"adi", "adif", "ADI"}}};
            app.dialogs->show(req, [&](std::optional<std::filesystem::path> p) {
                ++answers;
                answer = std::move(p);
            });
            // A second request while one is open is ignored.
            app.dialogs->show(req, [&](std::optional<std::filesystem::path>) { ADD_FAILURE() << "second dialog"; });
            return;
        }
        if (answers == 0) {
            const Window w = x.find_shown(title);
            if (!w) return;
            // The window stays up, and frames keep being drawn, until the test closes it.
            if (++frames_shown == 20) x.close(w);
            return;
        }
        // Answered: the dialog's window is gone within a few frames, then the run ends.
        gone_after = x.find_shown(title) == 0;
        if (gone_after || answers > 1) shell.request_close();
    });
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(answer.has_value());
    EXPECT_GE(frames_shown, 20);
    EXPECT_TRUE(gone_after);
}

// The file chooser GTK made for the native dialog, found through GTK's own list of windows.
GtkFileChooser* chooser_titled(const std::string& title) {
    GtkFileChooser* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        if (GTK_IS_FILE_CHOOSER(w) && gtk_widget_get_mapped(GTK_WIDGET(w)) && gtk_window_get_title(w) &&
            title == gtk_window_get_title(w))
            found = GTK_FILE_CHOOSER(w);
    }
    g_list_free(all);
    return found;
}

TEST(GtkDialog, SaveProposesTheNameFiltersByTypeAndAnswersTheChosenPath) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    TempHome home;
    const std::string title = unique_title("Save comparison");
    const std::filesystem::path folder = home.dir / "a folder";
    std::filesystem::create_directories(folder);

    int answers = 0;
    std::optional<std::filesystem::path> answer;
    std::string proposed, filter_name, folder_seen;
    bool confirms_overwrite = false;
    bool opened = false, moved = false, accepted = false;
    run_in_window(home, [&](App& app, platform::Shell& shell) {
        if (!opened) {
            opened = true;
            platform::DialogRequest req;
            req.kind = platform::DialogRequest::Kind::Save;
            req.title = title;
            req.filters = {{"CSV", {"csv"}}};
            req.proposed_name = "confronto_lotw.csv";
            app.dialogs->show(req, [&](std::optional<std::filesystem::path> p) {
                ++answers;
                answer = std::move(p);
            });
            return;
        }
        if (answers > 0) {
            shell.request_close();
            return;
        }
        if (accepted) return;
        GtkFileChooser* chooser = chooser_titled(title);
        if (!chooser) return;
        if (!moved) {
            if (gchar* name = gtk_file_chooser_get_current_name(chooser)) {
                proposed = name;
                g_free(name);
            }
            if (GtkFileFilter* f = gtk_file_chooser_get_filter(chooser)) filter_name = gtk_file_filter_get_name(f);
            confirms_overwrite = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
            gtk_file_chooser_set_current_folder(chooser, folder.c_str());
            moved = true;
            return;
        }
        // The chooser changes folder in its own time; the frames go on meanwhile.
        if (gchar* f = gtk_file_chooser_get_current_folder(chooser)) {
            folder_seen = f;
            g_free(f);
        }
        if (folder_seen != folder.string()) return;
        // What the dialog's Save button does once the user has picked the folder.
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        accepted = true;
    });
    EXPECT_EQ(proposed, "confronto_lotw.csv");
    EXPECT_EQ(filter_name, "CSV");
    EXPECT_TRUE(confirms_overwrite);
    EXPECT_EQ(folder_seen, folder.string());
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, folder / "confronto_lotw.csv");
}

// Without a display the dialog cannot be shown; it answers "nothing" at the next poll.
TEST(NoDisplay, DialogAnswersNothing) {
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "a display is present";
    auto dialogs = platform::native_file_dialog({});
    int answers = 0;
    std::optional<std::filesystem::path> answer = std::filesystem::path("x");
    dialogs->show({platform::DialogRequest::Kind::Open, "t", {}, {}}, [&](std::optional<std::filesystem::path> p) {
        ++answers;
        answer = std::move(p);
    });
    EXPECT_EQ(answers, 0);  // never from inside show
    EXPECT_TRUE(dialogs->busy());
    dialogs->poll();
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(answer.has_value());
    EXPECT_FALSE(dialogs->busy());
}

}  // namespace
