// The surrogate probe: what the process Explorer loaded this library into
// may do (its integrity, files, registry, clipboard, processes, the render
// helper), measured once per process when the user switched it on
// (HKCU\Software\Classes\CLSID\{thumbnail class}, DWORD "SurrogateProbe"),
// so that a support log shows why a thumbnail or a preview failed. It
// leaves nothing behind: its files are deleted on close, its registry value
// at once, the clipboard is only read, and it waits at most 5000 ms for a
// process it starts.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tarnwick::explorer {

// One measurement line: what was tried, and how it went (UTF-8 both).
struct ProbeStep {
    std::string label;
    std::string value;
};

// The switch; logs "probe: gate read status {}, value {}". Never throws.
bool surrogate_probe_enabled();
// The host facts, in a fixed order; `path` (else the "SurrogateProbeFile"
// value) adds the steps about the file and its folder. Never throws (an
// exception gives an empty list).
std::vector<ProbeStep> measure_host(const std::wstring& path);
// The whole probe, logged, on the first call in a process when switched on;
// later calls return at once (concurrent ones wait for the first). Never
// throws.
void run_surrogate_probe_once(const std::wstring& path);

// "system", "high", "medium", "low" or "untrusted" for a token's
// integrity RID.
const char* integrity_name(DWORD rid);
// The last sub-authority of the token's integrity level; 0 when it cannot
// be read. With no token, this process's own.
DWORD integrity_rid(HANDLE token = nullptr);

}  // namespace tarnwick::explorer
