// Which texture maps a view needs, and at what size: the per-texture need of
// a camera (from one pass over the triangles), the size rules the plans
// share (size caps are powers of two bounding both sides; texels count four
// bytes), and the texture streamer's steps toward what the settled view
// needs within a byte budget and per-material group budgets.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/image/image_registry.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// The smallest power of two at least x (1 for x of 1 or less), at most 32,768.
uint32_t pow2_at_least(double x);
// 0 when both are 0, else pow2_at_least of the larger.
uint32_t pow2_of_larger(uint32_t a, uint32_t b);
// Bytes of a picture of width x height held under a size cap, each side
// clamped by itself (0 sides count as the cap).
uint64_t texture_bytes(uint32_t width, uint32_t height, uint32_t size);
// The cap a still frame needs: twice the need (or the cap when the need is
// 0), no more than the cap or the picture's own power of two, at least 256.
uint32_t still_texture_size(double need, uint32_t width, uint32_t height, uint32_t cap);

struct StreamEntry {
    uint32_t current = 0;           // the larger decoded side, 0 when not decoded
    uint32_t width = 0, height = 0; // source sides, 0 when not recorded
    uint32_t floor = 0;             // the size it was loaded at; streaming stays at or above it
    uint32_t cap = 0;               // 0 for none
    uint8_t streamable = 0;         // decoded, has bytes or a file, both sides known
};

struct StreamStep {
    uint64_t texture = 0;
    uint32_t size = 0;
};

// The size the streamer aims at for a need.
uint32_t stream_texture_size(double need, const StreamEntry& entry);

// Per texture the texels across it (a power of two) the view of a
// width x height frame needs, 0 where it is not seen.
std::vector<double> estimate_view_need(const Scene& scene, const Camera& camera, int width, int height);

// The needs of the view a freshly opened model is first shown in: its bounds
// framed at aspect width / height and a 40-degree vertical field of view.
// All 0 for a zero width or height.
std::vector<double> opening_view_need(const Scene& scene, int width, int height);

// The source sides of a texture: the recorded ones when both are known, else
// from the header of its encoded bytes. False when neither tells.
bool probe_texture_size(const ImageDecoderRegistry& decoders, const SceneTexture& texture, uint32_t& width,
                        uint32_t& height);

// For a still frame of width x height seen from `views`: per texture 0 to
// leave it as it is, else the size cap the request writer decodes it at.
// Maps decoded below what a view needs are raised, maps not decoded yet get
// the size their need asks for, and the planned sizes are halved (never
// below 256) until they fit `budget` with the texels kept as they are.
std::vector<uint32_t> plan_still_textures(const Scene& scene, const ImageDecoderRegistry& decoders,
                                          std::span<const Camera> views, int width, int height, int cap,
                                          uint64_t budget);

// Steps toward the needs: maps over a cap come down at once, oversized maps
// shrink while the total is over budget, maps that need more grow (largest
// gain first, shrinking others where that makes room), and each material
// group's total is held within its budget by halving its largest member.
std::vector<StreamStep> plan_stream_steps(const std::vector<StreamEntry>& entries, const std::vector<double>& needs,
                                          uint64_t budget, const std::vector<std::vector<uint32_t>>& groups,
                                          uint64_t group_budget);

}  // namespace tarnwick
