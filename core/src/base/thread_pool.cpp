#include "tarnwick/base/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>

#include "base/thread_pool_platform.h"
#include "tarnwick/base/program_end.h"
#include "tarnwick/base/sys.h"

namespace tarnwick {

namespace {

// One run_pool_tasks call, on its caller's stack. It stays queued while it has
// unclaimed tasks; whoever claims the last one takes it off the queue, so no
// worker can see it after its caller returned.
struct Job {
    PoolTask task;
    void* context;
    uint32_t count;
    uint32_t next;        // the next unclaimed task
    uint32_t unfinished;  // claimed by workers and not yet done
    bool queued;
    std::condition_variable done;
};

struct Entry {
    PoolWork work;  // a submitted task, or
    void* context;
    Job* job;       // a job's remaining tasks
};

class Pool {
public:
    bool submit(PoolWork work, void* context) {
        std::unique_lock lock(mutex_);
        released_ = false;
        try {
            queue_.push_back(Entry{work, context, nullptr});
        } catch (...) {
            return false;
        }
        ++unclaimed_;
        const uint32_t started = start_workers(lock);
        if (started_ == 0) {
            // No worker is left to run it, unless one took it (and ended)
            // while the lock was dropped. Others may have queued theirs
            // behind it meanwhile.
            const auto queued = std::find_if(queue_.rbegin(), queue_.rend(), [&](const Entry& e) {
                return !e.job && e.work == work && e.context == context;
            });
            if (queued != queue_.rend()) {
                queue_.erase(std::next(queued).base());
                --unclaimed_;
                return false;
            }
        }
        lock.unlock();
        if (started == 0) ready_.notify_one();
        return true;
    }

    void run(uint32_t count, PoolTask task, void* context) {
        if (count == 0) return;
        Job job{task, context, count, 1, 0, false, {}};
        if (count > 1) {
            std::unique_lock lock(mutex_);
            released_ = false;
            try {
                queue_.push_back(Entry{nullptr, nullptr, &job});
                job.queued = true;
                unclaimed_ += count - 1;
                const uint32_t started = start_workers(lock);
                lock.unlock();
                if (started < count - 1) ready_.notify_all();
            } catch (...) {
                // Not queued (no memory): the caller runs them all.
            }
        }
        task(context, 0);
        std::unique_lock lock(mutex_);
        while (job.next < count) {
            const uint32_t i = claim(job);
            lock.unlock();
            task(context, i);
            lock.lock();
        }
        job.done.wait(lock, [&] { return job.unfinished == 0; });
    }

    void release_idle() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        ready_.notify_all();
    }

    bool end(uint32_t limit_ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        std::unique_lock lock(mutex_);
        ++ending_;
        ready_.notify_all();
        const bool left = ended_.wait_until(lock, until, [&] { return started_ == 0; });
        --ending_;
        lock.unlock();
        if (!left) {
            // A worker still busy past the limit stays; those that ended are
            // joined all the same.
            join_started_threads(0);
            return false;
        }
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        return join_started_threads(uint32_t(std::max<int64_t>(0, rest.count())));
    }

    void set_idle_exit(uint32_t ms) {
        {
            std::lock_guard lock(mutex_);
            idle_exit_ms_ = ms;
        }
        ready_.notify_all();
    }

    uint32_t workers() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    // Takes the job's next task, and the job off the queue with its last.
    // Called under the lock.
    uint32_t claim(Job& job) {
        const uint32_t i = job.next++;
        if (!job.queued) return i;
        --unclaimed_;
        if (job.next == job.count) {
            queue_.erase(std::find_if(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.job == &job; }));
            job.queued = false;
        }
        return i;
    }

    // Starts workers for the queued tasks no waiting worker will take, up to
    // the hardware thread count; returns how many started. Called under the
    // lock, which it drops while the threads are made (a worker starting
    // waits for it) and holds again on return.
    uint32_t start_workers(std::unique_lock<std::mutex>& lock) {
        const uint32_t limit = std::max(1u, sys_hardware_threads());
        const uint64_t wanted = unclaimed_ > idle_ ? unclaimed_ - idle_ : 0;
        const uint32_t more = uint32_t(std::min<uint64_t>(wanted, limit - std::min(limit, started_)));
        if (more == 0) return 0;
        // Counted as started and waiting before they exist, so that a call
        // meanwhile does not start the same workers again.
        started_ += more;
        idle_ += more;
        lock.unlock();
        uint32_t made = 0;
        while (made < more && start_pool_thread(&Pool::worker_entry, this, WORKER_STACK_BYTES)) ++made;
        if (made) note_program_threads();
        lock.lock();
        started_ -= more - made;
        idle_ -= more - made;
        if (started_ == 0) ended_.notify_all();
        return made;
    }

    static void worker_entry(void* self) { static_cast<Pool*>(self)->worker(); }

    // A worker's last step under the lock.
    void leave() {
        --idle_;
        if (--started_ == 0) ended_.notify_all();
    }

    void worker() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (queue_.empty()) {
                // Released or being ended: no worker waits until work comes
                // again.
                if (released_ || ending_ > 0) {
                    leave();
                    return;
                }
                // The limit is read again at every wake (a test changes it).
                const auto limit = std::chrono::milliseconds(idle_exit_ms_);
                if (ready_.wait_for(lock, limit) == std::cv_status::timeout && queue_.empty()) {
                    // Nothing queued (seen under the lock): no task is left
                    // to this worker, and later work starts another.
                    leave();
                    return;
                }
            }
            --idle_;
            Entry& front = queue_.front();
            if (Job* job = front.job) {
                const uint32_t i = claim(*job);
                ++job->unfinished;
                lock.unlock();
                job->task(job->context, i);
                lock.lock();
                // Under the lock: the caller cannot return before it sees
                // the count reach zero, so the job is still there.
                if (--job->unfinished == 0 && job->next == job->count) job->done.notify_all();
            } else {
                const Entry entry = front;
                queue_.pop_front();
                --unclaimed_;
                lock.unlock();
                entry.work(entry.context);
                lock.lock();
            }
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable ended_;  // started_ fell to 0
    std::deque<Entry> queue_;
    uint64_t unclaimed_ = 0;  // tasks queued and not yet taken
    uint32_t idle_ = 0;       // workers waiting (or about to) for work
    uint32_t started_ = 0;    // workers running or being started
    uint32_t idle_exit_ms_ = WORKER_IDLE_EXIT_MS;
    bool released_ = false;  // release_idle called, and no work queued since
    uint32_t ending_ = 0;    // end calls waiting for the workers
};

// Never destroyed: the workers wait on it while the process exits.
Pool& pool() {
    static Pool* instance = new Pool();
    return *instance;
}

}  // namespace

bool submit_pool_task(PoolWork work, void* context) {
    if (!work) return false;
    return pool().submit(work, context);
}

void run_pool_tasks(uint32_t count, PoolTask task, void* context) {
    if (count <= 1) {
        if (count == 1) task(context, 0);
        return;
    }
    pool().run(count, task, context);
}

void release_idle_pool_workers() { pool().release_idle(); }

bool end_pool_workers(uint32_t limit_ms) { return pool().end(limit_ms); }

uint32_t pool_worker_count() { return pool().workers(); }

void set_pool_idle_exit_ms(uint32_t ms) { pool().set_idle_exit(ms); }

}  // namespace tarnwick
