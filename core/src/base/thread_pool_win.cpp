#include <new>

#include <windows.h>

#include "base/thread_pool_platform.h"

namespace tarnwick {

namespace {

struct Start {
    void (*entry)(void*);
    void* context;
};

DWORD WINAPI run_start(LPVOID parameter) {
    const Start start = *static_cast<Start*>(parameter);
    delete static_cast<Start*>(parameter);
    start.entry(start.context);
    return 0;
}

}  // namespace

bool start_pool_thread(void (*entry)(void*), void* context, uint32_t stack_bytes) {
    Start* start = new (std::nothrow) Start{entry, context};
    if (!start) return false;
    // A reservation, not a commit: without the flag the size would only be
    // the first commit, and the thread would reserve the program's default.
    HANDLE thread = CreateThread(nullptr, stack_bytes, run_start, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    CloseHandle(thread);
    return true;
}

}  // namespace tarnwick
