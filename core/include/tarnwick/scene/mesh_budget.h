// MeshBudget: the admission record every model decode carries. Decoders ask
// it before they allocate geometry, buffer data or texture images; each check
// returns an empty text (admitted) or a refusal text that the decoder returns
// as its error. Viewer mode may use most of the machine; background mode
// (thumbnails, background loads) also shares one process-wide pool of bytes
// in flight. Counters only grow: a check at or below an admitted amount
// passes at once. A budget is used by one decode thread; the pool is atomic.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

// The machine facts a viewer-mode budget is derived from (0 = unknown).
struct MeshBudgetMemory {
    uint64_t device_budget = 0;  // the render device's video-memory budget
    uint64_t host_memory = 0;    // total physical memory
};

// The device budget and host memory as recorded process-wide at start-up.
MeshBudgetMemory current_mesh_budget_memory();

class MeshBudget {
public:
    static constexpr uint64_t kViewerTriangleCap = 89478485;  // 0x5555555
    static constexpr uint64_t kBackgroundTriangleCap = 8388608;
    static constexpr uint64_t kViewerGeometryCap = 1ull << 30;
    static constexpr uint64_t kBackgroundGeometryCap = 96ull << 20;
    static constexpr uint64_t kViewerBufferCap = 2ull << 30;
    static constexpr uint64_t kBackgroundBufferCap = 192ull << 20;

    // Viewer mode reads current_mesh_budget_memory().
    MeshBudget(bool viewer_mode, uint32_t skip_texture_maps);
    MeshBudget(bool viewer_mode, uint32_t skip_texture_maps, const MeshBudgetMemory& memory);
    // Returns this budget's share of the pool.
    ~MeshBudget();
    MeshBudget(const MeshBudget&) = delete;
    MeshBudget& operator=(const MeshBudget&) = delete;

    // Geometry of 24 bytes per vertex and 12 per triangle. Refusals: "model has
    // N triangles, limit C", "model needs M MB of geometry (V vertices, N
    // triangles), limit L MB", each with the background suffix "; open it in
    // the viewer pane to see it"; and the pool refusal "too many models are
    // being thumbnailed at once (...)".
    std::string check_geometry(uint64_t vertices, uint64_t triangles);
    // The same for a lower bound: "needs " reads "needs at least ".
    std::string check_geometry_at_least(uint64_t vertices, uint64_t triangles);
    // Buffer data a model declares: "model declares S of buffer data, limit L
    // MB" (+ suffix), or the pool refusal.
    std::string check_buffer_data(uint64_t bytes);
    // Total bytes of texture images: "model needs S of texture images, limit
    // L MB" (+ the device's share when known, + suffix), or the pool refusal.
    std::string check_texture_images(uint64_t bytes);

    bool viewer_mode() const { return viewer_; }
    uint32_t skip_texture_maps() const { return skip_texture_maps_; }
    uint64_t device_budget() const { return device_budget_; }
    uint64_t texture_limit() const { return texture_limit_; }
    // What the maps the opening view needs may decode to at load: the host
    // memory's share capped at 512 MiB, never below the texture limit.
    uint64_t opening_texture_budget() const;
    uint64_t working_limit() const { return working_limit_; }
    uint64_t reservation() const { return reservation_; }
    // The buffer-data total admitted so far.
    uint64_t buffer_data() const { return buffer_bytes_; }

private:
    std::string refuse_geometry(uint64_t vertices, uint64_t triangles);
    // Holds `wanted` bytes (raised to whole MiB) in the pool; false when the
    // pool's limit would be passed.
    bool reserve(uint64_t wanted);
    std::string suffix() const;

    bool viewer_;
    uint32_t skip_texture_maps_;
    uint64_t device_budget_ = 0;
    uint64_t texture_limit_ = 0;
    uint64_t memory_share_ = 0;
    uint64_t working_limit_ = 0;
    uint64_t geometry_bytes_ = 0;
    uint64_t triangles_ = 0;
    uint64_t texture_bytes_ = 0;
    uint64_t buffer_bytes_ = 0;
    uint64_t reservation_ = 0;
};

// Replaces the background pool's limit (1 GiB at start); returns the old one.
uint64_t exchange_pool_limit(uint64_t limit);
// Bytes currently held in the pool.
uint64_t pool_in_flight();

// "model needs M MB of geometry (V vertices, N triangles), limit L MB" with
// M = geometry bytes in MiB; no suffix.
std::string geometry_refusal_text(uint64_t vertices, uint64_t triangles, uint64_t limit_mib);
// Bytes of 24 per vertex plus 12 per triangle, saturating at 2^64 - 1.
uint64_t geometry_bytes(uint64_t vertices, uint64_t triangles);
// n with "," between groups of three digits.
std::string group_digits(uint64_t n);

}  // namespace tarnwick
