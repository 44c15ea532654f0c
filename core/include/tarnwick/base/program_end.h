// Ending a program's own threads before its process exits.
//
// A process's exit ends its other threads wherever they are. Under wine a
// thread ended inside the short step of a wait that holds the wait queue's
// lock leaves that lock taken, and the exit's next wake on the same queue
// (a lock released or a condition notified by a static's destructor or a
// library's detach) spins on it for ever: the process never ends, and holds
// whatever output its starter reads. So a program ends and joins every
// thread of its own before its entry returns or it calls exit:
// end_program_threads runs the stops its layers added (the detached jobs',
// a watcher's), the latest added first, then ends the pool's workers.
//
// As a net for a program that returns without the call (a test program, an
// exit from deep inside), the first stop added or pool worker started in a
// program also has the C runtime run end_program_threads when the program
// exits (waiting up to 2 s), before the statics made until then are
// destroyed. Not in a
// library: its exit steps run under the loader's lock, after the process's
// exit has ended its threads.
#pragma once

#include <cstdint>

namespace tarnwick {

// How long a program's end waits for its threads in all.
inline constexpr uint32_t PROGRAM_END_LIMIT_MS = 10000;

// Ends threads of one kind and waits for them, at most limit_ms; true when
// none is left.
using ThreadStop = bool (*)(uint32_t limit_ms);

// Adds a stop for end_program_threads (once each: a stop added again is not
// added twice).
void add_thread_stop(ThreadStop stop);

// Runs every stop added, the latest first, then ends the pool's workers,
// within limit_ms in all; true when every one of them ended its threads.
// Callable again (each later call finds less to end).
bool end_program_threads(uint32_t limit_ms = PROGRAM_END_LIMIT_MS);

// For the pool: its first worker in a program arms the exit net.
void note_program_threads();

}  // namespace tarnwick
