// The lock-free hand-over between a streamed capture's threads: a bounded
// multi-producer multi-consumer ring (each cell carries a sequence number
// that says whose turn it is) and the triple buffer through which the frame
// hands the newest camera view to the stream worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace tarnwick::render {

template <class T>
class Stream_Ring {
public:
    // `capacity` must be a power of two; anything else is rounded up.
    void init(int64_t capacity) {
        int64_t n = 1;
        while (n < capacity) n <<= 1;
        cells_ = std::make_unique<Cell[]>(size_t(n));
        for (int64_t i = 0; i < n; ++i) cells_[size_t(i)].seq.store(i, std::memory_order_relaxed);
        mask_ = n - 1;
        enqueue_.store(0, std::memory_order_relaxed);
        dequeue_.store(0, std::memory_order_relaxed);
    }

    int64_t capacity() const { return mask_ + 1; }

    // False when the ring is full.
    bool push(const T& value) {
        int64_t p = enqueue_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[size_t(p & mask_)];
            const int64_t seq = cell.seq.load(std::memory_order_acquire);
            if (seq == p) {
                if (enqueue_.compare_exchange_weak(p, p + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    cell.seq.store(p + 1, std::memory_order_release);
                    return true;
                }
            } else if (seq < p) {
                return false;
            } else {
                p = enqueue_.load(std::memory_order_relaxed);
            }
        }
    }

    // False when the ring is empty.
    bool pop(T& out) {
        int64_t p = dequeue_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[size_t(p & mask_)];
            const int64_t seq = cell.seq.load(std::memory_order_acquire);
            if (seq == p + 1) {
                if (dequeue_.compare_exchange_weak(p, p + 1, std::memory_order_relaxed)) {
                    out = cell.value;
                    cell.seq.store(p + mask_ + 1, std::memory_order_release);
                    return true;
                }
            } else if (seq < p + 1) {
                return false;
            } else {
                p = dequeue_.load(std::memory_order_relaxed);
            }
        }
    }

private:
    struct Cell {
        std::atomic<int64_t> seq{0};
        T value{};
    };
    std::unique_ptr<Cell[]> cells_;
    int64_t mask_ = -1;
    alignas(64) std::atomic<int64_t> enqueue_{0};
    alignas(64) std::atomic<int64_t> dequeue_{0};
};

// Three slots: one the producer writes, one the consumer reads, and the
// newest published one in `word` (its slot index, plus 4 while unread).
template <class T>
struct Triple_Buffer {
    T slots[3]{};
    std::atomic<int32_t> word{1};
    int32_t write = 0;  // the producer's
    int32_t read = 2;   // the consumer's

    void publish(const T& value) {
        slots[write] = value;
        write = word.exchange(write | 4, std::memory_order_acq_rel) & 3;
    }

    // True with the newest value when one arrived since the last take.
    bool take(T& out) {
        if (!(word.load(std::memory_order_acquire) & 4)) return false;
        read = word.exchange(read, std::memory_order_acq_rel) & 3;
        out = slots[read];
        return true;
    }
};

}  // namespace tarnwick::render
