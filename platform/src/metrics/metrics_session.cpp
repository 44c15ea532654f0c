// The metrics session. Recording takes no lock and allocates nothing: a
// thread owns one slot and writes each record as a small seqlock (the
// entry's sequence is its position plus one while it is written, its
// position once it is whole), so a reader in any process can tell a record
// overwritten or torn under it from a whole one. Every field of the shared
// section is touched through atomics: the other side of the section is
// another process, and this side trusts none of what it reads back.
#include "tarnwick/platform/metrics_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "metrics_platform.h"
#include "tarnwick/base/log.h"

namespace tarnwick::platform {
namespace {

constexpr uint32_t slot_table_offset = 512;
constexpr uint32_t slot_header_bytes = 64;
// At one checkpoint a second, 64 pairs reach back about 64 seconds, slightly more than the 60
// seconds of report_window_ticks.
constexpr uint32_t checkpoint_pairs = 64;

// A slot goes from Free through Claiming to Active, then to Retired, from where it can be claimed
// again. Claiming keeps other claimants and the readers away while the slot header is rewritten.
// Free is zero, so a zeroed section starts with every slot free.
enum SlotState : uint32_t { Slot_Free = 0, Slot_Active = 1, Slot_Retired = 2, Slot_Claiming = 3 };

// Header fields.
constexpr size_t off_size = 24, off_slot_table = 32, off_slot_count = 36, off_owner = 40, off_gpu_flags = 44,
                 off_gpu_word = 48, off_gpu_present = 56, off_gpu_sample_every = 60, off_gpu_name = 64,
                 off_driver = 192;
// The name fills bytes 64 to 191 and the driver text bytes 192 to 255, which ends well before the
// slot table at 512.
constexpr size_t gpu_name_bytes = 128, driver_bytes = 64;
// Slot header fields.
constexpr size_t slot_state = 0, slot_pid = 4, slot_tid = 8, slot_origin = 12, slot_class = 13, slot_capacity = 16,
                 slot_ring = 24, slot_write = 32, slot_claim = 40;

// The offset must be aligned for T, which std::atomic_ref requires. The reference owns nothing and
// is valid only while the section stays mapped.
template <typename T>
std::atomic_ref<T> field(uint8_t* base, size_t offset) {
    return std::atomic_ref<T>(*reinterpret_cast<T*>(base + offset));
}

// Slot 3, for example, has its header at 512 + 3 * 64 = 704.
uint8_t* slot_header(uint8_t* view, uint32_t slot) { return view + slot_table_offset + size_t(slot) * slot_header_bytes; }

// The rings lie end to end behind the section header, in slot order. Slot 0 holds 131072 records
// of 32 bytes, so ring 1 starts 4,194,304 bytes after ring 0. Changing one capacity moves every
// ring behind it.
std::array<uint64_t, metrics_slot_count> ring_offsets() {
    std::array<uint64_t, metrics_slot_count> out{};
    uint64_t at = metrics_section_header_bytes;
    for (uint32_t i = 0; i < metrics_slot_count; ++i) {
        out[i] = at;
        at += uint64_t(slot_layout()[i].capacity) * sizeof(MetricRecord);
    }
    return out;
}

// A ring entry as four atomic words: time, value, id with sequence, and
// slot, kind, track with the reserved word.
struct EntryWords {
    std::atomic_ref<uint64_t> time, value;
    std::atomic_ref<uint32_t> id, sequence;
    std::atomic_ref<uint64_t> rest;
    // Binding the references reads nothing from the entry. The last word covers bytes 24 to 31, so
    // slot, kind and track are stored and loaded together.
    explicit EntryWords(MetricRecord& e)
        : time(e.time), value(e.value), id(e.id), sequence(e.sequence),
          rest(*reinterpret_cast<uint64_t*>(reinterpret_cast<uint8_t*>(&e) + 24)) {}
};

// The shifts match the ones read_ring unpacks with: slot 3 of kind 1 on track 0 gives 0x10003. The
// upper 32 bits, the reserved word, stay zero.
uint64_t pack_rest(uint16_t slot, uint8_t kind, uint8_t track) {
    return uint64_t(slot) | uint64_t(kind) << 16 | uint64_t(track) << 24;
}

// A small ring of checkpoints for one slot. next is where the coming pair goes and count is how
// many are valid. claim_time ties them to one claim, since positions start again at 0 when the
// slot changes hands.
struct CheckpointEntry {
    uint64_t claim_time = 0;
    uint32_t count = 0, next = 0;
    std::array<std::pair<uint64_t, uint64_t>, checkpoint_pairs> pairs{};  // (tick time, write position)
    bool used = false;
};

// The process-wide state. state_lock covers opening, closing and the status, while recording
// threads go through the atomic published pointer. The checkpoint and wake locks may be taken
// while state_lock is held, never the other way round.
struct Runtime {
    std::mutex state_lock;
    metrics_os::Section section;
    std::atomic<uint8_t*> published{nullptr};
    SessionStatus status;
    // Set by the first attempt to open, whether or not it succeeds, so a failure is not retried on
    // every record.
    bool attempted = false;
    bool shut_down = false;
    // Starts at 1 while a new thread's copy starts at 0, so a thread that has not registered never
    // appears up to date.
    std::atomic<uint64_t> generation{1};
    std::atomic<uint64_t> without_slot{0};
    // Counts the snapshots in progress; close_locked waits for zero before it unmaps the section.
    std::atomic<int32_t> readers{0};

    std::mutex checkpoint_lock;
    std::vector<CheckpointEntry> checkpoints;
    std::mutex wake_lock;
    std::condition_variable wake;
    bool stop = false;
    std::thread checkpoint_thread;
    void* module_hold = nullptr;

    // Covers an exit where close_locked has not already joined the thread: destroying a joinable
    // std::thread calls std::terminate.
    ~Runtime() {
        // At process exit the thread must not outlive the runtime.
        if (checkpoint_thread.joinable()) {
            {
                std::lock_guard<std::mutex> g(wake_lock);
                stop = true;
            }
            wake.notify_all();
            checkpoint_thread.join();
        }
    }
};

Runtime& runtime() {
    static Runtime r;
    return r;
}

// The slot this thread writes to, or -1 for none. It counts only while generation equals the
// runtime's; after a close or reopen it refers to a section that is gone.
struct ThreadSlot {
    int32_t slot = -1;
    uint64_t generation = 0;
    uint64_t claim_time = 0;
    bool registered = false;
};
thread_local ThreadSlot this_thread;

// Notes how far each live slot had been written at the current time, so that checkpoint_position
// can later turn a time into a write position.
void take_checkpoint(Runtime& rt) {
    std::lock_guard<std::mutex> g(rt.checkpoint_lock);
    uint8_t* view = rt.section.view;
    if (!view) return;
    rt.checkpoints.resize(metrics_slot_count);
    for (uint32_t i = 0; i < metrics_slot_count; ++i) {
        uint8_t* h = slot_header(view, i);
        const uint32_t state = field<uint32_t>(h, slot_state).load(std::memory_order_acquire);
        if (state != Slot_Active && state != Slot_Retired) continue;
        const uint64_t claim = field<uint64_t>(h, slot_claim).load(std::memory_order_acquire);
        const uint64_t position = field<uint64_t>(h, slot_write).load(std::memory_order_acquire);
        // The clock is read after the position, so the records below that position were timed no
        // later than now.
        const uint64_t now = metrics_os::ticks();
        // If the slot was reclaimed during the reads, the position may belong to a different claim
        // than the one noted, so the pair is dropped.
        if (field<uint32_t>(h, slot_state).load(std::memory_order_acquire) != state ||
            field<uint64_t>(h, slot_claim).load(std::memory_order_acquire) != claim)
            continue;
        CheckpointEntry& e = rt.checkpoints[i];
        if (!e.used || e.claim_time != claim) e = CheckpointEntry{claim, 0, 0, {}, true};
        e.pairs[e.next] = {now, position};
        // After 64 pairs next is back at 0 and count stays at 64, so each new pair replaces the
        // oldest.
        e.next = (e.next + 1) % checkpoint_pairs;
        e.count = std::min(e.count + 1, checkpoint_pairs);
    }
}

// Returns the position from the latest checkpoint at or before time. With the pairs (100, 5) and
// (200, 9), a time of 150 gives 5. The result is 0 when no checkpoint is old enough, or when the
// stored ones belong to another claim.
uint64_t checkpoint_position(Runtime& rt, uint32_t slot, uint64_t claim, uint64_t time) {
    std::lock_guard<std::mutex> g(rt.checkpoint_lock);
    if (slot >= rt.checkpoints.size()) return 0;
    const CheckpointEntry& e = rt.checkpoints[slot];
    if (!e.used || e.claim_time != claim) return 0;
    bool found = false;
    uint64_t best_time = 0, best = 0;
    // Oldest first, so of equal times the later pair wins.
    for (uint32_t k = 0; k < e.count; ++k) {
        // Adding checkpoint_pairs keeps the unsigned sum from going below zero. With next at 3 and
        // count at 3 the oldest pair is at 0; with a full ring and next at 3 it is at 3.
        const auto& [t, position] = e.pairs[(e.next + checkpoint_pairs - e.count + k) % checkpoint_pairs];
        if (t <= time && (!found || t >= best_time)) {
            found = true;
            best_time = t;
            best = position;
        }
    }
    return found ? best : 0;
}

void checkpoint_loop(Runtime* rt) {
    for (;;) {
        take_checkpoint(*rt);
        std::unique_lock<std::mutex> lock(rt->wake_lock);
        // The predicate is tested under wake_lock before waiting, so a stop set during the
        // checkpoint is not missed. Otherwise the loop takes another checkpoint after about a
        // second.
        if (rt->wake.wait_for(lock, std::chrono::milliseconds(1000), [rt] { return rt->stop; })) return;
    }
}

// Fills in the section header and the fixed part of each slot header. It must finish before
// open_locked publishes the view, since recording relies on what is written here.
bool init_section(uint8_t* view, uint64_t size) {
    if (!view || size < metrics_section_bytes) return false;
    // Capacities must be powers of two because a position becomes an index by masking with
    // capacity - 1. Nothing has been written yet if this fails.
    for (const SlotLayout& s : slot_layout())
        if (s.capacity < 2 || (s.capacity & (s.capacity - 1)) != 0) return false;
    // The first 24 bytes are left to the four writes that follow, which fill them exactly: 4 + 4 +
    // 8 + 8.
    std::memset(view + 24, 0, metrics_section_header_bytes - 24);
    std::memcpy(view, "TWMS", 4);
    field<uint32_t>(view, 4).store(1);
    field<uint64_t>(view, 8).store(metrics_schema_id);
    field<uint64_t>(view, 16).store(metrics_os::tick_frequency());
    field<uint64_t>(view, off_size).store(metrics_section_bytes);
    field<uint32_t>(view, off_slot_table).store(slot_table_offset);
    field<uint32_t>(view, off_slot_count).store(metrics_slot_count);
    field<uint32_t>(view, off_owner).store(metrics_os::process_id());
    field<uint32_t>(view, off_gpu_sample_every).store(8);
    const auto rings = ring_offsets();
    for (uint32_t i = 0; i < metrics_slot_count; ++i) {
        uint8_t* h = slot_header(view, i);
        h[slot_origin] = slot_layout()[i].origin;
        h[slot_class] = slot_layout()[i].slot_class;
        field<uint32_t>(h, slot_capacity).store(slot_layout()[i].capacity);
        field<uint64_t>(h, slot_ring).store(rings[i]);
    }
    return true;
}

// Under the state lock.
void close_locked(Runtime& rt) {
    // The order of the steps matters. The pointer goes first so that later calls no longer find
    // the section, then the checkpoint thread is joined and the running snapshots are waited for,
    // and only then is the memory unmapped.
    rt.published.store(nullptr, std::memory_order_release);
    if (rt.checkpoint_thread.joinable()) {
        {
            std::lock_guard<std::mutex> g(rt.wake_lock);
            rt.stop = true;
        }
        rt.wake.notify_all();
        // Joining with the state lock held cannot deadlock, because the checkpoint thread never
        // takes that lock.
        rt.checkpoint_thread.join();
        rt.stop = false;
    }
    // Released only after the join, since the reference keeps the code that the thread runs
    // loaded.
    metrics_os::release_module(rt.module_hold);
    rt.module_hold = nullptr;
    while (rt.readers.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    {
        // take_checkpoint reads the view under this lock, so the section is unmapped under it too.
        std::lock_guard<std::mutex> g(rt.checkpoint_lock);
        rt.checkpoints.clear();
        metrics_os::close_section(rt.section);
    }
    rt.status = SessionStatus{false, "closed", {}};
    rt.without_slot.store(0);
    // Makes each thread's remembered slot stale, so none is carried over into the next section.
    rt.generation.fetch_add(1);
}

// Under the state lock.
SessionStatus open_locked(Runtime& rt, const std::string& name, bool checkpoints) {
    rt.status = SessionStatus{false, {}, name};
    uint32_t error = 0;
    bool mapping = false;
    metrics_os::Section s;
    if (!metrics_os::create_section(name, metrics_section_bytes, s, error, mapping) || !init_section(s.view, s.size)) {
        if (s.view) metrics_os::close_section(s);
        rt.status.message = mapping ? "the metrics section " + name + " could not be mapped (GetLastError " +
                                          std::to_string(error) + ")"
                                    : "the metrics section " + name + " could not be created (GetLastError " +
                                          std::to_string(error) + ")";
        TW_WARN("metrics: {}; metrics are off for this session", rt.status.message);
        return rt.status;
    }
    rt.section = s;
    rt.status.open = true;
    // Raised before the view is published. The release store below makes both visible together, so
    // a thread that finds the new view also sees the new generation and claims a slot in it.
    rt.generation.fetch_add(1);
    rt.published.store(s.view, std::memory_order_release);
    if (checkpoints) {
        uint32_t hold_error = 0;
        // Without the reference the checkpoint thread is not started. Recording still works, but
        // the window start positions in snapshots stay 0.
        if (!metrics_os::hold_module(rt.module_hold, hold_error)) {
            TW_WARN("metrics: the module could not be referenced (GetLastError {}); window loss is not measured "
                    "this session",
                    hold_error);
        } else {
            rt.stop = false;
            rt.checkpoint_thread = std::thread(checkpoint_loop, &rt);
        }
    }
    TW_INFO("metrics: {} section {} open, {} bytes", "tarnwick-metrics-runtime", name, metrics_section_bytes);
    return rt.status;
}

// The process id keeps the sections of processes running at the same time apart.
std::string default_name() { return "Local\\tarnwick-metrics-" + std::to_string(metrics_os::process_id()); }

// Takes a free slot of the wanted class if there is one, and only then a retired one, so the
// records of finished threads stay readable for as long as possible. Slots of origin 1 are never
// taken here. Returns -1 when nothing is left.
int32_t claim(uint8_t* view, uint32_t wanted) {
    for (const uint32_t from : {uint32_t(Slot_Free), uint32_t(Slot_Retired)}) {
        for (uint32_t i = 0; i < metrics_slot_count; ++i) {
            const SlotLayout& layout = slot_layout()[i];
            if (layout.origin != 0 || layout.slot_class != wanted) continue;
            uint8_t* h = slot_header(view, i);
            uint32_t expected = from;
            // Two threads may try for the same slot. The exchange lets one of them through and the
            // other moves on to the next slot.
            if (!field<uint32_t>(h, slot_state).compare_exchange_strong(expected, Slot_Claiming)) continue;
            field<uint64_t>(h, slot_write).store(0, std::memory_order_relaxed);
            field<uint32_t>(h, slot_pid).store(metrics_os::process_id(), std::memory_order_relaxed);
            field<uint32_t>(h, slot_tid).store(metrics_os::thread_id(), std::memory_order_relaxed);
            // The claim time identifies this use of the slot: checkpoints and snapshot caches that
            // hold a different one start afresh.
            field<uint64_t>(h, slot_claim).store(metrics_os::ticks(), std::memory_order_relaxed);
            // The release store makes the relaxed writes above visible to a reader that sees
            // Slot_Active.
            field<uint32_t>(h, slot_state).store(Slot_Active, std::memory_order_release);
            return int32_t(i);
        }
    }
    return -1;
}

// The common path of spans and values. The first call may open the default session and register
// the thread. After that a record costs a few atomic operations and a clock read.
void record(uint32_t id, uint8_t kind, uint64_t value) {
    uint8_t* view = session_section();
    if (!view) return;
    Runtime& rt = runtime();
    // A thread that asked for no class gets class 2. If no slot was free, the generation still
    // matches afterwards, so later records are counted as lost without another search.
    if (this_thread.generation != rt.generation.load(std::memory_order_acquire)) register_thread(2);
    if (this_thread.slot < 0) {
        rt.without_slot.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const uint32_t slot = uint32_t(this_thread.slot);
    const uint32_t capacity = slot_layout()[slot].capacity;
    static const std::array<uint64_t, metrics_slot_count> rings = ring_offsets();
    uint8_t* h = slot_header(view, slot);
    auto position_word = field<uint64_t>(h, slot_write);
    // The thread owns the slot and is the one that advances this position, so no ordering is
    // needed to read it.
    const uint64_t p = position_word.load(std::memory_order_relaxed);
    auto* ring = reinterpret_cast<MetricRecord*>(view + rings[slot]);
    // With a capacity of 8192, position 8200 lands on index 8 and replaces the record of position
    // 8.
    EntryWords e(ring[p & (capacity - 1)]);
    // For position 8200 in a ring of 8192 the sequence goes from 8 to 8201 and then to 8200. While
    // it is 8201, a reader looking for position 8 or 8200 finds a mismatch and rejects the entry.
    e.sequence.store(uint32_t(p + 1), std::memory_order_relaxed);
    // Keeps the writes below from becoming visible ahead of the marker, which would let a reader
    // accept a half-replaced entry.
    std::atomic_thread_fence(std::memory_order_release);
    e.time.store(metrics_os::ticks(), std::memory_order_relaxed);
    e.value.store(value, std::memory_order_relaxed);
    e.id.store(id, std::memory_order_relaxed);
    e.rest.store(pack_rest(uint16_t(slot), kind, 0), std::memory_order_relaxed);
    e.sequence.store(uint32_t(p), std::memory_order_release);
    // Advanced last, so a reader that sees the new position also finds the entry below it whole.
    position_word.store(p + 1, std::memory_order_release);
}

}  // namespace

// A slot's index decides its origin, its class and its ring size in records. At 32 bytes a record,
// slots 9 and 16 take 8 MiB each and those with 8192 records take 256 KiB. The ring offsets follow
// from this table, so both sides of the section must use the same one.
const std::array<SlotLayout, metrics_slot_count>& slot_layout() {
    static const std::array<SlotLayout, metrics_slot_count> table = [] {
        std::array<SlotLayout, metrics_slot_count> t{};
        for (uint32_t i = 0; i < metrics_slot_count; ++i) {
            if (i <= 1) t[i] = {0, 0, 131072};
            else if (i == 2) t[i] = {0, 1, 131072};
            else if (i <= 8) t[i] = {0, 2, 8192};
            else if (i == 9 || i == 16) t[i] = {1, 1, 262144};
            else t[i] = {1, 2, 8192};
        }
        return t;
    }();
    return table;
}

// Opens the section once and afterwards returns the stored status, even if that one try failed.
// Exceptions become a closed status, so a failure to start metrics does not reach the caller.
SessionStatus open_default_session() {
    try {
        Runtime& rt = runtime();
        std::lock_guard<std::mutex> g(rt.state_lock);
        if (rt.attempted) return rt.status;
        rt.attempted = true;
        return open_locked(rt, default_name(), true);
    } catch (...) {
        return SessionStatus{false, "the metrics session could not start", {}};
    }
}

// Replaces the current section with one of the given name. No checkpoint thread is started, so
// snapshots of such a session have window start positions of 0.
SessionStatus reopen_session(const std::string& name) {
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> g(rt.state_lock);
    close_locked(rt);
    rt.attempted = true;
    return open_locked(rt, name, false);
}

void close_session() {
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> g(rt.state_lock);
    close_locked(rt);
    // Lets the next record open the default section again, unless the metrics have been shut down.
    rt.attempted = false;
}

namespace {
std::atomic<void (*)()> shutdown_hook{nullptr};
}  // namespace

void set_metrics_shutdown_hook(void (*hook)()) { shutdown_hook.store(hook); }

bool metrics_shut_down() {
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> g(rt.state_lock);
    return rt.shut_down;
}

void shutdown_metrics() {
    try {
        // The hook runs before the state lock is taken and while the section is still open, so it
        // can call functions that take this non-recursive lock.
        if (void (*hook)() = shutdown_hook.load()) hook();
        Runtime& rt = runtime();
        std::lock_guard<std::mutex> g(rt.state_lock);
        close_locked(rt);
        // The two flags together keep later records from opening the section again.
        rt.attempted = true;
        rt.shut_down = true;
    } catch (...) {
    }
}

SessionStatus session_status() {
    try {
        Runtime& rt = runtime();
        std::lock_guard<std::mutex> g(rt.state_lock);
        return rt.status;
    } catch (...) {
        return SessionStatus{false, "the metrics session status could not be read", {}};
    }
}

// Unlike session_section this never opens anything; it returns null when no section is published.
uint8_t* published_section() { return runtime().published.load(std::memory_order_acquire); }

// Once a section is open this is a single atomic load. Only without one is the lock taken, to see
// whether an attempt has been made.
uint8_t* session_section() {
    Runtime& rt = runtime();
    if (uint8_t* view = rt.published.load(std::memory_order_acquire)) return view;
    bool tried;
    {
        std::lock_guard<std::mutex> g(rt.state_lock);
        tried = rt.attempted || rt.shut_down;
    }
    // The lock has been released by now, because open_default_session takes it itself. If two
    // threads arrive together, the second finds attempted set and opens nothing.
    if (!tried) open_default_session();
    return rt.published.load(std::memory_order_acquire);
}

void begin_span(uint32_t id) { record(id, Metric_Begin, 0); }
void end_span(uint32_t id) { record(id, Metric_End, 0); }
void record_value(uint32_t id, uint64_t value) { record(id, Metric_Value, value); }

// Claims a slot for the calling thread, falling back to class 2 when the wanted class is full. A
// thread that already has a slot keeps it whatever class it asks for, so another class must be
// requested before the first record.
void register_thread(uint32_t wanted_class) {
    uint8_t* view = session_section();
    if (!view) return;
    Runtime& rt = runtime();
    const uint64_t generation = rt.generation.load(std::memory_order_acquire);
    if (this_thread.generation == generation && this_thread.slot >= 0) return;
    this_thread.generation = generation;
    this_thread.slot = claim(view, wanted_class);
    if (this_thread.slot < 0 && wanted_class != 2) this_thread.slot = claim(view, 2);
    if (this_thread.slot >= 0) {
        this_thread.claim_time =
            field<uint64_t>(slot_header(view, uint32_t(this_thread.slot)), slot_claim).load(std::memory_order_relaxed);
        this_thread.registered = true;
    }
}

// Marks the active slots of a process as retired. Their records stay readable until claim runs out
// of free slots and reuses them. A slot that is still being claimed is left alone.
void retire_process_slots(uint32_t process_id) {
    uint8_t* view = published_section();
    if (!view) return;
    for (uint32_t i = 0; i < metrics_slot_count; ++i) {
        uint8_t* h = slot_header(view, i);
        if (field<uint32_t>(h, slot_pid).load(std::memory_order_relaxed) != process_id) continue;
        uint32_t expected = Slot_Active;
        field<uint32_t>(h, slot_state).compare_exchange_strong(expected, Slot_Retired);
    }
}

uint64_t ticks_now() { return metrics_os::ticks(); }
uint64_t ticks_per_second() { return metrics_os::tick_frequency(); }
// Sixty seconds, half of the longest window that decode_report accepts.
uint64_t report_window_ticks() { return 60 * ticks_per_second(); }

// Copies the records from start up to the write position and counts those that are gone. With a
// capacity of 8192, a write position of 10000 and a start of 1000, the oldest record left is 1808,
// so 808 are lost and 8192 are read.
RingRead read_ring(std::span<MetricRecord> ring, uint64_t* write_position, uint64_t start) {
    RingRead out;
    const uint64_t capacity = ring.size();
    const uint64_t w = std::atomic_ref<uint64_t>(*write_position).load(std::memory_order_acquire);
    out.write_position = w;
    if (capacity == 0 || (capacity & (capacity - 1)) != 0) return out;
    const uint64_t oldest = w > capacity ? w - capacity : 0;
    if (start > w) {
        // The position went backwards (a reclaimed or damaged slot): what
        // was between is gone.
        out.lost = std::min(start - w, capacity);
        return out;
    }
    const uint64_t from = std::max(oldest, start);
    // from is never below oldest, so this reserves at most one ring's worth even if the shared
    // position is damaged.
    out.records.reserve(size_t(w - from));
    for (uint64_t p = from; p < w; ++p) {
        EntryWords e(ring[p & (capacity - 1)]);
        const uint32_t before = e.sequence.load(std::memory_order_acquire);
        MetricRecord copy;
        copy.time = e.time.load(std::memory_order_relaxed);
        copy.value = e.value.load(std::memory_order_relaxed);
        copy.id = e.id.load(std::memory_order_relaxed);
        const uint64_t rest = e.rest.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        const uint32_t after = e.sequence.load(std::memory_order_relaxed);
        // The first load catches an entry that was already replaced or is being written, the
        // second one that changed during the copy. Sequences hold the low 32 bits of the position,
        // so that is what is compared.
        if (before != uint32_t(p) || after != uint32_t(p)) {
            ++out.torn;
            continue;
        }
        copy.sequence = uint32_t(p);
        copy.slot = uint16_t(rest);
        copy.kind = uint8_t(rest >> 16);
        copy.track = uint8_t(rest >> 24);
        copy.reserved = 0;
        out.records.push_back(copy);
    }
    // Torn records are already part of lost, so a caller must not add them again.
    out.lost = (start < oldest ? oldest - start : 0) + out.torn;
    return out;
}

// Collects the records added to each slot since the last call with the same cache. With an empty
// cache it starts at the oldest record each ring still holds. Without an open section the snapshot
// comes back empty.
SessionSnapshot snapshot_session(SnapshotCache& cache, uint64_t time, uint64_t window_start) {
    SessionSnapshot snap;
    if (!session_section()) return snap;
    Runtime& rt = runtime();
    // Counted before the pointer is loaded, so that close_locked can wait for this reader before
    // it unmaps the view.
    rt.readers.fetch_add(1, std::memory_order_acq_rel);
    struct Release {
        Runtime& rt;
        // Lowers the count on every way out, including an exception from an allocation; otherwise
        // close_locked would wait forever.
        ~Release() { rt.readers.fetch_sub(1, std::memory_order_acq_rel); }
    } release{rt};
    uint8_t* view = rt.published.load(std::memory_order_acquire);
    if (!view) return snap;
    snap.schema_id = field<uint64_t>(view, 8).load(std::memory_order_relaxed);
    snap.tick_frequency = field<uint64_t>(view, 16).load(std::memory_order_relaxed);
    snap.time = time;
    snap.window = time > window_start ? time - window_start : 0;
    snap.gpu_flags = field<uint32_t>(view, off_gpu_flags).load(std::memory_order_relaxed);
    snap.gpu_sample_every = field<uint32_t>(view, off_gpu_sample_every).load(std::memory_order_relaxed);
    snap.records_without_slot = rt.without_slot.load(std::memory_order_relaxed);
    if (field<uint32_t>(view, off_gpu_present).load(std::memory_order_acquire) == 1) {
        // The helper writes these texts: each is held to its field.
        char name[gpu_name_bytes], driver[driver_bytes];
        for (size_t i = 0; i < gpu_name_bytes; ++i) name[i] = char(std::atomic_ref<uint8_t>(view[off_gpu_name + i]).load(std::memory_order_relaxed));
        for (size_t i = 0; i < driver_bytes; ++i) driver[i] = char(std::atomic_ref<uint8_t>(view[off_driver + i]).load(std::memory_order_relaxed));
        // The bounded length allows for a text that fills its field with no terminator.
        snap.gpu_name.assign(name, strnlen(name, gpu_name_bytes));
        snap.driver.assign(driver, strnlen(driver, driver_bytes));
        snap.gpu_word = field<uint64_t>(view, off_gpu_word).load(std::memory_order_relaxed);
    }
    static const std::array<uint64_t, metrics_slot_count> rings = ring_offsets();
    cache.slots.resize(metrics_slot_count);
    for (uint32_t i = 0; i < metrics_slot_count; ++i) {
        uint8_t* h = slot_header(view, i);
        const SlotLayout& layout = slot_layout()[i];
        const uint32_t state = field<uint32_t>(h, slot_state).load(std::memory_order_acquire);
        if (state != Slot_Active && state != Slot_Retired) continue;
        // A slot whose header disagrees with this side's layout is not read:
        // its ring would not be where this side would look.
        if (std::atomic_ref<uint8_t>(h[slot_origin]).load(std::memory_order_relaxed) != layout.origin ||
            std::atomic_ref<uint8_t>(h[slot_class]).load(std::memory_order_relaxed) != layout.slot_class ||
            field<uint32_t>(h, slot_capacity).load(std::memory_order_relaxed) != layout.capacity ||
            field<uint64_t>(h, slot_ring).load(std::memory_order_relaxed) != rings[i])
            continue;
        const uint64_t claim_time = field<uint64_t>(h, slot_claim).load(std::memory_order_acquire);
        SnapshotCache::Entry& entry = cache.slots[i];
        uint64_t start;
        if (!entry.used || entry.claim_time != claim_time) {
            const uint64_t w = field<uint64_t>(h, slot_write).load(std::memory_order_acquire);
            // A claim seen for the first time starts at the oldest record still held, so what was
            // overwritten before is not reported as lost.
            start = w > layout.capacity ? w - layout.capacity : 0;
            entry.used = true;
            entry.claim_time = claim_time;
        } else {
            start = entry.position;
        }
        auto* ring = reinterpret_cast<MetricRecord*>(view + rings[i]);
        RingRead read = read_ring(std::span<MetricRecord>(ring, layout.capacity),
                                  reinterpret_cast<uint64_t*>(h + slot_write), start);
        // Moves past torn records and past those filtered out below as well, so a later call with
        // this cache does not return to them.
        entry.position = read.write_position;
        SlotSnapshot s;
        s.origin = layout.origin;
        s.slot_class = layout.slot_class;
        s.process_id = field<uint32_t>(h, slot_pid).load(std::memory_order_relaxed);
        s.thread_id = field<uint32_t>(h, slot_tid).load(std::memory_order_relaxed);
        s.retired = state == Slot_Retired;
        s.lost = read.lost;
        s.torn = read.torn;
        s.write_position = read.write_position;
        s.capacity = layout.capacity;
        s.window_start_position = checkpoint_position(rt, i, claim_time, window_start);
        for (MetricRecord& r : read.records) {
            if (r.time < window_start) continue;
            r.slot = uint16_t(i);  // the slot it was read from, whatever the entry says
            s.records.push_back(r);
        }
        snap.slots.push_back(std::move(s));
    }
    return snap;
}

// The cache is temporary, so each call reads the rings again from their oldest records.
SessionSnapshot snapshot_since(uint64_t window_start) {
    SnapshotCache cache;
    return snapshot_session(cache, ticks_now(), window_start);
}

SessionSnapshot snapshot_window(uint64_t length, SnapshotCache* cache) {
    SnapshotCache fresh;
    const uint64_t now = ticks_now();
    // Without a cache the call stands alone. A length greater than the current tick count starts
    // the window at 0 instead of wrapping.
    return snapshot_session(cache ? *cache : fresh, now, now > length ? now - length : 0);
}

}  // namespace tarnwick::platform
