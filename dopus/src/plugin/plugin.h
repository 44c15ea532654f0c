// The bodies behind the plug-in's exports that read and write the host's
// records, for the exports and their tests.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

// Once per process: installs the host, the log sinks and the crash
// reporter, sets the log threshold, writes the banner and retires the older
// plug-in file.
void start_up();

// The extensions the plug-in handles, ";"-separated, with their dots.
const wchar_t* plugin_extension_list();

// Fills the plug-in information record; false for a null record or one
// whose size field is below 132.
bool identify_plugin(void* record);

// Fills the file information record when the plug-in takes the file.
bool identify_file_record(const wchar_t* path, void* record, HANDLE abort);

}  // namespace tarnwick::dopus
