#pragma once
// Advice on big blocks of fresh memory. The platform layer may install a way to back them
// with large pages, which makes their first writes (and their freeing) much cheaper.
#include <cstddef>
#include <vector>

namespace memory {

/// Told about a freshly allocated block before it is first written.
using Advice = void (*)(void* data, std::size_t bytes);
/// Installs the advice; none by default.
void set_advice(Advice advice);
/// The advice installed, if any.
Advice advice();
/// Passes a block to the advice when it is big enough to matter.
void advise(void* data, std::size_t bytes);
/// The same for the storage a vector has reserved.
template <class T>
void advise_capacity(std::vector<T>& v) {
    advise(v.data(), v.capacity() * sizeof(T));
}

}  // namespace memory
