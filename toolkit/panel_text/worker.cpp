// The panel text's lifecycle: the start, the baking worker that publishes
// the base set and then drains the request table batch by batch, the
// lock-free request table and the waits.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/program_end.h"
#include "tarnwick/panel_text/panel_text.h"
#include "tarnwick/panel_text/snapshot.h"

namespace tarnwick::panel_text {
namespace {

std::atomic<bool> g_started{false};
std::atomic<bool> g_ready{false};
// The claim on the single worker slot. Whoever changes it from false to true must start a worker
// or clear it again, and the worker clears it when it leaves.
std::atomic<bool> g_busy{false};
std::atomic<bool> g_stopping{false};
// Set when the panel text can never letter (no main face, no worker): waits
// then answer at once.
std::atomic<bool> g_failed{false};
std::mutex g_failure_lock;
std::string g_failure;

std::atomic<std::shared_ptr<const Snapshot>> g_snapshot;
// An open-addressed table in which 0 marks a free slot. Keys hold face + 1 in the upper half, so
// even face 0 with code point 0 is not zero.
std::array<std::atomic<uint64_t>, kRequestSlots> g_requests{};
std::atomic<uint64_t> g_posted{0};
std::atomic<uint64_t> g_drained{0};
std::atomic<uint64_t> g_generation{0};
std::atomic<ReadyCallback> g_ready_callback{nullptr};

void fail(std::string text) {
    {
        std::lock_guard<std::mutex> hold(g_failure_lock);
        // The first reason is kept. It is stored before g_failed is raised, so a thread that sees
        // the flag also finds the text.
        if (g_failure.empty()) g_failure = text;
    }
    g_failed.store(true);
    TW_WARN("{}", text);
}

void call_ready_callback() {
    if (ReadyCallback callback = g_ready_callback.load()) callback();
}

std::vector<std::pair<uint32_t, uint32_t>> drain_requests() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (auto& slot : g_requests) {
        // The exchange takes a request and frees its slot in one step, so a key posted at the same
        // moment is either taken now or left for the next drain. The key 0x100000041 comes out as
        // face 0, code point 0x41.
        const uint64_t v = slot.exchange(0);
        if (v) out.emplace_back(uint32_t((v >> 32) - 1), uint32_t(v));
    }
    return out;
}

bool table_empty() {
    for (auto& slot : g_requests)
        if (slot.load()) return false;
    return true;
}

bool first_pass() {
    const auto started = std::chrono::steady_clock::now();
    ensure_system_faces();
    // Slots 0 and 1 may already be filled by the system's faces; the font files are tried only
    // when they are not. If both ways fail, no snapshot is published and g_ready stays false.
    if (!faces_open()) {
        std::string missing;
        if (!open_main_face_files(missing)) {
            fail("panel text: " + missing + " could not be opened; the panels letter nothing");
            return false;
        }
    }
    // An empty snapshot makes current_snapshot non-null, so shape_text can post requests while the
    // base set bakes. It does not count as a batch, and the generation stays 0.
    auto empty = std::make_shared<Snapshot>();
    empty->face_count = 2;
    publish_snapshot(std::move(empty), false);
    // Each base code point is asked for in both main faces: 211 entries make 422 requests.
    std::vector<std::pair<uint32_t, uint32_t>> base;
    for (uint32_t cp : base_code_points()) {
        base.emplace_back(0, cp);
        base.emplace_back(1, cp);
    }
    bake_batch(base);
    // Raised only after bake_batch has published, since lettering takes this flag as proof that
    // the base set is there.
    g_ready.store(true);
    const auto snapshot = current_snapshot();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // The face GDI (or the folder) really gave, which may be a substitute.
    std::string face = panel_text_face_name();
    if (face.empty()) face = "Segoe UI";
    TW_INFO("panel text: {} opened and {} glyphs baked in {:.0f} ms", face,
            uint64_t(snapshot ? snapshot->glyphs.size() : 0), ms);
    call_ready_callback();
    return true;
}

void bake_worker() {
    try {
        // Entered with g_busy already true. A worker started after an exception cut the first pass
        // short finds g_ready still false and runs that pass again.
        if (!g_ready.load() && !first_pass()) {
            g_busy.store(false);
            return;
        }
        for (;;) {
            // Checked before each drain, so requests still in the table at the stop are left
            // there.
            if (g_stopping.load()) {
                g_busy.store(false);
                return;
            }
            auto requests = drain_requests();
            if (!requests.empty()) {
                bake_batch(requests);
                // Counted after the batch is published; counting at the drain would let
                // wait_for_panel_text return before the glyphs can be seen.
                g_drained.fetch_add(requests.size());
                call_ready_callback();
                continue;
            }
            g_busy.store(false);
            // A request posted between the drain and the release of the flag
            // must not be left without a worker.
            if (table_empty()) return;
            // If another thread has claimed the flag in between, its worker takes the remaining
            // requests and this one leaves. Otherwise this worker holds the flag again and loops.
            if (g_busy.exchange(true)) return;
        }
    } catch (...) {
        // Out of memory in a batch: the worker gives up its flag; a later
        // request starts a new one.
        g_busy.store(false);
    }
}

}  // namespace

// The acquire load pairs with the release store in publish_snapshot, so a reader sees the
// snapshot's contents complete.
std::shared_ptr<const Snapshot> current_snapshot() { return g_snapshot.load(std::memory_order_acquire); }

void publish_snapshot(std::shared_ptr<const Snapshot> snapshot, bool count_batch) {
    g_snapshot.store(std::move(snapshot), std::memory_order_release);
    // Raised after the store, so whoever reads the new generation also gets a snapshot at least
    // that new.
    if (count_batch) g_generation.fetch_add(1);
}

const std::vector<uint32_t>& base_code_points() {
    // Built once, on first use, and safe against concurrent first calls. The ranges give 95 and 96
    // entries and the list 20 more.
    static const std::vector<uint32_t> points = [] {
        std::vector<uint32_t> v;
        for (uint32_t c = 0x20; c <= 0x7E; ++c) v.push_back(c);
        for (uint32_t c = 0xA0; c <= 0xFF; ++c) v.push_back(c);
        for (uint32_t c : {0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0x2022u, 0x2026u, 0x2190u, 0x2191u,
                           0x2192u, 0x2193u, 0x2212u, 0x00D7u, 0x2039u, 0x203Au, 0x25B8u, 0x25BEu, 0x2713u, 0x2715u})
            v.push_back(c);
        return v;
    }();
    return points;
}

void request_glyph(uint32_t face, uint32_t code_point) {
    const uint64_t key = (uint64_t(face) + 1) << 32 | code_point;
    // Multiplicative hashing: the top 12 bits of the product give a start from 0 to 4095. The
    // shift is tied to kRequestSlots being 4096.
    const size_t start = size_t((key * 0x9E3779B97F4A7C15ull) >> 52);
    // Linear probing from the start slot. When the table is full the character is not recorded,
    // and shape_text asks again the next time it shapes the text without finding an entry.
    for (size_t i = 0; i < kRequestSlots; ++i) {
        auto& slot = g_requests[(start + i) % kRequestSlots];
        uint64_t seen = slot.load();
        if (seen == key) return;
        if (seen != 0) continue;
        // Succeeds only if the slot is still free. On failure `seen` receives the slot's present
        // key, so the check below catches another thread posting the same character.
        if (slot.compare_exchange_strong(seen, key)) {
            g_posted.fetch_add(1);
            break;
        }
        if (seen == key) return;
    }
    // With a worker already running nothing more is needed: it looks at the table again after
    // releasing the flag.
    if (g_stopping.load() || g_busy.exchange(true)) return;
    if (!tarnwick::run_detached(bake_worker)) g_busy.store(false);
}

void start_panel_text() {
    if (g_started.exchange(true)) return;
    ensure_system_faces();
    // Claimed before the launch, so that a request arriving now cannot start a second worker.
    g_busy.store(true);
    if (!tarnwick::run_detached(bake_worker)) {
        g_busy.store(false);
        fail("panel text: the worker could not start; the panels letter nothing");
    }
    // Added after the first job, whose own stop (waiting for every detached
    // job) the program's end then runs after this one.
    add_thread_stop(&stop_panel_text);
}

bool panel_text_stopping() { return g_stopping.load(); }

bool stop_panel_text(uint32_t limit_ms) {
    // Set before waiting and never cleared; request_glyph starts no worker once it sees the flag.
    g_stopping.store(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (g_busy.load()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void set_panel_text_ready_callback(ReadyCallback callback) { g_ready_callback.store(callback); }

bool panel_text_ready() { return g_ready.load(); }

uint64_t panel_text_generation() { return g_generation.load(); }

bool wait_for_panel_text(int64_t milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(milliseconds, 0));
    for (;;) {
        if (g_failed.load()) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The drained count can briefly exceed the posted one, because a request is counted only
        // after its key is in the table; hence >= rather than equality.
        if (g_ready.load() && !g_busy.load() && g_drained.load() >= g_posted.load()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string panel_text_failure() {
    std::lock_guard<std::mutex> hold(g_failure_lock);
    return g_failure;
}

std::vector<std::shared_ptr<const std::vector<uint8_t>>> panel_text_pages() {
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> out;
    if (const auto snapshot = current_snapshot()) {
        out.reserve(snapshot->pages.size());
        // Shares the buffers instead of copying them, so they outlive the snapshot. The position
        // in the list is the page number that GlyphQuad carries.
        for (const auto& page : snapshot->pages) out.push_back(page->pixels);
    }
    return out;
}

std::pair<int32_t, uint32_t> text_style_face(uint32_t style) {
    switch (style) {
    case 1: return {15, 1};
    case 2: return {12, 1};
    case 4: return {19, 0};
    default: return {15, 0};
    }
}

}  // namespace tarnwick::panel_text
