// Every file the program reads may turn out to be a folder, a FIFO or a file larger than
// memory: none of them stops, blocks or crashes the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

#include "app/app.hpp"
#include "core/lang.hpp"
#include "odd_files.hpp"
#include "platform/files.hpp"
#include "test_shell.hpp"
#include "ui_driver.hpp"

namespace {

using odd_files::Kind;

// A read that blocks is let go by a writer opened from here, so the test fails instead of hanging.
// Both readers are asked; they must agree.
Expected<std::string> read_in_time(const std::filesystem::path& path) {
    auto pending = std::async(std::launch::async, [path]() -> Expected<std::string> {
        auto plain = files::read(path);
        auto bytes = files::read_bytes(path);
        EXPECT_EQ(bool(plain), bool(bytes));
        if (!plain || !bytes) {
            if (!plain && !bytes) {
                EXPECT_EQ(plain.error(), bytes.error());
            }
            return plain;
        }
        EXPECT_TRUE(plain.value() == bytes.value().view());
        return plain;
    });
    if (pending.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        ADD_FAILURE() << "the read blocked";
    }
    return pending.get();
}

class OddFiles : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override { lang::set_english(true); }
    void TearDown() override { lang::set_english(false); }
    TempHome home;
    TestShell shell;
};

TEST_P(OddFiles, ReadRefusesWithAReason) {
    const auto path = home.dir / "odd";
    odd_files::make(path, GetParam());
    const auto r = read_in_time(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), odd_files::reason(GetParam()));
    lang::set_english(false);
    EXPECT_EQ(read_in_time(path).error(), GetParam() == Kind::Huge ? "file troppo grande" : "non è un file regolare");
}

TEST_P(OddFiles, StationLogGivesItsMessage) {
    const auto path = home.dir / "log.adi";
    odd_files::make(path, GetParam());
    App app(shell, Settings{});
    app.load_log(path, true);
    EXPECT_TRUE(app.status_is_error);
    EXPECT_EQ(app.status_text, "Cannot open the log: log.adi: " + odd_files::reason(GetParam()));
    EXPECT_TRUE(app.log.empty());
}

// The start with each file of the run odd at once: the settings file, the cached report,
// the station log and the background picture named in the settings.
TEST_P(OddFiles, StartCopesWithAllOfThem) {
    UiDriver driver;
    const auto log = home.dir / "log.adi";
    const auto picture = home.dir / "sfondo.png";
    odd_files::make(log, GetParam());
    odd_files::make(picture, GetParam());
    odd_files::make(lotw_cache_file(), GetParam());
    {
        Settings s;
        s.log_path = log;
        s.background_path = picture;
        s.english = true;
        store_settings(s);
    }
    auto app = App::create(shell, LaunchOptions{});
    ASSERT_TRUE(app);
    EXPECT_EQ(app->status_text, "Cannot open the log: log.adi: " + odd_files::reason(GetParam()));
    EXPECT_FALSE(app->card_background);
    EXPECT_TRUE(app->lotw.empty());
    driver.frame(*app);

    // And the settings file itself.
    std::filesystem::remove(settings_file());
    odd_files::make(settings_file(), GetParam());
    auto plain = App::create(shell, LaunchOptions{});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->settings, Settings{});
    driver.frame(*plain);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddFiles, ::testing::ValuesIn(odd_files::all), [](const auto& info) {
    switch (info.param) {
        case Kind::Folder: return "Folder";
        case Kind::Fifo: return "Fifo";
        default: return "Huge";
    }
});

// Big files are read by several threads at once; the bytes must come out in order, and a
// file whose size the system does not tell in advance is still read whole.
TEST(ReadBytes, GivesTheWholeFileInOrder) {
    TempHome home;
    std::string big(45u << 20, '\0');
    for (std::size_t i = 0; i < big.size(); i += 8) {
        const std::uint64_t word = i * 0x9E3779B97F4A7C15u;
        std::memcpy(big.data() + i, &word, std::min<std::size_t>(8, big.size() - i));
    }
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, (std::size_t{4} << 20) + 3, big.size()}) {
        const auto path = home.dir / std::to_string(size);
        ASSERT_TRUE(files::write(path, std::string_view(big).substr(0, size)));
        const auto r = files::read_bytes(path);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r.value().size(), size);
        EXPECT_TRUE(r.value().view() == std::string_view(big).substr(0, size)) << size;
    }
    // Reported as empty, yet it has content.
    const auto status = files::read_bytes("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_NE(status.value().view().find("VmRSS:"), std::string_view::npos);
}

}  // namespace
