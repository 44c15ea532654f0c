// Small tests on the window's scene, lights and poses that several of its
// parts ask: whether the scene has geometry to show, a hash of its nodes'
// placements, whether a pane shows a bare skeleton, whether a composition
// is in flight, whether a light (or a glowing surface) gives enough light
// to count, and whether a pose is the skeleton's own rest pose; and whether
// the scene may be edited.
#pragma once

#include <cstdint>
#include <span>

#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct ViewerState;

// At least one triangle, a line segment or more than three bytes of points.
bool mesh_has_geometry(const Scene& scene);
// A 64-bit FNV-style hash of every node's placement matrix, in node order.
uint64_t node_matrix_hash(const Scene& scene);
// A model pane whose scene is a skeleton without a mesh (bones, no
// positions), such as a motion file.
bool is_rig_only(const ViewerState& s);
// A model pane whose model has geometry, and either two or more objects or
// a host that lets models be composed.
bool scene_editing_available(const ViewerState& state);
// A composition is in flight: the window's compose ticket differs from the
// ticket of the composition it adopted last.
bool composition_in_flight(const ViewerState& state);

// The Rec. 709 luminance of the colour (0.2126 R + 0.7152 G + 0.0722 B)
// times the strength (negative or NaN taken as 0) is at least 0.02: exactly
// 0.02 counts, 0.0199 does not.
bool luminance_counts(float r, float g, float b, float strength);
// A light whose colour times its intensity gives that much.
bool light_is_lit(const SceneLight& light);

// One entry per bone, each exactly that bone's rest transform (a NaN never
// equals; -0 equals 0).
bool pose_equals_bind(std::span<const BonePose> pose, std::span<const Bone> bones);

}  // namespace tarnwick::dopus
