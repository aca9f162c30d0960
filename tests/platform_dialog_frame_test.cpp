// How the frame loop drives an asynchronous dialog: polled once per frame, more frames asked
// for while it is open (unless it runs on a thread of its own), and its answer applied before
// the views draw.
#include <gtest/gtest.h>

#include <fstream>

#include "test_shell.hpp"
#include "ui_driver.hpp"

namespace {

// Answers with a path after a few polls, as a real dialog does once the user has chosen.
class SlowDialog final : public platform::FileDialog {
public:
    SlowDialog(std::filesystem::path answer, int polls) : answer_(std::move(answer)), left_(polls) {}
    void show(platform::DialogRequest request, platform::DialogDone done) override {
        if (done_) return;
        requests.push_back(std::move(request));
        done_ = std::move(done);
    }
    void poll() override {
        ++polls;
        if (!done_ || --left_ > 0) return;
        auto done = std::move(done_);
        done_ = nullptr;
        done(answer_);
    }
    bool busy() const override { return done_ != nullptr; }
    bool needs_polling() const override { return busy() && !own_thread; }

    std::vector<platform::DialogRequest> requests;
    int polls = 0;
    bool own_thread = false;  // as the Windows dialogs: answered through a wake-up, not by polling

private:
    std::filesystem::path answer_;
    int left_;
    platform::DialogDone done_;
};

TEST(DialogFrame, PolledEachFrameRepaintedWhileOpenAnsweredBeforeTheViews) {
    TempHome home;
    const auto log_file = home.dir / "log.adi";
    std::ofstream(log_file)
        << "<EOH>\n<CALL:6>IK1ABC <BAND:3>20m <MODE:3>FT8 <QSO_DATE:8>20240315 <TIME_ON:4>1432 <EOR>\n";

    TestShell shell;
    App app(shell, Settings{});
    app.no_save = true;
    auto owned = std::make_unique<SlowDialog>(log_file, 3);
    SlowDialog* dialog = owned.get();
    app.dialogs = std::move(owned);

    UiDriver driver;
    driver.frames(app, 2);
    EXPECT_EQ(dialog->polls, 2);
    shell.repaints.clear();
    ASSERT_TRUE(driver.click(app, "📂 Apri log ADIF…")) << driver.labels();
    ASSERT_EQ(dialog->requests.size(), 1u);
    EXPECT_TRUE(dialog->busy());

    // Open: every frame polls it and asks for the next frame, without any input.
    int frames_open = 0;
    while (dialog->busy() && frames_open < 10) {
        shell.repaints.clear();
        const int before = dialog->polls;
        driver.frame(app);
        EXPECT_EQ(dialog->polls, before + 1);
        if (dialog->busy()) {
            EXPECT_FALSE(shell.repaints.empty());
            for (int ms : shell.repaints) EXPECT_LE(ms, 100);
        }
        ++frames_open;
    }
    EXPECT_FALSE(dialog->busy());
    // The frame that received the answer already drew its outcome.
    EXPECT_EQ(app.log.size(), 1u);
    EXPECT_EQ(app.log_name, "log.adi");
    ASSERT_TRUE(app.status_text.has_value());
    EXPECT_EQ(*app.status_text, "Log di stazione caricato: 1 QSO");
    EXPECT_NE(driver.find("Tutti  1"), nullptr) << driver.labels();

    // Closed: no more frames asked for on its account.
    shell.repaints.clear();
    driver.frame(app);
    EXPECT_TRUE(shell.repaints.empty());
}

// A dialog on its own thread asks for no frames while it is open: the window just waits.
TEST(DialogFrame, OnItsOwnThreadNoFramesAskedWhileOpen) {
    TempHome home;
    TestShell shell;
    App app(shell, Settings{});
    app.no_save = true;
    auto owned = std::make_unique<SlowDialog>(home.dir / "missing.adi", 1000);
    SlowDialog* dialog = owned.get();
    dialog->own_thread = true;
    app.dialogs = std::move(owned);

    UiDriver driver;
    driver.frames(app, 2);
    ASSERT_TRUE(driver.click(app, "📂 Apri log ADIF…")) << driver.labels();
    ASSERT_TRUE(dialog->busy());
    driver.frames(app, 4);  // what the toolkit itself asks for after a click
    shell.repaints.clear();
    driver.frame(app);
    EXPECT_TRUE(dialog->busy());
    EXPECT_TRUE(shell.repaints.empty()) << shell.repaints.front();
}

}  // namespace
