// Latest-wins writers: records the viewer rewrites often (the settings, and
// per model file its bookmarks, animation, rigs, draft, scene record and
// memory, the journal, pose-solve requests) are handed to a LatestWriter, one
// per target. A writer keeps at most one unwritten record: a newer post
// replaces the older one, which is destroyed unwritten (journal and settings
// records merge instead, below). One worker per writer, started with
// run_detached, takes the newest record, runs the post's store step on it and
// repeats until nothing waits.
//
// Store steps are callables taking `T&` and returning bool (false: the write
// failed) or nothing (the step reports on its own). A step may also offer
//   std::string failure_text() const   the line logged at WARN on failure
//   void merge(T& newer, T& older)     how an unwritten older record joins
//                                      the newer one instead of being dropped
// A record type may offer the merge as a free function found by argument
// lookup, `merge_older_record(T& newer, T& older)`. A step that throws is
// caught: the record is counted down and the exception logged
// ("writers: a background write failed: ...").
//
// A writer whose worker could not start (neither a thread nor the pool) is
// stranded: its record stays pending, every later post to any writer tries
// to start it again, and wait_for_pending_writes does not wait for it.
//
// Posts, latest_writer_for and the maps belong to the UI thread; workers of
// different writers run at once; writes of one writer never overlap.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "tarnwick/base/detached_work.h"

namespace tarnwick::dopus {

// Records posted but not yet written, replaced, merged or destroyed with
// their writer, across every window of the process.
int32_t pending_write_count();
// Of those, the records held by stranded writers.
int32_t stranded_write_count();

// Whether the calling thread runs a background job that may wait for writes.
bool in_job();
// Sets the calling thread's flag for the scope and puts the earlier value
// back on leaving it, normally or by an exception.
class InJobScope {
public:
    InJobScope();
    ~InJobScope();
    InJobScope(const InJobScope&) = delete;
    InJobScope& operator=(const InJobScope&) = delete;

private:
    bool previous_;
};

// On a thread inside a job: waits up to `timeout_ms` for every pending write
// that has a worker to land; true when none is left. False at once outside
// a job (the UI thread never waits).
bool wait_for_pending_writes(uint32_t timeout_ms);

namespace latest_detail {

void count_posted();
void count_settled();
// Tries again to start every stranded writer; cheap when there is none.
void retry_stranded_writers();
void log_write_failure(const std::string& text);
void log_write_exception();

// What the process-wide list of stranded writers needs of a writer.
class Strandable {
public:
    virtual ~Strandable() = default;
    // Starts a worker when the writer is still stranded; false when the
    // start was refused again (the writer stays listed).
    virtual bool restart() = 0;
    // A record waits in the writer or its worker runs.
    virtual bool holds_work() const = 0;

protected:
    // Counts the writer's record as stranded once and lists the writer.
    void mark_stranded(std::weak_ptr<Strandable> self);
    // Ends the stranded state; true when it was stranded.
    bool clear_stranded();
    bool is_stranded() const { return stranded_.load(); }

private:
    std::atomic<bool> stranded_{false};
};

template <typename F, typename T>
concept StepReportsBool = requires(F& f, T& record) {
    { f(record) } -> std::convertible_to<bool>;
};
template <typename F>
concept StepHasFailureText = requires(const F& f) {
    { f.failure_text() } -> std::convertible_to<std::string>;
};
// A step that names the record's file in its failure line.
template <typename F, typename T>
concept StepNamesRecord = requires(const F& f, const T& record) {
    { f.failure_text(record) } -> std::convertible_to<std::string>;
};
template <typename F, typename T>
concept StepMerges = requires(F& f, T& newer, T& older) { f.merge(newer, older); };
template <typename T>
concept RecordMerges = requires(T& newer, T& older) { merge_older_record(newer, older); };

}  // namespace latest_detail

template <typename T>
class LatestWriter final : public latest_detail::Strandable {
public:
    LatestWriter() = default;
    ~LatestWriter() override {
        if (T* left = pending.exchange(nullptr)) {
            delete left;
            latest_detail::count_settled();
        }
        clear_stranded();
    }
    LatestWriter(const LatestWriter&) = delete;
    LatestWriter& operator=(const LatestWriter&) = delete;

    // The newest record not yet taken by the worker (owned); null when
    // nothing waits.
    std::atomic<T*> pending{nullptr};
    // True while a worker owns the writer.
    std::atomic<bool> running{false};
    // Tests only: runs on the worker each time it found nothing waiting,
    // before it lets go of the writer (set before the first post).
    std::function<void()> idle_hook;

    bool stranded() const { return is_stranded(); }
    bool holds_work() const override { return pending.load() != nullptr || running.load(); }

    bool restart() override {
        std::function<bool()> start;
        {
            std::lock_guard<std::mutex> hold(restart_lock_);
            start = restart_;
        }
        if (!is_stranded()) return true;
        if (running.exchange(true)) {
            unstrand();  // a worker runs and will take the record
            return true;
        }
        if (!start) {
            running.store(false);
            return false;
        }
        return start();
    }

    // Internal to post_latest: keeps how to start a worker again.
    void strand(std::function<bool()> start, std::weak_ptr<Strandable> self) {
        {
            std::lock_guard<std::mutex> hold(restart_lock_);
            restart_ = std::move(start);
        }
        mark_stranded(std::move(self));
    }
    void unstrand() {
        if (!clear_stranded()) return;
        std::lock_guard<std::mutex> hold(restart_lock_);
        restart_ = nullptr;  // lets go of the step's captures
    }

private:
    std::mutex restart_lock_;
    std::function<bool()> restart_;
};

template <typename T>
using LatestWriterMap = std::unordered_map<std::wstring, std::shared_ptr<LatestWriter<T>>>;

namespace latest_detail {

// Counts one record down when it leaves scope (written, failed or thrown).
struct SettleOnExit {
    ~SettleOnExit() { count_settled(); }
};

template <typename T, typename F>
void write_one(F& step, T& record) {
    try {
        if constexpr (StepReportsBool<F, T>) {
            if (!step(record)) {
                if constexpr (StepNamesRecord<F, T>)
                    log_write_failure(std::string(step.failure_text(record)));
                else if constexpr (StepHasFailureText<F>)
                    log_write_failure(std::string(step.failure_text()));
                else
                    log_write_failure("writers: a background write did not land");
            }
        } else {
            step(record);
        }
    } catch (...) {
        log_write_exception();
    }
}

// The worker: owns the writer while `running` is true.
template <typename T, typename F>
void run_worker(const std::shared_ptr<LatestWriter<T>>& writer, F& step) {
    // Whatever ends this worker, `running` does not stay set without one.
    struct ClearRunning {
        LatestWriter<T>* writer;
        bool armed = true;
        ~ClearRunning() {
            if (armed) writer->running.store(false);
        }
    } clear{writer.get()};
    for (;;) {
        if (T* taken = writer->pending.exchange(nullptr)) {
            std::unique_ptr<T> owned(taken);
            SettleOnExit settle;
            write_one(step, *owned);
            continue;
        }
        // The store of false and the read after it are sequentially
        // consistent: a post between the exchange above and this store is
        // seen here or starts its own worker.
        if (writer->idle_hook) writer->idle_hook();
        writer->running.store(false);
        clear.armed = false;
        if (writer->pending.load() == nullptr) return;
        if (writer->running.exchange(true)) return;
        clear.armed = true;
    }
}

// Called with `running` just set by the caller. False when no worker could
// be started; the writer is then stranded.
template <typename T, typename F>
bool start_worker(const std::shared_ptr<LatestWriter<T>>& writer, const F& step) {
    bool started = false;
    try {
        started = run_detached([writer, step = F(step)]() mutable { run_worker(writer, step); });
    } catch (...) {
        started = false;
    }
    if (started) {
        writer->unstrand();
        return true;
    }
    // Listed before `running` clears, so that a post that starts a worker
    // meanwhile also ends the stranded state.
    std::weak_ptr<LatestWriter<T>> weak = writer;
    writer->strand(
        [weak, step]() {
            std::shared_ptr<LatestWriter<T>> again = weak.lock();
            return !again || start_worker(again, step);
        },
        std::weak_ptr<Strandable>(writer));
    writer->running.store(false);
    return false;
}

}  // namespace latest_detail

// Swaps the record into the writer and makes sure a worker runs. Does not
// raise pending_write_count: posters call post_latest_counted.
template <typename T, typename F>
void post_latest(const std::shared_ptr<LatestWriter<T>>& writer, T record, F step) {
    if constexpr (latest_detail::StepMerges<F, T> || latest_detail::RecordMerges<T>) {
        if (T* older = writer->pending.exchange(nullptr)) {
            std::unique_ptr<T> owned(older);
            if constexpr (latest_detail::StepMerges<F, T>)
                step.merge(record, *owned);
            else
                merge_older_record(record, *owned);
            latest_detail::count_settled();
        }
    }
    if (T* replaced = writer->pending.exchange(new T(std::move(record)))) {
        delete replaced;
        latest_detail::count_settled();
    }
    // Stranded writers, this one among them, are retried only after the new
    // record is in, so that a stranded record it replaces is never written.
    if (!writer->running.exchange(true)) latest_detail::start_worker(writer, step);
    latest_detail::retry_stranded_writers();
}

// The posting entry of every poster: counts the record, then posts it.
template <typename T, typename F>
void post_latest_counted(const std::shared_ptr<LatestWriter<T>>& writer, T record, F step) {
    latest_detail::count_posted();
    post_latest(writer, std::move(record), std::move(step));
}

// Writers whose owner goes while they still hold a record (a stranded one,
// whose worker could not start) are kept alive here until it is written, so
// that closing a window never drops a record unwritten. `keep_until_written`
// keeps a writer that holds work and lets go of kept ones that are done;
// `kept_writer_count` prunes the same way and counts what is left.
void keep_until_written(std::shared_ptr<latest_detail::Strandable> writer);
size_t kept_writer_count();

// Hands every writer of the map that still holds a record to
// keep_until_written; returns how many were handed over.
template <typename T>
size_t keep_unwritten_records(const LatestWriterMap<T>& writers) {
    size_t kept = 0;
    for (const auto& [key, w] : writers)
        if (w && w->pending.load() != nullptr) {
            keep_until_written(w);
            ++kept;
        }
    return kept;
}

// Waits on a thread about to end the process: retries stranded writers
// every 20 ms and waits until no record is pending, or `timeout_ms` passed;
// true when every record landed.
bool finish_pending_writes(uint32_t timeout_ms);

// The per-file key: the path with "." and ".." resolved lexically, every "/"
// turned into "\" and lower-cased.
std::wstring path_key(std::wstring_view path);

// Erases every entry whose key is not `key` and whose writer is idle (no
// pending record, no worker). A writer still used by its worker lives on in
// the worker. Returns the number erased.
template <typename T>
size_t prune_idle_latest_writers(LatestWriterMap<T>& writers, std::wstring_view key) {
    size_t erased = 0;
    for (auto it = writers.begin(); it != writers.end();) {
        const std::shared_ptr<LatestWriter<T>>& w = it->second;
        const bool keep = it->first == key || (w && (w->pending.load() != nullptr || w->running.load()));
        if (keep) {
            ++it;
        } else {
            it = writers.erase(it);
            ++erased;
        }
    }
    return erased;
}

// The writer of `path` in `writers`, made when missing; prunes first.
template <typename T>
std::shared_ptr<LatestWriter<T>> latest_writer_for(LatestWriterMap<T>& writers, std::wstring_view path) {
    std::wstring key = path_key(path);
    prune_idle_latest_writers(writers, key);
    std::shared_ptr<LatestWriter<T>>& entry = writers[std::move(key)];
    if (!entry) entry = std::make_shared<LatestWriter<T>>();
    return entry;
}

}  // namespace tarnwick::dopus
