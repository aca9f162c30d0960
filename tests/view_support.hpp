#pragma once
// Dialogs and a file browser for view tests: the chooser answers at once with a set path (or
// nothing, as a cancelled dialog), the browser records what it was asked to open.
#include <filesystem>
#include <optional>
#include <vector>

#include "app/app.hpp"

class Chooser final : public platform::FileDialog {
public:
    std::optional<std::filesystem::path> answer;
    std::vector<platform::DialogRequest> requests;

    void show(platform::DialogRequest request, platform::DialogDone done) override {
        requests.push_back(request);
        if (done) done(answer);
    }
    void poll() override {}
    bool busy() const override { return false; }
};

class RecordingBrowser final : public platform::FileBrowser {
public:
    std::vector<std::filesystem::path> opened;
    Expected<void> open(const std::filesystem::path& target) override {
        opened.push_back(target);
        return {};
    }
};
