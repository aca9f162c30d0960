#include "platform/process.hpp"

#include "core/memory.hpp"

#include <cstdint>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <io.h>

#include "platform/windows_text.hpp"
#else
#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#endif

namespace platform {

void set_up_for_big_jobs() {
    tune_heap_for_threads();
    memory::set_advice(&advise_large_pages);
}

#ifdef _WIN32

void tune_heap_for_threads() {}

void advise_large_pages(void*, std::size_t) {}

void release_free_memory() {}

void use_parent_console() {
    // A handle that is there (a file, a pipe) is the caller's choice and stays.
    const auto given = [](DWORD which) {
        const HANDLE h = GetStdHandle(which);
        return h != nullptr && h != INVALID_HANDLE_VALUE;
    };
    const bool out = given(STD_OUTPUT_HANDLE), err = given(STD_ERROR_HANDLE);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!out) (void)std::freopen("CONOUT$", "w", stdout);
    if (!err) (void)std::freopen("CONOUT$", "w", stderr);
}

bool write_text(std::FILE* stream, std::string_view text) {
    const int fd = _fileno(stream);
    const auto console = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode))
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // What the stream holds goes first; then the text as UTF-16, in pieces a console takes
    // (a piece never ends between the two halves of a surrogate pair).
    std::fflush(stream);
    const std::wstring wide = win::widen(text);
    constexpr std::size_t kPiece = 8192;
    for (std::size_t at = 0; at < wide.size();) {
        std::size_t n = std::min(kPiece, wide.size() - at);
        if (at + n < wide.size() && IS_HIGH_SURROGATE(wide[at + n - 1])) --n;
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(n), &written, nullptr) || written == 0)
            return false;
        at += written;
    }
    return true;
}

#else

void use_parent_console() {}

bool write_text(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

void tune_heap_for_threads() {
#if defined(__GLIBC__)
    // The main heap grows by brk in 16 MiB steps instead of 128 KiB; only address space is
    // reserved, pages become resident when used. glibc grows the other threads' heaps by
    // what each allocation needs whatever this says, often one page per mprotect.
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
