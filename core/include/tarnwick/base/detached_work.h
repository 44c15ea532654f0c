// Detached work: one closure run once on a thread of its own, with the code
// module that holds it kept loaded until the closure has finished. The
// viewer's code also runs inside libraries that their host process may
// unload (the Explorer shell library, the Directory Opus plug-in); a thread
// still running in an unloaded library would run in unmapped memory.
//
// No queue, no limit, no ordering: each call starts one thread. When no
// thread can be started the job goes to the system thread pool; when the pool
// refuses too, the closure is destroyed unrun on the calling thread and the
// caller is told. Results go back through whatever the closure carries (as a
// rule a message posted to a window).
//
// Log lines (WARN, the system's error code as the one argument):
// "viewer: a background thread could not pin its module (GetLastError {})",
// "viewer: a background thread could not start (GetLastError {}); trying the
// system pool", "viewer: the system pool refused the work too (GetLastError
// {})". An exception leaving a closure is noted through the boundary logger
// (site "detached job") and dropped; the module is released as usual.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace tarnwick {

// True when a thread or the pool took the job (it runs exactly once, later or
// already); false when neither did (the closure was destroyed unrun). An
// empty closure is taken and ends at once on its thread. Callable from any
// thread; an allocation failure of the job's block reaches the caller.
bool run_detached(std::function<void()> job);

// The same for jobs the window starts again and again (letting go of a
// large value, the merge of each edit's composition): the job goes to the
// system pool first, whose threads are kept and reused (a thread started
// per job costs the UI thread far more under wine), and to a thread of its
// own only when the pool refuses it. The module is pinned the
// same way. Log lines (WARN): "viewer: the system pool refused the work
// (GetLastError {}); trying a thread of its own", "viewer: a background
// thread could not start either (GetLastError {})", and the pin's as above.
bool run_pooled(std::function<void()> job);

// The closure under the detached boundary: runs it, notes and drops any
// exception. Both platform bodies run every job through it.
void run_detached_closure(std::function<void()>& job) noexcept;

// The jobs taken and not yet finished with their captures released. A
// process that ends while one still runs may tear down statics under it; a
// process that can wait (a test program) waits for this to fall to 0.
// Both platform bodies count through the two calls below.
size_t detached_jobs_running();

// Waits until no detached job runs, at most `limit_ms`; true when none does.
// For a program about to return from main, whose exit would tear statics down
// under its jobs: the first job taken adds it to the program's end
// (end_program_threads, which then waits for the jobs' threads). Never from
// a library's unload: by then the process's exit has ended the jobs' threads
// without counting them down.
bool wait_for_detached_jobs(uint32_t limit_ms);

// Destroys the windows still open on the calling thread (an Activity window,
// a host frame). A program waits for its jobs only after this: a window's
// presenter job ends only with its window. Nothing natively, where the
// program has no windows.
void close_thread_windows();
void note_detached_job_taken();
void note_detached_job_ended();

// Test faults: each set bit makes that step fail as if the system refused it
// (with ERROR_NOT_ENOUGH_MEMORY, or ENOMEM natively, as the error code).
enum DetachedFault : uint32_t {
    detached_fault_pin = 1,
    detached_fault_thread = 2,
    detached_fault_pool = 4,
};
void set_detached_faults(uint32_t faults);
uint32_t detached_faults();

// Runs `action` when the scope is left without dismiss(). A long job makes
// one first that posts its failure, so that a job that throws or returns
// early still tells its window (which would otherwise show its progress for
// ever); the job dismisses it once it has posted its result.
template <typename Action>
class FailureGuard {
public:
    explicit FailureGuard(Action action) : action_(std::move(action)) {}
    FailureGuard(const FailureGuard&) = delete;
    FailureGuard& operator=(const FailureGuard&) = delete;
    ~FailureGuard() {
        if (!armed_) return;
        try {
            action_();
        } catch (...) {
        }
    }
    void dismiss() { armed_ = false; }

private:
    Action action_;
    bool armed_ = true;
};

}  // namespace tarnwick
