// The test main's platform part: a Windows body and a POSIX body.
#pragma once

namespace tw_test {

// Windows: from now on an unhandled exception (an access violation, say)
// prints its code and address to stderr, then ends the process with that
// code, so that the test fails with a reason. Elsewhere nothing: the
// sanitizers report crashes there.
void install_crash_report();

// Windows, with TW_EXIT_WATCH=SECONDS set (1 to 3600): called as main
// returns; a thread that, when the process still runs SECONDS later, prints
// every other thread to stderr (its id, start address and the return
// addresses of its stack, each as module+offset) and goes on watching, once
// every SECONDS. Nothing otherwise, and nothing elsewhere. For a program that
// stays alive after it has finished: the static destructors and the system's
// exit run after main, where no debugger has been seen to attach under wine.
void watch_exit();

}  // namespace tw_test
