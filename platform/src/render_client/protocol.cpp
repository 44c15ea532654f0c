// The protocol over the pipe and the sections: the hello exchange, one
// request cycle (checks, room, upload, the render frame, the wait), the done
// frame and what it reports, and the helper's words in the control block.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "client_internal.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/vram.h"
#include "tarnwick/platform/crash_report.h"
#include "tarnwick/platform/render_client.h"
#include "tarnwick/wire/request.h"

namespace tarnwick::platform {

using namespace render_client;
using wire::RenderDoneCode;

// Runs the start-up exchange in fixed order: send our HELLO, read the helper's HELLO, then read
// its HELLO_ACK. Each step has its own handshake_ms, so the whole exchange can take up to three
// times that. Ok comes back only when versions, layout digests and role agree and the helper has
// accepted; a helper that exits during either read gives HelperDied.
RenderStatus RenderClient::handshake() {
    const uint32_t version = options_.protocol_version_override ? options_.protocol_version_override
                                                                : wire::PROTOCOL_VERSION;
    std::vector<uint8_t> hello = wire::encode_hello(0, 0);
    // The version is written over the encoded frame at byte 4, so that an override reaches the
    // helper as well as the comparison further down. With an override set, a helper that answers
    // with wire::PROTOCOL_VERSION is refused here as a mismatch.
    std::memcpy(hello.data() + 4, &version, 4);
    DWORD written = 0;
    if (write_frame(hello, options_.timings.handshake_ms, written) != IoResult::Ok || written != hello.size()) {
        TW_WARN("render: the helper did not accept a HELLO frame");
        return RenderStatus::StartFailed;
    }

    DWORD got = 0, error = 0;
    IoResult read = read_frame(options_.timings.handshake_ms, got, error);
    // read_frame also returns Ok for a message longer than its buffer, with the full length in
    // got, so Ok alone does not prove the size. Only an exact length may go on to the fixed-size
    // copy below.
    if (read != IoResult::Ok || got != HELLO_BYTES) {
        const char* why = read == IoResult::Timeout ? "timed out"
                          : read == IoResult::Gone  ? "the helper exited"
                          : read == IoResult::Ok    ? "short frame"
                                                    : "read failed";
        if (read == IoResult::Ok)
            TW_WARN("render: a handshake frame arrived {} bytes long; every frame in this protocol is exactly {}", got,
                    HELLO_BYTES);
        TW_WARN("render: no HELLO from the helper ({})", why);
        return read == IoResult::Gone ? RenderStatus::HelperDied : RenderStatus::StartFailed;
    }
    uint8_t frame[HELLO_BYTES];
    std::memcpy(frame, io_->read_buffer, HELLO_BYTES);
    wire::FrameHead head;
    // The head is read raw, ahead of parse_hello, so that a helper of another version or layout is
    // reported as exactly that, and not as a ProtocolError from a parse that failed on the same
    // frame.
    std::memcpy(static_cast<void*>(&head), frame, wire::FRAME_HEAD_BYTES);
    const uint32_t their_version = head.protocol_version;
    if (their_version != version) {
        TW_WARN("render: protocol version mismatch - tarnwick_render.exe speaks protocol version {}, this build speaks "
                "protocol version {}. Refusing the helper and every render is refused; install a matching helper.",
                their_version, version);
        return RenderStatus::VersionMismatch;
    }
    // The digest is compared only after the versions have matched, so LayoutMismatch means that
    // two binaries claim the same protocol version but lay out the wire data differently.
    const uint64_t their_digest = head.layout_digest;
    if (their_digest != wire::LAYOUT_DIGEST) {
        TW_WARN("render: wire layout digest mismatch - tarnwick_render.exe computes 0x{:016x}, this build computes "
                "0x{:016x}, at the same protocol version {}. The two binaries were built from different definitions "
                "of RenderSettings; refusing the helper; every render is refused.",
                their_digest, wire::LAYOUT_DIGEST, version);
        return RenderStatus::LayoutMismatch;
    }
    wire::HelloFrame theirs;
    if (const auto r = wire::parse_hello({frame, HELLO_BYTES}, theirs); r != wire::CheckResult::None) {
        TW_WARN("render: the helper's HELLO did not parse ({})", wire::check_result_name(r));
        return RenderStatus::ProtocolError;
    }
    if (theirs.role != 1) {
        TW_WARN("render: the peer identified itself as role {}, not as the helper", theirs.role);
        return RenderStatus::ProtocolError;
    }

    read = read_frame(options_.timings.handshake_ms, got, error);
    if (read != IoResult::Ok) {
        TW_WARN("render: no HELLO_ACK from the helper");
        return read == IoResult::Gone ? RenderStatus::HelperDied : RenderStatus::StartFailed;
    }
    // got may exceed HELLO_BYTES, because read_frame counts the dropped rest of a long message;
    // the min keeps the copy inside frame. After a short message the tail of frame still holds
    // bytes of the earlier HELLO, so the length has to be tested before the frame is parsed.
    std::memcpy(frame, io_->read_buffer, std::min<DWORD>(got, HELLO_BYTES));
    wire::HelloAckFrame ack;
    const auto r = got == HELLO_BYTES ? wire::parse_hello_ack({frame, HELLO_BYTES}, ack)
                                      : (got < HELLO_BYTES ? wire::CheckResult::Too_Short
                                                           : wire::CheckResult::Trailing_Bytes);
    if (r != wire::CheckResult::None) {
        TW_WARN("render: the helper's HELLO_ACK did not parse ({})", wire::check_result_name(r));
        return RenderStatus::ProtocolError;
    }
    // Any value other than 1 counts as a refusal. The status then picks the reason, and a status
    // without a case of its own, even one that reads as success, ends as ProtocolError.
    if (ack.accepted == 1) return RenderStatus::Ok;
    TW_WARN("render: the helper refused this client's HELLO with status {}",
            wire::render_done_code_name(RenderDoneCode(ack.status)));
    switch (RenderDoneCode(ack.status)) {
    case RenderDoneCode::ProtocolMismatch: return RenderStatus::VersionMismatch;
    case RenderDoneCode::LayoutMismatch: return RenderStatus::LayoutMismatch;
    case RenderDoneCode::InternalError: return RenderStatus::HelperInternalError;
    case RenderDoneCode::ShaderMissing: return RenderStatus::ShaderMissing;
    default: return RenderStatus::ProtocolError;
    }
}

// Carries one request from checks to answer. Everything that can be refused from the arguments
// alone is refused first, before shared memory, the pipe or the request counter is touched. After
// that the order matters: settle an old read, clear the control words, upload, post the read, send
// the RENDER frame, wait. Once the frame may have reached the helper, giving up goes through
// cancel or abandon_after_deadline, while a dead helper goes through mark_stopped.
RenderStatus RenderClient::cycle(const RequestView& request, std::span<uint8_t> output, CancelCallback cancel_check,
                                 void* user, uint32_t deadline_ms, uint64_t upload_key, uint64_t began) {
    if (!started_) return not_started_status();
    const uint64_t header_bytes = wire::REQUEST_HEADER_BYTES;
    const bool replaced_header = !request.header.empty();
    // A separate header is optional and stands in for the one at the front of request.bytes. Even
    // then request.bytes must itself be long enough to hold a header, so both parts are measured.
    for (const std::span<const uint8_t>* part : {&request.bytes, &request.header}) {
        if (part == &request.header && !replaced_header) continue;
        if (part->size() < header_bytes) {
            TW_WARN("render: the request is {} bytes, shorter than the {}-byte header", part->size(), header_bytes);
            return RenderStatus::ProtocolError;
        }
    }
    wire::RequestHeader header;
    std::memcpy(&header, (replaced_header ? request.header : request.bytes).data(), sizeof header);
    // A replacement header is not counted, since it takes the place of bytes already in
    // request.bytes. With 1000 bytes and 200 appended, payload_bytes must be exactly 1200; both a
    // larger and a smaller value are refused.
    const uint64_t handed = uint64_t(request.bytes.size()) + uint64_t(request.appended.size());
    if (handed != header.payload_bytes) {
        TW_WARN("render: the request declares payload_bytes {} but the caller handed over {} bytes - refusing rather "
                "than shipping a truncated payload",
                header.payload_bytes, handed);
        return RenderStatus::ProtocolError;
    }
    if (header.width < 1 || header.width > MAX_PICTURE_SIDE || header.height < 1 || header.height > MAX_PICTURE_SIDE) {
        TW_WARN("render: the request asks for {}x{}, outside the 1..{} this transport carries", header.width,
                header.height, MAX_PICTURE_SIDE);
        return RenderStatus::ProtocolError;
    }
    // The cast comes first so that the whole product is computed in 64 bits. A 1920x1080 picture
    // needs 1920 * 1080 * 4 = 8294400 bytes, and an output span of that size or larger passes.
    const uint64_t picture_bytes = uint64_t(header.width) * header.height * 4;
    if (uint64_t(output.size()) < picture_bytes) {
        TW_WARN("render: the caller's output span holds {} bytes; a {}x{} BGRA8 frame needs {}", output.size(),
                header.width, header.height, picture_bytes);
        return RenderStatus::ProtocolError;
    }
    if (header.sample_budget == 0) {
        TW_WARN("render: the request asks for 0 samples; a render needs at least one");
        return RenderStatus::ProtocolError;
    }

    // The control block sits at the start of the request section with the payload right behind it,
    // so both must fit and both must be committed before the control words or the upload are
    // written.
    const uint64_t needed = handed + wire::CONTROL_BLOCK_BYTES;
    if (needed > wire::REQUEST_SECTION_BYTES) {
        TW_WARN("render: the request needs {} bytes of shared section; the reserve is {}", needed,
                wire::REQUEST_SECTION_BYTES);
        return RenderStatus::OutOfDeviceMemory;
    }
    if (!commit(request_view_.get(), committed_request_, needed)) {
        TW_WARN("render: could not commit {} bytes of the request section (GetLastError {})", needed, GetLastError());
        return RenderStatus::OutOfDeviceMemory;
    }
    // Asks for four times the picture, 33177600 bytes for 1920x1080, but no more than the section
    // holds. Because of that cap the room is not by itself proof that the picture fits; map_done
    // compares the picture with committed_pixel_ before it copies.
    const uint64_t pixel_room = std::min(picture_bytes * 4, wire::PIXEL_SECTION_BYTES);
    if (!commit(pixel_view_.get(), committed_pixel_, pixel_room)) {
        TW_WARN("render: could not commit {} bytes of the pixel section (GetLastError {})", pixel_room,
                GetLastError());
        return RenderStatus::OutOfDeviceMemory;
    }

    // Time left of the deadline counted from began, held at 0 once it has passed so that the
    // unsigned subtraction cannot wrap. With a deadline of 1000 ms, 400 spent leaves 600 and 1200
    // spent leaves 0.
    auto left_ms = [&]() -> uint32_t {
        const uint64_t spent = now_ms() - began;
        return spent >= deadline_ms ? 0 : uint32_t(deadline_ms - spent);
    };
    // A read left over from an earlier request still owns the OVERLAPPED and the read buffer that
    // post_read is about to reuse, so it must end first. If it does not, the cycle stops here with
    // nothing uploaded or sent for this request.
    if (read_outstanding_) {
        bool gone = false;
        const uint64_t drain_began = now_ms();
        const bool drained = drain_abandoned(left_ms(), gone);
        waits_.drain_ms = uint32_t(std::min<uint64_t>(now_ms() - drain_began, UINT32_MAX));
        if (!drained) return gone ? RenderStatus::HelperDied : RenderStatus::Deadline;
    }

    // A caller cancelled before the send sends nothing: the helper would
    // draw the request through its first sample before it read the cancel.
    if (cancel_check && cancel_check(user)) return RenderStatus::Cancelled;

    // Ids only grow, and one is taken only after the checks, the drain and the early cancel.
    // collect_done relies on that order to tell a late reply, with a lower id, from the one it is
    // waiting for.
    const uint64_t id = next_request_id_++;
    reports_ = DoneReports{};
    // The control words and the cancel event outlast a request. They are cleared before the RENDER
    // frame goes out, since a cancel left from the last request could otherwise stop this one, and
    // clearing them later could wipe what the helper has written for it.
    uint8_t* block = request_view_.get();
    for (wire::ControlWord word :
         {wire::ControlWord::Cancel_Request, wire::ControlWord::Current_Request, wire::ControlWord::Progress})
        wire::store_control_word(block, word, 0);
    ResetEvent(cancel_event_.get());

    // The checks above hold what upload refuses, and `needed` bytes are committed.
    uploads_.upload(std::span<uint8_t>(block + wire::CONTROL_BLOCK_BYTES, size_t(handed)), request, header,
                    upload_key);

    // The read is posted before the frame is sent, so a pipe that cannot be read is found while
    // the helper has not yet been told of this request, and read_event_ is already tied to the
    // reply when the wait begins.
    DWORD error = post_read();
    if (error != ERROR_IO_PENDING) {
        if (pipe_gone_error(error)) {
            TW_WARN("render: the control pipe was already closed when the render was posted - {}",
                    describe_helper_exit(process_.get()));
            mark_stopped(RenderStatus::HelperDied);
            return RenderStatus::HelperDied;
        }
        TW_WARN("render: ReadFile on the control pipe failed (GetLastError {})", error);
        return RenderStatus::ProtocolError;
    }

    const std::vector<uint8_t> frame = wire::encode_render(id, header.payload_bytes, header.width, header.height,
                                                           header.sample_budget);
    DWORD written = 0;
    // At least 1 ms is allowed, so a write that goes pending just as the deadline runs out gets a
    // brief wait and not a time-out of zero.
    const IoResult sent = write_frame(frame, std::max<uint32_t>(left_ms(), 1), written);
    if (sent == IoResult::Timeout) {
        abandon_after_deadline(id);
        return RenderStatus::Deadline;
    }
    if (sent == IoResult::Gone) {
        TW_WARN("render: the helper exited before the RENDER frame reached it");
        mark_stopped(RenderStatus::HelperDied);
        return RenderStatus::HelperDied;
    }
    if (sent == IoResult::Failed) {
        this->cancel(id, RenderDoneCode::InternalError);
        return RenderStatus::ProtocolError;
    }
    if (written != frame.size())
        TW_WARN("render: partial control-frame write - {} of {} bytes reached the pipe", written, frame.size());

    const uint64_t sent_at = now_ms();
    // When several handles are signalled, WaitForMultipleObjects reports the lowest index. A reply
    // that is already in therefore wins over the helper's exit, and the exit wins over a wake-up.
    // A null wake_event_ is left out through count, because an invalid handle would make the whole
    // wait fail.
    HANDLE handles[3] = {read_event_.get(), process_.get(), wake_event_};
    const DWORD count = wake_event_ ? 3 : 2;
    for (;;) {
        // This loop counts the full deadline_ms again from sent_at, apart from the time used for
        // draining and sending. Testing it at the top of every pass means that late replies and
        // cancel polls cannot stretch the wait.
        const uint64_t spent = now_ms() - sent_at;
        if (spent >= deadline_ms) {
            TW_INFO("render: request {} exceeded its {} ms deadline; the helper was told to stop", id, deadline_ms);
            abandon_after_deadline(id);
            return RenderStatus::Deadline;
        }
        const uint32_t left = uint32_t(deadline_ms - spent);
        // With a cancel callback the wait is cut into slices of at most SLICE_MS, so the callback
        // is asked between them; without one a single wait covers all the time left.
        const DWORD result = WaitForMultipleObjects(count, handles, FALSE, cancel_check ? std::min(left, SLICE_MS) : left);
        if (result == WAIT_OBJECT_0) {
            Done kind = Done::Status;
            const RenderStatus status = collect_done(id, output, header.width, header.height, kind);
            // For a late reply the returned status is only a filler and must be ignored. The
            // finished read has to be posted again, or read_event_ would have nothing to signal
            // for this request; the RENDER frame itself is not sent again.
            if (kind == Done::Status) return status;
            // A late reply to an earlier request: read on for this one.
            error = post_read();
            if (error != ERROR_IO_PENDING) {
                TW_WARN("render: ReadFile on the control pipe failed (GetLastError {})", error);
                if (pipe_gone_error(error)) {
                    mark_stopped(RenderStatus::HelperDied);
                    return RenderStatus::HelperDied;
                }
                return RenderStatus::ProtocolError;
            }
            continue;
        }
        if (result == WAIT_OBJECT_0 + 1) {
            TW_WARN("render: tarnwick_render.exe (pid {}) exited while request {} was in flight - {}", process_id_, id,
                    describe_helper_exit(process_.get()));
            // The pending read is cancelled and given a bounded time to end, and poll_read then
            // collects its result, before the client is marked stopped. The broke flag is needed
            // only for the call, since the outcome is HelperDied either way.
            bool broke = false;
            CancelIoEx(pipe_.get(), &io_->read);
            WaitForSingleObject(read_event_.get(), options_.timings.cancel_ack_ms);
            poll_read(broke);
            mark_stopped(RenderStatus::HelperDied);
            return RenderStatus::HelperDied;
        }
        // The callback is asked only after a slice has timed out, so a reply that is already in is
        // collected first. A wake-up cancels at once and works without a callback too.
        if (result == WAIT_OBJECT_0 + 2 || (result == WAIT_TIMEOUT && cancel_check && cancel_check(user))) {
            const uint64_t cancel_began = now_ms();
            waits_.until_cancel_ms = uint32_t(std::min<uint64_t>(cancel_began - sent_at, UINT32_MAX));
            this->cancel(id, RenderDoneCode::Cancelled);
            waits_.cancel_ms = uint32_t(std::min<uint64_t>(now_ms() - cancel_began, UINT32_MAX));
            return RenderStatus::Cancelled;
        }
        if (result == WAIT_TIMEOUT) continue;
        TW_WARN("render: WaitForMultipleObjects returned {} (GetLastError {}) over {} handles", result, GetLastError(),
                count);
        this->cancel(id, RenderDoneCode::InternalError);
        return RenderStatus::ProtocolError;
    }
}

// Without the kind flag a caller cannot tell a late reply from a cancelled render: both come back
// as Cancelled.
RenderStatus RenderClient::read_done(uint64_t request_id, std::span<uint8_t> output, uint32_t width,
                                     uint32_t height) {
    Done kind = Done::Status;
    return collect_done(request_id, output, width, height, kind);
}

// Takes the result of the posted read without waiting, so read_event_ should have been signalled
// first. If the read is still running, read_outstanding_ stays set, because the system still owns
// the buffer; in every other case it is cleared, and another read must be posted before the next
// reply can be collected.
RenderStatus RenderClient::collect_done(uint64_t request_id, std::span<uint8_t> output, uint32_t width,
                                        uint32_t height, Done& kind) {
    kind = Done::Status;
    DWORD got = 0;
    const BOOL ok = GetOverlappedResult(pipe_.get(), &io_->read, &got, FALSE);
    const DWORD error = ok ? 0 : GetLastError();
    if (!ok && error == ERROR_IO_INCOMPLETE) {
        TW_WARN("render: GetOverlappedResult on the DONE frame failed (GetLastError {})", error);
        return RenderStatus::ProtocolError;
    }
    read_outstanding_ = false;
    uint64_t length = got;
    if (!ok && error == ERROR_MORE_DATA) {
        // Adding the dropped bytes makes an overlong message fail the exact length test below, and
        // reading them off leaves the pipe at the start of the next message.
        length += discard_message_rest();
    } else if (!ok) {
        if (pipe_gone_error(error)) {
            pipe_broke_ = true;
            TW_WARN("render: the helper closed the pipe without answering request {} - {}", request_id,
                    describe_helper_exit(process_.get()));
            mark_stopped(RenderStatus::HelperDied);
            return RenderStatus::HelperDied;
        }
        TW_WARN("render: GetOverlappedResult on the DONE frame failed (GetLastError {})", error);
        return RenderStatus::ProtocolError;
    }
    if (length != DONE_FRAME_BYTES) {
        TW_WARN("render: the DONE frame for request {} arrived {} bytes long; a DONE frame in this protocol is exactly "
                "{}",
                request_id, length, DONE_FRAME_BYTES);
        return RenderStatus::ProtocolError;
    }
    wire::DoneFrame done;
    if (const auto r = wire::parse_done({io_->read_buffer, DONE_FRAME_BYTES}, done); r != wire::CheckResult::None) {
        TW_WARN("render: the DONE frame for request {} did not parse ({})", request_id, wire::check_result_name(r));
        return RenderStatus::ProtocolError;
    }
    // While waiting on request 8, a reply to 7 is a leftover and is skipped as Late, whereas a
    // reply to 9 answers something not yet asked and is refused. The pixel section is not read in
    // either case.
    if (done.request_id < request_id) {
        TW_DEBUG("render: dropping a late reply to superseded request {} while waiting on {}", done.request_id,
                 request_id);
        kind = Done::Late;
        return RenderStatus::Cancelled;
    }
    if (done.request_id > request_id) {
        TW_WARN("render: the helper answered request {} while this client was waiting on request {}; refusing the "
                "frame rather than returning the wrong picture",
                done.request_id, request_id);
        return RenderStatus::ProtocolError;
    }
    return map_done(done, request_id, output, width, height);
}

// Brings landscape_ in line with what the helper placed behind the pixels. On failure it only
// clears landscape_ and logs, so a bad landscape does not fail the picture it came with.
void RenderClient::read_preview(uint64_t request_id, uint64_t picture_bytes, uint32_t side) {
    const uint64_t values_at = wire::landscape_heights_offset(picture_bytes);
    const uint64_t values_bytes = uint64_t(side) * side * 4;
    const uint64_t end = values_at + values_bytes;
    // Reading reserved pages would fault: the range is committed first (a
    // no-op for pages the helper already committed).
    if (end > wire::PIXEL_SECTION_BYTES || !commit(pixel_view_.get(), committed_pixel_, end)) {
        TW_WARN("render: request {} said its landscape follows the pixels, but its {} bytes do not fit the pixel "
                "section",
                request_id, end);
        landscape_.reset();
        return;
    }
    const wire::LandscapeTrailer trailer = wire::load_landscape_trailer(pixel_view_.get(), picture_bytes);
    // The key and side match the heights already held, so the copy is skipped and the same object
    // stays in place for whoever shares it.
    if (landscape_ && landscape_->key == trailer.key && landscape_->side == trailer.side && trailer.side == side)
        return;
    if (trailer.side != side || trailer.reserved != 0) {
        landscape_.reset();
        TW_WARN("render: request {} said its landscape follows the pixels, and the header there disagrees ({} a side, "
                "said {})",
                request_id, trailer.side, side);
        return;
    }
    // The heights go into a new object that replaces landscape_ only once it is filled. Whoever
    // still shares the old one keeps its values unchanged, and the copy does not depend on the
    // section, which later requests write to again.
    auto heights = std::make_shared<LandscapeHeights>();
    heights->key = trailer.key;
    heights->side = side;
    heights->values.resize(size_t(uint64_t(side) * side));
    std::memcpy(heights->values.data(), pixel_view_.get() + values_at, size_t(values_bytes));
    landscape_ = std::move(heights);
}

// Records the device report, the flags, the pick data and the landscape before looking at the
// status, so they are updated for failed and cancelled renders too. Of all the codes, only
// DeviceLost marks the client stopped here; the others leave the helper running for the next
// request.
RenderStatus RenderClient::map_done(const wire::DoneFrame& frame, uint64_t request_id, std::span<uint8_t> output,
                                    uint32_t width, uint32_t height) {
    const wire::DoneFields done = wire::done_fields(frame);
    read_device_report();
    reports_.fallback_flags = done.degraded;
    reports_.unsettled = done.refining;
    reports_.pick_kind = done.pick_kind;
    reports_.pick_id = done.pick_id;
    reports_.pick_word = done.pick_word;
    reports_.pick_data = done.pick_data;
    reports_.rig_flags = done.rig_flags;
    reports_.rig_directions = done.rig_directions;
    reports_.shadow_owners = done.slots;

    const uint64_t picture_bytes = uint64_t(width) * height * 4;
    // A side of 0 means that no landscape came with this reply, and the one from an earlier
    // request is dropped so that it is not taken for this picture's.
    if (done.landscape_side > 0)
        read_preview(request_id, picture_bytes, done.landscape_side);
    else
        landscape_.reset();

    const auto code = RenderDoneCode(done.status);
    const char* code_name = wire::render_done_code_name(code);
    switch (code) {
    case RenderDoneCode::Ok:
        // The copy below is sized from the request, so a reply of another size would give a
        // picture with the wrong row length.
        if (done.width != width || done.height != height) {
            TW_WARN("render: the helper returned {}x{} for a request that asked for {}x{}", done.width, done.height,
                    width, height);
            return RenderStatus::ProtocolError;
        }
        // read_done can lead here without the checks in cycle, so the output span is measured
        // again. The second test keeps the copy within committed pages, as reading past them would
        // fault.
        if (uint64_t(output.size()) < picture_bytes || picture_bytes > committed_pixel_) {
            TW_WARN("render: a {}x{} picture does not fit the caller's {} bytes or the {} committed bytes of the "
                    "pixel section",
                    width, height, output.size(), committed_pixel_);
            return RenderStatus::ProtocolError;
        }
        std::memcpy(output.data(), pixel_view_.get(), size_t(picture_bytes));
        return RenderStatus::Ok;
    case RenderDoneCode::Cancelled: return RenderStatus::Cancelled;
    case RenderDoneCode::DeviceLost:
        TW_WARN("render: the graphics driver reset (TDR); restarting the render helper (request {}, pid {})",
                request_id, process_id_);
        mark_stopped(RenderStatus::DeviceLost);
        return RenderStatus::DeviceLost;
    case RenderDoneCode::OutOfMemory:
        TW_WARN("render: the helper reported {} for request {} - the scene does not fit in this device's memory",
                code_name, request_id);
        return RenderStatus::OutOfDeviceMemory;
    case RenderDoneCode::BadRequest:
        TW_WARN("render: the helper refused request {} as {} - this client built a request it could not accept",
                request_id, code_name);
        return RenderStatus::BadRequest;
    case RenderDoneCode::ProtocolMismatch:
        TW_WARN("render: the helper reported {} for request {}", code_name, request_id);
        return RenderStatus::VersionMismatch;
    case RenderDoneCode::LayoutMismatch:
        TW_WARN("render: the helper reported {} for request {}", code_name, request_id);
        return RenderStatus::LayoutMismatch;
    case RenderDoneCode::InternalError:
        TW_WARN("render: the helper reported {} for request {} - it failed this render for a reason of its own, which "
                "is a defect in the renderer rather than in the request or the transport",
                code_name, request_id);
        return RenderStatus::HelperInternalError;
    case RenderDoneCode::ShaderMissing:
        TW_WARN("render: {} - {} has no usable shaders beside it (it reads them from shaders\\ in its own directory). "
                "Reinstall Tarnwick, or restore the shaders\\ folder; every render until then is refused. Helper pid "
                "{}, request {}.",
                code_name, "tarnwick_render.exe", process_id_, request_id);
        return RenderStatus::ShaderMissing;
    // Nothing is resent here: the status goes back through cycle, and sending the map again is
    // left to the caller.
    case RenderDoneCode::TextureMissing:
        TW_INFO("render: the helper does not hold a map request {} named; it is sent again", request_id);
        return RenderStatus::TextureMissing;
    default:
        TW_WARN("render: the helper reported an out-of-range status {} for request {}", done.status, request_id);
        return RenderStatus::ProtocolError;
    }
}

// 0 is returned when there is no started helper, and it is also the value cycle stores before each
// request, so a caller cannot tell the two apart.
uint64_t RenderClient::helper_current_request() const {
    if (!started_ || !request_view_) return 0;
    return wire::load_control_word(request_view_.get(), wire::ControlWord::Current_Request);
}

uint64_t RenderClient::helper_progress() const {
    if (!started_ || !request_view_) return 0;
    return wire::load_control_word(request_view_.get(), wire::ControlWord::Progress);
}

// Unlike the two readers above, this one does not ask for started_, so the word can be read
// whenever the section is mapped. cycle does not clear it between requests.
uint64_t RenderClient::multisample_probe_word() const {
    if (!request_view_) return 0;
    return wire::load_control_word(request_view_.get(), wire::ControlWord::Multisample_Probe);
}

// Runs for each reply that reaches map_done. While the tier is still DEVICE_TIER_NONE nothing is
// changed. A report without a name is kept as "undetermined" but is not passed to the crash
// report.
void RenderClient::read_device_report() {
    if (!request_view_) return;
    const wire::DeviceReport report = wire::load_device_report(request_view_.get());
    if (report.tier == wire::DEVICE_TIER_NONE) return;
    device_tier_ = report.tier;
    device_description_ = report.name.empty() ? "undetermined" : report.name;
    // A crash report names the device the helper renders on once it is known.
    if (!report.name.empty()) crash_note_gpu(report.name, {});
    // A budget of 0 counts as unknown: the tier and name above are still taken, while an earlier
    // budget stays in force.
    if (report.budget == 0) return;
    device_budget_ = report.budget;
    // The process sizes its capture tiles and texture ceilings by the
    // device's budget; without it every capture is cut into tiles of the
    // smallest side.
    set_device_vram_budget(report.budget);
}

}  // namespace tarnwick::platform
