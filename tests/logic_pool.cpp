// The pool hands every task out exactly once, and what the tasks wrote is there when run returns;
// an exception of a task reaches the caller, and nested calls start no thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>
#include <vector>

#include "core/pool.hpp"

namespace {

TEST(Pool, EveryTaskOnceWhateverTheThreads) {
    for (const std::size_t tasks : {0, 1, 2, 7, 100})
        for (const unsigned threads : {0u, 1u, 2u, 3u, 16u}) {
            std::vector<int> runs(tasks, 0);  // one slot per task: no two threads write the same one
            pool::run(tasks, threads, [&](std::size_t i) { ++runs[i]; });
            EXPECT_EQ(runs, std::vector<int>(tasks, 1)) << tasks << " tasks on " << threads << " threads";
        }
}

TEST(Pool, SizeIsAtLeastOne) { EXPECT_GE(pool::size(), 1u); }

// The system's own count of this process's threads, where it tells (0 otherwise).
std::size_t process_threads() {
#ifdef _WIN32
    return 0;  // under Wine the Linux view would count Wine's own threads too
#endif
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return ec ? 0 : n;
}

// Calls made from inside tasks share the helpers already there: three levels of calls on
// four threads each still run on the caller and three helpers, and every task runs once.
TEST(Pool, NestedCallsStartNoThreads) {
    const unsigned before = pool::helpers_started();  // earlier tests of this process may have started some
    pool::set_size(4);
    std::vector<int> flat(64, 0);
    pool::run(flat.size(), 4, [&](std::size_t i) { ++flat[i]; });
    EXPECT_EQ(flat, std::vector<int>(64, 1));
    const unsigned helpers = pool::helpers_started();
    const std::size_t threads = process_threads();
    EXPECT_LE(helpers, std::max(before, 3u));

    std::vector<int> leaves(8 * 8 * 8, 0);
    std::atomic<std::size_t> most{0};  // threads seen while the innermost tasks ran
    for (int round = 0; round < 20; ++round) {
        pool::run(8, 4, [&](std::size_t i) {
            pool::run(8, 4, [&](std::size_t j) {
                pool::run(8, 4, [&](std::size_t k) {
                    ++leaves[i * 64 + j * 8 + k];
                    if (round > 0) return;
                    const std::size_t now = process_threads();
                    for (std::size_t m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
                    }
                });
            });
        });
    }
    EXPECT_EQ(leaves, std::vector<int>(leaves.size(), 20));
    EXPECT_EQ(pool::helpers_started(), helpers);
    EXPECT_EQ(most.load(), threads);
    pool::set_size(0);
}

// Asking for more threads than the pool's size gets the size.
TEST(Pool, NoMoreHelpersThanItsSize) {
    const unsigned before = pool::helpers_started();
    pool::set_size(2);
    std::atomic<int> sum{0};
    pool::run(200, 64, [&](std::size_t i) { sum += static_cast<int>(i); });
    EXPECT_EQ(sum.load(), 199 * 200 / 2);
    EXPECT_EQ(pool::helpers_started(), std::max(before, 1u));
    pool::set_size(0);
}

// A task that runs out of memory (on any thread, the caller's too) does not end the process:
// the caller gets the exception once every thread has stopped, no task starts after it, and
// the pool goes on working.
TEST(Pool, AThrowingTaskReachesTheCaller) {
    for (const unsigned threads : {1u, 4u, 16u})
        for (const std::size_t bad : {0, 5, 99}) {
            std::vector<std::atomic<int>> runs(100);
            EXPECT_THROW(pool::run(100, threads,
                                   [&](std::size_t i) {
                                       ++runs[i];
                                       if (i == bad) throw std::bad_alloc();
                                   }),
                         std::bad_alloc)
                << bad << " on " << threads;
            for (const auto& r : runs) EXPECT_LE(r.load(), 1);
            EXPECT_EQ(runs[bad].load(), 1);
            std::vector<int> again(50, 0);
            pool::run(again.size(), threads, [&](std::size_t i) { ++again[i]; });
            EXPECT_EQ(again, std::vector<int>(50, 1));
        }
}

}  // namespace
