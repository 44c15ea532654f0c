#include <new>

#include <windows.h>

#include "base/thread_pool_platform.h"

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
    CloseHandle(thread);
    return true;
}

}  // namespace tarnwick
