// The comparison and what is derived from it, worked out on the UI thread or on a worker of
// its own, which the window uses so that a tolerance change never stops a frame.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "app/app.hpp"
#include "app/staging.hpp"
#include "core/lang.hpp"
#include "core/pool.hpp"
#include "core/stop.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

/// Everything refresh works out, before App takes it over.
struct Refreshed {
    compare::Outcome outcome;
    awards::Awards awards;
    row_index::Index index;
    /// The table's lines for the search and filter below, and the search that found them.
    std::vector<std::size_t> visible;
    row_index::Search search;
    std::string search_text;
    std::optional<compare::Status> filter;
    std::size_t confirmed = 0, uploaded = 0, unconfirmed = 0;
    bool confirmations_only = false;
    std::optional<std::string> log_latest, latest;
};

namespace {

/// What a refresh reads. The records are the App's own: it stops the worker before it changes them.
struct RefreshInputs {
    const std::vector<adif::Qso>* log = nullptr;
    const std::vector<adif::Qso>* lotw = nullptr;
    std::int64_t tolerance = 0;
    bool use_demo = false;
    lotw_report::Dates dates;
    row_index::Order order;
    std::string search;
    std::optional<compare::Status> filter;
};

// The QSLRDATE of a LoTW confirmation when it has 8 characters (qslrdate: the name's id).
std::optional<std::string_view> lotw_confirmation_date(const adif::Qso& q, std::optional<std::uint32_t> qslrdate) {
    if (!compare::is_confirmed(q)) return std::nullopt;
    const std::string_view d = text::trim(q.fields().get(qslrdate));
    if (d.size() != 8) return std::nullopt;
    return d;
}

void keep_latest(std::optional<std::string_view>& best, std::optional<std::string_view> d) {
    if (d && (!best || *d > *best)) best = d;
}

std::optional<std::string> owned(std::optional<std::string_view> s) {
    return s ? std::optional<std::string>(*s) : std::nullopt;
}

// Nothing when cancelled() turns true between its steps, or `stop` is set during one.
std::unique_ptr<Refreshed> compute_refresh(const RefreshInputs& in, const std::function<bool()>& cancelled,
                                           stop::Flag stop = nullptr) {
    const auto& log = *in.log;
    const auto& lotw = *in.lotw;
    const bool big = log.size() + lotw.size() >= 100'000;
    auto out = std::make_unique<Refreshed>();
    try {
        out->outcome = compare::compare(log, lotw, in.tolerance, stop);
    } catch (const stop::Stopped&) {
        return nullptr;
    }
    if (cancelled()) return nullptr;
    // The check's scratch is freed; its pages go back before the tally and the index are made.
    if (big) platform::release_free_memory();
    // The tally, the table's search index and the log's own counters only read the lists
    // and the rows; for big ones they are worked out side by side instead of one after
    // another, the counters in stretches of the lists.
    struct Counters {
        std::size_t confirmed = 0, uploaded = 0, unconfirmed = 0;
        std::optional<std::string_view> log_latest, lotw_latest;
    };
    const std::size_t stretches = big ? pool::size() : 1;
    std::vector<Counters> counted(stretches);
    const auto qslrdate = adif::find_name("QSLRDATE");  // by id: this walks every record
    auto work = [&](std::size_t task) {
        if (task == 0) {
            out->awards = awards::compute(log, lotw, out->outcome.rows, stop);
            return;
        }
        if (task == 1) {
            out->index = row_index::Index(out->outcome, log, lotw, stop);
            // Laid out and searched here too, so that the frame that shows the rows only takes them.
            out->index.arrange(in.order, out->outcome.rows, log, lotw, stop);
            out->search.select(out->index, in.filter, row_index::search_words(in.search), out->visible, stop);
            out->search_text = in.search;
            out->filter = in.filter;
            return;
        }
        const std::size_t s = task - 2;
        Counters& c = counted[s];
        for (std::size_t i = log.size() * s / stretches; i < log.size() * (s + 1) / stretches; ++i) {
            stop::check_at(stop, i);
            const adif::Qso& q = log[i];
            c.confirmed += compare::log_confirmed(q);
            c.uploaded += compare::log_uploaded(q);
            keep_latest(c.log_latest, compare::log_confirmation_date(q));
        }
        if (in.use_demo) return;
        for (std::size_t i = lotw.size() * s / stretches; i < lotw.size() * (s + 1) / stretches; ++i) {
            stop::check_at(stop, i);
            keep_latest(c.lotw_latest, lotw_confirmation_date(lotw[i], qslrdate));
            c.unconfirmed += !compare::is_confirmed(lotw[i]);
        }
    };
    try {
        pool::run(2 + stretches, big ? pool::size() : 1, work);
    } catch (const stop::Stopped&) {
        return nullptr;
    }
    if (cancelled()) return nullptr;
    Counters all;
    for (const Counters& c : counted) {
        all.confirmed += c.confirmed;
        all.uploaded += c.uploaded;
        all.unconfirmed += c.unconfirmed;
        keep_latest(all.log_latest, c.log_latest);
        keep_latest(all.lotw_latest, c.lotw_latest);
    }
    out->confirmed = all.confirmed;
    out->uploaded = all.uploaded;
    out->unconfirmed = all.unconfirmed;
    // The sample report is what it is: no download can complete it.
    out->confirmations_only =
        !in.use_demo && lotw_report::confirmations_only(in.dates, lotw.size(), all.unconfirmed > 0, all.uploaded > 0);
    out->log_latest = owned(all.log_latest);
    // What the next download asks from: the sample data have none.
    std::optional<std::string_view> latest;
    if (!in.use_demo) {
        keep_latest(latest, all.log_latest);
        keep_latest(latest, all.lotw_latest);
    }
    out->latest = owned(latest);
    return out;
}

}  // namespace

/// The thread that works out the window's refreshes, one at a time: a newer request makes
/// the one in progress stop, within its check or at its next step, so that besides the
/// comparison shown at most one more is being made or waiting to be shown. Changes of the
/// records come first, in the order asked, on one staging that the next refresh checks; it is
/// sent with that refresh, and the worker waits until App has taken it in (the lists it left
/// unchanged are App's, which change then).
class RefreshWorker {
public:
    explicit RefreshWorker(Channel<Msg>::Sender to_app) : sender(std::move(to_app)) {}
    RefreshWorker(const RefreshWorker&) = delete;
    RefreshWorker& operator=(const RefreshWorker&) = delete;
    ~RefreshWorker() {
        {
            std::lock_guard lock(mutex);
            quit = true;
            next.reset();
            todo.clear();
            stopping.store(true);
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }

    /// A refresh after the change given, if any (need: wanted even when the changes change
    /// nothing); shown: what App shows now. False when no thread could be started.
    bool submit(std::uint64_t request, RefreshInputs inputs, const Change* step, bool need, RecordsHeld shown,
                std::uint64_t version) {
        if (!thread.joinable()) {
            try {
                thread = std::thread([this] { work(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        {
            std::lock_guard lock(mutex);
            log_shown = inputs.log;
            lotw_shown = inputs.lotw;
            // A refresh overtaken before it was sent is still wanted.
            need = need || (next && next->need);
            next = Job{request, std::move(inputs), need};
            if (step) todo.push_back(*step);
            held = std::move(shown);
            held_version = version;
            paused = false;
            stopping.store(true);
        }
        wake.notify_all();
        return true;
    }

    /// App has taken in the staging sent: what comes next starts from what it shows now.
    void taken(RecordsHeld shown, std::uint64_t version) {
        {
            std::lock_guard lock(mutex);
            held = std::move(shown);
            held_version = version;
            handed_over = false;
        }
        wake.notify_all();
    }

    /// Lets what was shown go on this thread, before it starts on the next: freeing a million
    /// rows' results would cost the frame that replaces them more than its time.
    void let_go(std::shared_ptr<void> old) {
        if (!old || !thread.joinable()) return;
        {
            std::lock_guard lock(mutex);
            garbage.push_back(std::move(old));
        }
        wake.notify_all();
    }

    /// Drops the refresh asked and waits until nothing is being worked out; the changes asked
    /// stay, and go on with the next request.
    void stop() {
        std::unique_lock lock(mutex);
        next.reset();
        paused = true;
        stopping.store(true);
        idle.wait(lock, [this] { return !running; });
    }

private:
    struct Job {
        std::uint64_t request = 0;
        RefreshInputs inputs;
        bool need = true;
        std::uint64_t version = 0;  // of the App's lists it reads
    };

    void work() {
        for (;;) {
            std::optional<Job> job;
            Change step;
            std::vector<std::shared_ptr<void>> old;
            {
                std::unique_lock lock(mutex);
                const auto ready = [this] { return !paused && !handed_over && (!todo.empty() || next); };
                wake.wait(lock, [&] { return quit || ready() || !garbage.empty(); });
                if (quit) return;
                old.swap(garbage);
                if (ready()) {
                    if (!todo.empty()) {
                        step = std::move(todo.front());
                        todo.pop_front();
                        if (!staging) start_staging();
                    } else {
                        job = std::move(next);
                        next.reset();
                        job->version = held_version;
                        stopping.store(false);
                    }
                    running = true;
                }
            }
            old.clear();
            if (step) {
                try {
                    step(*staging);
                } catch (const std::bad_alloc&) {
                    staging->status(lang::f("Impossibile aprire il file: {}", "Cannot open the file: {}",
                                            files::out_of_memory_text()),
                                    true);
                }
                ++changes;
            } else if (job) {
                refresh(*job);
            }
            {
                std::lock_guard lock(mutex);
                running = false;
            }
            idle.notify_all();
        }
    }

    // Between its steps the job also frees what was let go meanwhile (a result that came in
    // after a newer request), so that it never adds up with a third.
    bool cancelled() {
        std::vector<std::shared_ptr<void>> old;
        {
            std::lock_guard lock(mutex);
            old.swap(garbage);
        }
        old.clear();
        return stopping.load();
    }

    // Under the lock.
    void start_staging() {
        staging = std::make_shared<Staging>(held, log_shown, lotw_shown);
        staging->sender = &sender;
        staging_version = held_version;
    }

    std::unique_ptr<Refreshed> check(RefreshInputs in) {
        if (staging) {
            in.log = &staging->log_now();
            in.lotw = &staging->lotw_now();
            in.use_demo = staging->held.use_demo;
            in.dates = staging->held.lotw_dates;
        }
        return compute_refresh(
            in, [this] { return cancelled(); }, &stopping);
    }

    // A check that needs more memory than there is: a new log is not taken (the one shown
    // stays); without one the log shown is let go, as the plain refresh does; then again.
    bool without_a_log() {
        RecordsHeld shown;
        {
            std::lock_guard lock(mutex);
            if (!staging) start_staging();
            shown = held;
        }
        Staging& s = *staging;
        if (s.log && !s.log->empty()) {
            s.log.reset();
            s.held.log_name = shown.log_name;
            s.held.log_path = shown.log_path;
        } else if (!s.log_now().empty()) {
            s.log.emplace();
            s.held.log_name.clear();
            s.held.log_path.reset();
            s.then([](App& app) {
                app.selected.reset();
                app.save_settings();
            });
        } else {
            return false;
        }
        s.changed = true;
        s.status(cannot_open_log(files::out_of_memory_text()), true);
        return true;
    }

    void refresh(const Job& job) {
        Msg::Refresh done;
        done.request = job.request;
        if (job.need || (staging && staging->changed)) {
            try {
                done.result = check(job.inputs);
            } catch (const std::bad_alloc&) {
                try {
                    if (without_a_log())
                        done.result = check(job.inputs);
                    else
                        done.out_of_memory = true;
                } catch (const std::bad_alloc&) {
                    done.out_of_memory = true;
                }
            }
            // Overtaken (the staging stays for the newer request) or stopped.
            if (!done.result && !done.out_of_memory) return;
        }
        // A result overtaken by a newer request is let go here, not on the UI thread; a
        // staging never is: the changes asked after it build on it.
        if (cancelled() && !staging) return;
        done.version = staging ? staging_version : job.version;
        done.changes = changes;
        done.staged = std::move(staging);
        if (done.staged) {
            std::lock_guard lock(mutex);
            handed_over = true;
        }
        sender.send(Msg{std::move(done)});
    }

    Channel<Msg>::Sender sender;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::optional<Job> next;
    std::deque<Change> todo;
    std::vector<std::shared_ptr<void>> garbage;
    /// What App shows (set with each request until a staging starts, and when App takes one in).
    RecordsHeld held;
    std::uint64_t held_version = 0;
    const std::vector<adif::Qso>* log_shown = nullptr;
    const std::vector<adif::Qso>* lotw_shown = nullptr;
    bool running = false;
    bool quit = false;
    bool paused = false;
    /// A staging was sent: nothing more is made until App has taken it in.
    bool handed_over = false;
    /// Set under the lock when the job in progress is overtaken by a newer request or
    /// dropped; the check looks at it as it goes, the job between its steps.
    std::atomic<bool> stopping{false};
    // The worker's own.
    std::shared_ptr<Staging> staging;
    std::uint64_t staging_version = 0;
    std::uint64_t changes = 0;
    std::thread thread;
};

// What was shown is left in r.
void App::install(Refreshed& r) {
    std::swap(outcome, r.outcome);
    log_confirmed_count = r.confirmed;
    log_uploaded_count = r.uploaded;
    lotw_unconfirmed = r.unconfirmed;
    lotw_confirmations_only = r.confirmations_only;
    log_latest_confirmation = std::move(r.log_latest);
    latest_confirmation = std::move(r.latest);
    std::swap(awards, r.awards);
    ++awards_generation;
    std::swap(search_index, r.index);
    if (selected && *selected >= outcome.rows.size()) selected.reset();
    if (r.search_text == search && r.filter == status_filter && search_index.arranged() == table_order) {
        std::swap(visible, r.visible);
        std::swap(table_search, r.search);
        stale.visible = false;
    } else {
        update_visible();  // typed or clicked while the worker ran
    }
}

void App::refresh() {
    stop_refresh();
    RefreshInputs in{&log,        &lotw,  settings.tolerance, settings.use_demo, lotw_dates,
                     table_order, search, status_filter};
    std::unique_ptr<Refreshed> r = compute_refresh(in, [] { return false; });
    stale.outcome = false;
    stale.records = false;
    install(*r);
    refresh_asked = false;
    // Changes still with the worker are checked there when it goes on.
    if (changes_taken < changes_asked) stale.outcome = true;
}

namespace {

bool submit(App& app, const Change* step, bool need) {
    if (!app.refresher) app.refresher = std::make_shared<RefreshWorker>(app.sender);
    RefreshInputs in{&app.log,        &app.lotw,  app.settings.tolerance, app.settings.use_demo, app.lotw_dates,
                     app.table_order, app.search, app.status_filter};
    if (!app.refresher->submit(app.refresh_request + 1, std::move(in), step, need, app.held(), app.records_version))
        return false;
    ++app.refresh_request;
    app.refresh_pending = true;
    app.stale.outcome = false;
    if (need) app.refresh_asked = true;
    return true;
}

}  // namespace

void App::start_refresh() {
    if (!submit(*this, nullptr, true)) refresh_holding_log();
}

void App::change(Change step) {
    // Lists already changed on this thread are checked first: the rows shown point into the old ones.
    if (refresh_in_background && stale.records) refresh_holding_log();
    if (refresh_in_background) {
        if (submit(*this, &step, refresh_asked || stale.outcome)) {
            ++changes_asked;
            shell.request_repaint(0);
            return;
        }
    }
    Staging s(held(), &log, &lotw);
    s.sender = &sender;
    step(s);
    // The worker stops before the lists it may be reading change.
    if (s.changed) before_records_change();
    take(s);
}

RecordsHeld App::held() const {
    return RecordsHeld{log_name, lotw_summary, lotw_dates, settings.log_path, settings.use_demo};
}

void App::take(Staging& s, Refreshed* checked) {
    if (s.log) std::swap(log, *s.log);
    if (s.lotw) std::swap(lotw, *s.lotw);
    if (s.changed) ++records_version;
    RecordsHeld& h = s.held;
    if (h.log_name != s.base.log_name) log_name = std::move(h.log_name);
    if (h.lotw_summary != s.base.lotw_summary) lotw_summary = std::move(h.lotw_summary);
    if (h.lotw_dates != s.base.lotw_dates) lotw_dates = std::move(h.lotw_dates);
    if (h.log_path != s.base.log_path) settings.log_path = std::move(h.log_path);
    if (h.use_demo != s.base.use_demo) settings.use_demo = h.use_demo;
    if (checked)
        install(*checked);
    else if (s.changed)
        mark_outcome_stale();
    for (auto& effect : s.effects) effect(*this);
    s.effects.clear();
}

void App::stop_refresh() {
    if (!refresh_pending) return;
    refresh_pending = false;
    if (refresher) refresher->stop();
    // What was asked is still to be worked out.
    stale.outcome = true;
}

void App::before_records_change() {
    stop_refresh();
    stale.records = true;
}

void App::apply_refresh(Msg::Refresh& done) {
    const bool current = refresh_pending && done.request == refresh_request;
    const bool fits = done.result && done.version == records_version;
    if (done.staged) {
        // Taken in whatever came meanwhile: the changes asked later are made on top of it.
        changes_taken = done.changes;
        if (current) refresh_pending = false;
        // Lists without a check of their own (out of memory, or changed meanwhile on this
        // thread) are checked here before anything is drawn: the rows point into the old ones.
        if (done.out_of_memory || (!fits && done.staged->changed)) stale.records = true;
        take(*done.staged, fits ? done.result.get() : nullptr);
        if (fits && current) refresh_asked = false;
        if (changes_taken < changes_asked && !refresh_pending) mark_outcome_stale();
        refresher->taken(held(), records_version);
        refresher->let_go(std::move(done.staged));
        refresher->let_go(std::move(done.result));
        return;
    }
    if (!current || done.version != records_version) {  // overtaken
        if (refresher) refresher->let_go(std::move(done.result));
        return;
    }
    refresh_pending = false;
    if (done.out_of_memory) {
        // Worked out again on this thread, which lets the log go if it must.
        stale.records = true;
        mark_outcome_stale();
        return;
    }
    if (!done.result) return;
    refresh_asked = false;
    install(*done.result);
    refresher->let_go(std::move(done.result));
}
