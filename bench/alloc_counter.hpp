#pragma once
// Counts every allocation of the process, for the benchmarks that report how many a piece of
// work makes. Linking alloc_counter.cpp replaces the global operator new.

namespace alloc_counter {

/// Allocations so far.
long count();
/// Counts one made elsewhere (the GUI toolkit's own allocator, for instance).
void add();

}  // namespace alloc_counter
