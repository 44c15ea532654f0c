#include "viewer_window/tasks/parallel_loops.h"

#include <windows.h>

#include <atomic>
#include <new>
#include <thread>

namespace tarnwick::dopus {
namespace {

std::atomic<int64_t> g_threads_override{0};

// The partition every participant reads. Pool callbacks are asked for one
// or two at a time by the participants already working (a fan-out), rather
// than all by the caller: each submit takes the pool's lock, and a burst of
// them from one thread queues behind the workers it has just woken.
struct Partition {
    alignas(64) std::atomic<int64_t> next{0};
    alignas(64) std::atomic<int64_t> asked{0};   // pool callbacks asked for
    std::atomic<int64_t> submitting{0};          // participants inside a submit
    std::atomic<bool> closed{false};             // the caller has stopped asking
    alignas(64) int64_t chunks = 0;
    int64_t size = 0;
    int64_t longer = 0;
    int64_t helpers = 0;  // pool callbacks wanted beside the caller
    PTP_WORK item = nullptr;
    const std::function<void(int64_t, int64_t, int64_t)>* body = nullptr;

    // Asks the pool for up to `more` further callbacks while chunks are left.
    void ask(int more) {
        for (int i = 0; i < more; ++i) {
            if (next.load() >= chunks || asked.fetch_add(1) >= helpers) return;
            submitting.fetch_add(1);
            if (!closed.load()) SubmitThreadpoolWork(item);
            submitting.fetch_sub(1);
        }
    }

    // The caller's end: once no participant is inside a submit, nothing more
    // can be queued, and the pool's wait covers every callback.
    void close() {
        closed.store(true);
        while (submitting.load() != 0) YieldProcessor();
    }

    void work() {
        for (;;) {
            const int64_t k = next.fetch_add(1);
            if (k >= chunks) return;
            const int64_t first = k * size + std::min(k, longer);
            (*body)(k, first, first + size + (k < longer ? 1 : 0));
        }
    }
};

void CALLBACK pool_callback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) {
    Partition* part = static_cast<Partition*>(context);
    part->ask(2);
    part->work();
}

}  // namespace

int64_t loop_threads() {
    const int64_t forced = g_threads_override.load();
    if (forced > 0) return forced;
    return std::max<int64_t>(1, int64_t(std::thread::hardware_concurrency()));
}

void set_loop_threads(int64_t threads) { g_threads_override.store(threads > 0 ? threads : 0); }

int64_t for_each_chunks(int64_t n, int64_t threads) {
    if (n <= 0) return 0;
    if (threads <= 1 || n < 2) return 1;
    return std::min(n, 32 * threads);
}

int64_t reduce_chunks(int64_t n, int64_t threads) {
    if (n <= 0) return 0;
    const int64_t c = std::min(n / 2, 32 * threads);
    if (threads <= 1 || c <= 1) return 1;
    return c;
}

void run_chunks(int64_t n, int64_t chunks, const std::function<void(int64_t, int64_t, int64_t)>& body) {
    if (n <= 0 || chunks <= 0) return;
    chunks = std::min(chunks, n);
    Partition part;
    part.chunks = chunks;
    part.size = n / chunks;
    part.longer = n % chunks;
    part.body = &body;
    if (chunks == 1) {
        part.work();
        return;
    }
    part.item = CreateThreadpoolWork(pool_callback, &part, nullptr);
    if (!part.item) throw std::bad_alloc();
    part.helpers = std::min(chunks, loop_threads()) - 1;
    part.ask(2);
    part.work();
    part.close();
    // Callbacks that have not started find nothing left: cancel them.
    WaitForThreadpoolWorkCallbacks(part.item, TRUE);
    CloseThreadpoolWork(part.item);
}

}  // namespace tarnwick::dopus
