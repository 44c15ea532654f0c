/*
 * Bakes the edited timeline of a scene into one clip, puts it in scene.clips and updates the
 * caller's EditedClipPlace to match. Before baking, memo_holds compares the present inputs with
 * those keep_bake stored at the last bake, and a match reuses the stored clip. The two must cover
 * the same inputs: one that is left out of the comparison would let an outdated clip be returned.
 */
#include "tarnwick/viewer_records/anim/edited_clip.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "tarnwick/anim/timeline_poses.h"

namespace tarnwick::dopus {
namespace {

bool names_clip(const Scene& scene, int32_t index) { return index >= 0 && size_t(index) < scene.clips.size(); }

// Bit for bit: a signed zero or a NaN that compares equal or unequal by
// value could still bake another clip.
template <typename T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool same_keys(const std::vector<CurveKey>& a, const std::vector<CurveKey>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        const CurveKey& x = a[k];
        const CurveKey& y = b[k];
        // The floats are gathered into arrays so that one byte comparison covers these six values
        // and nothing else in the key.
        const float fx[] = {x.time, x.value, x.in_dt, x.in_dv, x.out_dt, x.out_dv};
        const float fy[] = {y.time, y.value, y.in_dt, y.in_dv, y.out_dt, y.out_dv};
        if (!same_bits(fx, fy) || x.interpolation != y.interpolation || x.tangent_mode != y.tangent_mode ||
            x.ease_mode != y.ease_mode || x.link != y.link)
            return false;
    }
    return true;
}

bool same_tracks(const tarnwick::Timeline& a, const tarnwick::Timeline& b) {
    if (a.size() != b.size()) return false;
    static const std::vector<Curve> kNone;
    for (size_t t = 0; t < a.size(); ++t) {
        if (a[t].name != b[t].name || a[t].enabled != b[t].enabled || !same_bits(a[t].weight, b[t].weight) ||
            a[t].group != b[t].group)
            return false;
        // A track without a curve list equals one whose list is empty.
        const std::vector<Curve>& ca = a[t].curves ? *a[t].curves : kNone;
        const std::vector<Curve>& cb = b[t].curves ? *b[t].curves : kNone;
        if (ca.size() != cb.size()) return false;
        for (size_t c = 0; c < ca.size(); ++c)
            if (ca[c].target_kind != cb[c].target_kind || ca[c].target_index != cb[c].target_index ||
                ca[c].channel != cb[c].channel || !same_keys(ca[c].keys, cb[c].keys))
                return false;
    }
    return true;
}

// What the bake reads of a clip baked over (pose_at_frame): its frames, its
// bone range and its poses.
bool same_source(const AnimClip& a, const AnimClip& b) {
    if (a.frame_count != b.frame_count || a.first_bone != b.first_bone || a.bone_count != b.bone_count ||
        a.poses.size() != b.poses.size())
        return false;
    // Poses with the same identity need no byte comparison, and two empty clips match before
    // either data pointer is used.
    return a.poses.size() == 0 || a.poses.identity() == b.poses.identity() ||
           std::memcmp(a.poses.data(), b.poses.data(), a.poses.size() * sizeof(BonePose)) == 0;
}

bool same_rest(const std::vector<BonePose>& rest, const std::vector<Bone>& bones) {
    if (rest.size() != bones.size()) return false;
    for (size_t b = 0; b < bones.size(); ++b)
        if (!same_bits(rest[b], bones[b].rest)) return false;
    return true;
}

// The index of the base clip is not compared, only whether there is one and what it contains, so a
// base that merely moved in the list still matches. A `base` of 0 or more must be a valid index
// into scene.clips.
bool memo_holds(const BakedClipMemo& m, const std::string& name, float end, const Scene& scene, int64_t base,
                const tarnwick::Timeline& tracks) {
    if (!m.held || m.name != name || !same_bits(m.end, end) || m.based != (base >= 0)) return false;
    if (!same_rest(m.rest, scene.bones)) return false;
    if (base >= 0 && !same_source(m.source, scene.clips[size_t(base)])) return false;
    return same_tracks(m.tracks, tracks);
}

void keep_bake(BakedClipMemo& m, const std::string& name, float end, const Scene& scene, int64_t base,
               const tarnwick::Timeline& tracks, const AnimClip& baked) {
    m.held = true;
    m.name = name;
    m.end = end;
    m.rest.clear();
    for (const Bone& b : scene.bones) m.rest.push_back(b.rest);
    m.based = base >= 0;
    m.source = m.based ? scene.clips[size_t(base)] : AnimClip{};
    m.tracks = tracks;
    // Copying the timeline copies only the pointers to its curve lists. Each list is duplicated so
    // that a later edit in place cannot change the memo as well, which would make the old bake
    // look current.
    for (Track& t : m.tracks)
        if (t.curves) t.curves = std::make_shared<std::vector<Curve>>(*t.curves);
    m.baked = baked;
}

}  // namespace

// Looks at bone curves only and reads just the last key of each, so it relies on keys being in
// time order. Gives 0 when there are no such keys.
float last_key_time(const tarnwick::Timeline& tracks) {
    float last = 0;
    for (const Track& t : tracks) {
        if (!t.curves) continue;
        for (const Curve& c : *t.curves)
            if (c.target_kind == kTargetBone && !c.keys.empty()) last = std::max(last, c.keys.back().time);
    }
    return last;
}

bool bake_edited_clip_into(Scene& scene, const tarnwick::Timeline& tracks, EditedClipPlace& place,
                           BakedClipMemo* memo) {
    if (scene.bones.empty() || !has_actor_keys(tracks)) return false;
    // A base that names no clip falls back to the chosen clip, unless that is the earlier bake,
    // which must not serve as its own source.
    if (!names_clip(scene, place.base)) place.base = place.chosen == place.baked ? -1 : place.chosen;
    if (place.own_animation) place.base = -1;
    const bool based = names_clip(scene, place.base) && place.base != place.baked;
    if (!based) place.base = -1;
    const std::string name = std::string(edited_clip_prefix) + (based ? scene.clips[size_t(place.base)].name : "");
    // Over a base, the base's duration decides the length, even when keys lie beyond it: keys up
    // to 2.5 give an end of 2.5 alone, but 4 over a clip of duration 4.
    const float end = std::max(0.0f, based ? scene.clips[size_t(place.base)].duration : last_key_time(tracks));
    const int64_t source = based ? place.base : -1;
    AnimClip clip;
    if (memo && memo_holds(*memo, name, end, scene, source, tracks)) {
        clip = memo->baked;
    } else {
        clip = bake_timeline_clip(name, scene, source, tracks, 0.0f, end);
        if (memo) keep_bake(*memo, name, end, scene, source, tracks, clip);
    }
    // An empty bake leaves scene.clips untouched, though place.base may already have been settled
    // above.
    if (clip.frame_count == 0) return false;
    if (names_clip(scene, place.baked)) {
        scene.clips[size_t(place.baked)] = std::move(clip);
    } else {
        const int32_t at = names_clip(scene, place.chosen) ? place.chosen : int32_t(scene.clips.size());
        scene.clips.insert(scene.clips.begin() + at, std::move(clip));
        // The insertion moves every clip from `at` onwards up by one. With chosen and base both 2,
        // the bake lands at 2 and base becomes 3, still naming the same source clip.
        if (place.base >= at) ++place.base;
        place.baked = at;
    }
    place.chosen = place.baked;
    return true;
}

}  // namespace tarnwick::dopus
