/*
 * Builds and checks the fixed-size frames exchanged on the render pipe, the control channel and
 * the export-agent channel. An encoder fills a typed frame and returns its bytes without range
 * checks, so a bad argument shows up only when the receiver parses it. A parser runs the common
 * frame check, then a small rule set for that frame type, and hands the record over only if both
 * pass. Frames that announce a body, name or payload carry just its length, and the limits on
 * those lengths are enforced here before a caller acts on them.
 */
#include "tarnwick/wire/frames/frames.h"

#include <algorithm>

#include <fmt/format.h>

#include "tarnwick/base/log.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/wire/validate.h"

namespace tarnwick::wire {
namespace {

using CR = CheckResult;

using codecs::read_le32;

// check_frame into a local record, then the frame's own rules; the caller's
// record is written only when everything passed.
template <typename T, typename Rules>
CR parse_with(ByteView bytes, T& out, Rules rules) {
    // Rules run on this copy after the common check has passed, so they can read any field without
    // looking at sizes or the magic again.
    T frame;
    if (CR r = check_frame(bytes, T::kMagic, frame); r != CR::None) return r;
    if (CR r = rules(frame); r != CR::None) return r;
    out = frame;
    return CR::None;
}

// Rules shared by render and agent done frames. The status is left to the callers, because the two
// kinds number their codes differently.
CR done_rules(const DoneFrame& f) {
    if (f.reserved1[0] || f.reserved1[1] || f.reserved2[0] || f.reserved2[1]) return CR::Bad_Padding;
    // This word carries rig_flags (see encode_done), so the limit leaves the four low bits usable.
    if (f.report_b_kind >= 16) return CR::Bad_Enum;
    if (f.landscape_side > MAX_DONE_LANDSCAPE_SIDE) return CR::Bad_Enum;
    if (f.report_a_kind >= 8) return CR::Bad_Enum;
    // A slot is either an index from 0 to 4095 or the DONE_SLOT_EMPTY marker; anything between is
    // refused.
    for (uint16_t slot : f.slots)
        if (slot >= 4096 && slot != DONE_SLOT_EMPTY) return CR::Bad_Enum;
    return CR::None;
}

}  // namespace

// Common check for a frame of exactly size bytes, which must be at least 20 to cover the head. The
// order decides which error is reported: length first, since the reads below depend on it, then
// magic, version, stated size and digest. A peer with another protocol version thus gets
// Bad_Version, not Bad_Layout.
CheckResult check_frame_bytes(const uint8_t* bytes, std::size_t length, uint32_t expected_magic,
                              uint32_t size, uint32_t zero_from, uint32_t reserved_u16_at) {
    if (length < size) return CR::Too_Short;
    if (length > size) return CR::Trailing_Bytes;
    FrameHead head;
    // Copying field by field from fixed offsets needs no alignment of the input and does not
    // depend on how the compiler pads FrameHead.
    std::memcpy(&head.magic, bytes + 0, 4);
    std::memcpy(&head.protocol_version, bytes + 4, 4);
    std::memcpy(&head.layout_digest, bytes + 8, 8);
    std::memcpy(&head.frame_bytes, bytes + 16, 4);
    if (head.magic != expected_magic) return CR::Bad_Magic;
    if (head.protocol_version != PROTOCOL_VERSION) return CR::Bad_Version;
    // The size written in the head must match as well as the real length. A mismatch in either
    // direction is reported as Too_Short.
    if (head.frame_bytes != size) return CR::Too_Short;
    if (head.layout_digest != LAYOUT_DIGEST) {
        TW_WARN("wire: layout digest mismatch - this build computes 0x{:016x}, the peer sent 0x{:016x}; refusing",
                LAYOUT_DIGEST, head.layout_digest);
        return CR::Bad_Layout;
    }
    // Zero means the frame has no reserved tail. Otherwise whole 32-bit words are tested: with
    // size 64 and zero_from 52, those at 52, 56 and 60. The tail must be a multiple of four bytes
    // to be covered completely.
    if (zero_from != 0)
        for (uint32_t at = zero_from; at + 4 <= size; at += 4)
            if (read_le32(bytes + at) != 0) return CR::Bad_Padding;
    // Offset 0 can stand for "no such field" because the magic always occupies it.
    if (reserved_u16_at != 0 && (bytes[reserved_u16_at] | bytes[reserved_u16_at + 1]) != 0)
        return CR::Bad_Padding;
    return CR::None;
}

// Input shorter than four bytes gives 0, so a caller can compare the result without checking the
// length first.
uint32_t frame_magic(ByteView bytes) { return bytes.size() < 4 ? 0 : read_le32(bytes.data()); }

// Returns an empty string when the request validates, so emptiness means acceptance.
std::string describe_refusal(ByteView request) {
    const CR r = validate_request(request.data(), request.size());
    if (r == CR::None) return {};
    // The digest of a request lies at bytes 32 to 39, not at 8 as in a frame head. A request of 39
    // bytes or fewer therefore gets the general message below.
    if ((r == CR::Bad_Version || r == CR::Bad_Layout) && request.size() >= 40) {
        uint64_t digest;
        std::memcpy(&digest, request.data() + 32, 8);
        return fmt::format(
            "a protocol {} request with layout digest {:016x}; this build speaks protocol {} with "
            "layout digest {:016x}",
            read_le32(request.data() + 4), digest, PROTOCOL_VERSION, LAYOUT_DIGEST);
    }
    return fmt::format("the request is refused ({})", check_result_name(r));
}

// ---- render pipe ----

Bytes encode_hello(uint32_t role, uint64_t section_tag) {
    auto f = make_frame_head<HelloFrame>(HelloFrame::kMagic);
    f.role = role;
    f.section_tag = section_tag;
    return frame_to_bytes(f);
}

// The flag travels as exactly 0 or 1, since parse_hello_ack refuses anything larger.
Bytes encode_hello_ack(bool accepted, uint32_t status) {
    auto f = make_frame_head<HelloAckFrame>(HelloAckFrame::kMagic);
    f.accepted = accepted ? 1 : 0;
    f.status = status;
    return frame_to_bytes(f);
}

// To be accepted by parse_render, both sides and the sample budget must be nonzero and
// payload_bytes must cover at least the request header.
Bytes encode_render(uint64_t request_id, uint32_t payload_bytes, uint32_t width, uint32_t height,
                    uint64_t sample_budget) {
    auto f = make_frame_head<RenderFrame>(RenderFrame::kMagic);
    f.payload_bytes = payload_bytes;
    f.request_id = request_id;
    f.sample_budget = sample_budget;
    f.width = width;
    f.height = height;
    return frame_to_bytes(f);
}

// The reason must be an assigned RenderDoneCode; 9, for example, is a gap and parse_cancel refuses
// it.
Bytes encode_cancel(uint64_t request_id, uint32_t reason) {
    auto f = make_frame_head<CancelFrame>(CancelFrame::kMagic);
    f.reason = reason;
    f.request_id = request_id;
    return frame_to_bytes(f);
}

// Pick results travel in the report_a fields and rig results in the report_b fields. done_fields
// undoes this mapping, so the two must change together.
Bytes encode_done(const DoneFields& fields) {
    auto f = make_frame_head<DoneFrame>(DoneFrame::kMagic);
    f.status = fields.status;
    f.request_id = fields.request_id;
    f.samples = fields.samples;
    f.width = fields.width;
    f.height = fields.height;
    f.degraded = fields.degraded;
    std::copy(fields.slots.begin(), fields.slots.end(), f.slots);
    f.refining = fields.refining ? 1 : 0;
    f.landscape_side = fields.landscape_side;
    f.report_a_kind = fields.pick_kind;
    f.report_a_word1 = fields.pick_id;
    f.report_a_word2 = fields.pick_word;
    std::copy(fields.pick_data.begin(), fields.pick_data.end(), f.report_a_data);
    f.report_b_kind = fields.rig_flags;
    // Eight directions in the data block, the ninth in the value word.
    std::copy_n(fields.rig_directions.begin(), 8, f.report_b_data);
    f.report_b_value = fields.rig_directions[8];
    return frame_to_bytes(f);
}

// Short form without pick or rig results, which keep the defaults of DoneFields.
Bytes encode_done(uint32_t status, uint64_t request_id, uint64_t samples, uint32_t width,
                  uint32_t height, uint32_t degraded, std::span<const uint16_t> slots) {
    DoneFields fields;
    fields.status = status;
    fields.request_id = request_id;
    fields.samples = samples;
    fields.width = width;
    fields.height = height;
    fields.degraded = degraded;
    // Slots beyond DONE_SLOT_COUNT are dropped; if fewer are given, the remaining ones keep their
    // default.
    std::copy_n(slots.begin(), std::min<size_t>(slots.size(), DONE_SLOT_COUNT), fields.slots.begin());
    return encode_done(fields);
}

// Inverse of encode_done. It checks nothing, so pass it a frame that parse_done or
// parse_agent_done has accepted.
DoneFields done_fields(const DoneFrame& f) {
    DoneFields fields;
    fields.status = f.status;
    fields.request_id = f.request_id;
    fields.samples = f.samples;
    fields.width = f.width;
    fields.height = f.height;
    fields.degraded = f.degraded;
    std::copy(std::begin(f.slots), std::end(f.slots), fields.slots.begin());
    fields.refining = f.refining != 0;
    fields.landscape_side = f.landscape_side;
    fields.pick_kind = f.report_a_kind;
    fields.pick_id = f.report_a_word1;
    fields.pick_word = f.report_a_word2;
    std::copy(std::begin(f.report_a_data), std::end(f.report_a_data), fields.pick_data.begin());
    fields.rig_flags = f.report_b_kind;
    std::copy(std::begin(f.report_b_data), std::end(f.report_b_data), fields.rig_directions.begin());
    // The ninth direction comes from the value word, mirroring the split made in encode_done.
    fields.rig_directions[8] = f.report_b_value;
    return fields;
}

CheckResult parse_hello(ByteView bytes, HelloFrame& out) {
    return parse_with(bytes, out, [](const HelloFrame& f) { return f.role > 2 ? CR::Bad_Enum : CR::None; });
}

CheckResult parse_hello_ack(ByteView bytes, HelloAckFrame& out) {
    return parse_with(bytes, out, [](const HelloAckFrame& f) {
        // Any code below 12 passes: the ack carries a render pipe's
        // RenderDoneCode or a control pipe's status, whose gaps differ.
        if (f.accepted > 1 || f.status >= 12) return CR::Bad_Enum;
        return CR::None;
    });
}

CheckResult parse_render(ByteView bytes, RenderFrame& out) {
    return parse_with(bytes, out, [](const RenderFrame& f) {
        if (f.width == 0 || f.height == 0) return CR::Bad_Enum;
        // The payload includes the request header, so a smaller count cannot hold a request.
        if (f.payload_bytes < REQUEST_HEADER_BYTES) return CR::Too_Short;
        if (f.sample_budget == 0) return CR::Bad_Enum;
        // MAX_REQUEST_SIDE itself is still allowed.
        if (f.width > MAX_REQUEST_SIDE || f.height > MAX_REQUEST_SIDE) return CR::Count_Overflows_Buffer;
        return CR::None;
    });
}

CheckResult parse_cancel(ByteView bytes, CancelFrame& out) {
    return parse_with(bytes, out, [](const CancelFrame& f) {
        return is_render_done_code(f.reason) ? CR::None : CR::Bad_Enum;
    });
}

// Takes render codes, while parse_agent_done takes DoneStatus values. Status 5 passes here as
// ProtocolMismatch but is a gap there, and 9 is the reverse, so the parser must match the channel.
CheckResult parse_done(ByteView bytes, DoneFrame& out) {
    return parse_with(bytes, out, [](const DoneFrame& f) {
        if (!is_render_done_code(f.status)) return CR::Bad_Enum;
        return done_rules(f);
    });
}

CheckResult parse_agent_done(ByteView bytes, DoneFrame& out) {
    return parse_with(bytes, out, [](const DoneFrame& f) {
        if (!is_done_status(f.status)) return CR::Bad_Enum;
        return done_rules(f);
    });
}

// ---- control channel ----

inline constexpr uint32_t MAX_CONTROL_BODY = 1048576;
// Replies may carry 16 MiB, sixteen times the limit for a control request's body. Both limits are
// inclusive.
inline constexpr uint32_t MAX_REPLY_BODY = 16777216;

// Only the length of the body goes into the frame; the caller has to send the body itself.
Bytes encode_apply(uint64_t sequence, uint32_t mode, uint64_t base_revision, uint32_t body_bytes) {
    auto f = make_frame_head<ApplyFrame>(ApplyFrame::kMagic);
    f.mode = mode;
    f.sequence = sequence;
    f.base_revision = base_revision;
    f.body_bytes = body_bytes;
    return frame_to_bytes(f);
}

Bytes encode_get(uint64_t sequence, uint64_t since, uint32_t incremental, uint32_t body_bytes) {
    auto f = make_frame_head<GetFrame>(GetFrame::kMagic);
    f.incremental = incremental;
    f.sequence = sequence;
    f.since = since;
    f.body_bytes = body_bytes;
    return frame_to_bytes(f);
}

// parse_job ties these arguments together: job_id is 0 only for action 2, and a wait is accepted
// only with action 0.
Bytes encode_job(uint64_t sequence, uint32_t action, uint64_t job_id, uint32_t wait_ms) {
    auto f = make_frame_head<JobFrame>(JobFrame::kMagic);
    f.action = action;
    f.sequence = sequence;
    f.job_id = job_id;
    f.wait_ms = wait_ms;
    return frame_to_bytes(f);
}

Bytes encode_look(uint64_t sequence, const LookOptions& o, uint32_t body_bytes) {
    auto f = make_frame_head<LookFrame>(LookFrame::kMagic);
    f.png = o.png;
    f.sequence = sequence;
    f.width = o.width;
    f.height = o.height;
    f.camera = o.camera;
    f.quality = o.quality;
    f.samples = o.samples;
    f.overlay = o.overlay;
    f.body_bytes = body_bytes;
    f.incremental = o.incremental;
    return frame_to_bytes(f);
}

// look_id must be nonzero for the receiver to accept it. The coordinates are not range checked by
// parse_pick.
Bytes encode_pick(uint64_t sequence, uint64_t look_id, uint32_t x, uint32_t y) {
    auto f = make_frame_head<PickFrame>(PickFrame::kMagic);
    f.sequence = sequence;
    f.look_id = look_id;
    f.x = x;
    f.y = y;
    return frame_to_bytes(f);
}

Bytes encode_status(uint64_t sequence) {
    auto f = make_frame_head<StatusFrame>(StatusFrame::kMagic);
    f.sequence = sequence;
    return frame_to_bytes(f);
}

// body_kind and body_bytes must be both zero or both nonzero, or parse_reply refuses the frame.
Bytes encode_reply(const ControlAnswerHeader& a) {
    auto f = make_frame_head<ReplyFrame>(ReplyFrame::kMagic);
    f.status = a.status;
    f.sequence = a.sequence;
    f.token = a.token;
    f.job_id = a.job_id;
    f.aux0 = a.aux0;
    f.aux1 = a.aux1;
    f.body_kind = a.body_kind;
    f.body_bytes = a.body_bytes;
    f.picture_width = a.picture_width;
    f.picture_height = a.picture_height;
    f.look_id = a.look_id;
    f.aux2 = a.aux2;
    return frame_to_bytes(f);
}

CheckResult parse_apply(ByteView bytes, ApplyFrame& out) {
    return parse_with(bytes, out, [](const ApplyFrame& f) {
        // An apply without a body is refused, whatever its mode.
        if (f.mode > 3 || f.body_bytes == 0) return CR::Bad_Enum;
        if (f.body_bytes > MAX_CONTROL_BODY) return CR::Count_Overflows_Buffer;
        return CR::None;
    });
}

CheckResult parse_get(ByteView bytes, GetFrame& out) {
    return parse_with(bytes, out, [](const GetFrame& f) {
        if (f.incremental > 1 || f.body_bytes == 0) return CR::Bad_Enum;
        if (f.body_bytes > MAX_CONTROL_BODY) return CR::Count_Overflows_Buffer;
        return CR::None;
    });
}

CheckResult parse_job(ByteView bytes, JobFrame& out) {
    return parse_with(bytes, out, [](const JobFrame& f) {
        if (f.action > 2) return CR::Bad_Enum;
        const bool list = f.action == 2;
        // Action 2 must come with job_id 0, the other actions with a nonzero one. Action 0 with id
        // 0 compares true with false and is refused; action 2 with id 0 compares true with true
        // and passes.
        if ((f.job_id == 0) != list) return CR::Bad_Enum;
        if (f.wait_ms != 0 && f.action != 0) return CR::Bad_Enum;
        // The longest wait is ten minutes, inclusive.
        if (f.wait_ms > 600000) return CR::Count_Overflows_Buffer;
        return CR::None;
    });
}

CheckResult parse_look(ByteView bytes, LookFrame& out) {
    return parse_with(bytes, out, [](const LookFrame& f) {
        if (f.png > 1 || f.overlay > 3) return CR::Bad_Enum;
        // Either both sides are given or neither: 0 by 0 passes, 640 by 0 does not.
        if ((f.width == 0) != (f.height == 0)) return CR::Bad_Enum;
        if (f.width > 2048 || f.height > 2048) return CR::Count_Overflows_Buffer;
        // camera is signed, and its negative values down to -3 are valid, so it needs a lower
        // bound too.
        if (f.camera < -3 || f.camera > 7 || f.quality > 100 || f.incremental > 1) return CR::Bad_Enum;
        // The body is optional except for camera -2 and overlay 2, which are refused without one.
        if (f.body_bytes == 0 && (f.camera == -2 || f.overlay == 2)) return CR::Bad_Enum;
        if (f.body_bytes > MAX_CONTROL_BODY) return CR::Count_Overflows_Buffer;
        return CR::None;
    });
}

CheckResult parse_pick(ByteView bytes, PickFrame& out) {
    return parse_with(bytes, out, [](const PickFrame& f) {
        if (f.reserved0 != 0) return CR::Bad_Padding;
        if (f.look_id == 0) return CR::Bad_Enum;
        return CR::None;
    });
}

CheckResult parse_status(ByteView bytes, StatusFrame& out) {
    return parse_with(bytes, out,
                      [](const StatusFrame& f) { return f.reserved0 != 0 ? CR::Bad_Padding : CR::None; });
}

// The wire frame and the caller's header are different types, so parsing goes through a local
// ReplyFrame. The fields are copied after all checks, leaving out untouched on failure.
CheckResult parse_reply(ByteView bytes, ControlAnswerHeader& out) {
    ReplyFrame frame;
    const CR r = parse_with(bytes, frame, [](const ReplyFrame& f) {
        // A reply's receiver accepts any status below 10, the unassigned 5 too.
        if (f.status >= 10 || f.body_kind >= 4) return CR::Bad_Enum;
        if (f.body_bytes > MAX_REPLY_BODY) return CR::Count_Overflows_Buffer;
        // A kind without bytes, or bytes without a kind, is refused: kind 2 with 0 bytes fails,
        // kind 0 with 0 bytes passes.
        if ((f.body_kind == 0) != (f.body_bytes == 0)) return CR::Bad_Enum;
        return CR::None;
    });
    if (r != CR::None) return r;
    out.status = frame.status;
    out.sequence = frame.sequence;
    out.token = frame.token;
    out.job_id = frame.job_id;
    out.aux0 = frame.aux0;
    out.aux1 = frame.aux1;
    out.body_kind = frame.body_kind;
    out.body_bytes = frame.body_bytes;
    out.picture_width = frame.picture_width;
    out.picture_height = frame.picture_height;
    out.look_id = frame.look_id;
    out.aux2 = frame.aux2;
    return CR::None;
}

// ---- export-agent channel ----

Bytes encode_bundle(uint64_t request_id, uint32_t op, uint32_t name_bytes, uint32_t flag) {
    auto f = make_frame_head<BundleFrame>(BundleFrame::kMagic);
    f.op = op;
    f.request_id = request_id;
    f.name_bytes = name_bytes;
    f.flag = flag;
    return frame_to_bytes(f);
}

Bytes encode_add_character(uint64_t request_id) {
    auto f = make_frame_head<AddCharacterFrame>(AddCharacterFrame::kMagic);
    f.request_id = request_id;
    return frame_to_bytes(f);
}

Bytes encode_open(uint64_t request_id, uint32_t target) {
    auto f = make_frame_head<OpenFrame>(OpenFrame::kMagic);
    f.target = target;
    f.request_id = request_id;
    return frame_to_bytes(f);
}

// parse_prune checks the store but passes record_key through unexamined, so its receiver has to
// handle an unknown key.
Bytes encode_prune(uint64_t request_id, uint32_t store, uint64_t record_key) {
    auto f = make_frame_head<PruneFrame>(PruneFrame::kMagic);
    f.store = store;
    f.request_id = request_id;
    f.record_key = record_key;
    return frame_to_bytes(f);
}

Bytes encode_add_scene_object(uint64_t request_id, uint32_t pick_kind) {
    auto f = make_frame_head<AddSceneObjectFrame>(AddSceneObjectFrame::kMagic);
    f.request_id = request_id;
    f.pick_kind = pick_kind;
    return frame_to_bytes(f);
}

Bytes encode_refresh(uint64_t request_id, uint32_t scope, uint64_t settings_key) {
    auto f = make_frame_head<RefreshFrame>(RefreshFrame::kMagic);
    f.scope = scope;
    f.request_id = request_id;
    f.settings_key = settings_key;
    return frame_to_bytes(f);
}

// Flags may be 0, 1 or 2, and hint_bytes may be nonzero only with flag 2. The data, stem and hint
// are announced by length and are not part of the returned bytes.
Bytes encode_write(uint64_t request_id, uint32_t kind, uint32_t format, uint64_t data_bytes,
                   uint32_t flags, uint32_t stem_bytes, uint32_t hint_bytes) {
    auto f = make_frame_head<WriteFrame>(WriteFrame::kMagic);
    f.kind = kind;
    f.request_id = request_id;
    f.data_bytes = data_bytes;
    f.format = format;
    f.flags = flags;
    f.stem_bytes = stem_bytes;
    f.hint_bytes = hint_bytes;
    return frame_to_bytes(f);
}

CheckResult parse_bundle(ByteView bytes, BundleFrame& out) {
    return parse_with(bytes, out, [](const BundleFrame& f) {
        if (f.op >= 4 || f.flag > 1) return CR::Bad_Enum;
        if (f.name_bytes > 48) return CR::Count_Overflows_Buffer;
        const bool opens = f.op == static_cast<uint32_t>(BundleOp::Open) ||
                           f.op == static_cast<uint32_t>(BundleOp::OpenGroup);
        // The name must be present exactly when the op opens something. Open with 0 bytes compares
        // true with true and is refused, and so is Close with 5 bytes, as false with false.
        if ((f.name_bytes == 0) == opens) return CR::Bad_Enum;
        if (f.flag == 1 && f.op != static_cast<uint32_t>(BundleOp::Open)) return CR::Bad_Enum;
        return CR::None;
    });
}

CheckResult parse_add_character(ByteView bytes, AddCharacterFrame& out) {
    return parse_with(bytes, out, [](const AddCharacterFrame& f) {
        return f.reserved0 != 0 ? CR::Bad_Padding : CR::None;
    });
}

CheckResult parse_open(ByteView bytes, OpenFrame& out) {
    // Uses the name table, so the gaps 0 and 4 are refused along with values above 7.
    return parse_with(bytes, out,
                      [](const OpenFrame& f) { return is_open_target(f.target) ? CR::None : CR::Bad_Enum; });
}

CheckResult parse_prune(ByteView bytes, PruneFrame& out) {
    // The bound equals the length of kUserStore; a new store needs both changed.
    return parse_with(bytes, out, [](const PruneFrame& f) { return f.store >= 3 ? CR::Bad_Enum : CR::None; });
}

CheckResult parse_add_scene_object(ByteView bytes, AddSceneObjectFrame& out) {
    return parse_with(bytes, out, [](const AddSceneObjectFrame& f) {
        if (f.reserved0 != 0) return CR::Bad_Padding;
        if (f.pick_kind >= 4) return CR::Bad_Enum;
        return CR::None;
    });
}

CheckResult parse_refresh(ByteView bytes, RefreshFrame& out) {
    return parse_with(bytes, out, [](const RefreshFrame& f) { return f.scope >= 2 ? CR::Bad_Enum : CR::None; });
}

CheckResult parse_write(ByteView bytes, WriteFrame& out) {
    return parse_with(bytes, out, [](const WriteFrame& f) {
        // The limits 9 and 13 are the lengths of kArtefactKind and kArtefactFormat, so a new kind
        // or format must be raised here as well. Any flag bit above the lowest two is refused.
        if (f.kind >= 9 || f.format >= 13 || (f.flags & ~3u) != 0 || f.data_bytes == 0) return CR::Bad_Enum;
        // Data may be up to 512 MiB inclusive. The stem may be empty.
        if (f.data_bytes > 536870912 || f.stem_bytes > 96) return CR::Count_Overflows_Buffer;
        // The two flag bits exclude each other.
        if (f.flags == 3) return CR::Bad_Enum;
        // A hint needs flag 2, but flag 2 without a hint is accepted.
        if (f.hint_bytes != 0 && (f.flags & 2u) == 0) return CR::Bad_Enum;
        // Unlike the stem limit this one is exclusive: 4095 bytes is the longest hint.
        if (f.hint_bytes >= 4096) return CR::Count_Overflows_Buffer;
        return CR::None;
    });
}

}  // namespace tarnwick::wire
