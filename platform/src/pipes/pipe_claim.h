// The claim of a pipe name by its one server: a named mutex, made before the
// pipe's first instance and held while the server's instances live.
// FILE_FLAG_FIRST_PIPE_INSTANCE does not hold everywhere (wine creates the
// instance anyway, leaving it to the instance count), so without the claim a
// second server starting while the first is making its instances would
// serve the name too, and clients would reach either one.
#pragma once

#include <windows.h>

#include <string>

#include "tarnwick/base/win_handles.h"

namespace tarnwick::platform {

// "Local\tarnwick-pipe-claim-" and the pipe name, its slashes made '-'.
std::wstring pipe_claim_name(const std::string& pipe_name);

// The claim of `pipe_name` for this server: valid when it is now this
// server's, closed with it. An invalid handle when it is not: `error` is
// ERROR_ALREADY_EXISTS when another server holds it, ERROR_ACCESS_DENIED when
// an object of that name shuts us out (which counts as held too), or why it
// could not be made.
MutexHandle claim_pipe_name(const std::string& pipe_name, DWORD& error);

}  // namespace tarnwick::platform
