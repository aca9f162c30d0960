#pragma once
// Whether a job that takes a stop flag ends when it is set: set before the job starts, and set
// by another thread as soon as the job has begun (the job must take far longer than that).
#include <atomic>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "core/stop.hpp"

namespace stop_check {

template <class Job>
void expect_stops(Job&& job, std::string_view how) {
    std::atomic<bool> flag{true};
    EXPECT_THROW(job(&flag), stop::Stopped) << how << ", set before";
    flag = false;
    std::atomic<bool> begun{false};
    std::thread stopper([&] {
        while (!begun.load()) std::this_thread::yield();
        flag = true;
    });
    begun = true;
    EXPECT_THROW(job(&flag), stop::Stopped) << how << ", set during";
    stopper.join();
}

}  // namespace stop_check
