#include "viewer_window/open/relit_composition.h"
#include "viewer_window/pane/outliner_rows.h"

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/edited_clip_bake.h"
#include "viewer_window/anim/light_drivers.h"
#include "viewer_window/control/script_card.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/state/removed_objects.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// Keys the full adoption would carry by node name: every keyed track but
// the selected clip's own converted keys as they came (its layer), whose
// curves move the clip's bones and name no node. That layer lands a while
// after every composition of a clip's model, so counting it would send
// each later light change through the full merge.
bool tracks_hold_carried_keys(const ViewerState& s) {
    const Track& layer = s.anim.clip_keys_layer;
    for (const Track& t : s.animation.tracks) {
        const bool clip_layer = !layer.name.empty() && t.name == layer.name && t == layer;
        for (const Curve& c : track_curves(t))
            if (!c.keys.empty() && (!clip_layer || c.target_kind == kTargetObject)) return true;
    }
    return false;
}

}  // namespace

bool shown_scene_relightable(const ViewerState& s) {
    if (s.content_kind != ContentKind::model || s.composition.composed_objects.empty()) return false;
    // What the full adoption carries from the scene going out to the new
    // one: with none of it under way, the scene kept is the scene it gives.
    if (s.weight_painting || s.pose_session.active || s.volume_series.frame_count > 0) return false;
    if (tracks_hold_carried_keys(s) || !s.animation.drivers.empty()) return false;
    if (s.scene.skin_revision != s.composition.adopted_skin_id ||
        !same_bone_lists(s.scene.bones, s.composition.adopted_bones))
        return false;
    return true;
}

void adopt_relit_composition(ViewerState& s, HWND window) {
    forget_script_results(s.display_panel, s.scripts);
    keep_removed_objects(s.removed_objects, s.composition.composed_objects, s.objects);
    s.composition.composed_objects = s.objects;
    // Moves made since the change are not lost.
    pose_scene_nodes(s.objects, s.scene);
    // A scene of other nodes for the render helper, as a merged one would be.
    s.scene.scene_id = next_unique_id();
    ++s.scene_content_serial;
    // The document names the scene's nodes as they are; a camera aimed at
    // a light that left aims at nothing.
    s.animation.objects.clear();
    for (const SceneNode& node : s.scene.nodes) s.animation.objects.push_back(node.name);
    for (AnimCamera& camera : s.animation.cameras)
        if (camera.aim_node >= int32_t(s.scene.nodes.size())) camera.aim_node = -1;
    read_light_drivers(s.scene, s.animation, s.light_drives, s.display_panel);
    // Keys made with the change (a recorded light edit) play as a merged
    // scene's would.
    if (timeline_holds_keys(s.animation.tracks)) {
        set_anim_time(s, s.anim_time);
        bake_edited_clip(s, window);
    }
    sync_outliner(s, window);
    InvalidateRect(window, nullptr, TRUE);
}

}  // namespace tarnwick::dopus
