// A metrics session: timing spans and values from many threads (and from a
// render helper process) recorded without locks into one named shared
// section ("TWMS"), 23 slots of one writer each, every slot a ring of
// 32-byte records; a snapshot cuts a window out of it at any moment. One
// runtime per process, opened on first use.
//
// The section is shared with another process, so every value read back
// from it (states, classes, write positions, text lengths) is checked
// against this side's own layout before it is used.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/platform/metrics_report.h"

namespace tarnwick::platform {

inline constexpr uint32_t metrics_slot_count = 23;
inline constexpr uint64_t metrics_section_header_bytes = 1984;
inline constexpr uint64_t metrics_section_bytes = 34080704;

struct SlotLayout {
    uint8_t origin, slot_class;
    uint32_t capacity;
};
// The 23 slots in order: two class-0 and one class-1 slot of 131,072
// records and six class-2 slots of 8,192 for the owner process, then two
// groups of one class-1 slot of 262,144 and six class-2 slots for helpers.
const std::array<SlotLayout, metrics_slot_count>& slot_layout();

struct SessionStatus {
    bool open = false;
    std::string message;
    std::string section_name;
};

// Opens "Local\tarnwick-metrics-<pid>" with checkpoints, once per process
// (later calls return the status of the first try).
SessionStatus open_default_session();
// Closes the session and opens the named section, without checkpoints.
SessionStatus reopen_session(const std::string& name);
// Closes the session; the next use opens the default section again.
void close_session();
// Shuts the report sender down (through the hook it installs), then closes
// the session for good; nothing reopens it afterwards.
void shutdown_metrics();
void set_metrics_shutdown_hook(void (*hook)());
// True once shutdown_metrics ran.
bool metrics_shut_down();
SessionStatus session_status();
// The mapped section, opening the default one when nothing was tried yet;
// null when metrics are off.
uint8_t* session_section();
uint8_t* published_section();

void begin_span(uint32_t id);
void end_span(uint32_t id);
void record_value(uint32_t id, uint64_t value);
// Claims a slot of origin 0 and the class (0, 1 or 2) for the calling thread;
// a thread that does not register claims a class-2 slot on its first record.
void register_thread(uint32_t slot_class);
void retire_process_slots(uint32_t process_id);

uint64_t ticks_now();
uint64_t ticks_per_second();
// One minute of ticks.
uint64_t report_window_ticks();

// Reading one ring from a position: the records still there and not torn
// by a concurrent write, in order.
struct RingRead {
    std::vector<MetricRecord> records;
    uint64_t torn = 0;
    uint64_t lost = 0;  // overwritten before they were read, plus torn
    uint64_t write_position = 0;
};
// `ring` holds `capacity` entries (a power of two); `write_position` is the
// slot's header word.
RingRead read_ring(std::span<MetricRecord> ring, uint64_t* write_position, uint64_t start);

struct SlotSnapshot {
    uint8_t origin = 0, slot_class = 0;
    uint32_t process_id = 0, thread_id = 0;
    bool retired = false;
    uint64_t lost = 0, torn = 0, write_position = 0;
    uint32_t capacity = 0;
    uint64_t window_start_position = 0;  // checkpointed at the window start, 0 when unknown
    std::vector<MetricRecord> records;   // in the window, in ring order
};

struct SessionSnapshot {
    uint64_t schema_id = 0, tick_frequency = 0;
    uint64_t time = 0, window = 0;
    uint32_t gpu_flags = 0, gpu_sample_every = 0;
    uint64_t records_without_slot = 0;
    uint64_t gpu_word = 0;
    std::string gpu_name, driver;
    std::vector<SlotSnapshot> slots;
};

// Where each slot's last read ended, so a later snapshot continues there.
struct SnapshotCache {
    struct Entry {
        bool used = false;
        uint64_t claim_time = 0, position = 0;
    };
    std::vector<Entry> slots;
};

SessionSnapshot snapshot_session(SnapshotCache& cache, uint64_t time, uint64_t window_start);
SessionSnapshot snapshot_since(uint64_t window_start);
SessionSnapshot snapshot_window(uint64_t length, SnapshotCache* cache = nullptr);

}  // namespace tarnwick::platform
