/*
 * Counts the CPUs the calling thread may run on, capped at the hardware count, which also stands
 * in when the query fails.
 */
#include "core/cpus.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace cpus {

unsigned usable() {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return hardware;
    const int n = CPU_COUNT(&set);
    return n > 0 ? std::min(static_cast<unsigned>(n), hardware) : hardware;
}

}  // namespace cpus
