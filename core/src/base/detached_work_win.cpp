// The Windows body: the module is pinned by the address of the thread
// routine, and the thread leaves through FreeLibraryAndExitThread so that the
// last reference is dropped by the system after the thread has left the
// module's code.
#include <windows.h>

#include <memory>
#include <vector>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/thread_pool.h"

namespace tarnwick {
namespace {

struct DetachedJob {
    std::function<void()> job;
    HMODULE module = nullptr;  // one load count; null when the pin failed
};

DWORD WINAPI detached_thread_main(void* argument) {
    auto* block = static_cast<DetachedJob*>(argument);
    const HMODULE module = block->module;
    {
        std::function<void()> job = std::move(block->job);
        delete block;
        run_detached_closure(job);
    }  // the captures are released here, on this thread, still pinned
    note_detached_job_ended();
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

void CALLBACK detached_pool_callback(PTP_CALLBACK_INSTANCE instance, void* argument) {
    auto* block = static_cast<DetachedJob*>(argument);
    if (block->module) FreeLibraryWhenCallbackReturns(instance, block->module);
    {
        std::function<void()> job = std::move(block->job);
        delete block;
        run_detached_closure(job);
    }
    note_detached_job_ended();
}

bool faulted(uint32_t fault) {
    if ((detached_faults() & fault) == 0) return false;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return true;
}

}  // namespace

namespace {

// The job's block with its module pinned (null when the pin failed).
std::unique_ptr<DetachedJob> pinned_job(std::function<void()> job) {
    auto block = std::make_unique<DetachedJob>();
    block->job = std::move(job);
    note_detached_job_taken();

    // The flag alone (not UNCHANGED_REFCOUNT): the load count rises by one.
    if (faulted(detached_fault_pin) ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&detached_thread_main), &block->module)) {
        TW_WARN("viewer: a background thread could not pin its module (GetLastError {})", GetLastError());
        block->module = nullptr;
    }
    return block;
}

bool start_thread(std::unique_ptr<DetachedJob>& block) {
    if (faulted(detached_fault_thread)) return false;
    const HANDLE thread = CreateThread(nullptr, 0, detached_thread_main, block.get(), 0, nullptr);
    if (!thread) return false;
    block.release();  // the thread owns it now
    // The program's end waits for the thread itself to be gone.
    keep_thread_handle(thread);
    return true;
}

bool submit_to_pool(std::unique_ptr<DetachedJob>& block) {
    if (faulted(detached_fault_pool) || !TrySubmitThreadpoolCallback(detached_pool_callback, block.get(), nullptr))
        return false;
    block.release();  // the pool owns it, pin included
    return true;
}

// Nothing took the job: the pin and the closure go here, on the caller's
// thread.
bool refused(std::unique_ptr<DetachedJob>& block) {
    if (block->module) FreeLibrary(block->module);
    block.reset();
    note_detached_job_ended();
    return false;
}

}  // namespace

bool run_detached(std::function<void()> job) {
    std::unique_ptr<DetachedJob> block = pinned_job(std::move(job));
    if (start_thread(block)) return true;
    TW_WARN("viewer: a background thread could not start (GetLastError {}); trying the system pool", GetLastError());
    if (submit_to_pool(block)) return true;
    TW_WARN("viewer: the system pool refused the work too (GetLastError {})", GetLastError());
    return refused(block);
}

bool run_pooled(std::function<void()> job) {
    std::unique_ptr<DetachedJob> block = pinned_job(std::move(job));
    if (submit_to_pool(block)) return true;
    TW_WARN("viewer: the system pool refused the work (GetLastError {}); trying a thread of its own", GetLastError());
    if (start_thread(block)) return true;
    TW_WARN("viewer: a background thread could not start either (GetLastError {})", GetLastError());
    return refused(block);
}

namespace {

BOOL CALLBACK collect_thread_window(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

}  // namespace

void close_thread_windows() {
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), collect_thread_window, reinterpret_cast<LPARAM>(&windows));
    // Destroying a window may destroy the ones it owns, so each is checked.
    for (HWND w : windows)
        if (IsWindow(w)) DestroyWindow(w);
}

}  // namespace tarnwick
