#include "viewer_window/tasks/parallel_loops.h"

#include <windows.h>

#include <atomic>
#include <new>
#include <thread>

namespace tarnwick::dopus {
namespace {

std::atomic<int64_t> g_threads_override{0};

// The partition every participant reads; only `next` is written together.
struct Partition {
    std::atomic<int64_t> next{0};
    int64_t chunks = 0;
    int64_t size = 0;
    int64_t longer = 0;
    const std::function<void(int64_t, int64_t, int64_t)>* body = nullptr;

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
    static_cast<Partition*>(context)->work();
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
    PTP_WORK work = CreateThreadpoolWork(pool_callback, &part, nullptr);
    if (!work) throw std::bad_alloc();
    const int64_t submits = std::min(chunks, 4 * loop_threads());
    for (int64_t i = 0; i < submits; ++i) SubmitThreadpoolWork(work);
    part.work();
    // Callbacks that have not started find nothing left: cancel them.
    WaitForThreadpoolWorkCallbacks(work, TRUE);
    CloseThreadpoolWork(work);
}

}  // namespace tarnwick::dopus
