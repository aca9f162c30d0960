#include "platform/files.hpp"

#include "core/lang.hpp"
#include "core/pool.hpp"
#include "core/text.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace files {

namespace {

// The errors users meet most, in the interface language; others in the system's words.
std::optional<std::string_view> common_error(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return lang::t("file o cartella inesistente", "no such file or folder");
        case EACCES:
        case EPERM: return lang::t("permesso negato", "permission denied");
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return lang::t("disco pieno", "disk full");
        case EBUSY:
#ifdef ETXTBSY
        case ETXTBSY:
#endif
            return lang::t("file in uso da un altro programma", "file in use by another program");
        case EROFS: return lang::t("disco di sola lettura", "read-only disk");
        case EFBIG: return lang::t("file troppo grande", "file too large");
        default: return std::nullopt;
    }
}

#ifdef _WIN32
// The Windows errors of the same kinds, as the file system functions report them.
int errno_of_windows(int code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH: return ENOENT;
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EBUSY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_FILE_TOO_LARGE: return EFBIG;
        default: return 0;
    }
}
#endif

// errno after a failed open; on Windows a file held open by another program reads as
// "permission denied" there, and only the system's own code tells it apart.
int open_error() {
    const int err = errno;
#ifdef _WIN32
    const DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return EBUSY;
#endif
    return err;
}

}  // namespace

std::string os_error(int err) {
    if (const auto common = common_error(err)) return std::string(*common);
    return std::generic_category().message(err);
}

std::string os_error(const std::error_code& ec) {
    if (ec.category() == std::generic_category()) return os_error(ec.value());
#ifdef _WIN32
    if (ec.category() == std::system_category())
        if (const int err = errno_of_windows(ec.value())) return os_error(err);
#else
    if (ec.category() == std::system_category()) return os_error(ec.value());
#endif
    return ec.message();
}

std::string about(const std::filesystem::path& path, std::string_view reason) {
    const std::filesystem::path name = path.has_filename() ? path.filename() : path;
    return text::sanitize_utf8(utf8(name)) + ": " + std::string(reason);
}

std::string utf8(const std::filesystem::path& path) {
    const std::u8string u = path.u8string();
    return std::string(u.begin(), u.end());
}

std::filesystem::path from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

namespace {

// The bytes of a path: its own on POSIX; on Windows its UTF-16 units as UTF-8, a lone
// surrogate encoded as if it were a character (which no valid UTF-8 holds).
std::string native_bytes(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& w = path.native();
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t c = static_cast<char16_t>(w[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(w[++i]) - 0xDC00);
        text::append_utf8(out, c);
    }
    return out;
#else
    return path.native();
#endif
}

std::filesystem::path from_native_bytes(std::string_view bytes) {
#ifdef _WIN32
    std::wstring w;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        for (std::size_t k = 1; k < n && i + k < bytes.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        i += n;
        if (c >= 0x10000) {
            w += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            w += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            w += static_cast<wchar_t>(c);
        }
    }
    return std::filesystem::path(w);
#else
    return std::filesystem::path(std::string(bytes));
#endif
}

}  // namespace

std::string lossless_text(const std::filesystem::path& path) {
    const std::string bytes = native_bytes(path);
    if (text::utf8_valid(bytes)) return bytes;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out(1, '\0');
    for (std::size_t i = 0; i < bytes.size();) {
        const std::string_view rest = std::string_view(bytes).substr(i);
        const std::size_t n = text::first_cp_len(rest);
        if (rest[0] != '%' && text::utf8_valid(rest.substr(0, n))) {
            out += rest.substr(0, n);
            i += n;
            continue;
        }
        const auto b = static_cast<unsigned char>(rest[0]);
        out += '%';
        out += hex[b >> 4];
        out += hex[b & 15];
        ++i;
    }
    return out;
}

std::optional<std::filesystem::path> from_lossless_text(std::string_view text) {
    if (text.empty() || text[0] != '\0') return from_utf8(text);
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\0') return std::nullopt;
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = digit(text[i + 1]), lo = digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return from_native_bytes(bytes);
}

namespace {

// The order of the atomic writes of each path, and the asynchronous writes still running.
// Never destroyed: a writer thread may finish while the process exits.
struct WriteOrder {
    struct Path {
        std::uint64_t issued = 0;     // the last ticket given to a writer
        std::uint64_t committed = 0;  // the ticket of the bytes now in the file
        int writers = 0;              // writers holding a ticket
        int running = 0;              // asynchronous writes not finished
    };
    std::mutex mutex;
    std::condition_variable finished;
    std::unordered_map<std::string, Path> paths;
    int running = 0;
};

WriteOrder& write_order() {
    static WriteOrder* the = new WriteOrder;
    return *the;
}

std::string key_of(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return utf8((ec ? path : absolute).lexically_normal());
}

// By the path's own characters: on Windows the narrow fopen would read a UTF-8 name in the
// ANSI code page, and miss a folder such as "Jürgen".
std::FILE* open_file(const std::filesystem::path& path, const wchar_t* wide_mode, const char* mode) {
#ifdef _WIN32
    (void)mode;
    return ::_wfopen(path.c_str(), wide_mode);
#else
    (void)wide_mode;
    return std::fopen(path.c_str(), mode);
#endif
}

// The temporary file of a replacement. On POSIX it has the replaced file's permissions from
// the start, so a file the user made private stays so, and its new bytes are never more
// readable than the old ones were; a new file gets the usual ones.
std::FILE* open_temporary(const std::filesystem::path& target, const std::filesystem::path& tmp) {
#ifdef _WIN32
    (void)target;
    return open_file(tmp, L"wb", "wb");
#else
    struct stat st {};
    const bool replaces = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? 0600 : 0666);
    if (fd < 0) return nullptr;
    if (replaces) (void)::fchmod(fd, st.st_mode & 0777);  // failing, it stays private
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = err;
    }
    return f;
#endif
}

long process_id() {
#ifdef _WIN32
    return static_cast<long>(::_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

// With the lock held: forget a path nobody writes any more.
void forget_if_idle(WriteOrder& order, const std::string& key) {
    const auto it = order.paths.find(key);
    if (it != order.paths.end() && it->second.writers == 0 && it->second.running == 0) order.paths.erase(it);
}

int last_error(int fallback = EIO) { return errno ? errno : fallback; }

}  // namespace

std::string not_regular_text() { return std::string(lang::t("non è un file regolare", "not a regular file")); }

std::string too_large_text() { return std::string(lang::t("file troppo grande", "too large")); }

std::string out_of_memory_text() { return std::string(lang::t("memoria insufficiente", "not enough memory")); }

namespace {

// Opens a file for reading only if it is a regular file, and tells its size. On POSIX the
// file is opened without waiting (a FIFO without a writer, a device) and then examined, so
// what is examined is what gets read.
Expected<std::FILE*> open_regular(const std::filesystem::path& path, std::uint64_t& size) {
#ifdef _WIN32
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec) return fail(os_error(ec));
    if (!std::filesystem::is_regular_file(st)) return fail(not_regular_text());
    std::FILE* f = open_file(path, L"rb", "rb");
    if (!f) return fail(os_error(open_error()));
    size = std::filesystem::file_size(path, ec);
    if (ec) size = 0;
    return f;
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(os_error(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(os_error(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(not_regular_text());
    }
    size = static_cast<std::uint64_t>(st.st_size);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        return fail(os_error(err));
    }
    return f;
#endif
}

}  // namespace

namespace {

// A read sees what the program wrote last: an asynchronous write of the path still running
// is waited for.
void wait_for_writes(const std::filesystem::path& path) {
    WriteOrder& order = write_order();
    std::unique_lock lock(order.mutex);
    if (order.running) {
        const std::string key = key_of(path);
        order.finished.wait(lock, [&] {
            const auto it = order.paths.find(key);
            return it == order.paths.end() || it->second.running == 0;
        });
    }
}

// The file open for a whole read, once the program's own writes to it are done, with its size.
Expected<std::FILE*> open_for_reading(const std::filesystem::path& path, std::uint64_t max_size, std::uint64_t& size) {
    wait_for_writes(path);
    auto opened = open_regular(path, size);
    if (!opened) return fail(opened.error());
    if (size > max_size) {
        std::fclose(opened.value());
        return fail(too_large_text());
    }
    return opened.value();
}

}  // namespace

Expected<std::string> read(const std::filesystem::path& path, std::uint64_t max_size) {
    std::uint64_t size = 0;
    auto opened = open_for_reading(path, max_size, size);
    if (!opened) return fail(opened.error());
    std::FILE* f = opened.value();
    std::string out;
    bool bad = false, large = false, memory = false;
    int err = 0;
    try {
        out.reserve(static_cast<std::size_t>(size));
        char buf[1 << 16];
        for (;;) {
            const std::size_t n = std::fread(buf, 1, sizeof buf, f);
            // A file that grows while it is read is held to the same limit.
            if (out.size() + n > max_size) {
                large = true;
                break;
            }
            out.append(buf, n);
            if (n < sizeof buf) break;
        }
        bad = std::ferror(f) != 0;
        err = errno;
    } catch (const std::bad_alloc&) {
        memory = true;
    } catch (const std::length_error&) {
        large = true;
    }
    std::fclose(f);
    if (memory) return fail(out_of_memory_text());
    if (large) return fail(too_large_text());
    if (bad) return fail(os_error(err ? err : EIO));
    return out;
}

namespace {

#ifndef _WIN32
// Fills out[0, size) from the file by positioned reads, on several threads for a big file.
// False when the file did not hold exactly size bytes (it changed while being read).
bool read_at_once(int fd, char* out, std::size_t size, int& err) {
    constexpr std::size_t piece = std::size_t{16} << 20;  // bytes per call
    const std::size_t most = std::min(8u, pool::size());
    const auto threads = static_cast<unsigned>(std::clamp<std::size_t>(size / (std::size_t{4} << 20), 1, most));
    const std::size_t share = (size + threads - 1) / threads;
    std::atomic<bool> ok{true};
    std::atomic<int> error{0};
    pool::run(threads, threads, [&](std::size_t t) {
        std::size_t at = std::min(size, t * share);
        const std::size_t end = std::min(size, at + share);
        while (at < end && ok.load(std::memory_order_relaxed)) {
            const ssize_t n = ::pread(fd, out + at, std::min<std::size_t>(end - at, piece), static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0) error.store(errno);
                ok.store(false);
                return;
            }
            at += static_cast<std::size_t>(n);
        }
    });
    err = error.load();
    if (!ok.load()) return false;
    // A byte past the end means the file grew.
    char extra;
    ssize_t n;
    while ((n = ::pread(fd, &extra, 1, static_cast<off_t>(size))) < 0 && errno == EINTR) {
    }
    return n == 0;
}
#endif

}  // namespace

bool Bytes::allocate(std::size_t size) {
    try {
        data_.reset(new char[size ? size : 1]);  // not value-initialised
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_ = size;
    // Filling (and freeing) hundreds of megabytes in small pages spends most of the time on
    // page faults: large pages where the system allows.
    platform::advise_large_pages(data_.get(), size);
    return true;
}

Expected<Bytes> read_bytes(const std::filesystem::path& path, std::uint64_t max_size) {
    std::uint64_t size = 0;
    auto opened = open_for_reading(path, max_size, size);
    if (!opened) return fail(opened.error());
    std::FILE* f = opened.value();
    Bytes out;
    if (!out.allocate(static_cast<std::size_t>(size))) {
        std::fclose(f);
        return fail(out_of_memory_text());
    }
    bool whole = false;
    int err = 0;
#ifdef _WIN32
    errno = 0;
    const std::size_t got = std::fread(out.data_.get(), 1, out.size_, f);
    if (std::ferror(f))
        err = errno ? errno : EIO;
    else
        whole = got == out.size_ && std::fgetc(f) == EOF;
#else
    whole = read_at_once(::fileno(f), out.data_.get(), out.size_, err);
#endif
    std::fclose(f);
    if (whole) return out;
    if (err) return fail(os_error(err));
    // The file changed size while it was read: read it again the plain way.
    auto again = read(path, max_size);
    if (!again) return fail(again.error());
    if (!out.allocate(again.value().size())) return fail(out_of_memory_text());
    std::memcpy(out.data_.get(), again.value().data(), out.size_);
    return out;
}

struct PieceFile::Open {
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
#ifdef _WIN32
    std::mutex mutex;  // one file position
#endif
    ~Open() {
        if (file) std::fclose(file);
    }
};

PieceFile::PieceFile(std::unique_ptr<Open> open) : open_(std::move(open)) {}
PieceFile::PieceFile(PieceFile&&) noexcept = default;
PieceFile& PieceFile::operator=(PieceFile&&) noexcept = default;
PieceFile::~PieceFile() = default;

Expected<PieceFile> PieceFile::open(const std::filesystem::path& path, std::uint64_t max_size) {
    auto o = std::make_unique<Open>();
    auto opened = open_for_reading(path, max_size, o->size);
    if (!opened) return fail(opened.error());
    o->file = opened.value();
    return PieceFile(std::move(o));
}

std::uint64_t PieceFile::size() const { return open_->size; }

bool PieceFile::read_at(char* out, std::uint64_t at, std::size_t n) const {
#ifdef _WIN32
    std::lock_guard lock(open_->mutex);
    if (_fseeki64(open_->file, static_cast<long long>(at), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, open_->file) == n;
#else
    const int fd = ::fileno(open_->file);
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        at += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
#endif
}

bool PieceFile::ends_at_size() const {
#ifdef _WIN32
    std::lock_guard lock(open_->mutex);
    if (_fseeki64(open_->file, static_cast<long long>(open_->size), SEEK_SET) != 0) return false;
    return std::fgetc(open_->file) == EOF && !std::ferror(open_->file);
#else
    char extra;
    ssize_t n;
    while ((n = ::pread(::fileno(open_->file), &extra, 1, static_cast<off_t>(open_->size))) < 0 && errno == EINTR) {
    }
    return n == 0;
#endif
}

namespace {

Expected<void> write_stream(std::FILE* f, std::string_view bytes) {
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
    if (std::fclose(f) != 0) return fail(os_error(errno ? errno : EIO));
    return {};
}

}  // namespace

Expected<void> write(const std::filesystem::path& path, std::string_view bytes) {
    std::FILE* f = open_file(path, L"wb", "wb");
    if (!f) return fail(os_error(open_error()));
    return write_stream(f, bytes);
}

Expected<void> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
    AtomicWriter writer(path);
    writer.write(bytes);
    return writer.commit();
}

AtomicWriter::AtomicWriter(const std::filesystem::path& path) : path_(path), key_(key_of(path)) {
    WriteOrder& order = write_order();
    {
        std::lock_guard lock(order.mutex);
        WriteOrder::Path& p = order.paths[key_];
        ticket_ = ++p.issued;
        ++p.writers;
    }
    tmp_ = temporary_name(path, ".tmp-");
    errno = 0;
    file_ = open_temporary(path, tmp_);
    if (!file_) error_ = last_error();
}

AtomicWriter::AtomicWriter(AtomicWriter&& other) noexcept
    : path_(std::move(other.path_)),
      tmp_(std::move(other.tmp_)),
      key_(std::move(other.key_)),
      file_(other.file_),
      error_(other.error_),
      ticket_(other.ticket_),
      done_(other.done_) {
    other.file_ = nullptr;
    other.done_ = true;
}

AtomicWriter::~AtomicWriter() {
    if (!done_) discard();
}

bool AtomicWriter::write(std::string_view bytes) {
    if (!file_ || error_) return false;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) error_ = last_error();
    return error_ == 0;
}

bool AtomicWriter::flush() {
    if (!file_ || error_) return false;
    if (std::fflush(file_) != 0) error_ = last_error();
    return error_ == 0;
}

void AtomicWriter::discard() {
    done_ = true;
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    std::filesystem::remove(tmp_, ec);
    WriteOrder& order = write_order();
    std::lock_guard lock(order.mutex);
    --order.paths[key_].writers;
    forget_if_idle(order, key_);
}

Expected<void> AtomicWriter::commit() {
    if (done_) return fail(os_error(EINVAL));
    if (file_ && !error_ && std::fflush(file_) != 0) error_ = last_error();
#ifdef _WIN32
    if (file_ && !error_ && ::_commit(::_fileno(file_)) != 0) error_ = last_error();
#else
    if (file_ && !error_ && ::fsync(fileno(file_)) != 0) error_ = last_error();
#endif
    if (file_) {
        if (std::fclose(file_) != 0 && !error_) error_ = last_error();
        file_ = nullptr;
    }
    if (error_) {
        const int err = error_;
        discard();
        return fail(os_error(err));
    }
    done_ = true;
    Expected<void> result;
    std::error_code ec;
    WriteOrder& order = write_order();
    std::lock_guard lock(order.mutex);
    WriteOrder::Path& p = order.paths[key_];
    if (p.committed > ticket_) {
        // A newer write already replaced the file.
        std::filesystem::remove(tmp_, ec);
    } else {
        std::filesystem::rename(tmp_, path_, ec);
        if (ec) {
            result = fail(os_error(ec));
            std::error_code ignored;
            std::filesystem::remove(tmp_, ignored);
        } else {
            p.committed = ticket_;
        }
    }
    --p.writers;
    forget_if_idle(order, key_);
    return result;
}

Expected<void> copy_atomic(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::uint64_t size = 0;
    auto opened = open_for_reading(from, std::numeric_limits<std::uint64_t>::max(), size);
    if (!opened) return fail(opened.error());
    std::FILE* f = opened.value();
    AtomicWriter writer(to);
    std::vector<char> buf(1 << 20);
    bool written = true;
    for (;;) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
        if (n > 0) written = writer.write(std::string_view(buf.data(), n));
        if (!written || n < buf.size()) break;
    }
    const bool bad = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (bad) return fail(os_error(err ? err : EIO));  // the writer, dropped, removes its file
    return writer.commit();
}

namespace {

// One asynchronous write: its writer (holding its place in the order) and its bytes.
struct AsyncWrite {
    std::unique_ptr<AtomicWriter> writer;
    std::function<bool(const Sink&)> fill;
    std::function<void(const Expected<void>&)> done;
    std::string key;

    void run() {
        bool ok = false;
        bool sink_failed = false;
        try {
            ok = fill([this, &sink_failed](std::string_view bytes) {
                const bool stored = writer->write(bytes);
                if (!stored) sink_failed = true;
                return stored;
            });
        } catch (...) {
            ok = false;  // the old file stays, as after any failed write
        }
        Expected<void> result;
        if (ok || sink_failed) result = writer->commit();  // a failed write reports its error here
        writer.reset();
        fill = nullptr;
        if (done) {
            try {
                done(result);
            } catch (...) {
            }
            done = nullptr;
        }
        WriteOrder& order = write_order();
        std::lock_guard lock(order.mutex);
        --order.running;
        --order.paths[key].running;
        forget_if_idle(order, key);
        order.finished.notify_all();
    }
};

}  // namespace

std::filesystem::path temporary_name(const std::filesystem::path& target, std::string_view mark) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path out = target;
    out += std::string(mark) + std::to_string(process_id()) + "-" + std::to_string(counter.fetch_add(1));
    return out;
}

void write_atomic_async(const std::filesystem::path& path, std::function<bool(const Sink&)> fill,
                        std::function<void(const Expected<void>&)> done) {
    auto job = std::make_shared<AsyncWrite>();
    job->writer = std::make_unique<AtomicWriter>(path);
    job->fill = std::move(fill);
    job->done = std::move(done);
    job->key = key_of(path);
    WriteOrder& order = write_order();
    {
        std::lock_guard lock(order.mutex);
        ++order.running;
        ++order.paths[job->key].running;
    }
    // Writes still running when main returns are finished, not cut short.
    static std::once_flag at_exit;
    std::call_once(at_exit, [] { std::atexit(wait_for_writes); });
    try {
        std::thread([job] { job->run(); }).detach();
    } catch (...) {
        job->run();  // no thread to be had: write here
    }
}

void wait_for_writes() {
    WriteOrder& order = write_order();
    std::unique_lock lock(order.mutex);
    order.finished.wait(lock, [&] { return order.running == 0; });
}

void fail_writes_past_size_limit() {
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

namespace {

// The process id in a temporary name "<file>.tmp-<pid>-<n>" or "<file>.copy-<pid>-<n>".
std::optional<long> temporary_owner(const std::string& name) {
    for (const std::string_view mark : {".tmp-", ".copy-"}) {
        const std::size_t at = name.rfind(mark);
        if (at == std::string::npos) continue;
        const std::string_view rest = std::string_view(name).substr(at + mark.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) continue;
        const auto digits = [](std::string_view d) {
            return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
        };
        if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)) || dash > 9) continue;
        return std::stol(std::string(rest.substr(0, dash)));
    }
    return std::nullopt;
}

bool process_running(long pid) {
#ifdef _WIN32
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    ::CloseHandle(h);
    return running;
#else
    if (pid <= 0) return true;  // not a name this program made: leave it
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

}  // namespace

void remove_stale_temporaries(const std::filesystem::path& dir) {
    const long self = process_id();
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || entry_ec) continue;
        const auto owner = temporary_owner(it->path().filename().string());
        if (!owner || *owner == self || process_running(*owner)) continue;
        std::filesystem::remove(it->path(), entry_ec);
    }
}

}  // namespace files
