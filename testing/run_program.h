// Runs another program from a test (an encoder to compare with, a script
// that fetches samples): the program is looked up on the search path and
// gets its arguments as a vector, with no shell in between, so that paths
// need no quoting. The platform part is run_program_win.cpp or
// run_program_posix.cpp.
#pragma once

#include <string>
#include <vector>

namespace tw_test {

enum class ProgramOutput { discard, show };

// Runs args[0] with args[1..] and waits for it. Returns its exit status, or
// -1 when it could not be started (not installed, say) or did not exit
// normally. With ProgramOutput::discard its standard output and error go to
// the null device; with show they are the test's own.
int run_program(const std::vector<std::string>& args, ProgramOutput output = ProgramOutput::discard);

}  // namespace tw_test
