// Closing the program while requests are in flight ends it cleanly, every time; and the
// environment cannot make it write its TLS secrets.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/files.hpp"
#include "test_shell.hpp"

extern char** environ;

namespace {

// Runs the helper with its own home and returns its wait status.
int run_helper(const TempHome& home, std::vector<std::string> args, std::vector<std::string> extra_env = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.rfind("XDG_CONFIG_HOME=", 0) == 0 || v.rfind("TMPDIR=", 0) == 0 || v.rfind("SSLKEYLOGFILE=", 0) == 0)
            continue;
        env.emplace_back(v);
    }
    env.push_back("XDG_CONFIG_HOME=" + home.dir.string());
    env.push_back("TMPDIR=" + home.dir.string());
    env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    for (auto& e : extra_env) env.push_back(std::move(e));
    args.insert(args.begin(), MOTA_EXIT_HELPER);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, MOTA_EXIT_HELPER, nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// The photo workers and the download are set up, inside TLS, or waiting for answers at
// the moment the window closes; the process must leave with status 0 each time.
TEST(Exit, ClosingDuringRequestsEndsCleanly) {
    for (int delay = 0; delay < 60; ++delay) {
        TempHome home;
        const int status = run_helper(home, {"close", std::to_string(delay)});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "closed after " << delay << " ms: " << describe(status);
        EXPECT_TRUE(std::filesystem::exists(home.data() / "impostazioni.json")) << "the settings were saved";
    }
}

TEST(Exit, KeyLogVariableIsIgnored) {
    TempHome home;
    const auto keys = home.dir / "keys.txt";
    const int status = run_helper(home, {"keylog"}, {"SSLKEYLOGFILE=" + keys.string()});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
    std::error_code ec;
    EXPECT_TRUE(!std::filesystem::exists(keys) || std::filesystem::file_size(keys, ec) == 0)
        << files::read(keys).value();
}

}  // namespace
