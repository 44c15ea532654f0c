#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include <windows.h>

#include "base/thread_pool_platform.h"
#include "tarnwick/base/thread_pool.h"

namespace tarnwick {

namespace {

struct Start {
    void (*entry)(void*);
    void* context;
    HMODULE module;  // one load count while the thread runs; null if none
};

DWORD WINAPI run_start(LPVOID parameter) {
    const Start start = *static_cast<Start*>(parameter);
    delete static_cast<Start*>(parameter);
    start.entry(start.context);
    // The system drops the reference once the thread has left this module.
    if (start.module) FreeLibraryAndExitThread(start.module, 0);
    return 0;
}

// The handles of the threads started and not yet seen ended. Never
// destroyed: a worker may start while the process's statics go.
struct Threads {
    std::mutex lock;
    std::vector<HANDLE> handles;

    // Closes the handles of the threads that have ended. Under the lock.
    void close_ended() {
        handles.erase(std::remove_if(handles.begin(), handles.end(),
                                     [](HANDLE h) {
                                         if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) return false;
                                         CloseHandle(h);
                                         return true;
                                     }),
                      handles.end());
    }
};

Threads& threads() {
    static Threads* instance = new Threads();
    return *instance;
}

// A library's unload (its workers hold it loaded, so they have all ended by
// then) closes the handles left; at a program's exit the same.
struct CloseAtUnload {
    ~CloseAtUnload() {
        std::lock_guard hold(threads().lock);
        threads().close_ended();
    }
} close_at_unload;

}  // namespace

bool start_pool_thread(void (*entry)(void*), void* context, uint32_t stack_bytes) {
    Start* start = new (std::nothrow) Start{entry, context, nullptr};
    if (!start) return false;
    // The module this code is linked into (the program or a library).
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&run_start),
                            &start->module))
        start->module = nullptr;
    // A reservation, not a commit: without the flag the size would only be
    // the first commit, and the thread would reserve the program's default.
    HANDLE thread = CreateThread(nullptr, stack_bytes, run_start, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
        if (start->module) FreeLibrary(start->module);
        delete start;
        return false;
    }
    keep_thread_handle(thread);
    return true;
}

bool keep_thread_handle(void* handle) {
    Threads& all = threads();
    std::lock_guard hold(all.lock);
    all.close_ended();
    try {
        all.handles.push_back(HANDLE(handle));
        return true;
    } catch (...) {
        // No memory: this thread is not waited for.
        CloseHandle(HANDLE(handle));
        return false;
    }
}

bool join_started_threads(uint32_t limit_ms) {
    Threads& all = threads();
    // Copies of the handles, so that another call closing the originals
    // meanwhile leaves these valid.
    std::vector<HANDLE> waiting;
    {
        std::lock_guard hold(all.lock);
        all.close_ended();
        for (HANDLE h : all.handles) {
            HANDLE copy = nullptr;
            if (DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0)) {
                try {
                    waiting.push_back(copy);
                } catch (...) {
                    CloseHandle(copy);
                    return false;
                }
            }
        }
    }
    const ULONGLONG until = GetTickCount64() + limit_ms;
    bool ended = true;
    for (HANDLE h : waiting) {
        const ULONGLONG now = GetTickCount64();
        const DWORD rest = now < until ? DWORD(until - now) : 0;
        if (WaitForSingleObject(h, rest) != WAIT_OBJECT_0) ended = false;
        CloseHandle(h);
    }
    std::lock_guard hold(all.lock);
    all.close_ended();
    return ended;
}

}  // namespace tarnwick
