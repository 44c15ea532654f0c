// The window's load progress: its progress painter (a plain callback and a
// context), called on request under its own lock, and the tick count at
// which the current load started, so that the loading card shows only once a
// load has taken 250 ms. UI thread only: window timer 16 ticks it while an
// open waits or the pane renderer is busy, and a decode run on the UI thread
// ticks it with the final flag from its keep-going test.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tarnwick::dopus {

class LoadProgress {
public:
    // (context, final flag as one byte); runs with the lock held, so it must
    // not call set_painter, tick or stop.
    using Painter = void (*)(void* context, uint8_t final_flag);
    static constexpr uint64_t kDelayMs = 250;

    LoadProgress() = default;
    LoadProgress(const LoadProgress&) = delete;
    LoadProgress& operator=(const LoadProgress&) = delete;

    void set_painter(Painter painter, void* context);
    // Calls the painter with its context and the flag, when one is set and
    // the owner has not stopped it.
    void tick(bool final_flag);
    // `now_ms`: the system tick count in milliseconds.
    void mark_start(uint64_t now_ms);
    uint64_t started() const;
    // True once `now_ms` is at least the start time plus 250.
    bool due(uint64_t now_ms) const;
    // Set once when the owner is destroyed; later ticks paint nothing.
    void stop();
    bool stopped() const;

private:
    mutable std::mutex lock_;
    Painter painter_ = nullptr;
    void* context_ = nullptr;
    std::atomic<uint64_t> started_{0};
    bool stopped_ = false;
};

}  // namespace tarnwick::dopus
