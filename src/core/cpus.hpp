#pragma once
// The processors this process may run on. The logic library needs this on its own (a tool
// linking it alone on a shared or capped machine must not start a thread per hardware
// thread), so the two system files behind it, platform/cpus_linux.cpp and
// platform/cpus_windows.cpp, are compiled into the library.

namespace cpus {

/// The processors in the process's CPU affinity (what `taskset` or a job object allows),
/// at least 1 and at most the hardware count; the hardware count when the system does not tell.
unsigned usable();

}  // namespace cpus
