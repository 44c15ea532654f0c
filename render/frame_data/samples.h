// The per-sample sequences of a frame: the Halton pairs, the thin-lens
// camera offsets (depth of field by accumulation), the sub-pixel jitter, and
// the small decisions about motion blur, temporal reuse and overlapped
// submission. Also the push-constant blocks of the reprojection and
// accumulation dispatches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/helper_options.h"
#include "tarnwick/base/vec.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// The radical inverse of n in `base` (digits mirrored after the radix
// point), stopping before the base power passes 32 bits.
double radical_inverse(uint32_t n, uint32_t base);

// A two-dimensional sample of a scrambled Halton sequence, both in [0, 1).
// Dimension d (2 to 46; others are clamped) uses the (d-1)th and dth primes
// from 2 as bases; index -1 gives the hashed offsets alone.
Vec2 halton_pair(int32_t index, uint32_t dimension);

struct Lens {
    bool enabled = false;
    float aperture = 0;        // 0 < aperture <= 0.25
    float focus_distance = 0;  // world units
    int32_t blades = 0;        // 0 (circular) or 3..11
    float blade_rotation = 0;  // radians
};

// The thin lens of the request; all zero unless depth of field by
// accumulation is asked for and the camera can have one.
Lens lens_setup(const Request_View& request);

struct Lens_Sample {
    Vec3 eye_offset;
    Vec2 projection_shift;  // normalised device units
};
// Sample `index` of the lens: an eye offset and the projection shift that
// keeps the focus plane fixed. Zero for a disabled lens.
Lens_Sample lens_sample(const Request_View& request, const Lens& lens, int32_t index);

// The sub-pixel jitter of sample `index` in normalised device units (Halton
// 2, 3 about the pixel centre); zero when jitter is off or a size is 0.
Vec2 pixel_jitter(const Request_View& request, int32_t index, uint32_t width, uint32_t height);

// Whether the samples jitter the animation time within the shutter.
bool motion_blur_wanted(const Request_View& request);
// Temporal reuse is off with the options' taa off or for splats.
bool taa_wanted(const Request_View& request, const Helper_Options& options);

// Push constants of the reprojection dispatch.
struct Reproject_Push {
    float reprojection[16] = {};  // kept view-projection x inverse(current unjittered view-projection)
    float size[2] = {};           // accumulation width and height
    float weights[2] = {0.1f, 1.0f};
    float ground_plane[4] = {};   // in clip space; zero without a ground plane
    float jitter[2] = {};         // jitter x 0.5, jitter y x -0.5
    float pad[2] = {};
};
static_assert(sizeof(Reproject_Push) == 112);
static_assert(offsetof(Reproject_Push, size) == 64);
static_assert(offsetof(Reproject_Push, weights) == 72);
static_assert(offsetof(Reproject_Push, ground_plane) == 80);
static_assert(offsetof(Reproject_Push, jitter) == 96);
static_assert(offsetof(Reproject_Push, pad) == 104);

// Push constants of the accumulation dispatch.
struct Accumulate_Push {
    uint32_t samples_before = 0;
    uint32_t width = 0, height = 0;
    uint32_t scale = 1;  // max(1, colour width / accumulation width)
};
static_assert(sizeof(Accumulate_Push) == 16);

// The weight of the history after a reprojection, from the effective sample
// count `kept_weight` stored with it.
float history_weight_after_reprojection(float kept_weight);
// The effective sample count of n samples under history weight w:
// n when w is not positive, else n^2 / (n + 1/w - 1).
float effective_sample_count(uint32_t samples, float history_weight);

}  // namespace tarnwick::render
