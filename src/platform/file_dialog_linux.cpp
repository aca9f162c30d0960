// Open and save dialogs through GTK 3's GtkFileChooserNative, which uses the desktop portal
// where one runs. The dialog is shown without a nested main loop: poll() gives GTK its
// events once per frame, so the program's own window keeps drawing meanwhile.
#include <gtk/gtk.h>

#include <cctype>
#include <set>
#include <utility>

#include "platform/file_dialog.hpp"

namespace platform {
namespace {

// GTK's patterns match case-sensitively; "ADIF" files come as .adi and .ADI alike.
std::string any_case_pattern(const std::string& ext) {
    std::string p = "*.";
    for (unsigned char c : ext) {
        if (std::isalpha(c)) {
            p += '[';
            p += static_cast<char>(std::tolower(c));
            p += static_cast<char>(std::toupper(c));
            p += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            p += '[';
            p += static_cast<char>(c);
            p += ']';
        } else {
            p += static_cast<char>(c);
        }
    }
    return p;
}

class GtkDialogs final : public FileDialog {
public:
    ~GtkDialogs() override { discard(); }

    void show(DialogRequest request, DialogDone done) override {
        if (busy()) return;
        done_ = std::move(done);
        if (!ensure_gtk()) {
            // No display: answered as cancelled, at the next poll like any other answer.
            answer_.emplace();
            return;
        }
        const bool save = request.kind == DialogRequest::Kind::Save;
        native_ = gtk_file_chooser_native_new(request.title.c_str(), nullptr,
                                              save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                              nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native_);
        for (const FileFilter& f : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            std::set<std::string> seen;
            for (const std::string& ext : f.extensions) {
                const std::string pattern = any_case_pattern(ext);
                if (seen.insert(pattern).second) gtk_file_filter_add_pattern(filter, pattern.c_str());
            }
            gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
        }
        if (save) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (!request.proposed_name.empty())
                gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
        }
        g_signal_connect(native_, "response", G_CALLBACK(&GtkDialogs::on_response), this);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(native_));
    }

    void poll() override {
        if (gtk_ready_ == Gtk::Ready) pump();
        if (!answer_) return;
        discard();
        // Let GTK take the window down now rather than at the next dialog.
        if (gtk_ready_ == Gtk::Ready) pump();
        std::optional<std::filesystem::path> answer = std::move(*answer_);
        answer_.reset();
        DialogDone done = std::move(done_);
        done_ = nullptr;
        if (done) done(std::move(answer));  // may open the next dialog
    }

    bool busy() const override { return native_ != nullptr || answer_.has_value(); }

private:
    enum class Gtk { Unknown, Ready, Missing };

    bool ensure_gtk() {
        if (gtk_ready_ == Gtk::Unknown) {
            // Once per process, at the first dialog: runs that never ask open no second display connection.
            static const bool ok = [] {
                // GTK must not switch the process to the user's locale: number formatting and
                // parsing elsewhere rely on the C locale.
                gtk_disable_setlocale();
                return gtk_init_check(nullptr, nullptr) != FALSE;
            }();
            gtk_ready_ = ok ? Gtk::Ready : Gtk::Missing;
        }
        return gtk_ready_ == Gtk::Ready;
    }

    // Runs what GTK has pending, without waiting; bounded so a busy source cannot hold the frame.
    static void pump() {
        for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }

    static void on_response(GtkNativeDialog* dialog, gint response, gpointer self_ptr) {
        auto* self = static_cast<GtkDialogs*>(self_ptr);
        std::optional<std::filesystem::path> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                chosen = std::filesystem::path(name);
                g_free(name);
            }
        }
        self->answer_.emplace(std::move(chosen));
    }

    // Drops the dialog, closing it first when it is still on screen.
    void discard() {
        if (!native_) return;
        g_signal_handlers_disconnect_by_data(native_, this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native_));
        g_object_unref(native_);
        native_ = nullptr;
    }

    Gtk gtk_ready_ = Gtk::Unknown;
    GtkFileChooserNative* native_ = nullptr;
    DialogDone done_;
    // Set once the user has answered: the path, or nothing when cancelled.
    std::optional<std::optional<std::filesystem::path>> answer_;
};

}  // namespace

// GTK answers inside poll(): the frame loop's own polling is what brings the answer.
std::unique_ptr<FileDialog> native_file_dialog(std::function<void()>) { return std::make_unique<GtkDialogs>(); }

}  // namespace platform
