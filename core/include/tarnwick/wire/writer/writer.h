// The request writer: one Scene, one camera, one RenderSettings block and the
// light list become the byte payload of one render request, or a delta of the
// request sent last (header, placements and the materials section only).
// Every size limit of the format is enforced here: a refused request logs one
// WARN line beginning "wire: " and returns an empty vector, before any payload
// buffer is allocated.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/texture/texture_prepare.h"
#include "tarnwick/wire/request.h"

namespace tarnwick::wire {

// Progress and cancellation of texture reading. The callback returns false to
// cancel; the writer sets `cancelled` then, and `oversize` when the payload
// would not fit the u32 size field.
struct WriteProgress {
    bool (*callback)(void* user, uint64_t done, uint64_t total) = nullptr;
    void* user = nullptr;
    uint8_t cancelled = 0;
    uint8_t oversize = 0;
};

// The views of a still capture that decide per-texture resolution; disabled
// for ordinary renders. An empty span means the request's own camera.
struct StillViews {
    bool enabled = false;
    uint64_t view_key = 0;
    std::span<const Camera> views;
};

// True when a request written with `still` plans its textures for its
// views (a still capture of a scene with a texture budget); such requests
// keep their scene id apart from plain ones in the scene's caches.
bool plans_per_view(const Scene& scene, const StillViews& still);

// `front`: header then placements; `tail`: section 3.
struct RequestDelta {
    std::vector<uint8_t> front;
    std::vector<uint8_t> tail;
};

// What one request is written from. The scene's id caches are written
// (callers must not write two requests for the same scene at once).
struct RequestInputs {
    const Scene& scene;
    const Camera& camera;
    const RenderSettings& settings;
    std::span<const LightRecord> lights;  // the rig first
    uint32_t lights_dropped = 0;
    uint64_t request_id = 0;
    uint32_t sample_budget = 0;
    // The registry texture maps are decoded with; null: a default registry
    // built for the call.
    const ImageDecoderRegistry* decoders = nullptr;
    WriteProgress* progress = nullptr;
    // Kept by the caller between requests; null: nothing is kept.
    PreparedTextureCache* texture_cache = nullptr;
    StillViews still;  // disabled: an ordinary render
    // Texture keys the helper holds already, and where the keys sent in full
    // are listed.
    std::span<const uint64_t> held_keys;
    std::vector<uint64_t>* sent_keys = nullptr;
    // With `delta` and the request sent last in `previous` (and no still
    // plan), the writer makes a delta of that request when it can.
    std::span<const uint8_t> previous;
    RequestDelta* delta = nullptr;
};

// The request's bytes; empty when refused (logged) or cancelled. With a
// `delta`, both of its parts are emptied first; when a delta is made they
// hold it and the result is empty, so a delta was made exactly when
// `delta->front` is not empty.
std::vector<uint8_t> write_request(const RequestInputs& inputs);

// The skin id the writer would put in the header, the skin section built in
// `scratch`: 0 unless the scene has 1 to 65535 bones, a vertex, and one skin
// entry a vertex.
uint64_t skin_section_id(const Scene& scene, std::vector<uint8_t>& scratch);

// The camera record of a request's header: the camera's fields, the aspect
// of its frame (else of the output, else 1) and the scene's up axis.
CameraRecord camera_record(const Camera& camera, const RenderSettings& settings, bool z_up);

// The edge the request's textures are sized for: request_capacity of the
// largest of the frame and output sides, capped by the settings' texture cap.
// Two renders with the same key carry the same texture bytes.
uint32_t request_size_key(const Camera& camera, const RenderSettings& settings);

// Skin weights as bytes adding up to 0 or 255 (the first absorbs the rest).
void pack_skin_weights(const float weights[4], uint8_t out[4]);

// Offset of the settings' pose_revision in a request.
inline constexpr uint64_t POSE_REVISION_OFFSET = 312 + offsetof(RenderSettings, pose_revision);

// The new pose keys of the scene's one-frame clip "Pose" and where they go in
// the held request (the absolute offset of the clip's keys). Because the
// patched request's identity fields still promise the old skeleton bytes,
// `pose_revision` receives the held request's pose_revision plus one: the
// caller writes it at POSE_REVISION_OFFSET together with the keys, so the
// render helper poses again. False (output empty, offset 0) when the held
// request does not match the scene's skeleton.
bool pose_clip_patch(const Scene& scene, std::span<const uint8_t> held, std::vector<uint8_t>& out,
                     uint64_t& offset, uint32_t& pose_revision);

// pose_clip_patch applied in place: the keys and the new pose_revision.
bool apply_pose_clip_patch(const Scene& scene, std::span<uint8_t> held);

// The placements of the scene's objects as the header carries them behind
// itself (one 48-byte record per node, from its pending transform), written
// over `out`; false, with nothing written, when the scene has no nodes or
// `out` does not hold exactly one record per node.
bool write_placements(const Scene& scene, std::span<uint8_t> out);

// The key that gives a still capture's request a cache slot of its own: 0
// unless `wanted` and the scene allows per-view requests; else FNV-1a 64 of
// the output size and the camera's projection word, then of `caller_key`
// when it is not 0, else of the camera record. A hash of 0 becomes the FNV
// offset basis, so a keyed request never has key 0.
uint64_t view_key(const Scene& scene, const Camera& camera, const RenderSettings& settings, bool wanted,
                  uint64_t caller_key);

}  // namespace tarnwick::wire
