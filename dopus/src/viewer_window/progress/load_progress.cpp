/*
 * Keeps a paint callback and a load's start time: the callback, its context and the stop flag are
 * touched only under one mutex, the start time through an atomic.
 */
#include "viewer_window/progress/load_progress.h"

namespace tarnwick::dopus {

void LoadProgress::set_painter(Painter painter, void* context) {
    std::lock_guard<std::mutex> hold(lock_);
    painter_ = painter;
    context_ = context;
}

void LoadProgress::tick(bool final_flag) {
    std::lock_guard<std::mutex> hold(lock_);
    // Once the owner is being destroyed the context is going: paint nothing.
    if (!painter_ || stopped_) return;
    painter_(context_, final_flag ? 1 : 0);
}

void LoadProgress::mark_start(uint64_t now_ms) { started_.store(now_ms); }

uint64_t LoadProgress::started() const { return started_.load(); }

bool LoadProgress::due(uint64_t now_ms) const {
    const uint64_t start = started_.load();
    // The first test keeps an earlier `now_ms` from wrapping the unsigned difference; started at
    // 1000, a load is due from 1250.
    return now_ms >= start && now_ms - start >= kDelayMs;
}

void LoadProgress::stop() {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
}

bool LoadProgress::stopped() const {
    std::lock_guard<std::mutex> hold(lock_);
    return stopped_;
}

}  // namespace tarnwick::dopus
