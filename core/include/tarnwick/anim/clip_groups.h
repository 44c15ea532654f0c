// Playing every character of a crowd at once: the scene's clips grouped by
// the bones they drive, one clip per group, each started at another phase
// of a golden-ratio sequence so the characters do not move in lockstep.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct ClipGroup {
    uint32_t first_bone = 0;
    uint32_t bone_count = 0;  // 0: every bone of the scene
    std::vector<uint32_t> clips;  // in scene order
};

struct ClipPlayback {
    uint32_t clip = 0;
    float start = 0;  // the playback time at which the clip's time 0 falls
    float speed = 1;  // not above 0 counts as 1
    bool loop = true;
};

// Clips of equal (first bone, bone count), in order of their first clip.
std::vector<ClipGroup> group_clips_by_skeleton(const Scene& scene);

// One entry per group (at most max_entries): the preferred clip where the
// group holds it, else the group's first, started at golden phase offsets
// over the longest chosen clip.
std::vector<ClipPlayback> staggered_playback(const Scene& scene, uint32_t preferred, size_t max_entries);
// The same over groups in the caller's order (a viewer puts the character of
// the clip it shows first, so that one keeps the playhead's phase): entry i
// comes from group i, the first group without clips ends the list.
std::vector<ClipPlayback> staggered_playback(const Scene& scene, std::span<const ClipGroup> groups, uint32_t preferred,
                                             size_t max_entries);

// -frac(i x 0.618034) x period for i = 0 .. count-1; zeros for a period
// not above 0.
std::vector<float> golden_phase_offsets(size_t count, float period);

// The clip's own time at playback time t: wrapped when looping, held at the
// end otherwise; 0 before the start or for a duration not above 0.
float clip_local_time(const ClipPlayback& playback, float duration, float t);

// The rest pose with every playable entry's clip laid over it at time t,
// later entries winning where they share bones.
void pose_playback_set(const Scene& scene, const std::vector<ClipPlayback>& playbacks, float t,
                       std::vector<BonePose>& poses);

}  // namespace tarnwick
