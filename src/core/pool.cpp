#include "core/pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/cpus.hpp"

namespace pool {

namespace {

std::atomic<unsigned> chosen{0};
std::atomic<unsigned> started{0};

// One call of run: its tasks go to the caller and to the helpers that take a seat.
struct Job {
    const std::function<void(std::size_t)>* task = nullptr;
    std::size_t tasks = 0;
    std::atomic<std::size_t> next{0};
    unsigned seats = 0;   // helpers that may still join; under the pool's lock
    unsigned inside = 0;  // helpers working on it; under the pool's lock
    std::exception_ptr error;

    bool open() const { return seats > 0 && next.load(std::memory_order_relaxed) < tasks; }
};

// Helper threads that wait for jobs and are never ended: every big job of a run shares them,
// so nested calls and calls in a row cost a wake-up, not a thread start.
class Helpers {
public:
    void run(Job& job) {
        {
            std::lock_guard lock(mutex_);
            start(job.seats);
            jobs_.push_back(&job);
        }
        wake_.notify_all();
        work(job);
        std::unique_lock lock(mutex_);
        jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
        left_.wait(lock, [&] { return job.inside == 0; });
    }

    void work(Job& job) {
        for (std::size_t i; (i = job.next.fetch_add(1, std::memory_order_relaxed)) < job.tasks;) {
            try {
                (*job.task)(i);
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!job.error) job.error = std::current_exception();
                job.next.store(job.tasks, std::memory_order_relaxed);
            }
        }
    }

private:
    // Under the lock: enough helpers for `want`, as far as the pool's size allows.
    void start(unsigned want) {
        want = std::min(want, size() - 1);
        while (count_ < want) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error&) {
                return;  // fewer threads: the rest share the work
            }
            ++count_;
            started.store(count_, std::memory_order_relaxed);
        }
    }

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            Job* job = nullptr;
            wake_.wait(lock, [&] {
                // The newest job first: a nested call is what its outer task waits for.
                for (auto it = jobs_.rbegin(); it != jobs_.rend() && !job; ++it)
                    if ((*it)->open()) job = *it;
                return job != nullptr;
            });
            --job->seats;
            ++job->inside;
            lock.unlock();
            work(*job);
            lock.lock();
            if (--job->inside == 0) left_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, left_;
    std::vector<Job*> jobs_;
    unsigned count_ = 0;
};

Helpers& helpers() {
    static Helpers* the = new Helpers;  // never destroyed: its threads wait on it until the process ends
    return *the;
}

}  // namespace

unsigned size() {
    const unsigned n = chosen.load(std::memory_order_relaxed);
    return n ? n : cpus::usable();
}

void set_size(unsigned threads) { chosen.store(threads, std::memory_order_relaxed); }

unsigned helpers_started() { return started.load(std::memory_order_relaxed); }

void run(std::size_t tasks, unsigned threads, const std::function<void(std::size_t)>& task) {
    if (tasks == 0) return;
    const auto seats = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), tasks) - 1);
    if (seats == 0 || size() == 1) {
        for (std::size_t i = 0; i < tasks; ++i) task(i);
        return;
    }
    Job job;
    job.task = &task;
    job.tasks = tasks;
    job.seats = seats;
    helpers().run(job);
    if (job.error) std::rethrow_exception(job.error);
}

}  // namespace pool
