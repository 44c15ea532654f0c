// The two shared sections of the render pipe, as the client, the render
// helper and every test peer see them. The client creates both: the request
// section starts with the 256-byte control block and holds the request from
// byte 256; the pixel section holds the BGRA8 picture and, when the done frame
// announces one, the landscape trailer and heights behind it.
//
// The control block is shared memory that both processes write while the
// other runs: its 64-bit words and the device tier go through the load and
// store functions below (acquire loads, release stores), never through a
// plain or volatile access. Only the client's first write of the whole block,
// made before the helper exists, is a plain copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::wire {

// Sizes the client reserves; both are committed on demand.
inline constexpr uint64_t REQUEST_SECTION_BYTES = 6330603048ull;  // 0x179555628
inline constexpr uint64_t PIXEL_SECTION_BYTES = 268435456ull;     // 256 MiB

inline constexpr uint32_t CONTROL_BLOCK_BYTES = 256;
inline constexpr uint32_t CONTROL_BLOCK_MAGIC = 0x4B445754u;  // "TWDK"
// The device description holds at most this many bytes (its field has 192).
inline constexpr uint32_t DEVICE_NAME_MAX_BYTES = 191;
// device_tier until the helper's device is up.
inline constexpr int32_t DEVICE_TIER_NONE = -1;

// The first 256 bytes of the request section, little-endian.
struct ControlBlock {
    // Written once by the client; the helper refuses a block whose four
    // words are not this build's.
    uint32_t magic = CONTROL_BLOCK_MAGIC;
    uint32_t block_bytes = CONTROL_BLOCK_BYTES;
    uint32_t cancel_offset = 16;    // where cancel_request lies
    uint32_t progress_offset = 32;  // where progress lies
    // Client: the id of the request to abandon; 0 = none.
    uint64_t cancel_request = 0;
    // Helper: the id of the request it took last.
    uint64_t current_request = 0;
    // Helper: 1 when it takes a request, then one more at every cancel poll
    // (its heartbeat); a cancelled request's done frame reports it.
    uint64_t progress = 0;
    // Helper: the device report. device_tier is DEVICE_TIER_NONE until the
    // device is up, then its tier; it is stored last.
    int32_t device_tier = DEVICE_TIER_NONE;
    uint32_t device_name_bytes = 0;
    uint8_t device_name[192] = {};  // not terminated
    // Helper: the device memory left once its own reserve and shadow atlas
    // are taken; 0 = not reported.
    uint64_t device_budget = 0;
    // Helper: its device's key (MULTISAMPLE_KEY_MASK bits) and how the
    // multisample probe of that device went (the two low bits, a
    // MultisampleProbe). Stored as the device comes up and around the probe,
    // so that a client whose helper died reads what it died doing.
    uint64_t multisample_probe = 0;
};
static_assert(sizeof(ControlBlock) == CONTROL_BLOCK_BYTES);
static_assert(offsetof(ControlBlock, block_bytes) == 4 && offsetof(ControlBlock, cancel_offset) == 8 &&
              offsetof(ControlBlock, progress_offset) == 12 && offsetof(ControlBlock, cancel_request) == 16 &&
              offsetof(ControlBlock, current_request) == 24 && offsetof(ControlBlock, progress) == 32 &&
              offsetof(ControlBlock, device_tier) == 40 && offsetof(ControlBlock, device_name_bytes) == 44 &&
              offsetof(ControlBlock, device_name) == 48 && offsetof(ControlBlock, device_budget) == 240 &&
              offsetof(ControlBlock, multisample_probe) == 248);
static_assert(sizeof(ControlBlock::device_name) == DEVICE_NAME_MAX_BYTES + 1);

// The 64-bit words of the block that one process writes while the other reads.
enum class ControlWord : uint32_t {
    Cancel_Request = offsetof(ControlBlock, cancel_request),
    Current_Request = offsetof(ControlBlock, current_request),
    Progress = offsetof(ControlBlock, progress),
    Device_Budget = offsetof(ControlBlock, device_budget),
    Multisample_Probe = offsetof(ControlBlock, multisample_probe),
};

// The low two bits of the multisample probe word.
enum class MultisampleProbe : uint64_t {
    Untried = 0,  // no multisampled frame was asked for on this device yet
    Running = 1,  // the probe, or the first multisampled frame after it, is drawing: a helper that dies now died of it
    Works = 2,
    Failed = 3,
};
inline constexpr uint64_t MULTISAMPLE_KEY_MASK = ~uint64_t(3);
inline uint64_t multisample_probe_word(uint64_t device_key, MultisampleProbe state) {
    return (device_key & MULTISAMPLE_KEY_MASK) | uint64_t(state);
}

// `block` is the start of a mapped request section (8-byte aligned).
// Acquire load, release store, and an atomic add that returns the new value.
uint64_t load_control_word(const uint8_t* block, ControlWord word);
void store_control_word(uint8_t* block, ControlWord word, uint64_t value);
uint64_t add_control_word(uint8_t* block, ControlWord word, uint64_t value);

// The block as the client writes it at start: the four words, device_tier
// DEVICE_TIER_NONE, everything else zero.
inline ControlBlock initial_control_block() { return ControlBlock{}; }
// A plain copy of `value` over the whole block: only for a block no other
// process has opened yet.
void write_control_block(uint8_t* block, const ControlBlock& value);
// A plain copy of the whole block. The words the peer writes may be changing
// while it is taken; read those with load_control_word.
ControlBlock copy_control_block(const uint8_t* block);

// The helper's device report.
struct DeviceReport {
    int32_t tier = DEVICE_TIER_NONE;
    std::string name;  // at most DEVICE_NAME_MAX_BYTES
    uint64_t budget = 0;
};
// Clears the name field, writes at most DEVICE_NAME_MAX_BYTES of `name`, its
// length and the budget, and then the tier with a release store, so that a
// reader that sees the tier sees the rest.
void publish_device_report(uint8_t* block, int32_t tier, std::string_view name, uint64_t budget);
// The tier with an acquire load.
int32_t load_device_tier(const uint8_t* block);
// The report; only the tier (DEVICE_TIER_NONE) while none is published.
DeviceReport load_device_report(const uint8_t* block);

// Room the helper keeps behind the landscape trailer for the heights.
inline constexpr uint64_t LANDSCAPE_HEIGHT_COUNT = 4194304;
inline constexpr uint64_t LANDSCAPE_AREA_BYTES = LANDSCAPE_HEIGHT_COUNT * 4;

// The 16 bytes in the pixel section in front of a landscape's heights, at the
// first multiple of 16 at or after the picture's end; side x side u32 heights
// follow it, row by row.
struct LandscapeTrailer {
    uint64_t key = 0;
    uint32_t side = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(LandscapeTrailer) == 16 && offsetof(LandscapeTrailer, side) == 8 &&
              offsetof(LandscapeTrailer, reserved) == 12);

// Offsets in the pixel section for a picture of `picture_bytes`.
constexpr uint64_t landscape_trailer_offset(uint64_t picture_bytes) { return (picture_bytes + 15) / 16 * 16; }
constexpr uint64_t landscape_heights_offset(uint64_t picture_bytes) {
    return landscape_trailer_offset(picture_bytes) + sizeof(LandscapeTrailer);
}

// The trailer behind a picture of `picture_bytes` in the pixel view `pixels`
// (its 16 bytes must be committed). The helper writes it before it sends the
// done frame, and the client reads it after, so plain copies suffice.
void store_landscape_trailer(uint8_t* pixels, uint64_t picture_bytes, const LandscapeTrailer& trailer);
LandscapeTrailer load_landscape_trailer(const uint8_t* pixels, uint64_t picture_bytes);

}  // namespace tarnwick::wire
