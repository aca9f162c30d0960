// The pool hands every task out exactly once, and what the tasks wrote is there when run returns.
#include <gtest/gtest.h>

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

}  // namespace
