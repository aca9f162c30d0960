#pragma once
// A file dialog for tests: answers every request at once with the next queued path, or as
// cancelled when none is queued, and keeps the requests it was shown.
#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/file_dialog.hpp"

class PathChooser : public platform::FileDialog {
public:
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<platform::DialogRequest> requests;

    void show(platform::DialogRequest request, platform::DialogDone done) override {
        requests.push_back(std::move(request));
        std::optional<std::filesystem::path> answer;
        if (!answers.empty()) {
            answer = std::move(answers.front());
            answers.pop_front();
        }
        if (done) done(std::move(answer));
    }
    void poll() override {}
    bool busy() const override { return false; }
};
