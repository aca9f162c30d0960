#pragma once
// A few worker threads for the big jobs of the logic (reading and checking huge logs).
#include <cstddef>
#include <functional>

namespace pool {

/// The threads worth using: the processors the process may run on (its CPU affinity, which
/// the hardware count ignores), at least 1; or the number set_size chose.
unsigned size();
/// Makes size() that number whatever the machine (tests, tools that want fewer threads);
/// 0 follows the affinity again.
void set_size(unsigned threads);
/// Runs task(0) .. task(tasks - 1) on up to `threads` threads, the caller's among them,
/// and returns when all are done. Tasks are handed out in order as threads free up.
/// The helpers are the pool's own threads, started once and kept, never more than
/// size() - 1: a call made from inside a task shares its tasks between the calling thread
/// and whichever helpers are idle, and starts no thread. When a thread cannot be started
/// the others (at least the caller) do its share. When a task throws, the tasks not yet
/// begun are skipped and the first exception is thrown again to the caller.
void run(std::size_t tasks, unsigned threads, const std::function<void(std::size_t)>& task);
/// The same on size() threads.
inline void run(std::size_t tasks, const std::function<void(std::size_t)>& task) { run(tasks, size(), task); }
/// The helper threads started so far in this process.
unsigned helpers_started();

}  // namespace pool
