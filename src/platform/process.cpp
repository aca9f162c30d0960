#include "platform/process.hpp"

#include "core/memory.hpp"
#include "core/pool.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <thread>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sched.h>
#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#endif

namespace platform {

void set_up_for_big_jobs() {
    // taskset and job objects narrow what the pools may use; the hardware count ignores them.
    pool::set_limit(usable_cpus());
    tune_heap_for_threads();
    memory::set_advice(&advise_large_pages);
}

namespace {

unsigned hardware() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

}  // namespace

#ifdef _WIN32

unsigned usable_cpus() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return hardware();
    // The mask covers one processor group; a machine with more groups reports its own count.
    const auto n = static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    return n < 64 ? std::min(n, hardware()) : hardware();
}

void tune_heap_for_threads() {}

void advise_large_pages(void*, std::size_t) {}

void release_free_memory() {}

#else

unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return hardware();
    const int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : hardware();
}

void tune_heap_for_threads() {
#if defined(__GLIBC__)
    // Each growth of a thread's heap is an mprotect that waits for every page fault of the
    // other threads; 16 MiB steps instead of 128 KiB make those a hundred times rarer. Only
    // address space is reserved: pages become resident when they are used.
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void advise_large_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto from = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t start = (from + huge - 1) / huge * huge, end = (from + bytes) / huge * huge;
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

#endif

}  // namespace platform
