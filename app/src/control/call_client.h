// The one-shot control client of `tarnwick_view --call`: runs one request
// taken from its command line against a serving viewer (starting one when
// none answers) and prints the answer on standard output. Windows-only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "route_options.h"

namespace tarnwick::app {

// The --call mode. `arguments` are the command-line words after --call.
// Exit codes: 0 done (Ok or Partial), 1 no viewer answered, 2 the viewer
// refused (or a look's picture could not be written), 64 the words do not
// parse, the endpoint name is not one, or the apply file cannot be read.
int run_call(const std::vector<std::wstring>& arguments, const RouteOptions& options);

// Writes the bytes to standard output; without one, to the parent's console
// (attached for the write); otherwise they are dropped.
void write_stdout(std::string_view text);

// The largest file whose bytes a finished job's "wrote <path>" line may
// print in place of the answer.
inline constexpr uint64_t PRINTED_FILE_LIMIT = 64ull << 20;

}  // namespace tarnwick::app
