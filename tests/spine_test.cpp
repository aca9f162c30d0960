// The command line, the core App operations and how worker messages are applied.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "adif_record.hpp"
#include "app/app.hpp"
#include "app/capture.hpp"
#include "core/lang.hpp"
#include "core/text.hpp"
#include "gen_adif.hpp"
#include "app/launch.hpp"
#include "platform/files.hpp"
#include "test_shell.hpp"
#include "ui_driver.hpp"

namespace {

struct CommandLineCase {
    std::vector<std::string_view> args;
    std::optional<std::string> path;
    bool demo, award, banner, en, award_was;
    std::vector<std::string> files = {};
};

TEST(CommandLine, Table) {
    const CommandLineCase cases[] = {
        {{}, std::nullopt, false, false, false, false, false},
        {{"--en", "--demo"}, std::nullopt, true, false, false, true, false},
        {{"--award"}, std::nullopt, false, true, false, false, false},
        {{"--award-was"}, std::nullopt, false, true, false, false, true},
        {{"--banner"}, std::nullopt, false, false, false, false, false},  // last argument: ignored
        {{"--screenshot"}, std::nullopt, false, false, false, false, false},
        {{"--banner", "a.png", "--screenshot", "b.png"}, "b.png", false, false, true, false, false},
        {{"--screenshot", "a.png", "--banner", "b.png"}, "b.png", false, false, true, false, false},
        {{"--screenshot", "s.png"}, "s.png", false, false, false, false, false},
        // Options are matched whole and by case; a word after a mistyped one is a file to open.
        {{"--EN", "-demo", "--award=1", "--Banner", "x.png"},
         std::nullopt,
         false,
         false,
         false,
         false,
         false,
         {"x.png"}},
        {{"--demo", "--demo", "--en", "--en"}, std::nullopt, true, false, false, true, false},
        {{"--banner", "--en"}, "--en", false, false, true, false, false},  // the value is taken as written
        // What is not an option is a file to open, as Windows passes one for "Open with".
        {{"C:\\Log di stazione.adi"}, std::nullopt, false, false, false, false, false, {"C:\\Log di stazione.adi"}},
        {{"log.adi", "--en", "lotwreport.adi", "-x"},
         std::nullopt,
         false,
         false,
         false,
         true,
         false,
         {"log.adi", "lotwreport.adi"}},
        {{"--screenshot", "s.png", "log.adi"}, "s.png", false, false, false, false, false, {"log.adi"}},
        {{""}, std::nullopt, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
        const LaunchOptions o = parse_command_line(c.args);
        EXPECT_EQ(o.capture_path ? std::optional<std::string>(o.capture_path->string()) : std::nullopt, c.path);
        EXPECT_EQ(o.opt_demo, c.demo);
        EXPECT_EQ(o.opt_award, c.award);
        EXPECT_EQ(o.opt_banner, c.banner);
        EXPECT_EQ(o.opt_en, c.en);
        EXPECT_EQ(o.opt_award_was, c.award_was);
        std::vector<std::string> files;
        for (const auto& f : o.files) files.push_back(f.string());
        EXPECT_EQ(files, c.files);
    }
}

TEST(CommandLine, WindowOptions) {
    const auto normal = window_options(parse_command_line(std::vector<std::string_view>{}));
    EXPECT_EQ(normal.title, "MOTA-LOTW");
    EXPECT_EQ(normal.width, 1360);
    EXPECT_EQ(normal.min_height, 620);
    EXPECT_TRUE(normal.resizable && normal.activate && normal.save_geometry);
    EXPECT_FALSE(normal.keep_below);

    const auto shot = window_options(parse_command_line(std::vector<std::string_view>{"--screenshot", "x.png"}));
    EXPECT_EQ(shot.width, 1360);
    EXPECT_TRUE(shot.resizable);
    EXPECT_FALSE(shot.activate || shot.save_geometry);
    EXPECT_TRUE(shot.keep_below);

    const auto banner = window_options(parse_command_line(std::vector<std::string_view>{"--banner", "x.png"}));
    EXPECT_EQ(banner.width, 1500);
    EXPECT_EQ(banner.height, 500);
    EXPECT_EQ(banner.min_width, 1500);
    EXPECT_FALSE(banner.resizable || banner.activate || banner.save_geometry);
}

// An App over rows with the given statuses, all visible.
App app_with_rows(TestShell& shell, const std::vector<compare::Status>& statuses) {
    App app(shell, Settings{});
    for (auto s : statuses) {
        compare::Row r;
        r.status = s;
        app.outcome.rows.push_back(r);
    }
    app.update_visible();
    return app;
}

TEST(App, StepConfirmed) {
    using S = compare::Status;
    TestShell shell;
    // Rows 1, 3 and 4 are the confirmed ones (A, B, C).
    const std::vector<S> rows = {S::Pending, S::Confirmed, S::NotOnLotw, S::Confirmed, S::Confirmed};
    struct Case {
        std::optional<std::size_t> selected;
        int delta;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {4, +1, 1}, {1, -1, 4}, {1, +1, 3}, {3, -1, 1}, {std::nullopt, +1, 1}, {std::nullopt, -1, 1},
        {0, +1, 1}, {2, -1, 1}, {4, +4, 1}, {1, -4, 4},
    };
    for (const auto& c : cases) {
        App app = app_with_rows(shell, rows);
        app.selected = c.selected;
        app.step_confirmed(c.delta);
        EXPECT_EQ(app.selected, c.expected)
            << "from " << (c.selected ? std::to_string(*c.selected) : "none") << " by " << c.delta;
    }
    App none = app_with_rows(shell, {S::Pending, S::OnlyOnLotw});
    none.selected = 1;
    none.step_confirmed(1);
    EXPECT_EQ(none.selected, std::optional<std::size_t>(1));

    // Only visible rows count: with the filter on Pending no confirmed row is visible.
    App filtered = app_with_rows(shell, rows);
    filtered.status_filter = S::Pending;
    filtered.update_visible();
    filtered.step_confirmed(1);
    EXPECT_FALSE(filtered.selected);
}

using adif_record::rec;

TEST(App, LatestKnownConfirmation) {
    TestShell shell;
    struct Case {
        std::string log, lotw;
        bool demo;
        std::optional<std::string> expected;
    };
    const std::string log_conf = rec({{"CALL", "A1A"}, {"LOTW_QSL_RCVD", "Y"}, {"LOTW_QSLRDATE", "20240110"}});
    const std::string log_unconf = rec({{"CALL", "A1A"}, {"LOTW_QSLRDATE", "20250101"}});
    const std::string lotw_conf = rec({{"CALL", "B1B"}, {"QSL_RCVD", "Y"}, {"QSLRDATE", " 20240301 "}});
    const std::string lotw_hyphen = rec({{"CALL", "B1B"}, {"QSL_RCVD", "Y"}, {"QSLRDATE", "2024-12-01"}});
    const std::string lotw_unconf = rec({{"CALL", "B1B"}, {"QSL_RCVD", "N"}, {"QSLRDATE", "20241201"}});
    const Case cases[] = {
        {"", "", false, std::nullopt},
        {log_conf, "", false, "20240110"},
        {log_unconf, "", false, std::nullopt},
        {"", lotw_conf, false, "20240301"},
        {log_conf, lotw_conf, false, "20240301"},
        {log_conf, lotw_hyphen, false, "20240110"},  // ten bytes: not a date that counts
        {"", lotw_unconf, false, std::nullopt},
        {log_conf, lotw_conf, true, std::nullopt},  // sample data: never incremental
    };
    for (const auto& c : cases) {
        App app(shell, Settings{});
        app.settings.use_demo = c.demo;
        app.log = adif::parse(c.log);
        app.lotw = adif::parse(c.lotw);
        app.refresh();
        EXPECT_EQ(app.latest_known_confirmation(), c.expected) << c.log << " | " << c.lotw;
    }
}

// Big lists count in stretches on the pool; the figures must be those of one plain walk.
TEST(App, RefreshCountsBigListsLikeOneWalk) {
    TestShell shell;
    App app(shell, Settings{});
    const auto contacts = gen_adif::contacts(70'000, 5);
    app.log = adif::parse(gen_adif::station_log(contacts, 6));
    app.lotw = adif::parse(gen_adif::lotw_report(contacts, 0.6, 7));
    // A newer date in one record only, far from the ends of any stretch.
    app.lotw[app.lotw.size() / 3 + 17].set("QSLRDATE", "20991231");
    app.lotw[app.lotw.size() / 3 + 17].set("QSL_RCVD", "Y");
    ASSERT_GE(app.log.size() + app.lotw.size(), 100'000u);
    app.refresh();
    std::size_t confirmed = 0, uploaded = 0;
    for (const auto& q : app.log) {
        confirmed += compare::log_confirmed(q);
        uploaded += compare::log_uploaded(q);
    }
    EXPECT_GT(confirmed, 0u);
    EXPECT_EQ(app.log_confirmed_count, confirmed);
    EXPECT_EQ(app.log_uploaded_count, uploaded);
    EXPECT_EQ(app.log_latest_confirmation, compare::latest_log_confirmation(app.log));
    EXPECT_EQ(app.latest_confirmation, std::optional<std::string>("20991231"));
    // The same walked plainly: the log's dates and the 8-character dates of confirmed LoTW records.
    std::optional<std::string> latest = compare::latest_log_confirmation(app.log);
    for (const auto& q : app.lotw) {
        const std::string_view d = text::trim(q.get("QSLRDATE"));
        if (compare::is_confirmed(q) && d.size() == 8 && (!latest || d > *latest)) latest = std::string(d);
    }
    EXPECT_EQ(app.latest_confirmation, latest);
}

TEST(App, RefreshClearsSelectionPastTheEnd) {
    TestShell shell;
    App app(shell, Settings{});
    app.lotw = adif::parse(rec({{"CALL", "A1A"}}) + rec({{"CALL", "B1B"}}));
    app.refresh();
    ASSERT_EQ(app.outcome.rows.size(), 2u);
    app.selected = 1;
    app.lotw.pop_back();
    app.refresh();
    EXPECT_FALSE(app.selected);
    EXPECT_EQ(app.visible.size(), 1u);
}

// The operations only mark what they change; what one frame marked is recomputed once, before
// the views of the next frame draw.
TEST(App, OperationsMarkAndAFrameRecomputesOnce) {
    TempHome home;
    lang::set_english(false);
    UiDriver ui;
    TestShell shell;
    LaunchOptions options;
    options.opt_demo = true;
    options.opt_en = true;
    auto app = App::create(shell, options);
    // "--en" is in place before the data are loaded: one comparison at start, already in English.
    EXPECT_EQ(app->awards_generation, 1u);
    EXPECT_EQ(app->lotw_summary, "10 records (8 confirmed) — sample data");
    ASSERT_TRUE(app->selected);

    const std::uint64_t before = app->awards_generation;
    app->set_language(false);
    app->set_tolerance(app->settings.tolerance + 5);
    app->set_search("ik");
    EXPECT_EQ(app->awards_generation, before) << "nothing recomputed while the frame draws";
    EXPECT_EQ(app->visible.size(), 13u);
    ui.frame(*app);
    EXPECT_EQ(app->awards_generation, before + 1);
    EXPECT_EQ(app->settings.tolerance, 35);
    EXPECT_LT(app->visible.size(), 13u);

    // The search and the filter only rebuild the visible lines.
    app->set_search({});
    app->set_status_filter(compare::Status::Pending);
    ui.frame(*app);
    EXPECT_EQ(app->awards_generation, before + 1);
    EXPECT_EQ(app->visible.size(), 2u);
    // The same tolerance again is no change.
    app->set_tolerance(35);
    ui.frame(*app);
    EXPECT_EQ(app->awards_generation, before + 1);
    // Out of 0 to 120 minutes: the nearest end is used (and saved).
    for (const auto& [asked, kept] : {std::pair<std::int64_t, std::int64_t>{-45, 0}, {121, 120}, {INT64_MIN, 0}}) {
        app->set_tolerance(asked);
        ui.frame(*app);
        EXPECT_EQ(app->settings.tolerance, kept) << asked;
    }
    lang::set_english(false);
}

// A worker's message wakes the frame loop; a status set after the status line was drawn asks
// for the frame that shows it, and a frame that changes nothing asks for none.
TEST(App, MessagesAndLateStatusTextsBringAFrame) {
    TempHome home;
    TestShell shell;
    UiDriver ui;
    App app(shell, Settings{});
    app.no_save = true;
    ui.frames(app, 2);
    std::thread([sender = app.sender] { sender.send(Msg{Msg::SaveFailed{"Cannot save x: disk full"}}); }).join();
    EXPECT_EQ(*shell.wakes, 1);
    shell.repaints.clear();
    ui.frame(app);
    EXPECT_EQ(app.status_text, "Cannot save x: disk full");
    EXPECT_TRUE(shell.repaints.empty()) << "the status line drew it in the frame that applied it";
    // A card capture ends after the status line is drawn: its message asks for another frame.
    app.capture = PendingCapture{Capture{Capture::Kind::Card, home.dir / "card.png"}, 0, true};
    auto image = std::make_shared<Image>();
    image->width = 1360;  // the driver's display
    image->height = 840;
    image->rgba.assign(std::size_t{1360} * 840 * 4, 255);
    {
        std::lock_guard lock(app.screenshot->mutex);
        app.screenshot->image = image;
    }
    shell.repaints.clear();
    ui.frame(app);
    ASSERT_TRUE(app.status_text);
    EXPECT_EQ(app.status_text->rfind("Cartolina salvata: ", 0), 0u) << *app.status_text;
    EXPECT_NE(std::find(shell.repaints.begin(), shell.repaints.end(), 0), shell.repaints.end());
    ui.frame(app);
    EXPECT_EQ(app.status_drawn, app.status_text);
    shell.repaints.clear();
    ui.frame(app);
    EXPECT_TRUE(shell.repaints.empty());
}

// Entering and leaving the sample data both start with no row selected.
TEST(App, SampleDataInAndOutClearTheSelection) {
    TempHome home;
    TestShell shell;
    App app(shell, Settings{});
    app.lotw = adif::parse(rec({{"CALL", "A1A"}}) + rec({{"CALL", "B1B"}}));
    app.refresh();
    app.selected = 1;
    app.load_demo();
    EXPECT_FALSE(app.selected);
    app.recompute();
    app.selected = 12;
    app.leave_demo();
    EXPECT_FALSE(app.selected);
    app.recompute();
    EXPECT_FALSE(app.settings.use_demo);
    EXPECT_TRUE(app.outcome.rows.empty());
}

TEST(App, LoadLogFailureKeepsState) {
    TempHome home;
    TestShell shell;
    lang::set_english(true);
    App app(shell, Settings{});
    const auto path = home.dir / "log.adi";
    ASSERT_TRUE(files::write(path, rec({{"CALL", "IK1ABC"}})));
    app.load_log(path, true);
    EXPECT_EQ(app.log.size(), 1u);
    EXPECT_EQ(app.log_name, "log.adi");
    EXPECT_EQ(app.status_text, "Station log loaded: 1 QSOs");
    app.load_log(home.dir / "missing.adi", true);
    EXPECT_EQ(app.log.size(), 1u);
    EXPECT_EQ(app.settings.log_path, path);
    ASSERT_TRUE(app.status_text);
    EXPECT_TRUE(app.status_is_error);
    EXPECT_EQ(app.status_text->rfind("Cannot open the log: ", 0), 0u);
    lang::set_english(false);
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A station log whose records need more memory than the process may have: the start reports
// it and goes on without the log, and the next start does not read it again by itself.
// Each start runs in a child process under an address-space limit (the sanitizers reserve
// too much address space for one).
TEST(App, StartWithALogTooBigForTheMemory) {
    TempHome home;
    const auto log_path = home.dir / "big.adi";
    {
        std::string text = "<eoh>\n";
        for (int i = 0; i < 3'000'000; ++i) text += "<CALL:1>A<eor>";
        ASSERT_TRUE(files::write(log_path, text));
    }
    std::filesystem::create_directories(home.data());
    Settings first;
    first.english = true;
    first.log_path = log_path;
    ASSERT_TRUE(files::write(settings_file(), settings_to_json(first).value()));
    const auto log_bytes = static_cast<rlim_t>(std::filesystem::file_size(log_path));

    // What a start in a child under the limit finds: 0 when it is as expected.
    const auto start = [&](bool expect_error) {
        const pid_t child = ::fork();
        if (child == 0) {
            UiDriver driver;  // the window's side, fonts and all, before the limit
            // The text fits, with room for the program's own needs; its records never do.
            std::ifstream status("/proc/self/status");
            std::string key;
            rlim_t vm_kb = 0;
            while (status >> key)
                if (key == "VmSize:") status >> vm_kb;
            const rlimit limit{vm_kb * 1024 + (64u << 20) + 2 * log_bytes, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
            TestShell shell;
            auto app = App::create(shell, LaunchOptions{});
            const std::string wanted = expect_error ? "Cannot open the log: not enough memory" : "";
            if (app->status_text.value_or("") != wanted) ::_exit(11);
            if (app->status_is_error != expect_error) ::_exit(12);
            if (!app->log.empty() || !app->log_name.empty()) ::_exit(13);
            driver.frame(*app);  // a usable window
            app->on_exit();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    EXPECT_EQ(start(true), 0) << "the first start";
    const auto saved = settings_from_json(files::read(settings_file()).value());
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->log_path) << "not opened again by itself";
    EXPECT_TRUE(saved->english);
    EXPECT_EQ(start(false), 0) << "the next start";
}
#endif

TEST(App, Messages) {
    TempHome home;
    TestShell shell;
    lang::set_english(false);
    App app(shell, Settings{});
    std::string report = "header\n<eoh>\n";
    for (int i = 0; i < 12; ++i) report += rec({{"CALL", fmt::format("K{}AA", i)}, {"QSL_RCVD", i < 9 ? "Y" : "N"}});

    // Progress shows only while a download runs; a late one never overwrites the result.
    app.sender.send(Msg{Msg::LotwProgress{"early"}});
    app.drain_messages();
    EXPECT_FALSE(app.status_text);
    app.downloading = true;
    app.sender.send(Msg{Msg::LotwProgress{"working"}});
    app.drain_messages();
    EXPECT_EQ(app.status_text, "working");
    app.sender.send(Msg{Msg::LotwDone{Expected<std::string>(report), false}});
    app.sender.send(Msg{Msg::LotwProgress{"late"}});
    app.drain_messages();
    EXPECT_FALSE(app.downloading);
    EXPECT_EQ(app.status_text, "LoTW: 12 record (9 confermati) — scaricato ora da LoTW");
    EXPECT_FALSE(app.status_is_error);
    EXPECT_EQ(app.lotw.size(), 12u);
    EXPECT_EQ(files::read(lotw_cache_file()).value(), report);

    // A failed download changes only the status line.
    app.settings.use_demo = true;
    app.downloading = true;
    app.sender.send(Msg{Msg::LotwDone{Expected<std::string>(fail("LoTW è occupato (errore 503)")), false}});
    app.drain_messages();
    EXPECT_EQ(app.status_text, "LoTW è occupato (errore 503)");
    EXPECT_TRUE(app.status_is_error);
    EXPECT_EQ(app.lotw.size(), 12u);
    EXPECT_TRUE(app.settings.use_demo);
    EXPECT_EQ(files::read(lotw_cache_file()).value(), report);

    // Photos: the later result for a callsign wins.
    Image img;
    img.width = img.height = 2;
    img.rgba.assign(16, 255);
    app.sender.send(Msg{Msg::Photo{"IK1ABC", Expected<Image>(img)}});
    app.sender.send(Msg{Msg::Photo{"IK1ABC", Expected<Image>(fail("Nessuna foto pubblica su QRZ per IK1ABC"))}});
    app.sender.send(Msg{Msg::Photo{"EA8XX", Expected<Image>(img)}});
    app.drain_messages();
    EXPECT_TRUE(std::holds_alternative<PhotoState::Failed>(app.photos.at("IK1ABC").value));
    ASSERT_TRUE(std::holds_alternative<PhotoState::Ready>(app.photos.at("EA8XX").value));
    EXPECT_EQ((std::vector<std::string>{"qrz-IK1ABC", "qrz-EA8XX"}), shell.uploaded);
}

TEST(Capture, SavePngUnpremultipliesAndCreatesFolders) {
    TempHome home;
    Image img;
    img.width = 3;
    img.height = 1;
    img.rgba = {64, 32, 0, 128, 10, 20, 30, 0, 1, 2, 3, 255};
    const auto path = home.dir / "new" / "folder" / "card.png";
    ASSERT_TRUE(save_png(img, path));
    SDL_Surface* raw = IMG_Load(path.string().c_str());
    ASSERT_NE(raw, nullptr);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    const auto* px = static_cast<const std::uint8_t*>(rgba->pixels);
    EXPECT_EQ(std::vector<int>(px, px + 12), (std::vector<int>{128, 64, 0, 128, 10, 20, 30, 0, 1, 2, 3, 255}));
    SDL_FreeSurface(rgba);
    EXPECT_FALSE(save_png(img, home.dir / "card.bmpx"));
    EXPECT_FALSE(save_png(img, home.dir / "card"));
}

TEST(Capture, CropInPhysicalPixels) {
    Image img;
    img.width = 10;
    img.height = 10;
    for (int i = 0; i < 100; ++i)
        for (int c = 0; c < 4; ++c) img.rgba.push_back(static_cast<std::uint8_t>(i));
    const Image out = crop(img, Rect{1.0f, 2.0f, 3.9f, 4.0f}, 2.0f);  // pixels 2..7 x 4..8
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.height, 4);
    EXPECT_EQ(out.rgba[0], 42);
    EXPECT_EQ(out.rgba.back(), 76);
}

TEST(Capture, RenderingRunSequence) {
    TempHome home;
    TestShell shell;
    UiDriver ui;
    App app(shell, Settings{});
    const auto out = home.dir / "shot.png";
    app.capture_path = out;
    ui.frames(app, 119);
    EXPECT_EQ(shell.screenshot_requests, 0);
    EXPECT_FALSE(shell.repaints.empty());  // frames keep coming while the run waits
    ui.frame(app);                         // frame 120 asks for the screenshot
    EXPECT_EQ(shell.screenshot_requests, 1);
    auto image = std::make_shared<Image>();
    image->width = 4;
    image->height = 2;
    image->rgba.assign(32, 200);
    shell.deliver_screenshot(image);
    ui.frame(app);
    EXPECT_TRUE(shell.close_requested);
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_FALSE(app.capture);
}

TEST(Capture, CardSaveReportsInStatusLine) {
    TempHome home;
    TestShell shell;
    UiDriver ui;
    lang::set_english(true);
    App app(shell, Settings{});
    app.capture = PendingCapture{Capture{Capture::Kind::Card, home.dir / "c.png"}, 0, false};
    ui.frame(app);
    ASSERT_EQ(shell.screenshot_requests, 1);
    // The card panel puts the card's rectangle in capture_rect every frame.
    auto image = std::make_shared<Image>();
    image->width = 1360;
    image->height = 840;
    image->rgba.assign(std::size_t{1360} * 840 * 4, 255);
    shell.deliver_screenshot(image);
    ui.frame(app);
    EXPECT_EQ(app.status_text, "Card saved: " + (home.dir / "c.png").string());
    EXPECT_FALSE(app.status_is_error);

    app.capture = PendingCapture{Capture{Capture::Kind::Card, home.dir / "c.webpx"}, 0, false};
    ui.frame(app);
    shell.deliver_screenshot(image);
    ui.frame(app);
    ASSERT_TRUE(app.status_text);
    EXPECT_EQ(app.status_text->rfind("Save error: ", 0), 0u);
    EXPECT_TRUE(app.status_is_error);
    lang::set_english(false);
}

TEST(Frame, CentralViewSwitchAndAwardsHint) {
    TempHome home;
    TestShell shell;
    UiDriver ui;
    App app(shell, Settings{});
    ui.frames(app, 2);
    ASSERT_TRUE(ui.click(app, "🏆 Situazione award")) << ui.labels();
    EXPECT_TRUE(app.show_awards);
    ASSERT_TRUE(ui.click(app, "📋 Confronto QSO")) << ui.labels();
    EXPECT_FALSE(app.show_awards);
}

TEST(Frame, BannerRectangle) {
    TestShell shell;
    struct Case {
        ImVec2 display;
        float w, h;
    };
    for (const Case c :
         {Case{ImVec2(1500, 500), 1500, 500}, Case{ImVec2(2000, 500), 1500, 500}, Case{ImVec2(1500, 900), 1500, 500}}) {
        UiDriver ui(c.display);
        App app(shell, Settings{});
        app.banner_mode = true;
        app.downloading = true;
        app.sender.send(Msg{Msg::LotwProgress{"unread"}});
        ui.frame(app);
        EXPECT_FLOAT_EQ(app.capture_rect.max_x - app.capture_rect.min_x, c.w);
        EXPECT_FLOAT_EQ(app.capture_rect.max_y - app.capture_rect.min_y, c.h);
        EXPECT_FALSE(app.status_text);  // the channel is never read in a banner run
    }
}

}  // namespace
