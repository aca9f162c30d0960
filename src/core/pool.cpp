#include "core/pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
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
    // A task that throws (out of memory, say) stops the handing out; the first exception
    // reaches the caller once every thread is done, instead of ending the process.
    std::mutex failed_mutex;
    std::exception_ptr failed;
    auto work = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) task(i);
        } catch (...) {
            next.store(tasks, std::memory_order_relaxed);
            std::lock_guard lock(failed_mutex);
            if (!failed) failed = std::current_exception();
        }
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
    if (failed) std::rethrow_exception(failed);
}

}  // namespace pool
