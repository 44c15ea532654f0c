// The test main's platform part: a Windows body and a POSIX body.
#pragma once

namespace tw_test {

// Windows: from now on an unhandled exception (an access violation, say)
// prints its code and address to stderr, then ends the process with that
// code, so that the test fails with a reason. Elsewhere nothing: the
// sanitizers report crashes there.
void install_crash_report();

}  // namespace tw_test
