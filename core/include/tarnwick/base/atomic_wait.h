// Waiting for an atomic to change, and waking its waiters, in place of
// std::atomic's wait and notify, which lose wake-ups in the mingw-w64 build:
// its libstdc++ (GCC 12, which has no futex there) compares the value
// outside the mutex the wait then sleeps under, and the notify takes no
// lock, so a notify that falls between the two is missed and the waiter
// sleeps until the next one, if any comes. Here the waiter compares under
// the mutex of its address's bucket and the wake passes through that mutex:
// a change stored before the wake is always seen.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tarnwick {

namespace detail {

struct WaitBucket {
    std::mutex mutex;
    std::condition_variable changed;
};

// One of a few buckets, chosen by the address; several addresses share one.
WaitBucket& wait_bucket(const void* address);

}  // namespace detail

// Returns once `value` no longer holds `old`.
template <class T>
void wait_while_equal(const std::atomic<T>& value, T old) {
    detail::WaitBucket& bucket = detail::wait_bucket(&value);
    std::unique_lock<std::mutex> hold(bucket.mutex);
    bucket.changed.wait(hold, [&] { return value.load() != old; });
}

// Wakes every waiter on `value` (and the others of its bucket, which look
// again and sleep on): call it after the store that changed the value.
template <class T>
void wake_waiters(const std::atomic<T>& value) {
    detail::WaitBucket& bucket = detail::wait_bucket(&value);
    { std::lock_guard<std::mutex> pass(bucket.mutex); }
    bucket.changed.notify_all();
}

}  // namespace tarnwick
