/*
 * Holds one process-wide callback and hands it blocks of at least 8 MiB.
 */
#include "core/memory.hpp"

#include <atomic>

namespace memory {

namespace {
std::atomic<Advice> installed{nullptr};
}  // namespace

void set_advice(Advice advice) { installed.store(advice, std::memory_order_relaxed); }

Advice advice() { return installed.load(std::memory_order_relaxed); }

void advise(void* data, std::size_t bytes) {
    constexpr std::size_t kWorthIt = std::size_t{8} << 20;
    if (bytes < kWorthIt || !data) return;
    // Loaded once, so a set_advice(nullptr) on another thread cannot clear it between test and
    // call.
    if (const Advice a = installed.load(std::memory_order_relaxed)) a(data, bytes);
}

}  // namespace memory
