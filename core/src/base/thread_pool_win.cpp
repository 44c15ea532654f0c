#include "tarnwick/base/thread_pool.h"

#include <new>

#include <windows.h>

namespace tarnwick {

namespace {

struct Submitted {
    PoolWork work;
    void* context;
};

VOID CALLBACK run_submitted(PTP_CALLBACK_INSTANCE, PVOID parameter) {
    Submitted* s = static_cast<Submitted*>(parameter);
    Submitted copy = *s;
    delete s;
    copy.work(copy.context);
}

}  // namespace

bool submit_pool_task(PoolWork work, void* context) {
    if (!work) return false;
    Submitted* s = new (std::nothrow) Submitted{work, context};
    if (!s) return false;
    if (!TrySubmitThreadpoolCallback(run_submitted, s, nullptr)) {
        delete s;
        return false;
    }
    return true;
}

}  // namespace tarnwick
