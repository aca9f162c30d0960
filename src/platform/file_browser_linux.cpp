#include "platform/file_browser.hpp"

namespace platform {
namespace {

// Placeholder until the real browser launch lands.
class NoBrowser final : public FileBrowser {
public:
    Expected<void> open(const std::filesystem::path&) override { return fail("not available"); }
};

}  // namespace

std::unique_ptr<FileBrowser> native_file_browser() { return std::make_unique<NoBrowser>(); }

}  // namespace platform
