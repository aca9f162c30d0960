#pragma once
// A long job that its caller may want to stop early: it looks at a flag now and then, and
// once the flag is set it ends by throwing Stopped, with no result.
#include <atomic>
#include <cstddef>

namespace stop {

/// What a stopped job throws.
struct Stopped {};

/// The flag a job looks at; nullptr: the job is never stopped.
using Flag = const std::atomic<bool>*;

/// Throws Stopped when the flag is set.
inline void check(Flag flag) {
    if (flag && flag->load(std::memory_order_relaxed)) throw Stopped{};
}

/// The same, only at every 4096th step of a loop: a load per step would cost the loop.
inline void check_at(Flag flag, std::size_t step) {
    if ((step & 4095) == 0) check(flag);
}

}  // namespace stop
