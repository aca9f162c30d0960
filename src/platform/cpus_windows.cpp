#include "core/cpus.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

namespace cpus {

unsigned usable() {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return hardware;
    // The mask covers one processor group; a machine with more groups reports its own count.
    const auto n = static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    return n < 64 ? std::min(n, hardware) : hardware;
}

}  // namespace cpus
