/*
 * Asks the system for the running program's path, retrying with a larger buffer until the answer
 * fits; a system error or eight short buffers give nothing.
 */
#include "platform/executable.hpp"

#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32

std::optional<std::filesystem::path> executable_path() {
    // Long paths do not fit MAX_PATH: grow until the whole name fits.
    std::wstring buf(MAX_PATH, L'\0');
    for (int i = 0; i < 8; ++i) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        // A truncated name returns the buffer's full size, so only a smaller count proves it
        // whole.
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
    return std::nullopt;
}

#else

std::optional<std::filesystem::path> executable_path() {
    std::string buf(256, '\0');
    for (int i = 0; i < 8; ++i) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        // readlink truncates silently and adds no terminator: 256 bytes in a 256-byte buffer may
        // be cut short, so that retries with 1024.
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 4);
    }
    return std::nullopt;
}

#endif

}  // namespace platform
