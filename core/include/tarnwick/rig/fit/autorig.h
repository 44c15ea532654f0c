// The one entry that rigs a model automatically: the biped fit with its
// guided retry, judged for plausibility; when it fails or looks wrong, the
// fit without one detachable piece, the fit from guides guessed in the
// scene's standard orientation, and last a skeleton read off the shape. On
// success the scene holds the bones (with fingers and toes grown when the
// hands allow) and its skin is bound to them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/rig/fit/autorig_report.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// The scene changes in place; `output` (may be null) gets the adopted report
// or the last failed one.
bool autorig(Scene& scene, AutorigReport* output, const AutorigRequest& request);

// fit_biped; when that fails, fewer than five landmarks were given and the
// head, wrist and ankle guides are placed, fit_biped from those guides.
bool fit_biped_guided(Scene& scene, AutorigReport* output, const AutorigRequest& request);

// The same positions, second vertex array, bounds and up convention, with
// only the triangles whose mask byte is 0, in their order.
Scene scene_without_piece(const Scene& scene, std::span<const uint8_t> mask);

// Whether pelvis, spine, neck and head lie within 0.08 of the height of the
// plane midway between the report's shoulders.
bool central_bones_on_median(const Scene& scene, const AutorigReport& report);

// Binds the scene's skin to its bones with the request's bind resolution
// (clamped to 8..512), bone reaches, bone flags, rigid flag and cancel; the
// report gets bone_count and bound_count. False for no bones or nothing to
// bind.
bool bind_fitted_skin(Scene& scene, AutorigReport* report, const AutorigRequest& request);

// Gives the vertices marked 1 the weight of the bone nearest to them. False,
// nothing changed, unless the scene has bones and its vertex count, its
// influence count and the mask's length agree.
bool bind_left_out_piece(Scene& scene, std::span<const uint8_t> vertex_mask);

// One triangle mask per detachable piece (a connected piece of the welded
// mesh other than the largest, with at most half the triangles), largest
// first, at most kMaxLeftOutPieces; empty without triangles or bounds.
inline constexpr size_t kMaxLeftOutPieces = 8;
std::vector<std::vector<uint8_t>> split_mesh_pieces(const Scene& scene);

// The hand and foot refinement of a freshly fitted biped: the digit joints
// it added; `threads` as Scene::add_digits takes it.
uint64_t refine_hands_and_feet(Scene& scene, float height, uint32_t threads = 0);

// The copy's bones fitted to `part` installed on the whole scene, the part's
// skin bound and the left-out vertices weighted; true.
bool adopt_part_fit(const AutorigRequest& request, Scene& scene, AutorigReport* output, Scene& part,
                    AutorigReport& report, std::span<const uint8_t> mask, uint64_t left_out);

}  // namespace tarnwick
