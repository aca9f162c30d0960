#include "platform/file_dialog.hpp"

namespace platform {
namespace {

// Placeholder until the GTK dialogs land: every dialog is answered as cancelled.
class NoDialog final : public FileDialog {
public:
    void show(DialogRequest, DialogDone done) override {
        if (done) done(std::nullopt);
    }
    void poll() override {}
    bool busy() const override { return false; }
};

}  // namespace

std::unique_ptr<FileDialog> native_file_dialog() { return std::make_unique<NoDialog>(); }

}  // namespace platform
