// The edited clip: keys the user set on top of a model's animation, baked
// into one ordinary clip of the model ("Edited: " and the clip the edits
// were made on) so that exports, the timeline and undo see them. Baking
// again replaces the clip baked before instead of adding a second one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

inline constexpr const char* edited_clip_prefix = "Edited: ";

// Which clips the baking works with; indices into the scene's clip list,
// -1 for none.
struct EditedClipPlace {
    int32_t chosen = -1;  // the clip chosen for playback
    int32_t base = -1;    // the clip the edits were made on
    int32_t baked = -1;   // where the last baked clip stands
    bool own_animation = false;  // keys without a base clip
};

// The time of the last key of any bone curve of the tracks; 0 without keys.
float last_key_time(const tarnwick::Timeline& tracks);

// The last baked clip and everything its bake read: the name, the end
// time, the skeleton's rest poses, the clip baked over and the tracks (their
// curves copied, so that an edit of the shown tracks cannot reach them).
// Every composition of a model whose keys are on the timeline bakes again,
// mostly the same keys over the same clip: such a bake takes the clip kept
// here, which is what baking again would give bit for bit.
struct BakedClipMemo {
    bool held = false;
    std::string name;
    float end = 0;
    std::vector<BonePose> rest;
    bool based = false;
    AnimClip source;  // its poses shared: a write to the shown clip's copies them first
    tarnwick::Timeline tracks;
    AnimClip baked;
};

// Bakes the tracks' keys over the chosen (or remembered base) clip into the
// scene's clip list and updates `place` (the chosen clip becomes the baked
// one). Nothing happens without bones or without a key in the tracks, and
// when the bake gives no frames. True when the clip list changed. With a
// memo, a bake of what the memo holds takes its clip, and any other bake is
// kept in it.
bool bake_edited_clip_into(Scene& scene, const tarnwick::Timeline& tracks, EditedClipPlace& place,
                           BakedClipMemo* memo = nullptr);

}  // namespace tarnwick::dopus
