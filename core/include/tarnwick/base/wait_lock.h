// A process-wide lock for work of one kind that detached jobs take (the
// settings saves, the environment folder, the floor imports). It is one
// flag: constant-initialised and with nothing to destroy, so a job that
// still holds or wants it while the process's statics are torn down finds
// it whole. A waiter sleeps through atomic_wait.h (std::atomic's own wait
// loses wake-ups in the mingw-w64 build). Not fair: a release wakes every
// waiter and whichever takes the flag first holds it; the others sleep on.
// Not recursive: the holder's own try_lock answers false.
//
// It meets the standard's Lockable, so std::lock_guard holds it for a scope.
#pragma once

#include <atomic>
#include <type_traits>

#include "tarnwick/base/atomic_wait.h"

namespace tarnwick {

class WaitLock {
public:
    constexpr WaitLock() = default;
    WaitLock(const WaitLock&) = delete;
    WaitLock& operator=(const WaitLock&) = delete;

    // Takes the lock when it is free: true when taken, false when another
    // (or this) thread holds it.
    bool try_lock() { return !held_.exchange(true); }

    // Takes the lock, sleeping while another thread holds it.
    void lock() {
        while (!try_lock()) wait_while_equal(held_, true);
    }

    // Frees the lock and wakes its waiters; only the holder calls it.
    void unlock() {
        held_.store(false);
        wake_waiters(held_);
    }

private:
    std::atomic<bool> held_{false};
};

static_assert(std::is_trivially_destructible_v<WaitLock>);

}  // namespace tarnwick
