#include "viewer_window/rig/bone_keys.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "tarnwick/base/log.h"
#include "tarnwick/rig/fit/joint_edit.h"
#include "tarnwick/rig/motion_mending.h"
#include "tarnwick/rig/retarget.h"
#include "tarnwick/scene/joints.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/anim/anim_document.h"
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
        n = n > (std::numeric_limits<uint64_t>::max() - digit) / 10 ? std::numeric_limits<uint64_t>::max()
                                                                     : n * 10 + digit;
    }
    out = negative ? uint64_t(0) - n : n;
    return true;
}

std::string id_text(int32_t id) { return "#" + std::to_string(id); }

}  // namespace

int32_t bone_by_key(const Scene& scene, const std::string& key, std::string* error) {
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

int32_t find_object_joint(const ViewerState& s, Scene& scene, int32_t object_id, const std::string& name,
                          std::string* error) {
    const int32_t index = find_object_index_by_id(s.objects, object_id);
    if (index < 0) {
        if (error) *error = id_text(object_id) + " has no skeleton";
        return -1;
    }
    int32_t owner = index;
    if (s.objects[size_t(index)].piece >= 0 && size_t(s.objects[size_t(index)].piece) < s.objects.size())
        owner = s.objects[size_t(index)].piece;
    ensure_default_node(scene);
    const int32_t node = node_of_object(s, s.objects[size_t(owner)].id);
    if (node >= 0 && size_t(node) < s.scene.nodes.size() && s.scene.nodes[size_t(node)].bone_count > 0) {
        const SceneNode& n = s.scene.nodes[size_t(node)];
        const uint64_t end = std::min<uint64_t>(uint64_t(n.first_bone) + n.bone_count, s.scene.bones.size());
        for (uint64_t b = n.first_bone; b < end; ++b)
            if (s.scene.bones[b].name == name) return int32_t(b);
        if (error) *error = id_text(object_id) + " has no joint called " + name + "; list bones names them";
        return -1;
    }
    if (error) *error = id_text(object_id) + " has no skeleton";
    return -1;
}

bool object_bone_range(const ViewerState& s, Scene& scene, int32_t object_id, int32_t* first, int32_t* count,
                       std::string* error) {
    ensure_default_node(scene);
    const int32_t node = node_of_object(s, object_id);
    if (node >= 0 && size_t(node) < s.scene.nodes.size() && s.scene.nodes[size_t(node)].bone_count > 0) {
        *first = int32_t(s.scene.nodes[size_t(node)].first_bone);
        *count = int32_t(s.scene.nodes[size_t(node)].bone_count);
        return true;
    }
    if (s.objects.empty() && !s.scene.bones.empty()) {
        *first = 0;
        *count = int32_t(s.scene.bones.size());
        return true;
    }
    if (error) *error = id_text(object_id) + " has no skeleton";
    return false;
}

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
    if (parent < 0 || size_t(parent) >= s.scene.bones.size() || s.scene.bones.size() >= max_skeleton_bones)
        return add_named_bone(s.scene, parent, std::move(name), at);
    s.pointer.picked_object = -1;
    commit_history_step(s);
    keep_rig_variant(s, s.rig);
    const int32_t index = add_named_bone(s.scene, parent, name, at);
    if (index >= 0) {
        s.bone_reaches.resize(s.scene.bones.size());
        s.rig.held_joint = index;
        ++s.scene.revision;
        ++s.scene_content_serial;
        save_animation(s, {s.anim, s.saved_anim_hash, s.anim_record_writers});
        commit_history_step(s);
    } else {
        TW_INFO("rig: bone {} could not be added under bone {}", name, parent);
    }
    InvalidateRect(window, nullptr, FALSE);
    return index;
}

void retarget_clips_to_fitted_skeleton(Scene& fitted, const Scene& source, bool hold_feet) {
    RetargetResult result;
    if (retarget_clips(fitted, source, &result) && result.missing.empty()) {
        if (!hold_feet) return;
        // The retarget has held the foot plants; the rest of the mending is
        // the motion repair's.
        const MotionMendCounts mended = mend_motion(fitted);
        if (mended.spikes || mended.knee_frames || mended.foot_frames)
            TW_INFO("motion: {} mended: {} spikes, {} knee frames, {} foot frames", "the fitted skeleton",
                    mended.spikes, mended.knee_frames, mended.foot_frames);
        return;
    }
    TW_WARN("rig: the file's clip cannot drive the fitted skeleton at the {}", retarget_missing_text(result));
    fitted.clips.clear();
    ++fitted.revision;
}

}  // namespace tarnwick::dopus
