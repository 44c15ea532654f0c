#include "tarnwick/base/thread_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "tarnwick/base/sys.h"

namespace tarnwick {

namespace {

// Workers are started as tasks arrive, up to the hardware thread count, and
// wait for more work until the process ends.
class Pool {
public:
    bool submit(PoolWork work, void* context) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (idle_ <= queue_.size() && started_ < sys_hardware_threads()) {
            try {
                std::thread(&Pool::worker, this).detach();
                ++started_;
            } catch (...) {
                if (started_ == 0) return false;  // nobody would ever run it
            }
        }
        try {
            queue_.emplace_back(work, context);
        } catch (...) {
            return false;
        }
        lock.unlock();
        ready_.notify_one();
        return true;
    }

private:
    void worker() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            auto [work, context] = queue_.front();
            queue_.pop_front();
            lock.unlock();
            work(context);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::pair<PoolWork, void*>> queue_;
    size_t idle_ = 0;
    unsigned started_ = 0;
};

// Never destroyed: detached workers may still wait on it while the process
// exits.
Pool& pool() {
    static Pool* instance = new Pool();
    return *instance;
}

}  // namespace

bool submit_pool_task(PoolWork work, void* context) {
    if (!work) return false;
    return pool().submit(work, context);
}

}  // namespace tarnwick
