#pragma once
// A few worker threads for the big jobs of the logic (reading and checking huge logs).
#include <cstddef>
#include <functional>

namespace pool {

/// The threads worth using: the machine's hardware threads, at least 1, and no more than
/// the limit when one is set.
unsigned size();
/// Caps size() at the processors the process may run on (its CPU affinity, which the
/// hardware count ignores); 0 removes the cap.
void set_limit(unsigned threads);
/// Runs task(0) .. task(tasks - 1) on up to `threads` threads, the caller's among them,
/// and returns when all are done. Tasks are handed out in order as threads free up.
/// When a thread cannot be started the others (at least the caller) do its share. A task
/// that throws stops the tasks not yet handed out; the first exception is rethrown here.
void run(std::size_t tasks, unsigned threads, const std::function<void(std::size_t)>& task);
/// The same on size() threads.
inline void run(std::size_t tasks, const std::function<void(std::size_t)>& task) { run(tasks, size(), task); }

}  // namespace pool
