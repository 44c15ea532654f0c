// The render client's life: starting the helper over fresh objects, the
// one-request-at-a-time slot around each cycle, and tearing down, which
// refuses to free anything a live read or render still uses.
#include <fmt/format.h>

#include "client_internal.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/vram.h"
#include "tarnwick/platform/render_client.h"

namespace tarnwick::platform {

using namespace render_client;

// Runs one helper at a time and passes requests to it one by one. start_helper clears what an
// earlier helper left, builds the objects, launches the process and sets started_ only after the
// handshake succeeds. post_and_wait takes the slot guarded by slot_lock_, runs cycle and gives the
// slot back; teardown_transport takes the same slot, so it cannot close objects under a running
// cycle. Stopping and freeing are separate steps: mark_stopped only changes flags, and the handles
// stay until a teardown. Exceptions are caught at the outer calls and become a status or false.
const char* render_status_name(RenderStatus status) {
    switch (status) {
    case RenderStatus::Ok: return "Ok";
    case RenderStatus::NoHelper: return "NoHelper";
    case RenderStatus::StartFailed: return "StartFailed";
    case RenderStatus::VersionMismatch: return "VersionMismatch";
    case RenderStatus::LayoutMismatch: return "LayoutMismatch";
    case RenderStatus::Cancelled: return "Cancelled";
    case RenderStatus::Deadline: return "Deadline";
    case RenderStatus::HelperDied: return "HelperDied";
    case RenderStatus::DeviceLost: return "DeviceLost";
    case RenderStatus::ProtocolError: return "ProtocolError";
    case RenderStatus::OutOfDeviceMemory: return "OutOfDeviceMemory";
    case RenderStatus::ShaderMissing: return "ShaderMissing";
    case RenderStatus::HelperInternalError: return "HelperInternalError";
    case RenderStatus::BadRequest: return "BadRequest";
    case RenderStatus::TextureMissing: return "TextureMissing";
    }
    // The switch has no default, so a compiler can warn about a status added without a case; only
    // a value outside the listed ones gets here.
    return "<out of range>";
}

// ---- the client ----

RenderClient::RenderClient(RenderClientOptions options) : options_(std::move(options)) {}

RenderClient::~RenderClient() {
    try {
        if (!teardown()) {
            // leaked_ makes later teardowns refuse at once. leak_all then empties the owning
            // members, so their destructors, which run after this body, have nothing left to
            // close.
            leaked_ = true;
            leak_all();
            TW_WARN("render: the render client could not be torn down safely and has been leaked rather than freed - "
                    "see the WARN above for what was still in flight");
        }
    } catch (...) {
        leak_all();
        note_boundary_exception("RenderClient::~RenderClient", "teardown threw");
    }
}

// A client that started once and then stopped answers why it stopped; the
// start status of that start is Ok and must not be taken for a picture.
RenderStatus RenderClient::not_started_status() const {
    if (helper_not_found_) return RenderStatus::NoHelper;
    if (start_status_ != RenderStatus::Ok) return start_status_;
    return stop_status_ != RenderStatus::Ok ? stop_status_ : RenderStatus::NoHelper;
}

// Handles and views are left open on purpose. start_helper sees them on the next start and runs
// teardown first.
void RenderClient::mark_stopped(RenderStatus why) {
    started_ = false;
    stop_status_ = why;
}

// Closes whatever part of the transport was already built. started_ is still false here, so
// teardown does not call mark_stopped, and not_started_status goes on to report this start status.
// If teardown refuses, the objects stay and the next start_helper tries again.
bool RenderClient::fail_start(RenderStatus status) {
    start_status_ = status;
    teardown();
    start_status_ = status;
    return false;
}

bool RenderClient::start(CancelCallback cancel_check, void* user) {
    try {
        return start_helper(cancel_check, user);
    } catch (...) {
        note_boundary_exception("RenderClient::start", "starting the helper threw");
        start_status_ = RenderStatus::StartFailed;
        return false;
    }
}

bool RenderClient::start_helper(CancelCallback cancel_check, void* user) {
    if (started_) return true;
    // A forced budget reaches the process's texture ceilings now, not only
    // once the helper has reported the budget it was given.
    if (const uint64_t forced = vram_budget_override(); forced != 0) {
        TW_INFO("render: TARNWICK_VRAM_BUDGET_MB caps this device's budget at {} bytes", forced);
        set_device_vram_budget(forced);
    }
    // What a stopped helper left behind goes first.
    if ((pipe_ || process_ || request_section_) && !teardown()) {
        // Teardown refused because a render or a pipe operation is still using the old objects.
        // Building new ones now would replace handles and views that are in use.
        start_status_ = RenderStatus::StartFailed;
        return false;
    }
    names_ = make_transport_names();

    std::wstring path = options_.helper_path.empty() ? find_render_helper() : options_.helper_path;
    if (path.empty() || !file_exists(path)) {
        helper_not_found_ = true;
        start_status_ = RenderStatus::NoHelper;
        TW_WARN("render: tarnwick_render.exe was not found beside {}; the GPU path is unavailable and every render "
                "is refused",
                host_module_name());
        return false;
    }
    helper_not_found_ = false;
    stop_status_ = RenderStatus::Ok;

    // The order matters: the helper gets the object names on its command line, so the objects must
    // exist and the connect must be posted before it is launched. The first failure skips the
    // remaining steps.
    if (!create_objects() || !post_connect() || !launch_helper(path)) return fail_start(RenderStatus::StartFailed);
    if (!wait_connected(cancel_check, user)) return fail_start(start_status_);

    const RenderStatus shaken = handshake();
    start_status_ = shaken;
    if (shaken != RenderStatus::Ok) return fail_start(shaken);
    started_ = true;
    return true;
}

RenderStatus RenderClient::post_bytes(std::span<const uint8_t> request, std::span<uint8_t> output,
                                      CancelCallback cancel_check, void* user, uint32_t deadline_ms, uint64_t upload_key) {
    RequestView view;
    view.bytes = request;
    return post_and_wait(view, output, cancel_check, user, deadline_ms, upload_key);
}

RenderStatus RenderClient::post_and_wait(const RequestView& request, std::span<uint8_t> output,
                                         CancelCallback cancel_check, void* user, uint32_t deadline_ms,
                                         uint64_t upload_key) {
    try {
        waits_ = TransportWaits{};
        if (!started_) return not_started_status();
        // Taken before the wait for the slot and handed to cycle with the full deadline, so time
        // spent queueing can be counted against the request.
        const uint64_t began = now_ms();
        {
            std::unique_lock<std::mutex> lock(slot_lock_);
            // A timeout returns without touching slot_busy_, which belongs to the render still in
            // flight.
            if (!slot_free_.wait_for(lock, std::chrono::milliseconds(deadline_ms), [&] { return !slot_busy_; })) {
                TW_DEBUG("render: another render was still in flight after {} ms; this transport serves one request at "
                         "a time",
                         deadline_ms);
                return RenderStatus::Deadline;
            }
            slot_busy_ = true;
        }
        // With began at 1000 and the slot won at 1040 this records 40; the clamp keeps a longer
        // wait from wrapping in 32 bits.
        waits_.slot_wait_ms = uint32_t(std::min<uint64_t>(now_ms() - began, UINT32_MAX));
        // This is the answer if cycle throws. The inner catch exists so that control still reaches
        // the release of the slot below; otherwise each later request would wait out its deadline.
        RenderStatus status = RenderStatus::ProtocolError;
        try {
            status = cycle(request, output, cancel_check, user, deadline_ms, upload_key, began);
        } catch (...) {
            note_boundary_exception("RenderClient::post_and_wait", "a request cycle threw");
        }
        {
            std::lock_guard<std::mutex> lock(slot_lock_);
            slot_busy_ = false;
        }
        slot_free_.notify_one();
        return status;
    } catch (...) {
        note_boundary_exception("RenderClient::post_and_wait", "waiting for the slot threw");
        return RenderStatus::ProtocolError;
    }
}

bool RenderClient::teardown() {
    try {
        return teardown_transport();
    } catch (...) {
        note_boundary_exception("RenderClient::teardown", "teardown threw");
        return false;
    }
}

bool RenderClient::teardown_transport() {
    if (leaked_) return false;
    {
        std::unique_lock<std::mutex> lock(slot_lock_);
        if (!slot_free_.wait_for(lock, std::chrono::milliseconds(options_.timings.slot_teardown_ms),
                                 [&] { return !slot_busy_; })) {
            TW_WARN("render: a mesh render was still in flight {} ms after teardown began; nothing has been unmapped "
                    "or closed, because freeing it under a live render is an access violation in the host process. "
                    "tarnwick_render.exe (pid {}) is left running.",
                    options_.timings.slot_teardown_ms, process_id_);
            return false;
        }
        // Teardown holds the slot like a render does, so no cycle can begin while handles are
        // being closed. Both returns after this point must call free_slot.
        slot_busy_ = true;
    }
    auto free_slot = [&] {
        {
            std::lock_guard<std::mutex> lock(slot_lock_);
            slot_busy_ = false;
        }
        slot_free_.notify_one();
    };
    if (pipe_ && (read_outstanding_ || connect_pending_)) {
        // Only one operation is cancelled, and an outstanding read takes precedence over a pending
        // connect. The wait after it uses read_event_ in either case.
        OVERLAPPED* pending = read_outstanding_ ? &io_->read : &io_->connect;
        CancelIoEx(pipe_.get(), pending);
        if (WaitForSingleObject(read_event_.get(), options_.timings.read_cancel_ms) != WAIT_OBJECT_0 && process_) {
            TW_WARN("render: an outstanding pipe read did not complete after cancellation; terminating "
                    "tarnwick_render.exe (pid {}) to release it",
                    process_id_);
            // Ending the process closes its end of the pipe, which should make the pending
            // operation complete even though the cancellation did not.
            TerminateProcess(process_.get(), EXIT_PENDING_READ);
            WaitForSingleObject(read_event_.get(), options_.timings.read_cancel_ms);
        }
        DWORD got = 0;
        // FALSE asks for the state without waiting. An operation that failed or was cancelled is
        // settled too; only ERROR_IO_INCOMPLETE means the kernel may still write to the
        // OVERLAPPED.
        const bool settled =
            GetOverlappedResult(pipe_.get(), pending, &got, FALSE) || GetLastError() != ERROR_IO_INCOMPLETE;
        if (!settled) {
            TW_WARN("render: an overlapped read on the control pipe still owns this client's buffer after "
                    "cancellation and termination; refusing to tear down, because freeing it would hand the kernel "
                    "memory that no longer exists. The client is left ALIVE rather than half-torn, so nothing "
                    "restarts it on top of handles it still owns");
            // The pending flags and all handles stay as they are, so a later teardown can repeat
            // the attempt.
            free_slot();
            return false;
        }
        read_outstanding_ = false;
        connect_pending_ = false;
    }
    // Ok marks a deliberate stop. A client already stopped by a dead helper has started_ false, so
    // it skips this and keeps HelperDied as its reason.
    if (started_) mark_stopped(RenderStatus::Ok);
    close_all();
    free_slot();
    return true;
}

}  // namespace tarnwick::platform
