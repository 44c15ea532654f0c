// Crash capture of the shell library, armed once per process beside the
// program-wide crash reporter: unhandled structured exceptions, abort() and
// std::terminate. Explorer's hosts are not ours: a death is written up only
// when its fault address or a frame of its stack lies in this module (a text record in the crash folder, and with
// TARNWICK_CRASH_DUMP a minidump beside it); any other fault goes straight
// to the filter installed before. Once armed the module stays loaded, so
// the filter never points into freed code.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tarnwick::explorer {

// Once per process; later calls do nothing. Never throws.
void arm_crash_capture(const char* host_label);

// What the preview pane is doing, for the record of a death.
struct PreviewContext {
    std::wstring file;             // kept up to 1023 characters
    uint64_t bytes = 0;
    const char* initialise = "none";  // how the pane was initialised (a literal)
    bool pane = false;
    bool sized = false;
    bool pending = false;
    uint32_t retry_ticks = 0;
};
// Replaces the recorded context (the preview is then known) and hands the
// file to the crash reporter. Never throws.
void note_preview_context(const PreviewContext& context);

// The full path of this library's file (UTF-8); empty when it cannot be
// read or is MAX_PATH characters or longer.
std::string shell_module_path();
// LOCALAPPDATA\Tarnwick\crash, or at low integrity (`low_integrity`, by
// default this process's own) the LocalLow store root's "crash" folder, the
// only place such a process may write; empty when LOCALAPPDATA is unknown.
std::wstring shell_crash_folder();
std::wstring shell_crash_folder(bool low_integrity);
// TARNWICK_CRASH_DUMP of 1 to 7 characters not starting with "0".
bool shell_crash_dump_wanted();
// Deletes all but the newest five files with `extension` (".txt", ".dmp")
// in `folder`, by last-write time.
void prune_shell_crash_files(const std::wstring& folder, const wchar_t* extension);

}  // namespace tarnwick::explorer
