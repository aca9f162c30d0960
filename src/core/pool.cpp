#include "core/pool.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace pool {

namespace {
std::atomic<unsigned> limit{0};
}  // namespace

unsigned size() {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const unsigned cap = limit.load(std::memory_order_relaxed);
    return cap ? std::min(hardware, cap) : hardware;
}

void set_limit(unsigned threads) { limit.store(threads, std::memory_order_relaxed); }

void run(std::size_t tasks, unsigned threads, const std::function<void(std::size_t)>& task) {
    if (tasks == 0) return;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) task(i);
    };
    const std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u), tasks) - 1;
    std::vector<std::thread> started;
    started.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            started.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: the rest share the work
        }
    }
    work();
    for (std::thread& t : started) t.join();
}

}  // namespace pool
