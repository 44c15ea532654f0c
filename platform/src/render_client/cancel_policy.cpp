// Cancelling and abandoning a request. A cancel writes the request's id to
// the control block before it signals the event, sends a cancel notice and
// gives the helper a short while to answer. A request it does not answer is
// abandoned, not killed: the helper may be creating its device or uploading
// textures, and the next request drains the late reply. Only a drain past
// the grace time ends a wedged helper.
#include <fmt/format.h>

#include "client_internal.h"
#include "tarnwick/base/log.h"
#include "tarnwick/platform/render_client.h"

namespace tarnwick::platform {

using namespace render_client;
using wire::RenderDoneCode;

// A cancel that gets no reply in time leaves its request id and the time in abandoned_id_ and
// abandoned_at_ms_, and the next caller of drain_abandoned uses them to collect the late reply,
// refuse new work or end the helper. signal_cancel stores the id before setting the event, so a
// helper woken by the event finds the id already there. With no read outstanding there is no reply
// to wait for, and the cancel counts as answered at once. Otherwise the read event must fire
// within cancel_ack_ms and poll_read must then report the read finished.
bool RenderClient::signal_cancel(uint64_t request_id, RenderDoneCode reason) {
    if (request_view_) wire::store_control_word(request_view_.get(), wire::ControlWord::Cancel_Request, request_id);
    SetEvent(cancel_event_.get());
    DWORD written = 0;
    const IoResult sent = write_frame(wire::encode_cancel(request_id, uint32_t(reason)), options_.timings.cancel_ack_ms,
                                      written);
    if (sent == IoResult::Ok && written != 64)
        TW_WARN("render: partial control-frame write - {} of {} bytes reached the pipe", written, 64);
    if (!read_outstanding_) return true;
    if (WaitForSingleObject(read_event_.get(), options_.timings.cancel_ack_ms) != WAIT_OBJECT_0) return false;
    bool broke = false;
    return poll_read(broke);
}

void RenderClient::abandon_after_deadline(uint64_t request_id) {
    if (signal_cancel(request_id, RenderDoneCode::Cancelled)) return;
    abandoned_id_ = request_id;
    // The grace clock starts here, after signal_cancel has used up its own wait, so that wait does
    // not count towards the grace time drain_abandoned measures.
    abandoned_at_ms_ = now_ms();
    TW_INFO("render: request {} exceeded its deadline and the helper has not answered within {} ms. It is NOT being "
            "terminated - it still holds the device and the uploaded scene that made this render slow, and killing it "
            "would make the next one pay the same cost again. The reply is drained by the next request.",
            request_id, options_.timings.cancel_ack_ms);
}

// Differs from abandon_after_deadline in passing on the caller's reason and in logging a warning.
// An answered cancel returns before abandoned_id_ is touched, so the next drain has nothing to
// wait out.
void RenderClient::cancel(uint64_t request_id, RenderDoneCode reason) {
    if (signal_cancel(request_id, reason)) return;
    abandoned_id_ = request_id;
    abandoned_at_ms_ = now_ms();
    TW_WARN("render: the helper did not acknowledge the cancel of request {} within {} ms. It is NOT being terminated "
            "- it cannot read the cancel word during device creation or a texture upload, and killing it there would "
            "make the next render pay the same cold cost again. The reply is drained by the next request.",
            request_id, options_.timings.cancel_ack_ms);
}

// True means the way is clear for a new request. On false, helper_gone tells the two cases apart:
// when set, the client is marked stopped and needs a new start; when clear, the helper is left
// running and only this render is refused.
bool RenderClient::drain_abandoned(uint32_t remaining_ms, bool& helper_gone) {
    helper_gone = false;
    bool broke = false;
    if (!read_outstanding_) {
        abandoned_id_ = 0;
        return true;
    }
    if (abandoned_id_ == 0) return poll_read(broke);
    const uint64_t id = abandoned_id_;
    auto went_away = [&] {
        TW_WARN("render: the read for abandoned request {} completed because the helper went away, not because it "
                "answered - {}",
                id, describe_helper_exit(process_.get()));
        abandoned_id_ = 0;
        helper_gone = true;
        mark_stopped(RenderStatus::HelperDied);
        return false;
    };
    if (poll_read(broke)) {
        if (broke) return went_away();
        abandoned_id_ = 0;
        return true;
    }
    // With remaining_ms at 0 the wait is skipped and the decision falls straight to the grace
    // time.
    if (remaining_ms > 0 && WaitForSingleObject(read_event_.get(), remaining_ms) == WAIT_OBJECT_0 && poll_read(broke)) {
        if (broke) return went_away();
        TW_DEBUG("render: drained the late reply to abandoned request {} before posting a new one", id);
        abandoned_id_ = 0;
        return true;
    }
    const bool device_up =
        request_view_ && wire::load_device_tier(request_view_.get()) != wire::DEVICE_TIER_NONE;
    const uint64_t grace = device_up ? options_.timings.grace_device_up_ms : options_.timings.grace_device_down_ms;
    // The comparison is strict: a request abandoned at 10000 and drained at 14000 gives 4000,
    // which is refused under a grace of 5000 but ends the helper under a grace of 4000.
    const uint64_t since = now_ms() - abandoned_at_ms_;
    if (since < grace) {
        TW_WARN("render: tarnwick_render.exe is still working on abandoned request {} after {} ms ({}, so it is given "
                "{} ms); this render is refused and the helper is left alone",
                id, since, device_up ? "its device is up" : "its device is not up yet", grace);
        return false;
    }
    TW_WARN("render: tarnwick_render.exe (pid {}) has not answered abandoned request {} in {} ms and {}; declaring it "
            "wedged and terminating it. The next render pays the device bring-up from nothing.",
            process_id_, id, since, device_up ? "its device was already up" : "never brought its device up");
    if (process_) {
        TerminateProcess(process_.get(), EXIT_UNACKNOWLEDGED_CANCEL);
        WaitForSingleObject(process_.get(), options_.timings.cancel_ack_ms);
    }
    // The read still refers to io_, so it is cancelled and given a moment to finish. If it does
    // not, read_outstanding_ is not cleared here and teardown_transport deals with it before
    // anything is closed.
    CancelIoEx(pipe_.get(), &io_->read);
    if (WaitForSingleObject(read_event_.get(), options_.timings.cancel_ack_ms) == WAIT_OBJECT_0) poll_read(broke);
    abandoned_id_ = 0;
    mark_stopped(RenderStatus::HelperDied);
    helper_gone = true;
    return false;
}

}  // namespace tarnwick::platform
