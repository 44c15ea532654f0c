#include "viewer_records/anim/edited_clip.h"

#include <algorithm>
#include <utility>

#include "tarnwick/anim/timeline_poses.h"

namespace tarnwick::dopus {
namespace {

bool names_clip(const Scene& scene, int32_t index) { return index >= 0 && size_t(index) < scene.clips.size(); }

}  // namespace

float last_key_time(const tarnwick::Timeline& tracks) {
    float last = 0;
    for (const Track& t : tracks) {
        if (!t.curves) continue;
        for (const Curve& c : *t.curves)
            if (c.target_kind == kTargetBone && !c.keys.empty()) last = std::max(last, c.keys.back().time);
    }
    return last;
}

bool bake_edited_clip_into(Scene& scene, const tarnwick::Timeline& tracks, EditedClipPlace& place) {
    if (scene.bones.empty() || !has_actor_keys(tracks)) return false;
    if (!names_clip(scene, place.base)) place.base = place.chosen == place.baked ? -1 : place.chosen;
    if (place.own_animation) place.base = -1;
    const bool based = names_clip(scene, place.base) && place.base != place.baked;
    if (!based) place.base = -1;
    const std::string name = std::string(edited_clip_prefix) + (based ? scene.clips[size_t(place.base)].name : "");
    const float end = std::max(0.0f, based ? scene.clips[size_t(place.base)].duration : last_key_time(tracks));
    AnimClip clip = bake_timeline_clip(name, scene, based ? place.base : -1, tracks, 0.0f, end);
    if (clip.frame_count == 0) return false;
    if (names_clip(scene, place.baked)) {
        scene.clips[size_t(place.baked)] = std::move(clip);
    } else {
        const int32_t at = names_clip(scene, place.chosen) ? place.chosen : int32_t(scene.clips.size());
        scene.clips.insert(scene.clips.begin() + at, std::move(clip));
        if (place.base >= at) ++place.base;
        place.baked = at;
    }
    place.chosen = place.baked;
    return true;
}

}  // namespace tarnwick::dopus
