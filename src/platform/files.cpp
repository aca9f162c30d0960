#include "files.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace files {

std::string os_error(int err) { return std::generic_category().message(err); }

Expected<std::string> read(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (!f) return fail(os_error(errno));
    std::string out;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0) out.reserve(static_cast<std::size_t>(size));
        std::fseek(f, 0, SEEK_SET);
    }
    char buf[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        out.append(buf, n);
        if (n < sizeof buf) break;
    }
    const bool bad = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (bad) return fail(os_error(err ? err : EIO));
    return out;
}

namespace {

Expected<void> write_stream(std::FILE* f, std::string_view bytes, bool sync) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        const int err = errno;
        std::fclose(f);
        return fail(os_error(err ? err : EIO));
    }
    if (std::fflush(f) != 0) {
        const int err = errno;
        std::fclose(f);
        return fail(os_error(err ? err : EIO));
    }
#ifndef _WIN32
    if (sync && ::fsync(fileno(f)) != 0) {
        const int err = errno;
        std::fclose(f);
        return fail(os_error(err));
    }
#endif
    if (std::fclose(f) != 0) return fail(os_error(errno ? errno : EIO));
    return {};
}

}  // namespace

Expected<void> write(const std::filesystem::path& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) return fail(os_error(errno));
    return write_stream(f, bytes, false);
}

Expected<void> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = path;
#ifdef _WIN32
    const long pid = 0;
#else
    const long pid = static_cast<long>(::getpid());
#endif
    tmp += ".tmp-" + std::to_string(pid) + "-" + std::to_string(counter.fetch_add(1));
    std::FILE* f = std::fopen(tmp.string().c_str(), "wb");
    if (!f) return fail(os_error(errno));
    if (auto r = write_stream(f, bytes, true); !r) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        return r;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return fail(ec.message());
    }
    return {};
}

}  // namespace files
