#pragma once
// What the worker threads send the UI thread, over the one channel.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/channel.hpp"
#include "core/activity.hpp"
#include "core/expected.hpp"
#include "core/image.hpp"

/// What a refresh works out (app_refresh.cpp).
struct Refreshed;
/// A change of the records being made (staging.hpp).
struct Staging;

/// Messages from worker threads to the UI thread.
struct Msg {
    struct LotwProgress {
        std::string text;
        std::uint64_t download = 0;  // which download sent it; others are stale
    };
    struct LotwDone {
        Expected<std::string> result;  // the report's bytes or an error text
        bool incremental = false;
        std::uint64_t download = 0;
        /// An incremental download's second answer: the QSOs LoTW received since the kept date.
        std::optional<Expected<std::string>> uploads = std::nullopt;
    };
    struct Photo {
        std::string call;
        Expected<Image> result;  // not premultiplied
    };
    /// A file of the data directory written on a thread of its own could not be saved.
    struct SaveFailed {
        std::string text;  // "Cannot save {}: {}"
    };
    /// From the LoTW activity worker: a list to use, what to say about it, and whether the
    /// worker is done.
    struct Activity {
        std::optional<activity::Table> table;
        std::optional<std::string> text;
        bool error = false;
        bool done = true;
    };
    /// A card background decoded on a thread of its own.
    struct Background {
        std::filesystem::path path;
        Expected<Image> result;     // not premultiplied
        std::uint64_t request = 0;  // which request it answers; others are stale
        bool announce = true;       // a failure is said in the status line
    };
    /// The cached LoTW report was written on a thread of its own.
    struct CacheSaved {};
    /// A refresh worked out by the refresh worker (nothing when it ran out of memory, or
    /// when the change it brings needs none), with the change of the records it was made for.
    struct Refresh {
        std::shared_ptr<Refreshed> result;
        std::uint64_t request = 0;  // which request it answers; others are stale
        bool out_of_memory = false;
        /// Always taken in, stale or not: the changes asked later are made on top of it.
        std::shared_ptr<Staging> staged;
        std::uint64_t changes = 0;  // how many changes asked it holds, counted from the first
        std::uint64_t version = 0;  // the version of the App's records it was worked out on
    };
    std::variant<LotwProgress, LotwDone, Photo, SaveFailed, Activity, CacheSaved, Background, Refresh> value;
};
