// Starting one detached worker thread of the pool (Windows: CreateThread with
// a small stack reservation; elsewhere std::thread).
#pragma once

#include <cstdint>

namespace tarnwick {

// Starts entry(context) on a new thread that is never joined. False when the
// system cannot make one.
bool start_pool_thread(void (*entry)(void*), void* context, uint32_t stack_bytes);

}  // namespace tarnwick
