// Fitting the 23-bone standard skeleton to an unrigged mesh: the mesh's
// solid grid, its core and limb ends, the figure stood up with its head,
// feet and hands told apart and its facing measured, then the limbs and the
// torso traced through the grid and the joints placed with fixed body
// proportions. Every decision is a named check in the report; every stop is
// one plain sentence naming what the shape lacks.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/rig/fit/autorig_report.h"
#include "tarnwick/rig/fit/shape_grid.h"
#include "tarnwick/rig/fit/voxel_probes.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Replaces the scene's bones with the fitted standard skeleton (and drops its
// clips, raising its revision) and returns true; on any stop the scene is
// untouched. `output` (may be null) receives the report at every stop and on
// success. `use_guide_ends` takes the Head, wrist and ankle guides as the
// limb ends (the guided retry).
//
// Stop texts, in the order the stages run: "the file carries no geometry to
// fit a skeleton into", "the mesh could not be voxelised", "the mesh encloses
// no volume to fit a skeleton into", "the mesh is not a solid figure",
// "cancelled", "the mesh has no interior to hang a skeleton in", "the mesh
// has fewer than five limb ends, so it is not a figure", "the mesh has no
// extent to stand it up along", "no limb end sits above the shoulders, so
// the figure has no head", "fewer than two limb ends reach the ground, so
// the figure has no legs", "the figure has no pair of free limb ends, so it
// has no arms", "the feet have no length, so which way the figure faces
// cannot be measured", "the two free limb ends do not lie across the body,
// so they are not hands", "the figure is wider than it is tall, so it is not
// a standing biped", "the highest limb end is off to one side, so it is not
// a head", "the free limb ends are not out to the sides, so they are not
// arms", "the mesh has no interior the limbs all reach", "a limb is too short
// to place joints along", "the torso is too short to run a spine up", "the
// legs never part below the hips, so there is no pair of legs to rig", "the
// torso does not narrow into a neck", "the hips and the neck are at the same
// height", "the legs have no ankle to stand a foot on", "an arm is too short
// to find a wrist on", "an arm has no length to place joints along", "the
// two sides of the figure do not match, so the fit cannot be trusted".
bool fit_biped(Scene& scene, AutorigReport* output, const AutorigRequest& request, bool use_guide_ends = false);

struct LimbEnd {
    Vec3 position;  // a cell centre
    int64_t cell = -1;
    float distance = 0;  // geodesic distance that ranks it
};

// Farthest-point sampling from first_cell: up to 8 ends, each farther than
// 0.2 x diagonal through the solid from every end and path found before.
// The first end itself is not in the list.
std::vector<LimbEnd> sample_limb_ends(const ShapeGrid& grid, int64_t first_cell, float diagonal,
                                      const AutorigRequest& request);

struct EndPair {
    int32_t i = -1, j = -1;
    float score = 0;
};
// The pair (i < j) spread widest across up (times weight) and centred
// nearest under the head; with ground_only, only ends at most 0.25 high.
EndPair best_end_pair(const FitFrame& frame, const Vec3& head_ground, const std::vector<LimbEnd>& ends,
                      bool ground_only, float weight);

// The unit vector along axis 0 x, 1 y, 2 z times sign.
Vec3 axis_unit(int axis, float sign);

}  // namespace tarnwick
