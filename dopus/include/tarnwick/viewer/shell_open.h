// Opening folders, web pages and files with the shell's "open" verb, and the
// shell stub that automated runs switch on (TARNWICK_TEST_SHELL_STUB, any
// value, read once per process; or forced by set_shell_stub): while it is on,
// a request is counted instead of performed and reads as success (42). The
// file chooser honours the same stub. Each absorbed request logs at WARN
// "shell: the shell stub is on, so an open request was counted and nothing
// was started" (the target is not named).
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

// The shell's answer (above 32 is success); 42 when the stub absorbed it.
intptr_t shell_open(const wchar_t* target);
intptr_t shell_open_with(const wchar_t* target, const wchar_t* parameters);
// Shows a folder with the shell's "explore" verb, only when `folder` names a
// directory that exists (never a file, an address or anything the shell would
// run); 0 otherwise, logged at WARN "shell: refusing to show a folder that is
// not an existing directory" (the path is not named). Folder openers use this
// for every stored or computed folder path.
intptr_t shell_explore_folder(const wchar_t* folder);

bool shell_stub_enabled();
// Sets or clears the forced state; the environment switch stays as read.
void set_shell_stub(bool on);
void count_shell_stub_open();
int32_t shell_stub_open_count();

}  // namespace tarnwick::dopus
