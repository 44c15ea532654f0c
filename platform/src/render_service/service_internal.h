// What the units of the render service share: the slot record, the calling
// thread's diagnostics and the process-wide status text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/platform/render_service.h"

namespace tarnwick::platform {

struct RenderService::Slot {
    bool in_use = false;
    uint64_t generation = 0;
    uint64_t last_use = 0;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    uint64_t base_size = 0;
    uint64_t base_key = 0;
    // The keys it was built for: the writer's content id of the scene (its
    // header scene_id) with the writer's cache key, its geometry id, the
    // scene's revision, the size key and the light count.
    uint64_t content_id = 0;
    uint64_t content_key = 0;  // the writer's cache key for that id
    uint64_t geometry_id = 0;
    uint64_t revision = 0;
    uint32_t size_key = 0;
    uint32_t light_count = 0;
    uint64_t view_key = 0;
    std::vector<uint64_t> texture_keys;
    // The offset of the materials section: the part of the request that a
    // request built over this one keeps.
    uint64_t prefix = 0;
    // Built over another slot's request: the header and placements written
    // over the base, and the bytes appended behind it.
    std::vector<uint8_t> patch_front;
    std::shared_ptr<const std::vector<uint8_t>> patch;
    // The scene's skin and pose as the slot last sent them: the skin section
    // written again (with its key) and the pose bytes at their offset, sent
    // with every later use, since the base bytes still hold the old ones.
    uint64_t skin_revision = 0;
    std::shared_ptr<const std::vector<uint8_t>> skin_section;
    uint64_t skin_key = 0;
    uint32_t pose_revision = 0;
    std::shared_ptr<const std::vector<uint8_t>> pose_bytes;
    uint64_t pose_offset = 0;
};

namespace render_service {

inline constexpr size_t SLOT_COUNT = 8;
inline constexpr uint64_t MEMORY_CEILING = 805306368;  // 768 MiB of request bytes over all slots
inline constexpr uint32_t CRASH_LIMIT = 2;
inline constexpr uint32_t RESTART_LIMIT = 1;
inline constexpr uint32_t DEFAULT_IDLE_MS = 300000;
inline constexpr uint32_t DEFAULT_SHUTDOWN_MS = 30000;
inline constexpr uint32_t COLD_START_DEADLINE_MS = 8000;
inline constexpr uint32_t LOCK_SLICE_MS = 25;

struct ThreadDiagnostics {
    int32_t stage = 0;  // 0 idle, 1 starting the helper, 2 building the request, 3 rendering
    uint32_t render_lock_wait_ms = 0;
    TransportWaits transport_waits;  // of the last render that reached the transport
    std::array<uint64_t, 2> progress{};
    std::array<uint16_t, 17> shadow_owners{};
    bool gpu_rendered = false;
    bool unsettled = false;
    std::string last_refusal;
};
ThreadDiagnostics& diagnostics();

void set_status_text(const std::string& text);

// The section of `request`'s lights with the new lights and rig word, when
// the request's section has room for exactly that many lights.
bool patch_lights(std::span<const uint8_t> request, std::span<const wire::LightRecord> lights, uint32_t rig_word,
                  std::vector<uint8_t>& section);

// 64-bit FNV-1a over the upload key, the header copy with its request id
// taken as zero, the lights section and the picture size.
uint64_t prepared_hash(const PreparedRequestBytes& request, uint32_t width, uint32_t height);

}  // namespace render_service
}  // namespace tarnwick::platform
