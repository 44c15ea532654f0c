#include <thread>

#include "base/thread_pool_platform.h"

namespace tarnwick {

// The stack size stays the system's: its pages are only touched as used.
bool start_pool_thread(void (*entry)(void*), void* context, uint32_t) {
    try {
        std::thread(entry, context).detach();
        return true;
    } catch (...) {  // no thread (system_error) or no memory for its start
        return false;
    }
}

}  // namespace tarnwick
