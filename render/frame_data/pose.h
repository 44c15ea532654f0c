// The skeleton of a request posed: clip sampling, the joint matrices of a
// pose and the box of every joint position the clips reach. The forward
// pass skins with these joints; --describe prints the box.
//
// A clip's keys are stored at 30 frames a second from time 0 (its record
// carries the frame rate), so clip time t is frame t * rate, and a clip of F
// frames ends at (F - 1) / rate.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "wire/request_reader.h"

namespace tarnwick::render {

// A 3 x 4 joint matrix, row after row; column 3 is the joint's position.
using Joint_Matrix = std::array<float, 12>;

// One pose key as stored: translation, rotation quaternion (x, y, z, w), scale.
struct Pose_Key {
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
};
static_assert(sizeof(Pose_Key) == 40);

// A clip sampled at one time: the bone range it animates, the two key frames
// around the time and the blend between them. Inactive layers pose nothing.
struct Clip_Layer {
    uint32_t active = 0;
    uint32_t first_bone = 0;
    uint32_t bone_count = 0;
    std::span<const uint8_t> pose_a;  // bone_count keys of 40 bytes
    std::span<const uint8_t> pose_b;
    float blend = 0;
};

// Six actors and the main clip.
inline constexpr size_t MAX_CLIP_LAYERS = 7;

// The layer of clip `clip` at time `time` in seconds. Inactive when the
// index is past the clip list or the clip has no frames. The position runs
// from frame 0 at time 0 to the last frame at the clip's end, clamped to
// both; a non-finite time or a clip without a positive length samples frame
// 0 with blend 0.
Clip_Layer sample_clip(const Request_View& request, uint32_t clip, float time);

// The clip's length in seconds: (frame count - 1) / frame rate, 0 when the
// rate is not positive and finite or the clip has at most one frame.
float clip_length(const wire::ClipRecord& clip);

// World joints of the first out.size() bones: each bone's pose from the
// first active layer whose range holds it (blended A to B, rotations along
// the shorter arc), else its rest pose, else the identity; local matrix
// rotation x scale with the translation, chained to the parent (a parent
// index at or past the bone itself counts as a root, so a bad index cannot
// read an unwritten joint). Returns `out`.
std::span<Joint_Matrix> pose_world_matrices(const Request_View& request, std::span<const Clip_Layer> layers,
                                            std::span<Joint_Matrix> out);

// True when the request's own times pose the skeleton: bones, and either an
// actor or a valid main clip with flag bit 27 set or no vertices.
bool skeleton_animated(const Request_View& request);

// The joints at the request's own times (actors at their times, then the
// main clip at anim_time), or the bind pose: each bone's inverse of its
// inverse bind matrix (the identity for a singular one). Fills the first
// min(bones, out.size()) entries and returns them.
std::span<Joint_Matrix> current_pose_matrices(const Request_View& request, std::span<Joint_Matrix> out);

// Moves each joint by the placement of the first object whose bone range
// holds it (the identity when no object holds it); nothing changes when
// every placement is the identity. Returns `joints`.
std::span<Joint_Matrix> joints_to_world(const Request_View& request, std::span<Joint_Matrix> joints);

// Min x, y, z then max x, y, z.
using Joint_Box = std::array<float, 6>;

// The box of every joint position the animation reaches: each clip in use
// swept over its stored frames at a common phase, or the bind pose when the
// skeleton is not animated. No joints gives -0.5 .. 0.5 on every axis; an
// axis thinner than 1e-6 is widened by 5e-7 each way; NaN coordinates are
// never kept over numbers. `scratch` holds one matrix per bone to evaluate.
Joint_Box joint_bounds(const Request_View& request, std::span<Joint_Matrix> scratch);

// joint_bounds with a scratch of one matrix per bone of the request.
Joint_Box skeleton_bounds_of_request(const Request_View& request);

// The skinning palette: one matrix per bone (at least one) taking a bound
// vertex to its posed place, joint x inverse bind (the joint alone for a
// singular inverse bind). When the request's times do not pose the
// skeleton every entry is the identity; without bones it is one identity.
std::vector<Joint_Matrix> skinning_palette(const Request_View& request);

}  // namespace tarnwick::render
