#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "base/thread_pool_platform.h"
#include "tarnwick/base/thread_pool.h"

namespace tarnwick {

namespace {

// The threads started and not yet joined, each with whether its entry has
// returned. Never destroyed: a worker may start while the process's statics
// go.
struct Thread {
    std::thread thread;
    bool returned = false;
};

struct Threads {
    std::mutex lock;
    std::condition_variable returned;
    std::list<Thread> list;

    // Joins the threads whose entry returned (their end is a moment away).
    // Under the lock.
    void join_returned() {
        for (auto it = list.begin(); it != list.end();) {
            if (!it->returned) {
                ++it;
                continue;
            }
            it->thread.join();
            it = list.erase(it);
        }
    }
};

Threads& threads() {
    static Threads* instance = new Threads();
    return *instance;
}

}  // namespace

// The stack size stays the system's: its pages are only touched as used.
bool start_pool_thread(void (*entry)(void*), void* context, uint32_t) {
    Threads& all = threads();
    std::lock_guard hold(all.lock);
    all.join_returned();
    try {
        Thread& kept = all.list.emplace_back();
        try {
            // The thread takes the lock only once its entry returned, so
            // its record is complete when it marks it.
            kept.thread = std::thread([entry, context, &kept, &all] {
                entry(context);
                std::lock_guard mark(all.lock);
                kept.returned = true;
                all.returned.notify_all();
            });
        } catch (...) {
            all.list.pop_back();
            throw;
        }
        return true;
    } catch (...) {  // no thread (system_error) or no memory for its start
        return false;
    }
}

bool join_started_threads(uint32_t limit_ms) {
    Threads& all = threads();
    std::unique_lock hold(all.lock);
    const bool returned = all.returned.wait_for(hold, std::chrono::milliseconds(limit_ms), [&] {
        return std::all_of(all.list.begin(), all.list.end(), [](const Thread& t) { return t.returned; });
    });
    all.join_returned();
    return returned;
}

// Threads elsewhere are the pool's alone.
bool keep_thread_handle(void*) { return false; }

}  // namespace tarnwick
