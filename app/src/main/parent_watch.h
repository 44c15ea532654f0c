// --parent PID: a serving viewer started by another process closes itself
// once that process has ended and its own status says it is not busy.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tarnwick::app {

struct ParentWatch {
    uint32_t parent = 0;
    HWND frame = nullptr;
    std::string pipe_name;  // the control pipe this viewer serves
};

// The parent process opened for waiting, or null when it is gone. A process
// of that id created after this program is not the parent (its id was
// reused after the parent ended) and counts as gone too.
HANDLE open_parent_process(uint32_t parent);

// Starts the watcher thread, which owns the record; false when no thread
// could be started.
bool start_parent_watch(ParentWatch watch);

}  // namespace tarnwick::app
