// The comparison and what is derived from it, worked out on the UI thread or on a worker of
// its own, which the window uses so that a tolerance change never stops a frame.
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "app/app.hpp"
#include "core/pool.hpp"
#include "core/stop.hpp"
#include "core/text.hpp"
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
/// comparison shown at most one more is being made or waiting to be shown.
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
            stopping.store(true);
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }

    /// False when no thread could be started (the caller refreshes itself).
    bool submit(std::uint64_t request, RefreshInputs inputs) {
        if (!thread.joinable()) {
            try {
                thread = std::thread([this] { work(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        {
            std::lock_guard lock(mutex);
            next = Job{request, std::move(inputs)};
            stopping.store(true);
        }
        wake.notify_all();
        return true;
    }

    /// Lets a comparison go on this thread, before it starts on the next: freeing a million
    /// rows' results would cost the frame that replaces them more than its time.
    void let_go(std::shared_ptr<Refreshed> old) {
        if (!old || !thread.joinable()) return;
        {
            std::lock_guard lock(mutex);
            garbage.push_back(std::move(old));
        }
        wake.notify_all();
    }

    /// Drops what is asked and waits until nothing is being worked out.
    void stop() {
        std::unique_lock lock(mutex);
        next.reset();
        stopping.store(true);
        idle.wait(lock, [this] { return !running; });
    }

private:
    struct Job {
        std::uint64_t request = 0;
        RefreshInputs inputs;
    };

    void work() {
        for (;;) {
            Job job;
            std::vector<std::shared_ptr<Refreshed>> old;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return quit || next || !garbage.empty(); });
                if (quit) return;
                old.swap(garbage);
                if (!next) {
                    lock.unlock();
                    old.clear();
                    continue;
                }
                job = std::move(*next);
                next.reset();
                running = true;
                stopping.store(false);
            }
            old.clear();
            // Between its steps the job also frees what was let go meanwhile (a result that
            // came in after a newer request), so that it never adds up with a third.
            const auto cancelled = [&] {
                {
                    std::lock_guard lock(mutex);
                    old.swap(garbage);
                }
                old.clear();
                return stopping.load();
            };
            Msg::Refresh done;
            done.request = job.request;
            try {
                done.result = compute_refresh(job.inputs, cancelled, &stopping);
            } catch (const std::bad_alloc&) {
                done.out_of_memory = true;
            }
            // A result overtaken by a newer request is let go here, not on the UI thread.
            if (!cancelled()) sender.send(Msg{std::move(done)});
            done.result.reset();
            {
                std::lock_guard lock(mutex);
                running = false;
            }
            idle.notify_all();
        }
    }

    Channel<Msg>::Sender sender;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::optional<Job> next;
    std::vector<std::shared_ptr<Refreshed>> garbage;
    bool running = false;
    bool quit = false;
    /// Set under the lock when the job in progress is overtaken by a newer request or
    /// dropped; the check looks at it as it goes, the job between its steps.
    std::atomic<bool> stopping{false};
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
}

void App::start_refresh() {
    if (!refresher) refresher = std::make_shared<RefreshWorker>(sender);
    RefreshInputs in{&log,        &lotw,  settings.tolerance, settings.use_demo, lotw_dates,
                     table_order, search, status_filter};
    if (!refresher->submit(++refresh_request, std::move(in))) {
        refresh_holding_log();
        return;
    }
    refresh_pending = true;
    stale.outcome = false;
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
    if (!refresh_pending || done.request != refresh_request) {  // overtaken
        if (refresher) refresher->let_go(std::move(done.result));
        return;
    }
    refresh_pending = false;
    if (done.out_of_memory || !done.result) {
        // Worked out again on this thread, which lets the log go if it must.
        stale.records = true;
        mark_outcome_stale();
        return;
    }
    install(*done.result);
    refresher->let_go(std::move(done.result));
}
