#pragma once
// The application object: all state of a run, the frame loop and the user actions.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <imgui.h>

#include "app/award_lists.hpp"
#include "app/launch.hpp"
#include "app/messages.hpp"
#include "core/activity.hpp"
#include "core/adif.hpp"
#include "core/awards.hpp"
#include "core/compare.hpp"
#include "core/expected.hpp"
#include "core/image.hpp"
#include "core/lotw_report.hpp"
#include "core/rect.hpp"
#include "core/row_index.hpp"
#include "net/net.hpp"
#include "platform/file_browser.hpp"
#include "platform/file_dialog.hpp"
#include "platform/window_shell.hpp"
#include "app/settings.hpp"

struct ActivityJob;
class RefreshWorker;
struct Staging;
/// One step of a change of the records (app/staging.hpp).
using Change = std::function<void(Staging&)>;

/// Per-callsign state of a photo request.
struct PhotoState {
    struct Loading {};
    struct Ready {
        platform::TexturePtr texture;
    };
    struct Failed {
        std::string text;
    };
    std::variant<Loading, Ready, Failed> value;
};

/// A pending capture of the window into a PNG file.
struct Capture {
    enum class Kind { Run, Card };
    Kind kind = Kind::Run;
    std::filesystem::path path;
};

struct PendingCapture {
    Capture capture;
    int frames_to_wait = 0;
    bool requested = false;
};

/// A station log as read from its file.
struct LoadedLog {
    std::vector<adif::Qso> records;
    std::string name;           // the file's name, for the side panel
    bool windows_1252 = false;  // the file was not UTF-8
};
/// Reads and parses a station log; the error is the status line's "Cannot open the log: {}",
/// also when its records need more memory than there is, or "No ADIF contacts in {}" for a
/// file with nothing ADIF in it (a picture, a binary, an empty file).
/// The file is read a window at a time into buffer when given (see adif::parse_streamed).
Expected<LoadedLog> read_station_log(const std::filesystem::path& path, adif::StreamBuffer* buffer = nullptr);
/// The records of an ADIF file read a window at a time into buffer, head called with the
/// text that holds its header; nothing when the file must be read whole for adif::parse (it
/// is not there, cannot be read, changed meanwhile, or needs its whole text).
std::optional<std::vector<adif::Qso>> read_adif_in_windows(const std::filesystem::path& path,
                                                           adif::StreamBuffer& buffer, adif::ReadNotes& notes,
                                                           const std::function<void(std::string_view)>& head = {});
/// The log could not be read or held for want of memory.
bool is_out_of_memory(const Expected<LoadedLog>& loaded);

/// A LoTW report as read, with the side panel's summary of it.
struct LoadedLotw {
    std::vector<adif::Qso> records;
    bool windows_1252 = false;  // the file was not UTF-8
    std::string summary;        // "{} records ({} confirmed) — {}"
    lotw_report::Dates dates;   // what its header says it covers
    bool lotw_header = false;   // LoTW's marks in its header (lotw_report::has_lotw_header)
    bool is_report = false;     // lotw_report::is_lotw_report, filled by read_lotw_file
};
LoadedLotw parse_lotw(std::string_view bytes, std::string_view label);
/// The cached report read as parse_lotw reads it, a window at a time into buffer (freed after);
/// nothing when the file is not there or cannot be read.
std::optional<LoadedLotw> read_lotw_cache(const std::filesystem::path& path, std::string_view label,
                                          adif::StreamBuffer& buffer);
/// A report the user names, read the same way (buffer is kept for the next file); the error is
/// "Cannot open the file: {}".
Expected<LoadedLotw> read_lotw_file(const std::filesystem::path& path, std::string_view label,
                                    adif::StreamBuffer& buffer);
/// The status line's note for a file that was read as Windows-1252.
std::string_view read_as_windows_1252_text();
/// The same for records already read (from a text whose header gave those dates).
LoadedLotw summarise_lotw(std::vector<adif::Qso> records, std::string_view label, lotw_report::Dates dates = {});

/// What a run reads before its window is open: the settings (and the language they give) at
/// once, then on a thread of its own the station log and the cached report they name, so
/// that reading the files overlaps opening the window. App::create takes it over.
class Startup {
public:
    explicit Startup(LaunchOptions options);
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;
    ~Startup();
    /// Waits until the files are read.
    void wait();

private:
    friend class App;
    void load();

    LaunchOptions options;
    Settings settings;
    SettingsState state;
    std::optional<Expected<LoadedLog>> log;
    std::optional<LoadedLotw> lotw;
    std::thread worker;
};

/// What the records are known by besides themselves, changed with them.
struct RecordsHeld {
    std::string log_name;
    std::string lotw_summary;
    lotw_report::Dates lotw_dates;
    std::optional<std::filesystem::path> log_path;
    bool use_demo = false;
};

/// What the download button starts (net/workers.hpp).
struct LotwPlan;

/// The screenshot slot shared with the window shell's callback.
struct ScreenshotSlot {
    std::mutex mutex;
    std::shared_ptr<Image> image;
};

class App : public platform::Application {
public:
    /// The creation callback: style, settings, language, channel, data, first refresh.
    static std::unique_ptr<App> create(platform::Shell& shell, LaunchOptions options);
    /// The same with what was read before the window opened.
    static std::unique_ptr<App> create(platform::Shell& shell, Startup& startup);
    App(platform::Shell& shell, Settings settings);

    // platform::Application
    void ui(platform::Shell& shell) override;
    void on_exit() override;

    // Core operations.
    /// Recomputes everything derived from the log, the LoTW records, the tolerance and the
    /// language: the comparison, the tally, the log's counters, the search index, the visible lines.
    void refresh();
    /// Runs what the operations marked since the last time: refresh (through refresh_holding_log),
    /// or only update_visible. With refresh_in_background, a refresh for records already
    /// checked (a new tolerance, a new language) is only started: the worker's answer is
    /// installed in the frame it arrives, and meanwhile everything shown stays as it was.
    /// App::ui calls it once per frame before the views draw; views never recompute.
    void recompute();
    /// Starts a refresh on the refresh worker, stopping the one it was working on.
    void start_refresh();
    /// Stops the worker's refresh, if any, and waits for it: what must come before the log or
    /// the LoTW records change, as the worker reads them.
    void stop_refresh();
    /// What every change of the log or the LoTW records starts with: the worker stopped, and
    /// the next refresh made at once (the rows shown point into the records as they were).
    void before_records_change();
    /// A refresh or a change of the records asked and not yet taken in: the side panel shows a busy mark.
    bool refreshing() const { return refresh_pending || changes_taken < changes_asked; }
    void install(Refreshed& refreshed);
    void apply_refresh(Msg::Refresh& done);
    /// Changes the log or the LoTW records: in the window on the refresh worker, which then
    /// checks the new lists, the whole change taken in by the frame its answer arrives in
    /// (older changes always come first); otherwise at once, checked at the next recompute.
    void change(Change step);
    /// What the records are known by, as shown.
    RecordsHeld held() const;
    /// Takes a change in: its lists, what they are known by and its effects (the worker's
    /// comparison, when it has one, comes in before the effects).
    void take(Staging& staged, Refreshed* checked = nullptr);
    /// False when the file could not be read (the status line says why; nothing changed);
    /// in the window, whether it was asked.
    bool load_log(const std::filesystem::path& path, bool announce);
    void set_lotw(std::string_view bytes, std::string_view label);
    /// What load_log and set_lotw do with what was read (none: the log read where the change is made).
    bool apply_log(std::optional<Expected<LoadedLog>> loaded, const std::filesystem::path& path, bool announce);
    void apply_lotw(LoadedLotw loaded);
    /// refresh, for a station log just installed: a log whose check needs more memory than
    /// there is is let go ("Cannot open the log: not enough memory") and the rest checked.
    void refresh_holding_log();
    /// A log that failed for memory is not opened again at the next start by itself.
    void forget_log();
    /// The latest known LoTW confirmation (YYYYMMDD), as of the last refresh.
    std::optional<std::string> latest_known_confirmation() const { return latest_confirmation; }
    void step_confirmed(int delta);
    void save_settings();
    /// The status line's note about a settings file that was rejected at start.
    void report_rejected_settings();
    /// Rebuilds the visible lines from the filter and the search, newest first.
    void update_visible();
    // What the table shows: each marks what must be recomputed.
    void set_search(std::string text);
    void set_status_filter(std::optional<compare::Status> filter);
    /// The comparison's time tolerance in minutes.
    void set_tolerance(std::int64_t minutes);
    /// The table's order, from a click on a column's title.
    void set_table_order(row_index::Order order);
    void apply(Msg msg);
    void drain_messages();

    // ADIF: merge and exports.
    /// Merges an incremental download: its new confirmations and, when the second request
    /// was made, the QSOs LoTW received since the kept date (or why they could not be had).
    void merge_lotw(std::string_view report, const Expected<std::string>* uploads = nullptr);
    /// What the next incremental download asks the uploads from: the latest QSO received
    /// that the records or the report's header tell of.
    std::optional<std::string> latest_known_upload() const;
    void export_new_confirmations(const std::filesystem::path& path);
    void export_not_on_lotw(const std::filesystem::path& path);
    /// Writes an export atomically; refused (nothing written) when the path names the
    /// station log, however spelled. The error is the reason alone, for "Errore: {}".
    Expected<void> write_export(const std::filesystem::path& path, std::string_view bytes);
    /// The visible lines as CSV text, in the interface language.
    std::string table_csv() const;
    void export_table(const std::filesystem::path& path);

    // Sample data.
    /// Shows the built-in sample log and report, with no row selected.
    void load_demo();
    /// Leaves the sample data for the saved station log and the cached LoTW report.
    void leave_demo();
    /// What every way out of the sample data starts with: the flag off, log and LoTW records emptied.
    void drop_sample_data();
    /// Installs the cached LoTW report again; nothing when it cannot be read.
    void reload_cached_report();

    // Files chosen in the side panel or dropped on the window.
    /// Reads a LoTW report and installs it, copied to the cache (the cache before it kept as
    /// the backup); a file that cannot be read, or that is no LoTW report, changes nothing but
    /// the status line.
    void open_lotw_report(const std::filesystem::path& path);
    /// Puts the backup in the cache's place (the cache becoming the backup) and installs it.
    void restore_lotw_backup();
    /// Empties the LoTW records and what is known about them.
    void clear_lotw();
    /// Loads a station log, leaving the sample data first when they are shown.
    void open_station_log(const std::filesystem::path& path);
    /// A dropped file: a LoTW report when its header carries LoTW's own fields, else a station log.
    void on_drop(const std::filesystem::path& path) override;
    /// The interface language switch: notes rebuilt, summary without its source, status cleared.
    void set_language(bool english);

    // Network.
    void start_lotw_download();
    /// One full download of every QSO, confirmed or not, whatever the download settings say:
    /// what a report of confirmations only is offered.
    void start_whole_lotw_download();
    /// Starts the worker of a planned download (nothing without a plan but the status line).
    void start_download(std::optional<LotwPlan> plan);
    /// Stops the running download: its worker breaks off and its later messages are ignored.
    void cancel_lotw_download();
    /// While a download runs: the bytes it has received and the time it has taken.
    std::optional<std::string> download_progress() const;
    void request_photo(const std::string& call);
    /// The photo button: forgets what the callsign had (its texture kept until this frame is
    /// drawn) and asks again.
    void fetch_photo(const std::string& call);
    /// At start: the saved activity list read in the background, and downloaded again when it
    /// is a week old (or missing) and a LoTW user is set. Not for the sample data or a
    /// rendering run.
    void start_activity_at_launch();
    /// The data folder's button: the activity list downloaded now.
    void update_activity();
    void start_activity(const ActivityJob& job, bool asked);
    void apply_activity(Msg::Activity msg);
    /// The activity list in use: the sample data's while they are shown.
    const activity::Table& activity_list() const { return settings.use_demo ? demo_activity : lotw_activity; }
    /// Today in days since 1970 (UTC), by the network layer's clock.
    std::int32_t today() const;
    /// A callsign's last upload and its age, for the views; nothing while no list is loaded.
    struct CallActivity {
        std::optional<std::int32_t> day;
        activity::Age age = activity::Age::Old;
    };
    std::optional<CallActivity> call_activity(std::string_view call, std::int32_t on_day) const;

    // Capture.
    void handle_capture();

    /// Opens the HTML manual of that name in the system's browser, or says it is missing.
    void open_manual(std::string_view file_name);

    // The QSL card of the card panel.
    card::CardData card_for(const compare::Row& row) const;
    /// The sample card shown while no row is selected.
    card::CardData sample_card() const;
    /// What the card of a row certifies (the sample card without a row).
    static card::CardKind card_kind(const compare::Row* row);
    /// The photo box's text for a card without photo: the photo's state in the card's
    /// language, or on a card being saved the station's own call.
    std::string_view photo_placeholder(const card::CardData& data) const;
    /// Asks for a path, then saves the card shown in its large form there.
    void save_card_dialog();
    /// Asks for a picture, then makes it the card background.
    void choose_card_background();
    /// The picture as card background, decoded on a thread of its own: the card keeps what it
    /// has until it is ready. An unreadable one changes nothing but the status line (unless
    /// announce is off, as at start).
    void set_card_background(const std::filesystem::path& path, bool announce = true);
    void remove_card_background();
    /// A decoded background arriving from its worker.
    void apply_background(Msg::Background& done);

    // Views.
    void top_bar();
    void left_panel();
    /// The width of the side panel's widest line that cannot wrap, in the interface language.
    float side_panel_content_width() const;
    void table();
    void card_panel(bool large);
    void awards_view();
    void central_view();
    void status_line();

    void set_status(std::string text, bool error) {
        status_text = std::move(text);
        status_is_error = error;
    }
    /// What an action that succeeds without a message of its own does: an error an earlier
    /// action left on the status line goes (information stays).
    void clear_error() {
        if (!status_is_error) return;
        status_text.reset();
        status_is_error = false;
    }

    /// Reads the data directory's facts the side panel shows again; called when the program
    /// changes them, not every frame.
    void refresh_data_folder();
    /// Marks the comparison (and everything derived from it), or only the visible lines, for
    /// the next recompute, and asks for a frame so that it comes at once.
    void mark_outcome_stale();
    void mark_visible_stale();

    platform::Shell& shell;
    Settings settings;
    /// The settings file's history in this run: a rejected file, the password entry.
    SettingsState settings_state;
    std::vector<adif::Qso> log;
    std::string log_name;
    std::vector<adif::Qso> lotw;
    std::string lotw_summary;
    /// What the header of the report in use says it covers (the cache's header keeps it).
    lotw_report::Dates lotw_dates;
    /// Held LoTW records that are no confirmation.
    std::size_t lotw_unconfirmed = 0;
    /// The date (YYYY-MM-DD) the running incremental download asks confirmations from.
    std::string lotw_asked_since;
    /// The report in use holds confirmations only: "not on LoTW" means "not confirmed".
    bool lotw_confirmations_only = false;
    compare::Outcome outcome;
    std::string search;
    std::map<std::string, PhotoState> photos;
    platform::TexturePtr card_background;
    /// The last background request and whether it is still being decoded.
    std::uint64_t background_request = 0;
    bool background_loading = false;
    /// Textures let go during a frame, kept until that frame has been drawn.
    std::vector<platform::TexturePtr> retired_textures;
    Channel<Msg> channel;
    Channel<Msg>::Sender sender;
    Channel<Msg>::Receiver receiver;
    std::optional<std::string> status_text;
    bool status_is_error = false;
    /// What the status line showed in this frame.
    std::optional<std::string> status_drawn;
    bool status_drawn_error = false;
    std::optional<PendingCapture> capture;
    std::optional<std::filesystem::path> capture_path;
    /// A rendering run (--screenshot, --banner): the pointer is ignored, the picture is the window's own.
    bool rendering_run = false;
    /// Where a rendering run that cannot write its picture says so, for the process's exit status.
    bool* capture_failed = nullptr;
    std::vector<std::size_t> visible;
    /// What the search reads, prepared by refresh for each comparison.
    row_index::Index search_index;
    /// The search's last answer, which a search typed further only narrows.
    row_index::Search table_search;
    /// The table's order, by a column's title; newest first at start.
    row_index::Order table_order;
    std::shared_ptr<ScreenshotSlot> screenshot = std::make_shared<ScreenshotSlot>();
    std::optional<std::string> latest_confirmation;
    std::optional<std::string> log_latest_confirmation;
    std::size_t log_confirmed_count = 0;
    std::size_t log_uploaded_count = 0;
    awards::Awards awards;
    /// Counts up with every new tally, so what is derived from it knows when to rebuild.
    std::uint64_t awards_generation = 0;
    /// The awards view's counts and lists for the tally and the current choice.
    AwardLists award_lists;
    awards::Kind award_kind = awards::Kind::Dxcc;
    std::optional<std::string> award_band;
    std::optional<std::string> award_mode;
    std::optional<std::size_t> selected;
    std::optional<compare::Status> status_filter;
    bool show_awards = false;
    bool card_zoom = false;
    /// The card panel folded to a strip beside the table, as the user chose; none chosen: folded
    /// while the window is narrower than the width below which the table would keep too little.
    std::optional<bool> card_folded;
    bool downloading = false;
    /// The running download's number (messages of any other are stale) and its stop flag.
    std::uint64_t lotw_download_id = 0;
    std::shared_ptr<std::atomic<bool>> lotw_cancel;
    /// The running download's body bytes so far (its worker counts them) and its start.
    std::shared_ptr<std::atomic<std::uint64_t>> lotw_received;
    std::chrono::steady_clock::time_point lotw_started;
    /// LoTW's list of its users' last uploads (empty until read or downloaded).
    activity::Table lotw_activity;
    /// The sample data's own list, dated from the day they were loaded.
    activity::Table demo_activity;
    /// The activity worker is running: its button is disabled.
    bool activity_busy = false;
    /// Counts up with every activity list installed, so what shows it knows when to rebuild.
    std::uint64_t activity_generation = 0;
    /// The awards' calls to ask: only those that uploaded to LoTW within the last year.
    bool award_lotw_users_only = false;
    /// The activity worker was started by the button: its messages may replace an error.
    bool activity_asked = false;
    bool no_save = false;
    bool banner_mode = false;
    Rect capture_rect;
    std::uint64_t frame_count = 0;
    /// Where the workers reach LoTW and QRZ; the production services unless a test says otherwise.
    net::Config net_config;
    /// What the operations changed since the last recompute: the comparison's inputs, or only
    /// the table's search and filter.
    struct Stale {
        bool outcome = false;
        bool visible = false;
        bool records = false;  // the log or the LoTW records changed: the rows shown point into the old ones
    };
    Stale stale;
    /// The data directory as the side panel shows it, the cached report's size in bytes
    /// (none when it cannot be read), and whether the report it replaced is kept.
    struct DataFolder {
        std::filesystem::path dir;
        std::optional<std::uintmax_t> saved_report_size;
        bool has_backup = false;
    };
    DataFolder data_folder;
    /// The open and save dialogs and the file browser; tests put their own in place.
    std::unique_ptr<platform::FileDialog> dialogs = platform::native_file_dialog(shell.waker());
    std::unique_ptr<platform::FileBrowser> browser = platform::native_file_browser();
    /// The window refreshes on the worker (set by the window's start; tests choose).
    bool refresh_in_background = false;
    std::uint64_t refresh_request = 0;
    bool refresh_pending = false;
    /// A refresh for a new tolerance or language is among what the worker was asked.
    bool refresh_asked = false;
    /// Changes of the records given to the worker, and taken in from it.
    std::uint64_t changes_asked = 0, changes_taken = 0;
    /// Counts up with every change of the lists: a comparison of older ones is not installed.
    std::uint64_t records_version = 0;
    /// Last, so that it stops before the records it reads are gone.
    std::shared_ptr<RefreshWorker> refresher;
};

/// "{} bytes received in {}", the size in bytes, KB or MB and the time as m:ss or h:mm:ss.
std::string download_progress_text(std::uint64_t bytes, std::chrono::seconds elapsed);
/// Writes an export atomically; refused (nothing written) when the path names the station
/// log, however spelled. The error is the reason alone, for "Errore: {}".
Expected<void> write_export_file(const std::filesystem::path& path, std::string_view bytes,
                                 const std::optional<std::filesystem::path>& station_log);
/// The saved LoTW activity list, or why it is not used (unreadable, larger than limit, cut
/// short or damaged).
Expected<activity::Table> read_saved_activity(const std::filesystem::path& file, std::uint64_t limit);
/// "Saved LoTW activity list not valid, ignored: {}" in the interface language.
std::string saved_activity_ignored_text(std::string_view why);
/// "Last saved LoTW download: {} KB" for a cached report of that many bytes; nothing without one.
std::optional<std::string> saved_download_line(std::optional<std::uintmax_t> size);
/// "{} records ({} confirmed)" for LoTW records, in the interface language.
std::string lotw_counts(const std::vector<adif::Qso>& records);
