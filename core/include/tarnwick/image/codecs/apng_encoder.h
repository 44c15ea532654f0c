// Animated PNG for recordings: each frame is cut to the rectangle that
// changed since the frame before and compressed at once on a small pool of
// the encoder's own threads while the recording goes on, so that finishing
// only strings the chunks together. Frames are B,G,R,A bytes, rows top
// first, packed; the fourth byte is read by the alpha mode (PngAlphaMode).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace tarnwick {

// Worker threads of a recording's pool: the hardware threads, 1 to 16, and
// when frame_bytes is not 0 at most max(1, 256 MiB / frame_bytes), so that
// the frames held by waiting and running tasks stay bounded.
uint32_t apng_thread_count(uint64_t frame_bytes);

// The compressed bytes an encoder may hold by default: a quarter of the
// machine's memory, at least 256 MiB; 1 GiB when the system cannot say.
uint64_t apng_default_byte_limit();

// A first-in first-out queue of tasks on n threads. submit blocks while
// `limit` tasks wait; the destructor runs what is queued, then joins.
class EncodePool {
public:
    EncodePool(uint32_t threads, uint32_t limit);
    ~EncodePool();
    EncodePool(const EncodePool&) = delete;
    EncodePool& operator=(const EncodePool&) = delete;

    void submit(std::function<void()> task);
    // Returns once every submitted task has run.
    void wait_idle();

private:
    void work();

    std::mutex lock_;
    std::condition_variable work_ready_, space_, idle_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    size_t limit_ = 1;
    size_t pending_ = 0;
    bool stop_ = false;
};

class ApngEncoder {
public:
    // fps is clamped to 1..120; workers 0 picks apng_thread_count; a width
    // or height of 0 makes an encoder that refuses everything. byte_limit
    // bounds the compressed bytes held (0: apng_default_byte_limit).
    ApngEncoder(uint32_t width, uint32_t height, int32_t alpha_mode, uint32_t fps, uint32_t workers = 0,
                uint64_t byte_limit = 0);
    ~ApngEncoder();
    ApngEncoder(const ApngEncoder&) = delete;
    ApngEncoder& operator=(const ApngEncoder&) = delete;

    // Takes the first width x height x 4 bytes of the span. False, and the
    // encoder failed for good, for a shorter span or once the compressed
    // frames passed the byte limit; false for every frame after a failure.
    // Threads that cannot be made throw std::system_error.
    bool add_frame(std::span<const uint8_t> frame);
    // The whole file once every frame is compressed; empty after a failure
    // or with no frame.
    std::vector<uint8_t> finish();

    uint32_t frame_count() const { return frame_count_; }
    // Compressed bytes held so far (those of frames still being compressed
    // are not counted yet).
    uint64_t compressed_bytes() const { return compressed_bytes_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        uint32_t x = 0, y = 0, width = 0, height = 0;
        std::vector<uint8_t> bytes;
    };
    void compress(const std::shared_ptr<const std::vector<uint8_t>>& frame, Slot& slot);

    uint32_t width_ = 0, height_ = 0, fps_ = 1, workers_ = 0;
    int32_t alpha_mode_ = 0;
    uint32_t frame_count_ = 0;
    uint64_t byte_limit_ = 0;
    bool failed_ = false;
    std::atomic<bool> worker_failed_{false};
    std::atomic<uint64_t> compressed_bytes_{0};
    std::deque<Slot> slots_;  // a deque: slots keep their address while more are added
    std::shared_ptr<const std::vector<uint8_t>> previous_;
    std::unique_ptr<EncodePool> pool_;
};

// The rectangle of `current` that differs from `previous` (both frames of
// width x height x 4 bytes): all four bytes compared when alpha_mode is not
// 0, only B, G and R otherwise. 1 x 1 at (0, 0) when nothing differs.
struct ChangeRect {
    uint32_t x = 0, y = 0, width = 1, height = 1;
};
ChangeRect bgra_change_rect(const uint8_t* previous, const uint8_t* current, uint32_t width, uint32_t height,
                            int32_t alpha_mode);

}  // namespace tarnwick
