// The pool hands every task out exactly once, and what the tasks wrote is there when run returns;
// an exception of a task reaches the caller.
#include <gtest/gtest.h>

#include <atomic>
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

// A task that runs out of memory (on any thread, the caller's too) does not end the process:
// the caller gets the exception once every thread has stopped, and no task starts after it.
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
        }
}

TEST(Pool, SizeIsAtLeastOne) { EXPECT_GE(pool::size(), 1u); }

}  // namespace
