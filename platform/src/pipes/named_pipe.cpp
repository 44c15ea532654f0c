/*
 * Serves pipe clients one at a time per loop and moves bytes with I/O that a stop event can
 * interrupt. The serving loop takes an instance, accepts a client, hands the pipe to the callback
 * and closes the instance before the next round. The connect and each transfer wait on their own
 * event beside the stop event; when they end early they cancel the I/O and wait for it to settle,
 * as its OVERLAPPED lives on the stack. The calling side opens its end without overlapped I/O and
 * retries until its time is spent.
 */
#include "named_pipe.h"

namespace tarnwick::platform {

namespace {

// Waits for a client on `pipe` against `stop`: true once one is connected.
// On the stop event the connect is cancelled and settled.
bool accept_client(HANDLE pipe, HANDLE io_event, HANDLE stop) {
    OVERLAPPED connect{};
    connect.hEvent = io_event;
    if (ConnectNamedPipe(pipe, &connect)) return true;
    const DWORD error = GetLastError();
    // The client came between the making of the instance and this call; that is a connection,
    // though the call returns FALSE.
    if (error == ERROR_PIPE_CONNECTED) return true;
    if (error != ERROR_IO_PENDING) return false;
    HANDLE handles[] = {io_event, stop};
    DWORD ignored = 0;
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0)
        return GetOverlappedResult(pipe, &connect, &ignored, FALSE) || GetLastError() == ERROR_PIPE_CONNECTED;
    CancelIoEx(pipe, &connect);
    GetOverlappedResult(pipe, &connect, &ignored, TRUE);
    return false;
}

}  // namespace

PipeIo pipe_transfer(HANDLE pipe, HANDLE io_event, HANDLE stop, bool read, void* buffer, DWORD bytes, DWORD limit_ms,
                     DWORD& got, DWORD& error) {
    got = 0;
    error = 0;
    OVERLAPPED io{};
    io.hEvent = io_event;
    ResetEvent(io_event);
    const BOOL done = read ? ReadFile(pipe, buffer, bytes, nullptr, &io) : WriteFile(pipe, buffer, bytes, nullptr, &io);
    if (!done) {
        error = GetLastError();
        if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) return PipeIo::Failed;
    }
    // I/O that finished at once has already set its event, so it passes straight through and
    // shares the path below.
    HANDLE handles[] = {io_event, stop};
    const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, limit_ms);
    if (woke != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &io);
        GetOverlappedResult(pipe, &io, &got, TRUE);
        return woke == WAIT_TIMEOUT ? PipeIo::TimedOut : PipeIo::Stopped;
    }
    if (GetOverlappedResult(pipe, &io, &got, FALSE)) {
        error = 0;
        return PipeIo::Ok;
    }
    error = GetLastError();
    return error == ERROR_MORE_DATA ? PipeIo::Ok : PipeIo::Failed;
}

void serve_pipe_instances(PipeHandle first, HANDLE io_event, HANDLE stop, const std::atomic<bool>& stopping,
                          const std::function<PipeHandle()>& create, const std::function<void(HANDLE)>& serve) {
    PipeHandle pipe = std::move(first);
    while (!stopping.load()) {
        if (!pipe) {
            pipe = create();
            if (!pipe) return;
        }
        // When both events are set the wait reports the client, so `stopping` is looked at again
        // before serving.
        if (accept_client(pipe.get(), io_event, stop) && !stopping.load()) serve(pipe.get());
        pipe.reset();
    }
}

PipeHandle open_pipe_client(const std::wstring& name, uint32_t timeout_ms, bool retry_absent, DWORD& error) {
    const uint64_t began = GetTickCount64();
    for (;;) {
        PipeHandle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe) {
            error = 0;
            return pipe;
        }
        error = GetLastError();
        const uint64_t spent = GetTickCount64() - began;
        const bool busy = error == ERROR_PIPE_BUSY;
        const bool absent = error == ERROR_FILE_NOT_FOUND;
        if (spent >= timeout_ms || !(busy || (absent && retry_absent))) return {};
        // The time left is at least 1 ms here, as 0 would mean the pipe's own default wait. With
        // 500 allowed and 120 spent it is 380. Another client may take the freed instance first,
        // hence the loop.
        if (busy)
            WaitNamedPipeW(name.c_str(), DWORD(timeout_ms - spent));
        else
            Sleep(20);
    }
}

}  // namespace tarnwick::platform
