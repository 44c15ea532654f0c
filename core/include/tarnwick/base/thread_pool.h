// Short tasks on the system thread pool (Windows: TrySubmitThreadpoolCallback;
// elsewhere a small pool of this library's own, as many workers as hardware
// threads, started on first use and kept until exit).
#pragma once

namespace tarnwick {

using PoolWork = void (*)(void* context);

// Runs work(context) on a pool thread. False when the pool refuses the task
// (work then never runs). The work must not throw; the caller waits for it
// by its own means.
bool submit_pool_task(PoolWork work, void* context);

}  // namespace tarnwick
