#include "tarnwick/base/atomic_wait.h"

#include <cstdint>

namespace tarnwick::detail {

WaitBucket& wait_bucket(const void* address) {
    constexpr uintptr_t count = 16;
    // Never destroyed: a thread may still wait or wake while the process's
    // statics are torn down.
    static WaitBucket* const buckets = new WaitBucket[count];
    return buckets[(reinterpret_cast<uintptr_t>(address) >> 4) % count];
}

}  // namespace tarnwick::detail
