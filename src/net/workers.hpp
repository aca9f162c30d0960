#pragma once
// The worker threads' bodies: they own copies of their inputs and report only through
// their end of the message channel.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "net/net.hpp"

/// The photo cache folder in the data directory, created when missing (failures ignored).
std::filesystem::path photo_cache_dir();

/// What the download button starts.
struct LotwPlan {
    net::LotwRequest request;
    bool incremental = false;
    std::optional<std::string> notice;  // information for the status line
};

/// The request for the settings and the latest known confirmation (YYYYMMDD); nothing
/// when the user name or the password is missing.
std::optional<LotwPlan> plan_lotw_download(const Settings& settings, const std::optional<std::string>& latest);

/// The LoTW download: progress texts, then one LotwDone, all marked with the download's number.
void run_lotw_download(const Channel<Msg>::Sender& sender, const net::LotwRequest& request, bool incremental,
                       const net::Config& config = {}, std::uint64_t download = 0);

/// A callsign's photo from the cache folder, or from QRZ (then cached), decoded.
Expected<Image> load_photo(const std::string& call, const std::filesystem::path& cache_dir,
                           const net::Config& config = {});
