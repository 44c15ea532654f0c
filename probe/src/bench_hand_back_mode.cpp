// --bench --hand-back: the latency of a detached job's result reaching its
// viewer window, from the call that starts the job to the window procedure
// holding the result, for the record, slot and stack forms of the hand-back.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "probe.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    int value = 0;
    uint64_t ticket = 0;
};
// The link is part of the entry itself, so pushing one onto the stack needs no further allocation.
struct Entry {
    int value = 0;
    Entry* next = nullptr;
};
// Holds at most one result, as an owning raw pointer. The destructor frees one that was posted but
// never taken; deleting null does nothing.
struct Slot {
    std::atomic<Result*> latest{nullptr};
    std::atomic<int32_t> in_flight{0};
    ~Slot() { delete latest.exchange(nullptr); }
};
struct Stack {
    std::atomic<Entry*> head{nullptr};
    ~Stack() {
        // The whole chain is detached in one exchange, and each link is read before its entry is
        // deleted.
        for (Entry* e = head.exchange(nullptr); e;) {
            Entry* next = e->next;
            delete e;
            e = next;
        }
    }
};

// Jobs hold their own shared_ptr to the slot or stack, so a box outlives a job still using it. The
// flag can be a plain bool: the window procedure sets it inside DispatchMessageW, on the thread
// that reads it.
struct Bench {
    std::shared_ptr<Slot> slot = std::make_shared<Slot>();
    std::shared_ptr<Stack> stack = std::make_shared<Stack>();
    bool handled = false;
};
// Gives the window procedure access to the bench; it must be set before the first trip starts.
Bench* g_bench = nullptr;

// Each of the three messages takes its result out of the matching container and frees it before
// returning. An empty take leaves the flag false, so one_trip keeps waiting.
LRESULT CALLBACK bench_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == dopus::VWM_SCENE_LIST) {
        std::unique_ptr<Result> r = dopus::take_record<Result>(message, lparam);
        g_bench->handled = r != nullptr;
        return 0;
    }
    if (message == dopus::VWM_SAVED) {
        g_bench->handled = dopus::take_latest(*g_bench->slot) != nullptr;
        return 0;
    }
    if (message == dopus::VWM_MOTION_BOX) {
        g_bench->handled = !dopus::take_entries(*g_bench->stack).empty();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Starts the job, then runs the message loop until the window handled it.
template <typename Job>
double one_trip(Job job) {
    // Cleared first, or the previous trip's true would end the loop at once.
    g_bench->handled = false;
    const Clock::time_point t0 = Clock::now();
    // A job that could not be started yields -1, which no real trip can measure.
    if (!tarnwick::run_detached(std::move(job))) return -1;
    MSG msg;
    while (!g_bench->handled && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count()) / 1e6;
}

void report(const char* what, std::vector<double> ms) {
    // Sorting brings any -1 to the front, so a single failed start turns the whole row into "no
    // samples".
    std::sort(ms.begin(), ms.end());
    if (ms.empty() || ms.front() < 0) {
        std::printf("%-44s    no samples\n", what);
        return;
    }
    // With 200 runs the median is element 100 and the p90 element 180; with one run both are
    // element 0.
    std::printf("%-44s median %9.3f ms  p90 %9.3f ms  (%zu runs)\n", what, ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 9 / 10)], ms.size());
    std::fflush(stdout);
}

}  // namespace

int bench_hand_back_mode(int argc, char** argv) {
    int runs = 200;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, int(std::strtol(argv[++i], nullptr, 10)));
        } else {
            std::fprintf(stderr, "--bench --hand-back: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = bench_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TarnwickHandBackBench";
    RegisterClassExW(&wc);
    // A message-only window is never shown and gets no broadcasts, but posted messages reach it
    // through the normal queue.
    const HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        wc.hInstance, nullptr);
    if (!window) {
        std::fprintf(stderr, "--bench --hand-back: no window could be made\n");
        return 1;
    }
    Bench bench;
    g_bench = &bench;
    std::vector<double> record, slot, stack;
    for (int i = 0; i < runs; ++i) {
        // A trip ends before the next begins, so one job at a time is in flight, and the three
        // forms take turns within each round.
        record.push_back(one_trip([window] {
            dopus::post_record(window, dopus::VWM_SCENE_LIST, std::make_unique<Result>());
        }));
        // The shared pointer is copied into the job, which then does not depend on the Bench
        // object's lifetime.
        slot.push_back(one_trip([window, box = bench.slot] {
            dopus::hand_back_latest(*box, std::make_unique<Result>(), window, dopus::VWM_SAVED);
        }));
        stack.push_back(one_trip([window, box = bench.stack] {
            dopus::hand_back_entry(*box, std::make_unique<Entry>(), window, dopus::VWM_MOTION_BOX);
        }));
    }
    report("job start to window, record in the message", record);
    report("job start to window, latest-wins slot", slot);
    report("job start to window, lock-free stack", stack);
    // Clearing this before DestroyWindow is fine: the messages sent during destruction go to
    // DefWindowProcW, which does not touch the bench.
    g_bench = nullptr;
    DestroyWindow(window);
    return 0;
}

}  // namespace tarnwick::probe
