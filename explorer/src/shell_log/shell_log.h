// The shell library's log, started lazily by the first handler object of a
// process: Explorer's hosts are not ours, so nothing runs at load time.
#pragma once

namespace tarnwick::explorer {

// Once per process (later calls return at once; concurrent first calls wait
// for the one that runs): arms crash capture with `host_label`, installs the
// rotating file sink and the debugger-output sink, applies the level from
// TARNWICK_LOG_LEVEL and logs the banner and this module's path. Never throws.
void ensure_shell_log(const char* host_label);

}  // namespace tarnwick::explorer
