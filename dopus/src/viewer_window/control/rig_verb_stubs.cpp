/*
 * Finds bones by name and adds new ones, working out a place when the caller gives none.
 */
#include "viewer_window/control/rig_verb_stubs.h"

#include "tarnwick/rig/fit/joint_edit.h"
#include "tarnwick/scene/matrix.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

// Inverting the inverse bind matrix gives the bone's bind pose, whose translation is its position.
Vec3 bone_world(const Scene& scene, int32_t bone) {
    return mat4_inverse(scene.bones[size_t(bone)].inverse_bind).translation();
}

}  // namespace

int32_t bone_index_named(const ViewerState& s, std::string_view name, std::string& refusal) {
    if (s.scene.bones.empty()) {
        refusal = "the model has no skeleton";
        return -1;
    }
    // The refusal text is written only on failure.
    const int32_t bone = s.scene.bone_index(name);
    if (bone < 0) refusal = "no bone is called " + std::string(name) + "; list bones names them";
    return bone;
}

int32_t add_bone(ViewerState& s, int32_t parent, const std::string& name, const Vec3* point) {
    Scene& scene = s.scene;
    if (parent < 0 || size_t(parent) >= scene.bones.size()) return -1;
    Vec3 at{0, 0, 0};
    if (point) {
        at = *point;
    } else {
        const Vec3 end = bone_world(scene, parent);
        const int32_t up = scene.bones[size_t(parent)].parent;
        const Vec3 base = up >= 0 && size_t(up) < scene.bones.size() ? bone_world(scene, up) : end;
        // Continues the line from grandparent to parent by half its length: heights 1 and 2 give
        // 2.5. A root parent has base equal to end, so the new bone lands on the parent itself.
        at = {end.x + 0.5f * (end.x - base.x), end.y + 0.5f * (end.y - base.y), end.z + 0.5f * (end.z - base.z)};
    }
    const std::string given = name.empty() ? "bone_" + std::to_string(scene.bones.size()) : name;
    // The full qualification is needed, as the plain name would find this function.
    return ::tarnwick::add_bone(scene, parent, given, at);
}

bool rig_fit_removable(const ViewerState&) { return false; }

void remove_rig_fit(ViewerState&, HWND) {}

std::string keep_as_character(ViewerState&) { return {}; }

}  // namespace tarnwick::dopus
