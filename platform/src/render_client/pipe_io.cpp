// Overlapped I/O on the control pipe: the connect, one write with a time-out,
// the one read of the read buffer, polling it, and dropping the rest of a
// message longer than the buffer. Every OVERLAPPED is settled before its
// buffer or event is used again.
#include <vector>

#include <fmt/format.h>

#include "client_internal.h"
#include "tarnwick/base/log.h"
#include "tarnwick/platform/render_client.h"

namespace tarnwick::platform {

using namespace render_client;

// Posts the connect before the helper exists; a connection made before that
// is nobody's to keep: it is dropped and the connect posted again.
bool RenderClient::post_connect() {
    for (int attempt = 0; !connect_pending_; ++attempt) {
        io_->connect = OVERLAPPED{};
        io_->connect.hEvent = read_event_.get();
        const DWORD error = ConnectNamedPipe(pipe_.get(), &io_->connect) ? ERROR_PIPE_CONNECTED : GetLastError();
        if (error == ERROR_IO_PENDING) {
            connect_pending_ = true;
        } else if (error == ERROR_PIPE_CONNECTED && attempt < 3) {
            DisconnectNamedPipe(pipe_.get());
        } else {
            TW_WARN("render: ConnectNamedPipe failed (GetLastError {})", error);
            return false;
        }
    }
    return true;
}

// Waits for the helper to connect; any other process that connects first is
// disconnected and the wait goes on.
bool RenderClient::wait_connected(CancelCallback cancel_check, void* user) {
    const uint64_t began = now_ms();
    const uint32_t limit = options_.timings.connect_ms;
    for (;;) {
        const uint64_t spent = now_ms() - began;
        DWORD result = WAIT_TIMEOUT;
        if (spent < limit) {
            const uint32_t left = uint32_t(limit - spent);
            HANDLE handles[] = {read_event_.get(), process_.get()};
            result = WaitForMultipleObjects(2, handles, FALSE, cancel_check ? std::min(left, SLICE_MS) : left);
            if (result == WAIT_TIMEOUT && cancel_check) {
                cancel_check(user);
                continue;
            }
        }
        if (result == WAIT_OBJECT_0) {
            DWORD ignored = 0;
            const bool ok = GetOverlappedResult(pipe_.get(), &io_->connect, &ignored, FALSE) ||
                            GetLastError() == ERROR_PIPE_CONNECTED;
            connect_pending_ = false;
            if (!ok) {
                TW_WARN("render: ConnectNamedPipe failed (GetLastError {})", GetLastError());
                start_status_ = RenderStatus::StartFailed;
                return false;
            }
            ULONG client = 0;
            if (GetNamedPipeClientProcessId(pipe_.get(), &client) && client == process_id_) return true;
            TW_WARN("render: a process other than the helper (pid {}, expected {}) connected to {}; disconnecting it",
                    client, process_id_, narrow(names_.pipe));
            DisconnectNamedPipe(pipe_.get());
            io_->connect = OVERLAPPED{};
            io_->connect.hEvent = read_event_.get();
            if (ConnectNamedPipe(pipe_.get(), &io_->connect) || GetLastError() != ERROR_IO_PENDING) {
                TW_WARN("render: ConnectNamedPipe failed (GetLastError {})", GetLastError());
                start_status_ = RenderStatus::StartFailed;
                return false;
            }
            connect_pending_ = true;
            continue;
        }
        const bool exited = result == WAIT_OBJECT_0 + 1;
        TW_WARN("render: the helper did not connect to {} within {} ms - {}", narrow(names_.pipe), limit,
                exited ? "it exited first, with " + describe_helper_exit(process_.get())
                       : "the wait itself failed or timed out (WaitForMultipleObjects returned " +
                             std::to_string(result) + ")");
        start_status_ = exited ? RenderStatus::HelperDied : RenderStatus::StartFailed;
        return false;
    }
}

RenderClient::IoResult RenderClient::write_frame(const std::vector<uint8_t>& frame, uint32_t timeout_ms,
                                                 DWORD& written) {
    written = 0;
    io_->write = OVERLAPPED{};
    io_->write.hEvent = write_event_.get();
    if (WriteFile(pipe_.get(), frame.data(), DWORD(frame.size()), &written, &io_->write)) {
        GetOverlappedResult(pipe_.get(), &io_->write, &written, FALSE);
        return IoResult::Ok;
    }
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return pipe_gone_error(error) ? IoResult::Gone : IoResult::Failed;
    HANDLE handles[] = {write_event_.get(), process_.get()};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, timeout_ms);
    if (result != WAIT_OBJECT_0) CancelIoEx(pipe_.get(), &io_->write);
    // Always wait for the write to settle: the frame and the OVERLAPPED are ours.
    const BOOL ok = GetOverlappedResult(pipe_.get(), &io_->write, &written, TRUE);
    error = ok ? 0 : GetLastError();
    if (ok) return IoResult::Ok;
    if (result == WAIT_OBJECT_0 + 1 || pipe_gone_error(error)) return IoResult::Gone;
    if (result == WAIT_TIMEOUT) return IoResult::Timeout;
    return IoResult::Failed;
}

DWORD RenderClient::post_read() {
    io_->read = OVERLAPPED{};
    io_->read.hEvent = read_event_.get();
    pipe_broke_ = false;
    DWORD got = 0;
    if (ReadFile(pipe_.get(), io_->read_buffer, DONE_FRAME_BYTES, &got, &io_->read)) {
        read_outstanding_ = true;  // completed at once; its event is set
        return ERROR_IO_PENDING;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING || error == ERROR_MORE_DATA) {
        read_outstanding_ = true;
        return ERROR_IO_PENDING;
    }
    return error;
}

// Reads one message into the read buffer (handshake frames).
RenderClient::IoResult RenderClient::read_frame(uint32_t timeout_ms, DWORD& got, DWORD& error) {
    got = 0;
    error = post_read();
    if (error != ERROR_IO_PENDING) return pipe_gone_error(error) ? IoResult::Gone : IoResult::Failed;
    HANDLE handles[] = {read_event_.get(), process_.get()};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, timeout_ms);
    if (result != WAIT_OBJECT_0) {
        // The helper may still write; settle the read before anything reuses the buffer.
        CancelIoEx(pipe_.get(), &io_->read);
        GetOverlappedResult(pipe_.get(), &io_->read, &got, TRUE);
        read_outstanding_ = false;
        return result == WAIT_OBJECT_0 + 1 ? IoResult::Gone : IoResult::Timeout;
    }
    const BOOL ok = GetOverlappedResult(pipe_.get(), &io_->read, &got, FALSE);
    error = ok ? 0 : GetLastError();
    read_outstanding_ = false;
    if (ok) return IoResult::Ok;
    if (error == ERROR_MORE_DATA) {
        got = DWORD(std::min<uint64_t>(uint64_t(got) + discard_message_rest(), 0xFFFFFFFFu));
        return IoResult::Ok;
    }
    return pipe_gone_error(error) ? IoResult::Gone : IoResult::Failed;
}

// Reads off and drops what is left of a message longer than the read buffer,
// so that the next read starts at the next message; returns the bytes dropped.
uint64_t RenderClient::discard_message_rest() {
    uint64_t dropped = 0;
    std::vector<uint8_t> scratch(4096);
    OVERLAPPED ov{};
    for (;;) {
        ov = OVERLAPPED{};
        ov.hEvent = read_event_.get();
        DWORD got = 0;
        BOOL ok = ReadFile(pipe_.get(), scratch.data(), DWORD(scratch.size()), &got, &ov);
        DWORD error = ok ? 0 : GetLastError();
        if (!ok && error == ERROR_IO_PENDING) {
            if (WaitForSingleObject(read_event_.get(), options_.timings.cancel_ack_ms) != WAIT_OBJECT_0)
                CancelIoEx(pipe_.get(), &ov);
            ok = GetOverlappedResult(pipe_.get(), &ov, &got, TRUE);
            error = ok ? 0 : GetLastError();
        } else if (ok || error == ERROR_MORE_DATA) {
            GetOverlappedResult(pipe_.get(), &ov, &got, FALSE);
        }
        dropped += got;
        if (ok || error != ERROR_MORE_DATA) return dropped;
    }
}

// Polls the outstanding read without waiting; true when it has ended.
bool RenderClient::poll_read(bool& pipe_broke) {
    pipe_broke = false;
    if (!read_outstanding_) return true;
    if (!pipe_) return false;
    DWORD got = 0;
    if (GetOverlappedResult(pipe_.get(), &io_->read, &got, FALSE)) {
        read_outstanding_ = false;
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_INCOMPLETE) return false;
    read_outstanding_ = false;
    if (error == ERROR_MORE_DATA) {
        discard_message_rest();
    } else if (pipe_gone_error(error)) {
        pipe_broke = true;
        pipe_broke_ = true;
    }
    return true;
}

}  // namespace tarnwick::platform
