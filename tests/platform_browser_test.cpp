// The file browser: xdg-open from PATH gets the path as its one argument, untouched by any
// shell, and is neither waited for nor left as a zombie.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/file_browser.hpp"
#include "test_shell.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits (boundedly) for a file the recording script writes.
bool appears(const fs::path& p) {
    for (int i = 0; i < 2000; ++i) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Puts a recording xdg-open first on PATH for the lifetime of the object. It writes its
// argument count and arguments, then blocks until the test lets it go, so the test can see
// that open() returned while xdg-open was still running.
class FakeXdgOpen {
public:
    explicit FakeXdgOpen(const fs::path& dir) : dir(dir) {
        fs::create_directories(dir / "bin");
        const fs::path script = dir / "bin" / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "out='"
                              << dir.string()
                              << "'\n"
                                 "printf '%s' \"$1\" > \"$out/arg\"\n"
                                 "printf '%s' \"$#\" > \"$out/count.tmp\" && mv \"$out/count.tmp\" \"$out/count\"\n"
                                 "i=0\n"
                                 "while [ ! -e \"$out/go\" ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\n"
                                 ": > \"$out/done\"\n";
        fs::permissions(script, fs::perms::owner_all);
        if (const char* p = std::getenv("PATH")) old_path = p;
        ::setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
    }
    ~FakeXdgOpen() { ::setenv("PATH", old_path.c_str(), 1); }
    void release() const { std::ofstream(dir / "go") << "1"; }

    fs::path dir;
    std::string old_path;
};

// True when this process has no child at all, running or zombie.
bool no_children() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(FileBrowser, OneArgumentNoShellNotWaitedForNoZombie) {
    TempHome home;
    const char* targets[] = {
        "plain",
        "with spaces/and 'single' and \"double\" quotes",
        "$(touch PWNED); rm -f count `touch PWNED2` && echo $HOME | cat",
        "-starts-with-dash",
        "è unicode ✔",
    };
    for (std::size_t i = 0; i < std::size(targets); ++i) {
        const char* t = targets[i];
        SCOPED_TRACE(t);
        const fs::path dir = home.dir / ("run " + std::to_string(i));
        FakeXdgOpen fake(dir);
        fs::path target = fs::path(t).is_relative() && t[0] != '-' ? dir / t : fs::path(t);

        ::chdir(dir.c_str());  // where a shell would have created PWNED
        auto browser = platform::native_file_browser();
        const auto result = browser->open(target);
        ASSERT_TRUE(result.ok()) << result.error();

        // Returned while xdg-open is still blocked: it was not waited for.
        ASSERT_TRUE(appears(dir / "count"));
        EXPECT_FALSE(fs::exists(dir / "done"));
        EXPECT_EQ(slurp(dir / "count"), "1");
        const std::string expected = t[0] == '-' ? "./" + std::string(t) : target.string();
        EXPECT_EQ(slurp(dir / "arg"), expected);

        fake.release();
        ASSERT_TRUE(appears(dir / "done"));
        // Adopted by another process, not ours: nothing here to reap, now or later.
        EXPECT_TRUE(no_children());
        EXPECT_FALSE(fs::exists(dir / "PWNED"));
        EXPECT_FALSE(fs::exists(dir / "PWNED2"));
    }
    ::chdir("/");
    // Give the last script time to finish exiting before the home goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(FileBrowser, MissingProgramIsReportedAndLeavesNoChild) {
    TempHome home;
    fs::create_directories(home.dir / "empty");
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (home.dir / "empty").c_str(), 1);
    const auto result = platform::native_file_browser()->open(home.dir);
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("xdg-open"), std::string::npos) << result.error();
    EXPECT_TRUE(no_children());
}

}  // namespace
