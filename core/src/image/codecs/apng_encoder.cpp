/*
 * Builds an animated PNG from full BGRA frames, compressing them on worker threads. The caller's
 * thread compares each new frame with the previous one, keeps only the changed rectangle in a
 * slot, and queues a task that filters and deflates that rectangle into the slot. Slots stay in
 * frame order whatever order the tasks end in. Finishing waits for the pool to go idle, then
 * writes the chunks from the slots; after a successful finish the encoder takes no more frames. A
 * failure on either side is remembered and makes the result empty.
 */
#include "tarnwick/image/codecs/apng_encoder.h"

#include <algorithm>
#include <cstring>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/base/zlib_writer.h"

namespace tarnwick {

namespace {

constexpr uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Little-endian words of two pixels: the alpha bytes are the top byte of
// each half, left out when the alpha mode ignores them.
constexpr uint64_t colour_mask = 0x00FFFFFF00FFFFFFull;

// Copied with memcpy because the pixel rows need not be aligned for a 64-bit read.
inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline bool pixel_differs(const uint8_t* a, const uint8_t* b, uint32_t compared) {
    return std::memcmp(a, b, compared) != 0;
}

// Sixteen bytes (four pixels) at a time from the left, then pixel by pixel.
// width when the row holds no difference.
uint32_t first_difference(const uint8_t* a, const uint8_t* b, uint32_t width, uint64_t mask, uint32_t compared) {
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const uint8_t* pa = a + size_t(x) * 4;
        const uint8_t* pb = b + size_t(x) * 4;
        // mask and compared must cover the same channels. A difference here only ends the block
        // loop; the pixel loop below then finds which of the four pixels it is.
        if (((load64(pa) ^ load64(pb)) | (load64(pa + 8) ^ load64(pb + 8))) & mask) break;
    }
    for (; x < width; ++x)
        if (pixel_differs(a + size_t(x) * 4, b + size_t(x) * 4, compared)) return x;
    return width;
}

// The same from the right; only called on a row known to differ.
uint32_t last_difference(const uint8_t* a, const uint8_t* b, uint32_t width, uint64_t mask, uint32_t compared) {
    // Blocks are counted from the right edge: with width 10 they cover pixels 6 to 9, then 2 to 5,
    // and the pixel loop handles 1 and 0.
    uint32_t end = width;
    for (; end >= 4; end -= 4) {
        const uint8_t* pa = a + size_t(end - 4) * 4;
        const uint8_t* pb = b + size_t(end - 4) * 4;
        if (((load64(pa) ^ load64(pb)) | (load64(pa + 8) ^ load64(pb + 8))) & mask) break;
    }
    for (uint32_t x = end; x > 0; --x)
        if (pixel_differs(a + size_t(x - 1) * 4, b + size_t(x - 1) * 4, compared)) return x - 1;
    return 0;
}

void put_be16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

// Caps the threads so that one raw frame per thread stays within 256 MiB, but gives at least one.
// A 3840 x 2160 frame takes 33,177,600 bytes, which allows 8 threads; a size of 0 skips this cap.
uint32_t apng_thread_count(uint64_t frame_bytes) {
    uint32_t n = std::clamp<uint32_t>(sys_hardware_threads(), 1, 16);
    if (frame_bytes != 0) n = std::min<uint64_t>(n, std::max<uint64_t>(1, (uint64_t(256) << 20) / frame_bytes));
    return n;
}

// A quarter of the machine's memory, but not below 256 MiB; 1 GiB when the total is unknown.
uint64_t apng_default_byte_limit() {
    const uint64_t total = sys_total_memory();
    if (total == 0) return uint64_t(1) << 30;
    return std::max<uint64_t>(total / 4, uint64_t(256) << 20);
}

// limit bounds the tasks waiting in the queue, not those running. If a thread cannot be started,
// the ones already running are stopped and joined before rethrowing: the destructor does not run
// for a half-built pool, and destroying a joinable std::thread ends the program.
EncodePool::EncodePool(uint32_t threads, uint32_t limit) : limit_(std::max<uint32_t>(limit, 1)) {
    threads_.reserve(threads);
    try {
        for (uint32_t i = 0; i < std::max<uint32_t>(threads, 1); ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        work_ready_.notify_all();
        for (auto& t : threads_) t.join();
        throw;
    }
}

// Stopping does not discard work: the threads leave only once the queue is empty, so queued tasks
// still run before the joins return.
EncodePool::~EncodePool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    work_ready_.notify_all();
    space_.notify_all();
    for (auto& t : threads_) t.join();
}

// Blocks while the queue is full, which slows the producer down to the workers' pace. Once the
// pool is stopping the task is dropped.
void EncodePool::submit(std::function<void()> task) {
    std::unique_lock<std::mutex> hold(lock_);
    space_.wait(hold, [&] { return queue_.size() < limit_ || stop_; });
    if (stop_) return;
    queue_.push_back(std::move(task));
    // Counts queued and running tasks together, so wait_idle does not return while a task already
    // taken from the queue is still working.
    ++pending_;
    hold.unlock();
    work_ready_.notify_one();
}

void EncodePool::wait_idle() {
    std::unique_lock<std::mutex> hold(lock_);
    idle_.wait(hold, [&] { return pending_ == 0; });
}

void EncodePool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> hold(lock_);
            work_ready_.wait(hold, [&] { return !queue_.empty() || stop_; });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        space_.notify_one();
        // Runs without the lock so that other workers and submit can go on. A task must not throw,
        // since nothing here catches it; ApngEncoder::compress catches its own exceptions.
        task();
        {
            std::lock_guard<std::mutex> hold(lock_);
            --pending_;
        }
        idle_.notify_all();
    }
}

// The smallest rectangle holding the changed pixels. right and bottom are inclusive while
// scanning, hence the + 1: changes in columns 3 to 7 give width 5. Alpha mode 0 ignores
// differences in alpha alone.
ChangeRect bgra_change_rect(const uint8_t* previous, const uint8_t* current, uint32_t width, uint32_t height,
                            int32_t alpha_mode) {
    const uint64_t mask = alpha_mode == 0 ? colour_mask : ~uint64_t(0);
    const uint32_t compared = alpha_mode == 0 ? 3 : 4;
    const size_t row_bytes = size_t(width) * 4;
    uint32_t left = width, right = 0, top = height, bottom = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* a = previous + row_bytes * y;
        const uint8_t* b = current + row_bytes * y;
        const uint32_t first = first_difference(a, b, width, mask, compared);
        if (first == width) continue;
        const uint32_t last = last_difference(a, b, width, mask, compared);
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (top == height) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

ApngEncoder::ApngEncoder(uint32_t width, uint32_t height, int32_t alpha_mode, uint32_t fps, uint32_t workers,
                         uint64_t byte_limit)
    : width_(width),
      height_(height),
      fps_(std::clamp<uint32_t>(fps, 1, 120)),
      workers_(workers),
      alpha_mode_(alpha_mode),
      byte_limit_(byte_limit != 0 ? byte_limit : apng_default_byte_limit()),
      failed_(width == 0 || height == 0) {}

ApngEncoder::~ApngEncoder() {
    // The pool runs what is queued before its threads end; the tasks use
    // the slots, so it goes first.
    pool_.reset();
}

// Runs on a pool thread and writes only its own slot, so the slots need no lock. Failures are
// passed on through worker_failed_ because nobody takes a result from the task.
void ApngEncoder::compress(const std::shared_ptr<const std::vector<uint8_t>>& frame, Slot& slot) {
    try {
        std::vector<uint8_t> rows = filter_png_rows(*frame, width_, height_, slot.x, slot.y, slot.width,
                                                    slot.height, alpha_mode_);
        if (rows.empty()) {
            worker_failed_.store(true, std::memory_order_relaxed);
            return;
        }
        slot.bytes = zlib_compress(rows);
        compressed_bytes_.fetch_add(slot.bytes.size(), std::memory_order_relaxed);
    } catch (...) {
        worker_failed_.store(true, std::memory_order_relaxed);
    }
}

bool ApngEncoder::add_frame(std::span<const uint8_t> frame) {
    if (failed_) return false;
    const uint64_t frame_bytes = uint64_t(width_) * height_ * 4;
    // Compressed sizes arrive as tasks end, so frames still in flight are not counted here; finish
    // tests the limit again.
    if (frame.size() < frame_bytes || compressed_bytes() > byte_limit_ ||
        worker_failed_.load(std::memory_order_relaxed)) {
        failed_ = true;
        return false;
    }
    ChangeRect rect{0, 0, width_, height_};
    if (previous_) rect = bgra_change_rect(previous_->data(), frame.data(), width_, height_, alpha_mode_);
    // The pool task and previous_ share this copy, so the caller's buffer is free for reuse on
    // return and the next frame can be compared while this one is still being compressed.
    auto copy = std::make_shared<const std::vector<uint8_t>>(frame.begin(), frame.begin() + ptrdiff_t(frame_bytes));
    if (!pool_) {
        const uint32_t n = workers_ != 0 ? workers_ : apng_thread_count(frame_bytes);
        pool_ = std::make_unique<EncodePool>(n, n);
    }
    // The task keeps a reference to this slot, so slots_ must not move its elements when it grows.
    Slot& slot = slots_.emplace_back();
    slot.x = rect.x;
    slot.y = rect.y;
    slot.width = rect.width;
    slot.height = rect.height;
    pool_->submit([this, copy, &slot] { compress(copy, slot); });
    previous_ = std::move(copy);
    ++frame_count_;
    return true;
}

std::vector<uint8_t> ApngEncoder::finish() {
    // Needed before anything is read from the slots. The pool's lock also makes the workers'
    // writes visible here, which is why relaxed atomics are enough.
    if (pool_) pool_->wait_idle();
    previous_.reset();
    if (failed_ || worker_failed_.load(std::memory_order_relaxed) || frame_count_ == 0 ||
        compressed_bytes() > byte_limit_)
        return {};
    std::vector<uint8_t> out;
    out.reserve(size_t(compressed_bytes()) + size_t(frame_count_) * 64 + 64);
    out.insert(out.end(), png_signature, png_signature + 8);
    append_png_chunk(out, "IHDR", png_ihdr(width_, height_));
    uint8_t actl[8];
    put_be32(actl, frame_count_);
    put_be32(actl + 4, 0);
    append_png_chunk(out, "acTL", actl);
    // fcTL and fdAT share one running number while IDAT has none: three frames give fcTL 0, IDAT,
    // fcTL 1, fdAT 2, fcTL 3, fdAT 4.
    uint32_t sequence = 0;
    bool first = true;
    std::vector<uint8_t> data;
    for (Slot& slot : slots_) {
        uint8_t fctl[26];
        put_be32(fctl, sequence++);
        put_be32(fctl + 4, slot.width);
        put_be32(fctl + 8, slot.height);
        put_be32(fctl + 12, slot.x);
        put_be32(fctl + 16, slot.y);
        // The delay is the fraction 1 / fps_ seconds, so no rounding to milliseconds takes place.
        put_be16(fctl + 20, 1);
        put_be16(fctl + 22, fps_);
        fctl[24] = 0;  // dispose: none
        fctl[25] = 0;  // blend: source
        append_png_chunk(out, "fcTL", fctl);
        bool written;
        if (first) {
            written = append_png_chunk(out, "IDAT", slot.bytes);
            first = false;
        } else {
            data.resize(4 + slot.bytes.size());
            put_be32(data.data(), sequence++);
            if (!slot.bytes.empty()) std::memcpy(data.data() + 4, slot.bytes.data(), slot.bytes.size());
            written = append_png_chunk(out, "fdAT", data);
        }
        if (!written) return {};
        // Each frame's bytes go as soon as they are copied out, so the
        // file and the frames are not held twice in full.
        std::vector<uint8_t>().swap(slot.bytes);
    }
    append_png_chunk(out, "IEND", {});
    slots_.clear();
    frame_count_ = 0;
    failed_ = true;  // the frames are gone: a second finish gives nothing
    return out;
}

}  // namespace tarnwick
