// A skeleton read off any shape (an animal, a tree, a chair): the solid's
// pieces, the longest line through each, branches to every limb long enough,
// joints along those lines pulled to the middle of the limb, and bones
// named "root" and "limb_<chain>_<place in chain>" along them.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/rig/fit/autorig_report.h"
#include "tarnwick/rig/fit/shape_grid.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Joints traced off a shape; only ever appended, parents before children.
struct ShapeJoints {
    std::vector<Vec3> positions;
    std::vector<int32_t> parents;  // -1 for none
    std::vector<int32_t> chains;
};

// One 26-connected piece of solid cells.
struct ShapeComponent {
    std::vector<int64_t> cells;  // in the order the traversal met them
    int64_t deepest = -1;        // greatest boundary distance
};

// Replaces the scene's skeleton with one read off its shape, drops its clips
// and raises its revision; true when it did. The report (when given) gets ok,
// source 2, height (the vertex diagonal) and bone_count, or the message:
// "there is no geometry to rig", "the shape could not be filled in", "the
// shape has no size", "the shape has no limbs long enough to put a skeleton
// in". A cancel while tracing returns false and keeps the report's message.
bool read_shape_skeleton(Scene& scene, AutorigReport* report, const AutorigRequest& request);

// Largest first.
std::vector<ShapeComponent> find_shape_components(const ShapeGrid& grid, const std::vector<float>& boundary);

// Traces one piece: its main line from its hub (near the deepest cell) both
// ways, then up to 12 branches to the farthest uncovered cells.
void trace_shape_component(const ShapeGrid& grid, const std::vector<float>& boundary, const ShapeComponent& component,
                           float diag, int32_t& chain_counter, ShapeJoints& joints, const AutorigRequest& request);

struct FarthestCell {
    int64_t cell = -1;
    float distance = -1;
};
// The cell of the list with the greatest finite field value (the first on
// ties); -1 (distance -1) when none is finite.
FarthestCell farthest_cell(const std::vector<int64_t>& cells, const std::vector<float>& field);

// Steepest descent on the field from `start` down to a cell of value 0.
std::vector<int64_t> descent_path(const ShapeGrid& grid, const std::vector<float>& field, int64_t start);

// Marks (and appends to seeds) every unmarked solid cell within the cube of
// round(radius / cell) cells around each path cell.
void cover_path(const ShapeGrid& grid, const std::vector<int64_t>& path, float radius, std::vector<uint8_t>& covered,
                std::vector<int64_t>& seeds);

// Joints about every `spacing` along the path; returns the last joint made
// (the parent when none); the chain's first joint (or the parent) goes to
// *first_out.
int32_t add_chain_joints(const ShapeGrid& grid, const std::vector<float>& boundary, const std::vector<int64_t>& path,
                         int32_t parent, int32_t chain, float spacing, ShapeJoints& joints, int32_t* first_out);

// The centre of the deepest cell of the 7x7x7 block around `cell`.
Vec3 medial_cell_near(const ShapeGrid& grid, const std::vector<float>& boundary, int64_t cell);

// The nearest joint (the first of equals), -1 when there are none.
int32_t nearest_joint(const ShapeJoints& joints, const Vec3& point);

// Replaces the scene's bones with one per joint: x along the limb (towards
// the first child, or away from the parent at a chain end), z across it.
// Touches nothing else.
void build_shape_bones(Scene& scene, const ShapeJoints& joints);

}  // namespace tarnwick
