// The process's one set of worker threads: started as work arrives, up to the
// hardware thread count, and kept waiting for more until the program ends
// them (end_pool_workers, which end_program_threads runs). A worker left without work for WORKER_IDLE_EXIT_MS ends;
// on Windows each holds a reference on the module it runs in until then, so
// a library linked with this one (a shell extension, a plug-in) is unloaded
// only once its workers have left its code. On Windows each worker also
// reserves a small stack (WORKER_STACK_BYTES), since a new thread there pays
// for every page of its stack when it starts; elsewhere they get the
// system's default.
#pragma once

#include <cstdint>

namespace tarnwick {

// The stack a worker reserves on Windows. The deepest work measured on the
// workers (an FBX mesh's conversion) took about 21 KB with the address
// sanitizer's frames; the margin is for the picture decodes of a folder's
// swatches, which also run here.
inline constexpr uint32_t WORKER_STACK_BYTES = 512 * 1024;

inline constexpr uint32_t WORKER_IDLE_EXIT_MS = 30000;

using PoolWork = void (*)(void* context);
using PoolTask = void (*)(void* context, uint32_t index);

// Runs work(context) on a worker. False when the pool refuses the task
// (no worker could be started and none runs yet, or no memory): work then
// never runs. The work must not throw; the caller waits for it by its own
// means.
bool submit_pool_task(PoolWork work, void* context);

// Runs task(context, i) for every i in [0, count) and returns when all have
// finished: task 0 on the calling thread first, the others on workers as
// they come free, and whichever of them no worker has begun when the caller
// is done with its own the caller runs itself, in order. So a call from a
// worker, or from many threads at once, never waits on a worker that is not
// coming, and a worker that cannot be started (or no memory for the queue)
// only means fewer hands. The task must not throw.
void run_pool_tasks(uint32_t count, PoolTask task, void* context);

// Until more work comes, a worker with nothing to do ends at once (those
// waiting now, and the busy ones as they finish), giving back its hold on
// the module; work queued after this starts workers that wait as before.
// For a library whose host is about to free it (a plug-in's uninit), so
// that it leaves the process then rather than WORKER_IDLE_EXIT_MS later.
void release_idle_pool_workers();

// Ends every worker, those waiting at once and the busy ones as their task
// returns, and waits until their threads have ended (the thread itself, not
// only its loop: a worker still leaving its thread at a process's exit is
// one the exit may cut off in the middle of a wait). True when all have
// ended within limit_ms. Work queued later starts workers again.
bool end_pool_workers(uint32_t limit_ms);

// Waits until every worker thread started so far, and every thread handed
// over to keep_thread_handle, has ended, at most limit_ms; true when all
// have. end_pool_workers ends with it.
bool join_started_threads(uint32_t limit_ms);

// Windows: takes over the handle of a thread the caller started (a detached
// job's), so that join_started_threads waits for that thread too; the handle
// is closed once the thread has ended. False (the handle closed at once)
// when there is no memory to keep it. Elsewhere unused: false.
bool keep_thread_handle(void* handle);

// The number of workers running now (for tests).
uint32_t pool_worker_count();

// For tests: how long a worker waits for work before it ends (default
// WORKER_IDLE_EXIT_MS), from now on for every worker.
void set_pool_idle_exit_ms(uint32_t ms);

}  // namespace tarnwick
