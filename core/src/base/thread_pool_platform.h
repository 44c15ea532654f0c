// The pool's worker threads (Windows: CreateThread with a small stack
// reservation; elsewhere std::thread), each kept until it has ended so that
// the pool can wait for the threads themselves to be gone.
#pragma once

#include <cstdint>

namespace tarnwick {

// Starts entry(context) on a new thread. False when the system cannot make
// one.
bool start_pool_thread(void (*entry)(void*), void* context, uint32_t stack_bytes);

}  // namespace tarnwick
