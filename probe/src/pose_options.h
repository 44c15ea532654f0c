// What --pose and --retarget share: their options (which clip, which time,
// joints or every n-th vertex) and the posed joint lines.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick::probe {

struct PoseOptions {
    bool joints = false;
    uint32_t clip = 0;
    float time = 0;
    uint64_t stride = 1;
};

// Scans from argument `first`: "--joints", then "--clip N", "--time S" and
// "--stride N", each reading the argument after it (the scan goes on with
// that argument, so a value that is itself an option word counts as that
// option too; a value past the last argument ends the scan). A later
// occurrence wins; any other word is skipped. False, after "<mode>: --time
// must be a finite number of seconds, not <text>" on standard error, for a
// time that is not finite.
bool parse_pose_options(int argc, char** argv, int first, const char* mode, PoseOptions& options);

// The time that follows "--time": false for text that reads as an infinite
// or NaN number (text that is no number reads as 0).
bool read_time(const char* text, float& time);

// The bind position of a bone: the translation of its inverse bind matrix's
// inverse.
Vec3 bind_position(const Bone& bone);

// Widens the box by the point.
void widen_bounds(Bounds& box, const Vec3& p);

// "j <name> x y z" for every bone: its skinning matrix applied to its bind
// position.
void print_posed_joints(const Scene& scene, const std::vector<Mat4>& skinning);

}  // namespace tarnwick::probe
