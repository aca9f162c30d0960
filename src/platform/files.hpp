#pragma once
// Whole-file reads and writes with the operating system's error text on failure.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/expected.hpp"

namespace files {

/// Files larger than this are refused by read unless the caller allows more.
inline constexpr std::uint64_t max_read_size = std::uint64_t{2} << 30;  // 2 GiB

/// The whole file's bytes. Only a regular file is read (a folder, a FIFO or a device is
/// refused, and opening one never blocks); one larger than max_size is refused too, and one
/// larger than the memory at hand (out_of_memory_text). Waits first for a write_atomic_async of the same path that is
/// still running, so that a read sees what the program wrote last.
Expected<std::string> read(const std::filesystem::path& path, std::uint64_t max_size = max_read_size);
/// A file's bytes in a buffer of their own (no string around them, so nothing is filled
/// twice). Move-only.
class Bytes {
public:
    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }

private:
    friend Expected<Bytes> read_bytes(const std::filesystem::path&, std::uint64_t);
    /// Room for size bytes; false when there is none.
    bool allocate(std::size_t size);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};
/// What read gives, for big files: once the file is cached, copying its bytes into fresh
/// memory is what takes the time, so a big file is copied by several threads at once.
Expected<Bytes> read_bytes(const std::filesystem::path& path, std::uint64_t max_size = max_read_size);
/// A regular file open for reading at any place, from several threads at once, for a big file
/// read a piece at a time into memory that is used again. Opened as read opens (the same
/// checks and texts). Move-only; closes itself.
class PieceFile {
public:
    static Expected<PieceFile> open(const std::filesystem::path& path, std::uint64_t max_size = max_read_size);
    PieceFile(PieceFile&&) noexcept;
    PieceFile& operator=(PieceFile&&) noexcept;
    ~PieceFile();
    /// The size when it was opened.
    std::uint64_t size() const;
    /// Exactly n bytes from `at` into out; false on an error or when the file is shorter now.
    bool read_at(char* out, std::uint64_t at, std::size_t n) const;
    /// The file holds no byte past the size it had when opened.
    bool ends_at_size() const;

private:
    struct Open;
    explicit PieceFile(std::unique_ptr<Open> open);
    std::unique_ptr<Open> open_;
};
/// Creates or replaces the file in place.
Expected<void> write(const std::filesystem::path& path, std::string_view bytes);
/// Replaces the file atomically: a temporary file in the same folder, flushed, then
/// renamed over the old one, so a crash or a full disk never leaves a truncated file.
/// A replaced file keeps its permissions.
Expected<void> write_atomic(const std::filesystem::path& path, std::string_view bytes);
/// Copies a regular file over another atomically (a temporary copy beside the target,
/// renamed over it), after the program's own writes of the source still running.
Expected<void> copy_atomic(const std::filesystem::path& from, const std::filesystem::path& to);
/// The reasons read gives for a file it does not read, in the interface language.
std::string not_regular_text();
std::string too_large_text();
/// The reason for anything that could not get the memory it needs.
std::string out_of_memory_text();
/// The text for an errno value: the common ones (no such file, permission denied, disk full,
/// file in use, read-only disk, too large) in the interface language, others the system's.
std::string os_error(int err);
/// The same for an error code of the file system functions (Windows codes included).
std::string os_error(const std::error_code& ec);
/// "{file name}: {reason}": an error that names its file.
std::string about(const std::filesystem::path& path, std::string_view reason);
/// A path's text in UTF-8 on every system (Windows holds paths in UTF-16, and a path's
/// narrow string there is in the ANSI code page, or an exception).
std::string utf8(const std::filesystem::path& path);
/// A path from UTF-8 text (the narrow constructor reads the ANSI code page on Windows).
std::filesystem::path from_utf8(std::string_view text);
/// A path as UTF-8 text that keeps every byte of it: its plain UTF-8 when it has one;
/// otherwise (bytes that are not UTF-8 on POSIX, a lone surrogate on Windows) a NUL, then
/// the path with "%" and each byte outside valid UTF-8 written as "%XX". No path holds a
/// NUL, so the two forms never meet.
std::string lossless_text(const std::filesystem::path& path);
/// The path of a lossless_text; nothing for a marked text whose escapes are broken.
std::optional<std::filesystem::path> from_lossless_text(std::string_view text);

/// A file replaced atomically, written in pieces: the bytes go (buffered) to a temporary
/// file in the same folder, and commit flushes it to the disk and renames it over the old
/// file. Any failure, or dropping the writer without a commit, removes the temporary file
/// and leaves the old one as it was. Writers of one path are ordered by when they were
/// made: a commit never puts back older bytes than a commit already made (it is skipped,
/// and reports success, when a newer writer has committed first).
class AtomicWriter {
public:
    explicit AtomicWriter(const std::filesystem::path& path);
    AtomicWriter(AtomicWriter&& other) noexcept;
    AtomicWriter& operator=(AtomicWriter&&) = delete;
    ~AtomicWriter();

    /// Appends bytes; false once anything has failed (later bytes are dropped).
    bool write(std::string_view bytes);
    /// Writes out what is buffered, so that the bytes can be read back from temporary()
    /// before the commit; false once anything has failed.
    bool flush();
    const std::filesystem::path& temporary() const { return tmp_; }
    /// Flushes, syncs and renames; the writer is finished afterwards.
    Expected<void> commit();

private:
    void discard();

    std::filesystem::path path_, tmp_;
    std::string key_;  // the path as the write order knows it
    std::FILE* file_ = nullptr;
    int error_ = 0;
    std::uint64_t ticket_ = 0;
    bool done_ = false;
};

/// Receives a file's bytes in pieces; false when a piece could not be stored.
using Sink = std::function<bool(std::string_view)>;

/// Replaces the file atomically on a thread of its own: fill gives the bytes to the sink
/// there (returning false to give up). Returns at once; done, when given, hears the outcome
/// on that thread (a fill that gives up without a failed write counts as success). The order of
/// writes of the path is taken now, so a later write_atomic or write_atomic_async always
/// wins. Reads of the path wait for it, and so does the end of the process.
void write_atomic_async(const std::filesystem::path& path, std::function<bool(const Sink&)> fill,
                        std::function<void(const Expected<void>&)> done = {});
/// Waits until every write_atomic_async started so far has finished.
void wait_for_writes();

/// Makes a write past the process's file size limit fail with EFBIG, reported like any other
/// failed write (its temporary file removed), instead of ending the process. Once, at start.
void fail_writes_past_size_limit();

/// A name for a temporary file beside the target, "<target><mark><process id>-<n>" (mark
/// ".tmp-" or ".copy-"), unique in the run; remove_stale_temporaries knows it by that form.
std::filesystem::path temporary_name(const std::filesystem::path& target, std::string_view mark);
/// Removes the temporary files that writers of processes no longer running left in the
/// folder (a kill in the middle of a write); those of live processes are left alone.
void remove_stale_temporaries(const std::filesystem::path& dir);

}  // namespace files
