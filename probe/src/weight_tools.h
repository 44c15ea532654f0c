// What the skin-weight tools share: the binding's tuning read from the
// command line, the rig test, and the lines that report distances.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/rig/skin/skin_binding.h"
#include "tarnwick/rig/skin/weight_regions.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::probe {

// Reads the binding flags from argument `first` on into `options` (built
// with its defaults): "--stiffness=F", "--smooth=N", "--reach=F",
// "--falloff=F", "--power=F", "--neighbours=N" (nonzero on),
// "--smooth-share=F", "--smooth-radii=F", "--knuckles", "--shoulder-plane",
// "--fixups-late", "--knuckle-back=F", "--shoulder-in=F", "--voxels=N". A
// value is a leading number (0 when there is none); the last occurrence
// wins; other words are left alone. Every one of the `bones` gets the final
// reach and falloff.
void parse_bind_tuning(int argc, char** argv, int first, AutorigOptions& options, size_t bones);

// The weighted sum of the skinning matrices applied to the point, over the
// slots with a weight above 0 and a bone inside the matrices; (0, 0, 0) when
// no slot counts. Not renormalised.
Vec3 skin_from_zero(const Vec3& p, const SkinInfluence& s, const std::vector<Mat4>& m);

// At least one bone and exactly one skin influence per vertex.
bool is_rigged(const Scene& scene);

// "  regions L1: all ...  shoulder ...  armpit ...  groin ...  hands ...".
void print_region_line(const RegionErrors& e);

// "<head>mean M%  p95 P%  max X%" over the values (sorted here; a single 0
// when there are none).
void print_percentiles(const char* head, std::vector<float>& values);

}  // namespace tarnwick::probe
