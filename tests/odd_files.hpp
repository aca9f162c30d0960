#pragma once
// Paths that name something other than a readable file of sensible size: a folder, a FIFO
// (opening one for reading waits for a writer) and a sparse file far larger than memory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace odd_files {

enum class Kind { Folder, Fifo, Huge };

inline constexpr Kind all[] = {Kind::Folder, Kind::Fifo, Kind::Huge};

inline const char* name(Kind k) { return k == Kind::Folder ? "folder" : k == Kind::Fifo ? "FIFO" : "64 GB file"; }

/// The reason files::read gives for it, in English.
inline std::string reason(Kind k) { return k == Kind::Huge ? "too large" : "not a regular file"; }

inline void make(const std::filesystem::path& path, Kind k) {
    std::filesystem::create_directories(path.parent_path());
    switch (k) {
        case Kind::Folder: std::filesystem::create_directories(path / "inside"); break;
        case Kind::Fifo:
            if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
            break;
        case Kind::Huge:
            if (std::FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
            if (::truncate(path.c_str(), std::int64_t{64} << 30) != 0) throw std::runtime_error("truncate");
            break;
    }
}

}  // namespace odd_files
