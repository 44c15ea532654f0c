// Running a helper program directly, never through the command processor:
// CreateProcessW with the program's full path as the application name,
// every argument quoted the way CommandLineToArgvW splits it again, the
// program's own folder as its current directory, and its standard output
// read through an inherited pipe (the only handle it inherits).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

// The argument as CommandLineToArgvW reads it back unchanged: bare when it
// is not empty and holds no blank, tab, newline or double quote; otherwise in
// double quotes, with every quote escaped and the backslashes before a quote
// (or before the closing quote) doubled.
std::wstring quote_argument(std::wstring_view argument);

// The quoted program path, then every argument quoted, separated by blanks.
std::wstring make_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

// The folder part of a path (before its last '\\' or '/'); empty when none.
std::wstring folder_of_path(const std::wstring& path);

// The full path of a loaded module (null: this process's program), read
// into a buffer doubled while the name fills it, up to 65,535 characters;
// empty when it cannot be had whole.
std::wstring module_file_path(HMODULE module);

struct ChildOutcome {
    bool started = false;   // false: the process could not be made (see `error`)
    DWORD exit_code = 0;    // the process's own exit code
    std::string error;      // "CreateProcessW(...) failed (GetLastError N)" and the like
};

// Starts `program` with `arguments` and no console window, hands each piece
// of its standard output to `output` as it arrives (standard error stays the
// caller's), waits for it to end and returns its exit code.
ChildOutcome run_child(const std::wstring& program, const std::vector<std::wstring>& arguments,
                       const std::function<void(std::string_view)>& output);

struct DetachedStart {
    bool started = false;
    DWORD process_id = 0;
    std::string error;  // "CreateProcessW failed (GetLastError N)" and the like
};

// Starts `program` with `arguments` to outlive the caller: no console, and
// standard input and output on the null device (the only handles it
// inherits), so that nothing of the caller's, a pipe a script reads to its
// end above all, is held open by it.
DetachedStart start_detached(const std::wstring& program, const std::vector<std::wstring>& arguments);

}  // namespace tarnwick::platform
