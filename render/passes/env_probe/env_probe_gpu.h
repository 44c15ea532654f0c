// Environment probes on the GPU: the probe table the forward shaders read
// (forward binding 48), the capture cube and its read-back, the placement
// of the sites from the sky-visibility field, the recording of a site's
// two captures (a 16 x 16 coverage cube of surface facing, drawn from a
// thumbnail's coarse stream where it has one, then the 128 x 128 shaded
// cube) and their projection into the table once the
// submission that made them has finished.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "passes/env_probe/capture_chunks.h"
#include "passes/env_probe/env_probe.h"
#include "passes/shadow/shadow_draw.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Forward_Pass;
struct Ground_Plan;

inline constexpr uint32_t env_probe_small_face = 16;
inline constexpr uint64_t env_probe_small_offset = 786432;  // bytes: the coverage cube after the six large faces
inline constexpr uint64_t env_probe_readback_bytes = 798720;

// What the probes are placed and captured from; a change places them anew.
struct Env_Probe_Key {
    uint64_t scene_id = 0;
    uint64_t transform_key = 0;
    uint32_t ground_mode = 0;
    uint32_t env_id = 0;
    float env_yaw = 0.0f;
    float env_intensity = 0.0f;
    bool enabled = false;
    uint32_t light_count = 0;
    uint32_t floor_id = 0;
    uint64_t floor_user_hash = 0;
    bool animated = false;
    int32_t anim_clip = 0;
    float anim_time = 0.0f;
    uint64_t pose_hash = 0;
    // The field itself: placement waits for a field of this scene.
    uint64_t sky_geometry = 0;
    bool sky_valid = false;
    // The coarse stream's key when the coverage is drawn from it, else 0.
    uint64_t coarse = 0;
    bool operator==(const Env_Probe_Key&) const = default;
};

// The key of a request: probes are on unless the settings' flags bit 4 is
// set; the yaw takes the environment's sun turn when bit 18 asks for it
// (`sun_yaw` NaN when the environment has no sun).
Env_Probe_Key env_probe_key_of(const Request_View& request, const Sky_Field& sky, uint32_t light_count,
                               float sun_yaw);

// The capture's clipping distances: far 4 x the largest extent of the
// bounds (at least 2^-10), near far x 2^-10.
std::array<float, 2> env_probe_depth_range(const std::array<float, 6>& bounds);
// A face's view-projection (90 degrees, square, depth 0 to 1) from `site`.
std::array<float, 16> env_probe_face_view_projection(const float site[3], uint32_t face, float near_z, float far_z);

// The planes of a face's view-projection, and whether a batch's world box
// (min x, y, z, max x, y, z) may show on that face: boxes wholly outside
// are left out of its draws; an empty or unknown box is always drawn.
Frustum_Planes env_probe_face_planes(const std::array<float, 16>& view_projection);
bool env_probe_face_sees(const Frustum_Planes& planes, const std::array<float, 6>& box);

struct Env_Probes {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    Gpu_Buffer table;  // host-visible, mapped: the 16-byte header, then 256 records of 192 bytes
    Gpu_Image cube;    // six layers of 128 x 128 RGBA16F
    std::array<VkImageView, 6> faces{};
    Gpu_Image depth;
    Gpu_Buffer readback;
    bool keyed = false;
    Env_Probe_Key key;
    std::vector<Probe_Site> sites;
    uint32_t next_site = 0;  // the site the next capture is of
    bool capturing = false;  // sites remain to be captured
    uint32_t count = 0;      // probes in the table
    bool recorded = false;   // the current submission captures `next_site`
    // The submission captured only the coverage cube; the shaded cube is
    // recorded once the coverage is read back and found enough.
    bool faces_pending = false;
    std::array<float, 2> pending_range{};  // the clipping distances of that capture
    // What forward binding 48 of the material sets was last written with,
    // and into which build of the sets (Forward_Pass::material_set_builds).
    VkBuffer bound = VK_NULL_HANDLE;
    uint64_t bound_set_build = 0;
    bool failed = false;  // the table could not be made: frames go without probes
    // What the captures draw, and the scene they were cut from.
    std::vector<Capture_Chunk> chunks;
    std::array<uint64_t, 5> chunks_key{};
};

// Before the samples: the table (made with the allocator on first need)
// bound at binding 48 of every material set. Waits for the context's work
// in flight before a set is rewritten.
Vk_Error env_probes_bind(Env_Probes& probes, Forward_Pass& forward, Render_Context& context);

// In the recorder, once the frame's sky field is ready: a new key empties
// the table and places the sites (covered regions of a presentation
// floor's field), with the capture targets when there are sites.
Vk_Error env_probes_prepare(Env_Probes& probes, Forward_Pass& forward, Render_Context& context,
                            const Request_View& request, const Ground_Plan& plan, const std::array<float, 6>& bounds,
                            float sun_yaw);

// Records the next site's coverage capture into the read-back, after the
// frame's constants and shadows are recorded; nothing without a site to
// capture or the probe pipelines.
void env_probes_record_capture(VkCommandBuffer cb, Env_Probes& probes, Forward_Pass& forward,
                               const Request_View& request, const std::array<float, 6>& bounds);

// After the submission that recorded a coverage capture has finished: true
// when that capture saw enough of the scene for the site to be kept, so
// that its shaded cube is worth drawing. A site that is dropped never pays
// for its six shaded faces.
bool env_probe_site_covered(Env_Probes& probes);

// The shaded cube of the site whose coverage was just read back, with the
// same frame state (constants, shadows, lights) as the sample that
// captured the coverage: recorded into a submission of its own, before the
// next sample is recorded.
void env_probes_record_faces(VkCommandBuffer cb, Env_Probes& probes, Forward_Pass& forward,
                             const Request_View& request);

// After the submission that recorded a capture has finished (its fence
// waited for): the read-back made visible, the site dropped when its
// capture saw too little, else projected and appended to the table (the
// header's count 0 when `shown` is false). True when a probe was appended.
bool env_probe_sh_update(Env_Probes& probes, bool shown);

void env_probes_destroy(Env_Probes& probes);

}  // namespace tarnwick::render
