// The named-pipe loops the channels share: the serving side's accept loop of
// one overlapped instance and its reads and writes waited for against a stop
// event, and the calling side's open of the client end with its retries.
// Each channel keeps its own pipe settings, limits, texts and log lines; the
// loops log nothing.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "tarnwick/base/win_handles.h"

namespace tarnwick::platform {

// How one overlapped read or write ended.
enum class PipeIo {
    Ok,        // done; `error` is ERROR_MORE_DATA when a message read was longer than the buffer
    Failed,    // the system refused or failed it; `error` says why
    Stopped,   // the stop event was set first
    TimedOut,  // the limit passed first
};

// One read (`read`) or write of `bytes` at `buffer` on the overlapped `pipe`,
// with `io_event` (manual reset) as its event, waited for against `stop` for
// at most `limit_ms` (INFINITE for no limit). On the stop event or the limit
// the I/O is cancelled and settled before returning, so the buffer may go.
// `got` is the count moved.
PipeIo pipe_transfer(HANDLE pipe, HANDLE io_event, HANDLE stop, bool read, void* buffer, DWORD bytes, DWORD limit_ms,
                     DWORD& got, DWORD& error);

// The accept loop of one serving instance thread, until `stopping` is set:
// takes an instance from `create` when it holds none (an invalid handle ends
// the loop; `create` reports why), waits for a client against `stop` with an
// overlapped connect on `io_event`, hands a connected pipe to `serve` unless
// `stopping` was set meanwhile, and then closes the instance. `first` is the
// instance made before the thread started, or none.
void serve_pipe_instances(PipeHandle first, HANDLE io_event, HANDLE stop, const std::atomic<bool>& stopping,
                          const std::function<PipeHandle()>& create, const std::function<void(HANDLE)>& serve);

// Opens the client end of the pipe `name` for reading and writing, with
// identification-only impersonation (the server may learn who we are, never
// act as us). While every instance is busy it waits for a free one; while the
// name does not exist it tries again every 20 ms when `retry_absent`, else
// gives up at once; either ends once `timeout_ms` have passed. An invalid
// handle with `error` the last error (ERROR_PIPE_BUSY when every instance
// stayed busy) when the pipe was not opened.
PipeHandle open_pipe_client(const std::wstring& name, uint32_t timeout_ms, bool retry_absent, DWORD& error);

}  // namespace tarnwick::platform
