/*
 * Turns a typed key into a bone index, adds single bones to a skeleton and carries clips onto a
 * fitted one. The functions taking a Scene do the work; add_bone wraps its scene half with what
 * the window needs: the held joint, the change counters, saving and a repaint. Bone lookups and
 * additions return an index into scene.bones, or -1. Carrying clips over is split: a step is built
 * from the shown scene and run on the fitted scene later.
 */
#include "viewer_window/rig/bone_keys.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <memory>

#include "tarnwick/base/log.h"
#include "tarnwick/rig/fit/joint_edit.h"
#include "tarnwick/rig/retarget.h"
#include "tarnwick/scene/joints.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_mending.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

// The key as an unsigned decimal number taking the whole key, the way
// strtoul reads one: leading blanks, one sign, a negative number wrapping.
bool whole_number(const std::string& key, uint64_t& out) {
    size_t i = 0;
    while (i < key.size() && std::isspace(static_cast<unsigned char>(key[i]))) ++i;
    bool negative = false;
    if (i < key.size() && (key[i] == '+' || key[i] == '-')) negative = key[i++] == '-';
    if (i == key.size()) return false;
    uint64_t n = 0;
    for (; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return false;
        const uint64_t digit = uint64_t(key[i] - '0');
        // Saturates at the 64-bit maximum instead of wrapping. With n at 1844674407370955161 a
        // digit 5 still fits exactly, since the limit is (max - 5) / 10, but a 6 lowers that limit
        // by one and n becomes the maximum.
        n = n > (std::numeric_limits<uint64_t>::max() - digit) / 10 ? std::numeric_limits<uint64_t>::max()
                                                                     : n * 10 + digit;
    }
    out = negative ? uint64_t(0) - n : n;
    return true;
}

}  // namespace

int32_t bone_by_key(const Scene& scene, const std::string& key, std::string* error) {
    // Names go first, so a bone called "3" wins over the bone at index 3, and of several bones
    // with one name the lowest index is returned.
    for (size_t i = 0; i < scene.bones.size(); ++i)
        if (scene.bones[i].name == key) return int32_t(i);
    uint64_t n = 0;
    if (!key.empty() && whole_number(key, n) && n < scene.bones.size()) return int32_t(n);
    if (error)
        *error = scene.bones.empty() ? "the model has no skeleton"
                                     : "no bone is called " + key + "; list bones names them";
    return -1;
}

int32_t bone_by_key(const ViewerState& s, const std::string& key, std::string* error) {
    return bone_by_key(s.scene, key, error);
}

// `parent` must be a valid index, which add_named_bone checks first. With the parent at height 10
// and its own parent straight below at 6 the offset is 4, so the result stands at 12; a root in a
// model 2 high gets 0.05 * 2 / 2 = 0.05 above itself.
Vec3 added_bone_position(const Scene& scene, int32_t parent) {
    const Vec3 p = node_world_position(scene, parent);
    const int32_t grand = scene.bones[size_t(parent)].parent;
    Vec3 offset{0, 0, 0};
    if (grand >= 0 && size_t(grand) < scene.bones.size()) {
        const Vec3 q = node_world_position(scene, grand);
        offset = {p.x - q.x, p.y - q.y, p.z - q.z};
    }
    if (offset.x == 0 && offset.y == 0 && offset.z == 0) {
        const Bounds& b = scene.bounds;
        float height = scene.z_up ? b.max_z - b.min_z : b.max_y - b.min_y;
        if (!std::isfinite(height)) height = 0;
        offset = scene.z_up ? Vec3{0, 0, 0.05f * height} : Vec3{0, 0.05f * height, 0};
    }
    return {p.x + offset.x / 2, p.y + offset.y / 2, p.z + offset.z / 2};
}

int32_t add_named_bone(Scene& scene, int32_t parent, std::string name, const Vec3* at) {
    if (parent < 0 || size_t(parent) >= scene.bones.size()) return -1;
    if (scene.bones.size() >= max_skeleton_bones) {
        TW_INFO("rig: the skeleton holds {} bones, the most a skin can name; no bone was added", max_skeleton_bones);
        return -1;
    }
    const Vec3 position = at ? *at : added_bone_position(scene, parent);
    if (name.empty()) name = "bone_" + std::to_string(scene.bones.size());
    return ::tarnwick::add_bone(scene, parent, name, position);
}

int32_t add_bone(ViewerState& s, HWND window, int32_t parent, std::string name, const Vec3* at) {
    // A parent or bone count that add_named_bone would refuse goes straight to it, so such a
    // refusal leaves the picked object, the history and the kept variants alone.
    if (parent < 0 || size_t(parent) >= s.scene.bones.size() || s.scene.bones.size() >= max_skeleton_bones)
        return add_named_bone(s.scene, parent, std::move(name), at);
    s.pointer.picked_object = -1;
    commit_history_step(s);
    keep_rig_variant(s.scene, s.rig);
    const int32_t index = add_named_bone(s.scene, parent, name, at);
    if (index >= 0) {
        s.rig.reaches.resize(s.scene.bones.size());
        s.rig.held_joint = index;
        ++s.scene.revision;
        ++s.scene_content_serial;
        save_animation(s);
        commit_history_step(s);
    } else {
        TW_INFO("rig: bone {} could not be added under bone {}", name, parent);
    }
    InvalidateRect(window, nullptr, FALSE);
    return index;
}

void retarget_clips_to_fitted_skeleton(Scene& fitted, const Scene& source, bool hold_feet) {
    RetargetResult result;
    // A retarget that reports success but lists missing joints counts as failed too, so clips that
    // drive only part of the skeleton are dropped.
    if (retarget_clips(fitted, source, &result) && result.missing.empty()) {
        if (hold_feet) mend_retargeted_clips(fitted, "the fitted skeleton");
        return;
    }
    TW_WARN("rig: the file's clip cannot drive the fitted skeleton at the {}", retarget_missing_text(result));
    fitted.clips.clear();
    ++fitted.revision;
}

std::function<void(Scene&)> fitted_clips_step(const ViewerState& s) {
    if (s.objects.empty()) return {};
    // The step owns a shared copy of the scene, so later edits to the window's scene do not reach
    // it, and copies of the std::function share the one snapshot. The repair setting is also read
    // now, not when the step runs.
    auto source = std::make_shared<const Scene>(s.scene);
    return [source, hold_feet = repair_motion_on(s)](Scene& fitted) {
        retarget_clips_to_fitted_skeleton(fitted, *source, hold_feet);
    };
}

}  // namespace tarnwick::dopus
