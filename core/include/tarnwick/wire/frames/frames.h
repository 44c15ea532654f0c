// The fixed-size tagged frames of the render pipe, the control channel and the
// export-agent channel. Every frame begins with the 20-byte head: the tag
// ("TWD" and a letter), protocol version 37, the layout digest and the frame's
// own size (64; 96 for ReplyFrame; 208 for DoneFrame). Encoders start from
// make_frame_head, so every byte they do not set is zero; parse functions run
// check_frame and then the frame's own value rules. Nothing here throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/wire/enums.h"
#include "tarnwick/wire/manifest.h"
#include "tarnwick/wire/request.h"

namespace tarnwick::wire {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline constexpr uint32_t FRAME_HEAD_BYTES = 20;

// The common head as a reader sees it (the record has 4 bytes of tail padding;
// only the first 20 bytes travel).
struct FrameHead {
    uint32_t magic = 0;
    uint32_t protocol_version = 0;
    uint64_t layout_digest = 0;
    uint32_t frame_bytes = 0;
};
static_assert(offsetof(FrameHead, protocol_version) == 4);
static_assert(offsetof(FrameHead, layout_digest) == 8);
static_assert(offsetof(FrameHead, frame_bytes) == 16);

#define TARNWICK_WIRE_FRAME_HEAD     \
    uint32_t magic = 0;              \
    uint32_t protocol_version = 0;   \
    uint64_t layout_digest = 0;      \
    uint32_t frame_bytes = 0

// Each record names its tag (kMagic) and the offset from which every u32 word
// must be zero (kZeroFrom; 0 = no reserved tail).
struct HelloFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'H');
    static constexpr uint32_t kZeroFrom = 32;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t role = 0;  // 0 client, 1 helper, 2 control client
    uint64_t section_tag = 0;
    uint8_t reserved[32] = {};
};

struct HelloAckFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'A');
    static constexpr uint32_t kZeroFrom = 28;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t accepted = 0;
    uint32_t status = 0;  // RenderDoneCode
    uint8_t reserved[36] = {};
};

struct RenderFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'R');
    static constexpr uint32_t kZeroFrom = 48;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t payload_bytes = 0;
    uint64_t request_id = 0;
    uint64_t sample_budget = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t reserved[16] = {};
};

struct CancelFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'C');
    static constexpr uint32_t kZeroFrom = 32;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t reason = 0;  // RenderDoneCode
    uint64_t request_id = 0;
    uint8_t reserved[32] = {};
};

inline constexpr uint32_t DONE_SLOT_COUNT = 17;
inline constexpr uint16_t DONE_SLOT_EMPTY = 0xFFFF;
inline constexpr uint32_t MAX_DONE_LANDSCAPE_SIDE = 2048;

struct DoneFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'D');
    static constexpr uint32_t kZeroFrom = 0;  // reserved words checked one by one
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t status = 0;  // RenderDoneCode on the render pipe, DoneStatus on the agent channel
    uint64_t request_id = 0;
    uint64_t samples = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t degraded = 0;
    uint16_t slots[DONE_SLOT_COUNT] = {};
    uint16_t refining = 0;
    uint16_t landscape_side = 0;
    uint16_t reserved0 = 0;
    uint32_t report_a_kind = 0;
    uint32_t report_a_word1 = 0;
    uint32_t report_a_word2 = 0;
    uint8_t report_a_data[48] = {};
    uint32_t reserved1[2] = {};
    uint32_t report_b_kind = 0;
    float report_b_data[8] = {};
    float report_b_value = 0;
    uint32_t reserved2[2] = {};
};

// Control channel requests.
struct ApplyFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'E');
    static constexpr uint32_t kZeroFrom = 44;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t mode = 0;  // bit 0 dry run, bit 1 base_revision given
    uint64_t sequence = 0;
    uint64_t base_revision = 0;
    uint32_t body_bytes = 0;
    uint8_t reserved[20] = {};
};

struct GetFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'G');
    static constexpr uint32_t kZeroFrom = 44;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t incremental = 0;
    uint64_t sequence = 0;
    uint64_t since = 0;
    uint32_t body_bytes = 0;
    uint8_t reserved[20] = {};
};

struct JobFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'J');
    static constexpr uint32_t kZeroFrom = 44;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t action = 0;  // 0 wait, 1 cancel, 2 list
    uint64_t sequence = 0;
    uint64_t job_id = 0;
    uint32_t wait_ms = 0;
    uint8_t reserved[20] = {};
};

struct LookFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'L');
    static constexpr uint32_t kZeroFrom = 0;  // all 64 bytes are fields
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t png = 0;
    uint64_t sequence = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t camera = -1;
    uint32_t quality = 0;
    uint32_t samples = 0;
    uint32_t overlay = 0;
    uint32_t body_bytes = 0;
    uint32_t incremental = 0;
};

struct PickFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'K');
    static constexpr uint32_t kZeroFrom = 48;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t reserved0 = 0;
    uint64_t sequence = 0;
    uint64_t look_id = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint8_t reserved[16] = {};
};

struct StatusFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'Q');
    static constexpr uint32_t kZeroFrom = 32;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t reserved0 = 0;
    uint64_t sequence = 0;
    uint8_t reserved[32] = {};
};

struct ReplyFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'Y');
    static constexpr uint32_t kZeroFrom = 84;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t status = 0;    // DoneStatus
    uint64_t sequence = 0;  // of the request answered; 0 when it answers none
    uint64_t token = 0;     // verb-defined
    uint64_t job_id = 0;    // the job the call started; 0 when none
    uint32_t aux0 = 0;      // verb-defined
    uint32_t aux1 = 0;      // verb-defined
    uint32_t body_kind = 0;  // 0 none, 1 text, 2 JPEG, 3 PNG
    uint32_t body_bytes = 0;
    uint32_t picture_width = 0;  // of a look's picture
    uint32_t picture_height = 0;
    uint64_t look_id = 0;  // the look a picture was kept as
    uint32_t aux2 = 0;     // verb-defined
    uint8_t reserved[12] = {};
};

// Export-agent requests.
struct BundleFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'B');
    static constexpr uint32_t kZeroFrom = 40;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t op = 0;  // BundleOp
    uint64_t request_id = 0;
    uint32_t name_bytes = 0;
    uint32_t flag = 0;
    uint8_t reserved[24] = {};
};

struct AddCharacterFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'M');
    static constexpr uint32_t kZeroFrom = 32;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t reserved0 = 0;
    uint64_t request_id = 0;
    uint8_t reserved[32] = {};
};

struct OpenFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'O');
    static constexpr uint32_t kZeroFrom = 32;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t target = 0;  // OpenTargetId
    uint64_t request_id = 0;
    uint8_t reserved[32] = {};
};

struct PruneFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'P');
    static constexpr uint32_t kZeroFrom = 40;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t store = 0;  // UserStoreId
    uint64_t request_id = 0;
    uint64_t record_key = 0;
    uint8_t reserved[24] = {};
};

struct AddSceneObjectFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'S');
    static constexpr uint32_t kZeroFrom = 36;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t reserved0 = 0;
    uint64_t request_id = 0;
    uint32_t pick_kind = 0;  // PickKind
    uint8_t reserved[28] = {};
};

struct RefreshFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'T');
    static constexpr uint32_t kZeroFrom = 40;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t scope = 0;  // RefreshScope
    uint64_t request_id = 0;
    uint64_t settings_key = 0;
    uint8_t reserved[24] = {};
};

struct WriteFrame {
    static constexpr uint32_t kMagic = four_cc('T', 'W', 'D', 'W');
    static constexpr uint32_t kZeroFrom = 56;
    TARNWICK_WIRE_FRAME_HEAD;
    uint32_t kind = 0;  // ArtefactKind
    uint64_t request_id = 0;
    uint64_t data_bytes = 0;
    uint32_t format = 0;  // ArtefactFormat
    uint32_t flags = 0;   // bit 0 passed to the save, bit 1 save through a dialog
    uint32_t stem_bytes = 0;
    uint32_t hint_bytes = 0;
    uint8_t reserved[8] = {};
};

#undef TARNWICK_WIRE_FRAME_HEAD

#define TARNWICK_WIRE_PIN_FRAME(T, bytes)                          \
    static_assert(sizeof(T) == (bytes), #T);                       \
    static_assert(offsetof(T, protocol_version) == 4, #T);         \
    static_assert(offsetof(T, layout_digest) == 8, #T);            \
    static_assert(offsetof(T, frame_bytes) == 16, #T);
TARNWICK_WIRE_PIN_FRAME(HelloFrame, 64)
TARNWICK_WIRE_PIN_FRAME(HelloAckFrame, 64)
TARNWICK_WIRE_PIN_FRAME(RenderFrame, 64)
TARNWICK_WIRE_PIN_FRAME(CancelFrame, 64)
TARNWICK_WIRE_PIN_FRAME(DoneFrame, 208)
TARNWICK_WIRE_PIN_FRAME(ApplyFrame, 64)
TARNWICK_WIRE_PIN_FRAME(GetFrame, 64)
TARNWICK_WIRE_PIN_FRAME(JobFrame, 64)
TARNWICK_WIRE_PIN_FRAME(LookFrame, 64)
TARNWICK_WIRE_PIN_FRAME(PickFrame, 64)
TARNWICK_WIRE_PIN_FRAME(StatusFrame, 64)
TARNWICK_WIRE_PIN_FRAME(ReplyFrame, 96)
TARNWICK_WIRE_PIN_FRAME(BundleFrame, 64)
TARNWICK_WIRE_PIN_FRAME(AddCharacterFrame, 64)
TARNWICK_WIRE_PIN_FRAME(OpenFrame, 64)
TARNWICK_WIRE_PIN_FRAME(PruneFrame, 64)
TARNWICK_WIRE_PIN_FRAME(AddSceneObjectFrame, 64)
TARNWICK_WIRE_PIN_FRAME(RefreshFrame, 64)
TARNWICK_WIRE_PIN_FRAME(WriteFrame, 64)
#undef TARNWICK_WIRE_PIN_FRAME

static_assert(offsetof(HelloFrame, role) == 20 && offsetof(HelloFrame, section_tag) == 24 &&
              offsetof(HelloFrame, reserved) == 32);
static_assert(offsetof(HelloAckFrame, accepted) == 20 && offsetof(HelloAckFrame, status) == 24 &&
              offsetof(HelloAckFrame, reserved) == 28);
static_assert(offsetof(RenderFrame, payload_bytes) == 20 && offsetof(RenderFrame, request_id) == 24 &&
              offsetof(RenderFrame, sample_budget) == 32 && offsetof(RenderFrame, width) == 40 &&
              offsetof(RenderFrame, height) == 44 && offsetof(RenderFrame, reserved) == 48);
static_assert(offsetof(CancelFrame, reason) == 20 && offsetof(CancelFrame, request_id) == 24 &&
              offsetof(CancelFrame, reserved) == 32);
static_assert(offsetof(DoneFrame, status) == 20 && offsetof(DoneFrame, request_id) == 24 &&
              offsetof(DoneFrame, samples) == 32 && offsetof(DoneFrame, width) == 40 &&
              offsetof(DoneFrame, height) == 44 && offsetof(DoneFrame, degraded) == 48 &&
              offsetof(DoneFrame, slots) == 52 && offsetof(DoneFrame, refining) == 86 &&
              offsetof(DoneFrame, landscape_side) == 88 && offsetof(DoneFrame, reserved0) == 90 &&
              offsetof(DoneFrame, report_a_kind) == 92 && offsetof(DoneFrame, report_a_word1) == 96 &&
              offsetof(DoneFrame, report_a_word2) == 100 && offsetof(DoneFrame, report_a_data) == 104 &&
              offsetof(DoneFrame, reserved1) == 152 && offsetof(DoneFrame, report_b_kind) == 160 &&
              offsetof(DoneFrame, report_b_data) == 164 && offsetof(DoneFrame, report_b_value) == 196 &&
              offsetof(DoneFrame, reserved2) == 200);
static_assert(offsetof(ApplyFrame, mode) == 20 && offsetof(ApplyFrame, sequence) == 24 &&
              offsetof(ApplyFrame, base_revision) == 32 && offsetof(ApplyFrame, body_bytes) == 40 &&
              offsetof(ApplyFrame, reserved) == 44);
static_assert(offsetof(GetFrame, incremental) == 20 && offsetof(GetFrame, sequence) == 24 &&
              offsetof(GetFrame, since) == 32 && offsetof(GetFrame, body_bytes) == 40 &&
              offsetof(GetFrame, reserved) == 44);
static_assert(offsetof(JobFrame, action) == 20 && offsetof(JobFrame, sequence) == 24 &&
              offsetof(JobFrame, job_id) == 32 && offsetof(JobFrame, wait_ms) == 40 &&
              offsetof(JobFrame, reserved) == 44);
static_assert(offsetof(LookFrame, png) == 20 && offsetof(LookFrame, sequence) == 24 &&
              offsetof(LookFrame, width) == 32 && offsetof(LookFrame, height) == 36 &&
              offsetof(LookFrame, camera) == 40 && offsetof(LookFrame, quality) == 44 &&
              offsetof(LookFrame, samples) == 48 && offsetof(LookFrame, overlay) == 52 &&
              offsetof(LookFrame, body_bytes) == 56 && offsetof(LookFrame, incremental) == 60);
static_assert(offsetof(PickFrame, reserved0) == 20 && offsetof(PickFrame, sequence) == 24 &&
              offsetof(PickFrame, look_id) == 32 && offsetof(PickFrame, x) == 40 &&
              offsetof(PickFrame, y) == 44 && offsetof(PickFrame, reserved) == 48);
static_assert(offsetof(StatusFrame, reserved0) == 20 && offsetof(StatusFrame, sequence) == 24 &&
              offsetof(StatusFrame, reserved) == 32);
static_assert(offsetof(ReplyFrame, status) == 20 && offsetof(ReplyFrame, sequence) == 24 &&
              offsetof(ReplyFrame, token) == 32 && offsetof(ReplyFrame, job_id) == 40 &&
              offsetof(ReplyFrame, aux0) == 48 && offsetof(ReplyFrame, aux1) == 52 &&
              offsetof(ReplyFrame, body_kind) == 56 && offsetof(ReplyFrame, body_bytes) == 60 &&
              offsetof(ReplyFrame, picture_width) == 64 && offsetof(ReplyFrame, picture_height) == 68 &&
              offsetof(ReplyFrame, look_id) == 72 && offsetof(ReplyFrame, aux2) == 80 &&
              offsetof(ReplyFrame, reserved) == 84);
static_assert(offsetof(BundleFrame, op) == 20 && offsetof(BundleFrame, request_id) == 24 &&
              offsetof(BundleFrame, name_bytes) == 32 && offsetof(BundleFrame, flag) == 36 &&
              offsetof(BundleFrame, reserved) == 40);
static_assert(offsetof(AddCharacterFrame, reserved0) == 20 &&
              offsetof(AddCharacterFrame, request_id) == 24 && offsetof(AddCharacterFrame, reserved) == 32);
static_assert(offsetof(OpenFrame, target) == 20 && offsetof(OpenFrame, request_id) == 24 &&
              offsetof(OpenFrame, reserved) == 32);
static_assert(offsetof(PruneFrame, store) == 20 && offsetof(PruneFrame, request_id) == 24 &&
              offsetof(PruneFrame, record_key) == 32 && offsetof(PruneFrame, reserved) == 40);
static_assert(offsetof(AddSceneObjectFrame, reserved0) == 20 &&
              offsetof(AddSceneObjectFrame, request_id) == 24 &&
              offsetof(AddSceneObjectFrame, pick_kind) == 32 && offsetof(AddSceneObjectFrame, reserved) == 36);
static_assert(offsetof(RefreshFrame, scope) == 20 && offsetof(RefreshFrame, request_id) == 24 &&
              offsetof(RefreshFrame, settings_key) == 32 && offsetof(RefreshFrame, reserved) == 40);
static_assert(offsetof(WriteFrame, kind) == 20 && offsetof(WriteFrame, request_id) == 24 &&
              offsetof(WriteFrame, data_bytes) == 32 && offsetof(WriteFrame, format) == 40 &&
              offsetof(WriteFrame, flags) == 44 && offsetof(WriteFrame, stem_bytes) == 48 &&
              offsetof(WriteFrame, hint_bytes) == 52 && offsetof(WriteFrame, reserved) == 56);

// A T whose head holds `magic`, version 37, this build's digest and sizeof(T),
// with every byte from offset 20 on zero.
template <typename T>
T make_frame_head(uint32_t magic) {
    T frame;
    std::memset(static_cast<void*>(&frame), 0, sizeof frame);
    frame.magic = magic;
    frame.protocol_version = PROTOCOL_VERSION;
    frame.layout_digest = LAYOUT_DIGEST;
    frame.frame_bytes = static_cast<uint32_t>(sizeof(T));
    return frame;
}

// The record's bytes, unchanged, in a vector of exactly sizeof(T).
template <typename T>
Bytes frame_to_bytes(const T& frame) {
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &frame, sizeof(T));
    return bytes;
}

// The common checks over a message of `length` bytes: size, magic, version,
// frame_bytes, digest (the one step that logs: "wire: layout digest mismatch -
// ..."), then every u32 from `zero_from` to `size` zero (0 = none) and, when
// `reserved_u16_at` is not 0, the u16 there zero.
CheckResult check_frame_bytes(const uint8_t* bytes, std::size_t length, uint32_t expected_magic,
                              uint32_t size, uint32_t zero_from, uint32_t reserved_u16_at);

// check_frame for the record type T; on None the frame is copied into `out`,
// otherwise `out` is left as it was.
template <typename T>
CheckResult check_frame(ByteView bytes, uint32_t expected_magic, T& out) {
    const uint32_t u16_at = T::kMagic == DoneFrame::kMagic ? 90 : 0;
    const CheckResult r = check_frame_bytes(bytes.data(), bytes.size(), expected_magic,
                                            static_cast<uint32_t>(sizeof(T)), T::kZeroFrom, u16_at);
    if (r == CheckResult::None) std::memcpy(static_cast<void*>(&out), bytes.data(), sizeof(T));
    return r;
}

// The first u32 of a message (the tag), 0 when it is shorter than 4 bytes.
uint32_t frame_magic(ByteView bytes);

// Why validate_request refuses the request, for the caller's own message;
// empty when it is accepted.
std::string describe_refusal(ByteView request);

// Render pipe.
Bytes encode_hello(uint32_t role, uint64_t section_tag);
Bytes encode_hello_ack(bool accepted, uint32_t status);
Bytes encode_render(uint64_t request_id, uint32_t payload_bytes, uint32_t width, uint32_t height,
                    uint64_t sample_budget);
Bytes encode_cancel(uint64_t request_id, uint32_t reason);

// Seventeen empty shadow-owner slots.
constexpr std::array<uint16_t, DONE_SLOT_COUNT> empty_done_slots() {
    std::array<uint16_t, DONE_SLOT_COUNT> slots{};
    slots.fill(DONE_SLOT_EMPTY);
    return slots;
}

// Everything a done frame carries behind its head, as the helper fills it and
// the client reads it (the reserved words are always zero).
struct DoneFields {
    uint32_t status = 0;  // RenderDoneCode on the render pipe, DoneStatus on the agent channel
    uint64_t request_id = 0;
    uint64_t samples = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t degraded = 0;  // the fallback flags
    std::array<uint16_t, DONE_SLOT_COUNT> slots = empty_done_slots();  // shadow owners
    bool refining = false;  // the picture is still changing
    uint16_t landscape_side = 0;  // 0: no landscape behind the picture
    // The pick report: its kind, identifier, a third word and 48 bytes.
    uint32_t pick_kind = 0;
    uint32_t pick_id = 0;
    uint32_t pick_word = 0;
    std::array<uint8_t, 48> pick_data{};
    // The rig report: which lights are on, and the key, fill and rim directions.
    uint32_t rig_flags = 0;
    std::array<float, 9> rig_directions{};
};

// The whole 208-byte frame.
Bytes encode_done(const DoneFields& fields);
// The first 17 values go into the slots; missing ones are 0xFFFF. Every field
// from offset 86 on is zero.
Bytes encode_done(uint32_t status, uint64_t request_id, uint64_t samples, uint32_t width,
                  uint32_t height, uint32_t degraded, std::span<const uint16_t> slots);
// The fields of a parsed frame.
DoneFields done_fields(const DoneFrame& frame);

CheckResult parse_hello(ByteView bytes, HelloFrame& out);
CheckResult parse_hello_ack(ByteView bytes, HelloAckFrame& out);
// Also refuses a picture side above 4096 (Count_Overflows_Buffer).
CheckResult parse_render(ByteView bytes, RenderFrame& out);
CheckResult parse_cancel(ByteView bytes, CancelFrame& out);
// A DoneFrame of the render pipe: status a RenderDoneCode.
CheckResult parse_done(ByteView bytes, DoneFrame& out);
// A DoneFrame of the export-agent channel: status a DoneStatus, otherwise the
// rules of parse_done.
CheckResult parse_agent_done(ByteView bytes, DoneFrame& out);

// Control channel.
struct LookOptions {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t camera = -1;
    uint32_t png = 0;
    uint32_t quality = 0;
    uint32_t samples = 0;
    uint32_t overlay = 0;
    uint32_t incremental = 0;
};

// The header of a control server's answer, as a ReplyFrame carries it: each
// field is the frame field of the same name.
struct ControlAnswerHeader {
    uint32_t status = 0;  // DoneStatus
    uint64_t sequence = 0;
    uint64_t token = 0;
    uint64_t job_id = 0;
    uint32_t aux0 = 0;
    uint32_t aux1 = 0;
    uint32_t body_kind = 0;
    uint32_t body_bytes = 0;
    uint32_t picture_width = 0;
    uint32_t picture_height = 0;
    uint64_t look_id = 0;
    uint32_t aux2 = 0;
};

Bytes encode_apply(uint64_t sequence, uint32_t mode, uint64_t base_revision, uint32_t body_bytes);
Bytes encode_get(uint64_t sequence, uint64_t since, uint32_t incremental, uint32_t body_bytes);
Bytes encode_job(uint64_t sequence, uint32_t action, uint64_t job_id, uint32_t wait_ms);
Bytes encode_look(uint64_t sequence, const LookOptions& options, uint32_t body_bytes);
Bytes encode_pick(uint64_t sequence, uint64_t look_id, uint32_t x, uint32_t y);
Bytes encode_status(uint64_t sequence);
Bytes encode_reply(const ControlAnswerHeader& answer);

CheckResult parse_apply(ByteView bytes, ApplyFrame& out);
CheckResult parse_get(ByteView bytes, GetFrame& out);
CheckResult parse_job(ByteView bytes, JobFrame& out);
CheckResult parse_look(ByteView bytes, LookFrame& out);
CheckResult parse_pick(ByteView bytes, PickFrame& out);
CheckResult parse_status(ByteView bytes, StatusFrame& out);
// On None the answer fields are copied into `out`.
CheckResult parse_reply(ByteView bytes, ControlAnswerHeader& out);

// Export-agent channel.
Bytes encode_bundle(uint64_t request_id, uint32_t op, uint32_t name_bytes, uint32_t flag);
Bytes encode_add_character(uint64_t request_id);
Bytes encode_open(uint64_t request_id, uint32_t target);
Bytes encode_prune(uint64_t request_id, uint32_t store, uint64_t record_key);
Bytes encode_add_scene_object(uint64_t request_id, uint32_t pick_kind);
Bytes encode_refresh(uint64_t request_id, uint32_t scope, uint64_t settings_key);
Bytes encode_write(uint64_t request_id, uint32_t kind, uint32_t format, uint64_t data_bytes,
                   uint32_t flags, uint32_t stem_bytes, uint32_t hint_bytes);

CheckResult parse_bundle(ByteView bytes, BundleFrame& out);
CheckResult parse_add_character(ByteView bytes, AddCharacterFrame& out);
CheckResult parse_open(ByteView bytes, OpenFrame& out);
CheckResult parse_prune(ByteView bytes, PruneFrame& out);
CheckResult parse_add_scene_object(ByteView bytes, AddSceneObjectFrame& out);
CheckResult parse_refresh(ByteView bytes, RefreshFrame& out);
CheckResult parse_write(ByteView bytes, WriteFrame& out);

}  // namespace tarnwick::wire
