#pragma once
// The worker threads' bodies: they own copies of their inputs and report only through
// their end of the message channel.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/messages.hpp"
#include "app/settings.hpp"
#include "core/expected.hpp"
#include "core/image.hpp"
#include "net/net.hpp"

/// The photo cache folder in the data directory, created when missing (failures ignored).
std::filesystem::path photo_cache_dir();

/// What the download button starts.
struct LotwPlan {
    net::LotwRequest request;
    bool incremental = false;
    std::optional<std::string> notice;  // information for the status line
};

/// The request for the settings, the latest known confirmation (YYYYMMDD) and the latest
/// known upload (LoTW's date-time; the confirmations' date stands in without one); nothing
/// when the user name or the password is missing.
std::optional<LotwPlan> plan_lotw_download(const Settings& settings, const std::optional<std::string>& latest,
                                           const std::optional<std::string>& latest_upload = std::nullopt);

/// The LoTW download: progress texts, then one LotwDone, all marked with the download's number.
/// An incremental one makes its second request when the first succeeded.
void run_lotw_download(const Channel<Msg>::Sender& sender, const net::LotwRequest& request, bool incremental,
                       const net::Config& config = {}, std::uint64_t download = 0);

/// A callsign's photo from the cache folder, or from QRZ (then cached), decoded.
Expected<Image> load_photo(const std::string& call, const std::filesystem::path& cache_dir,
                           const net::Config& config = {});

/// What the activity worker does: read the saved list, download it (always, or only when the
/// saved one is missing, refused or a week old).
struct ActivityJob {
    bool read_saved = true;
    bool download = false;
    bool only_when_due = true;
};

/// The saved list is missing or was written 7 days ago or more.
bool activity_due(const std::filesystem::path& file);

/// The activity worker: at most one table from the file and one from LoTW, then done.
void run_activity(const Channel<Msg>::Sender& sender, const ActivityJob& job, const std::filesystem::path& file,
                  const net::Config& config = {});
