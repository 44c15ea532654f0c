// The planar reflection of a presentation floor: per frame slot a
// mip-mapped colour target and a depth target, into which the scene is drawn
// mirrored in the ground plane before the main pass; the floor reads it in
// screen space and blurs it across the mips.
#pragma once

#include <array>
#include <cstdint>

#include "frame_data/frame_math.h"
#include "gpu/context.h"
#include "passes/ground/ground_plan.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Forward_Pass;

// The mirror matrix of the plane through `point` with normal `normal`
// (I - 2 n n^T with translation 2 d n; a zero normal counts as +Z).
Mat4 reflection_matrix(const std::array<float, 3>& point, const std::array<float, 3>& normal);
// The eye mirrored in the same plane.
Vec3 mirrored_eye(const std::array<float, 3>& point, const std::array<float, 3>& normal, Vec3 eye);

// Presentation floor, TARNWICK_FLOOR_REFLECT not off, the request's scene
// resident.
bool floor_reflect_wanted(const Forward_Pass& forward, const Request_View& request, const Ground_Plan& plan);

// The target size for a context and divisor (each side at least 16... raised
// to 16 when 16 or less) and its mip count.
std::array<uint32_t, 3> reflect_target_size(uint32_t width, uint32_t height, uint32_t divisor);

// Releases the slot's targets when not wanted; otherwise (re)makes them for
// the context's size. A failed allocation leaves the reflection off for the
// frame, sets Degraded_Reflection and warns once until a success.
void reflect_ensure_targets(Forward_Pass& forward, Render_Context& context, bool wanted, uint32_t divisor);
// True when the context's slot holds this frame's targets.
bool reflect_active(const Forward_Pass& forward, const Render_Context& context);

// Draws the mirrored scene (opaque batches only) into the slot's target and
// builds its mip chain; nothing while reflections are off.
void reflect_record(VkCommandBuffer cb, Forward_Pass& forward, Render_Context& context, const Request_View& request,
                    const Ground_Plan& plan, std::array<float, 2> jitter);
// The view the floor samples, null while reflections are off.
VkImageView reflect_view(const Forward_Pass& forward, const Render_Context& context);

}  // namespace tarnwick::render
