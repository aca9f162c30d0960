// What the process may use: processors and large pages.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "core/memory.hpp"
#include "core/pool.hpp"
#include "platform/process.hpp"
#include "test_shell.hpp"
#include "ui_driver.hpp"

namespace {

// The pool's size follows the affinity of the thread that asks, as the library is used alone.
TEST(PoolSize, FollowsTheAffinity) {
    unsigned one = 0, all = 0;
    std::thread([&] {
        all = pool::size();
        cpu_set_t set;
        CPU_ZERO(&set);
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        int first = 0;
        while (!CPU_ISSET(first, &set)) ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        one = pool::size();
    }).join();
    EXPECT_EQ(one, 1u);
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));

    pool::set_size(1);
    EXPECT_EQ(pool::size(), 1u);
    pool::set_size(0);
    EXPECT_EQ(pool::size(), all);
}

// Where the system offers large pages on request, a big block given the advice gets them
// when it is first written.
TEST(LargePages, AdvisedBlockGetsThem) {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes((std::istreambuf_iterator<char>(mode)), std::istreambuf_iterator<char>());
    if (modes.find("[never]") != std::string::npos || modes.empty()) GTEST_SKIP() << "no large pages here";
    constexpr std::size_t bytes = std::size_t{16} << 20;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    platform::advise_large_pages(p, bytes);
    std::memset(p, 1, bytes);
    // The block's own line in smaps tells how much of it is in large pages.
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    long huge_kb = 0;
    bool inside = false;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    while (std::getline(smaps, line)) {
        const std::size_t dash = line.find('-'), space = line.find(' ');
        const bool header =
            dash != std::string::npos && dash < space && line.find_first_not_of("0123456789abcdef") == dash;
        if (header) {
            const std::uintptr_t lo = std::stoull(line.substr(0, dash), nullptr, 16);
            const std::uintptr_t hi = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
            inside = lo < at + bytes && hi > at;
            continue;
        }
        long kb = 0;
        if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kb) == 1) huge_kb += kb;
    }
    ::munmap(p, bytes);
    EXPECT_GE(huge_kb, 2048) << "no large page in an advised block";
}

// A run sets this up before its files are read.
TEST(LargePages, AStartSetsUpForBigJobs) {
    TempHome home;
    memory::set_advice(nullptr);
    UiDriver driver;  // the toolkit's context, which the start needs for its style
    TestShell shell;
    auto app = App::create(shell, LaunchOptions{});
    EXPECT_EQ(memory::advice(), &platform::advise_large_pages);
}

}  // namespace
