#include "tarnwick/base/program_end.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/program_end_platform.h"
#include "tarnwick/base/thread_pool.h"

namespace tarnwick {

namespace {

struct Stops {
    std::mutex lock;
    std::vector<ThreadStop> list;
};

// Never destroyed: the exit net runs while statics go.
Stops& stops() {
    static Stops* instance = new Stops();
    return *instance;
}

std::atomic<bool> g_net_armed{false};

// The net's wait is shorter: a program that meant to wait for its threads
// did so itself. Silent: the log may be one of the statics already gone.
constexpr uint32_t kNetLimitMs = 2000;
void end_at_exit() { end_program_threads(kNetLimitMs); }

void arm_net() {
    if (g_net_armed.load(std::memory_order_relaxed) || g_net_armed.exchange(true)) return;
    if (linked_into_program()) std::atexit(end_at_exit);
}

}  // namespace

void add_thread_stop(ThreadStop stop) {
    if (!stop) return;
    {
        Stops& all = stops();
        std::lock_guard hold(all.lock);
        if (std::find(all.list.begin(), all.list.end(), stop) == all.list.end()) all.list.push_back(stop);
    }
    arm_net();
}

void note_program_threads() { arm_net(); }

bool end_program_threads(uint32_t limit_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    auto rest = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        return uint32_t(std::max<int64_t>(0, left.count()));
    };
    std::vector<ThreadStop> list;
    {
        Stops& all = stops();
        std::lock_guard hold(all.lock);
        list = all.list;
    }
    bool ended = true;
    for (auto it = list.rbegin(); it != list.rend(); ++it) ended = (*it)(rest()) && ended;
    return end_pool_workers(rest()) && ended;
}

}  // namespace tarnwick
