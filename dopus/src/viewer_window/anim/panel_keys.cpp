/*
 * Writes keys into `animation.tracks`: transforms of scene nodes, poses of cameras, and panel
 * control values as curves of the "Settings" layer. A command first turns the selection, the pick
 * or a key target into node indices, control ids or a camera slot, then sets the keys, and then
 * runs the follow-ups (save, rows, repaint). The functions that take an AnimAsset or a track list
 * only change the tracks, so their caller owes those follow-ups. Node keys copy `local_transform`
 * as it stands, so the scene has to be posed and its nodes made before they are set.
 */
#include "viewer_window/anim/panel_keys.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/anim/timeline_objects.h"
#include "tarnwick/base/log.h"
#include "tarnwick/panels/ids/effects_ids.h"
#include "tarnwick/panels/ids/environment_ids.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "tarnwick/panels/ids/lighting_ids.h"
#include "tarnwick/panels/ids/tone_ids.h"
#include "tarnwick/panels/ids/viewpoint_ids.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer_records/composition/composition_records.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/animatable_count.h"
#include "viewer_window/anim/auto_keys.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/state/anim_follow_ups.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/scene_tree_state.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// The display panel's card of each keyable group, in group order.
constexpr int32_t kGroupCards[] = {environment_ids::kCard, lighting_ids::kCard, tone_ids::kCard,
                                   floor_ids::kCard,       effects_ids::kCard,  viewpoint_ids::kCard};

// The null check matters: InvalidateRect with a null window invalidates every window on the
// desktop instead of none.
void repaint_erasing(HWND window) {
    if (window) InvalidateRect(window, nullptr, TRUE);
}

uint32_t key_mask(const ViewerState& s) { return key_channel_mask(s.display_panel.motion.key_channel); }

// add_key stores and remove_key looks up the same converted float, so a key can be found again at
// an unmoved playhead.
float playhead(const ViewerState& s) { return float(s.anim_time); }

// A model read without nodes gets its one default node, or nothing of it
// could be keyed.
void ensure_keyable_nodes(Scene& scene) {
    if (scene.nodes.empty() && !scene.positions.empty()) ensure_default_node(scene);
}

// `index` is a position in `objects`, not an object's id; node_of_object is the one that looks up
// by id.
std::vector<uint64_t> object_nodes(const ViewerState& s, int32_t index) {
    std::vector<uint64_t> nodes;
    collect_object_nodes(s.objects, s.scene.nodes.size(), index, nodes);
    return nodes;
}

// Top-level scene objects that keying counts: lights and groups' members
// are keyed with what carries them.
std::vector<int32_t> keyable_top_objects(const ViewerState& s) {
    // A light, a group and the group's two members give one entry, the group.
    std::vector<int32_t> out;
    for (size_t i = 0; i < s.objects.size(); ++i)
        if (s.objects[i].parent < 0 && !s.objects[i].is_light()) out.push_back(int32_t(i));
    return out;
}

// Keys `nodes` of the shown scene in channels `parts` (key_mask) at `time`.
bool key_nodes(const Scene& scene, uint32_t parts, float time, AnimAsset& animation,
               const std::vector<int32_t>& nodes) {
    bool keyed = false;
    for (const int32_t n : nodes) {
        // A stale or negative index is skipped on its own, and the nodes after it are still keyed.
        if (n < 0 || size_t(n) >= scene.nodes.size()) continue;
        // `|=` calls key_object for each node; a short-circuiting `||` would stop keying after the
        // first success.
        keyed |= key_object(animation.tracks, scene.nodes, n, time, scene.nodes[size_t(n)].local_transform, parts);
    }
    return keyed;
}

bool key_cameras(AnimAsset& animation, float time) {
    bool keyed = false;
    for (size_t i = 0; i < animation.cameras.size(); ++i) {
        // The pose is read from the camera's existing tracks at the same time it is keyed, so the
        // key pins the camera where it already stands.
        const AnimCamera pose = camera_at(animation.cameras, animation.tracks, int32_t(i), time);
        keyed |= key_camera_pose(animation.tracks, int32_t(i), time, pose);
    }
    return keyed;
}

}  // namespace

uint32_t key_channel_mask(int32_t choice) {
    switch (choice) {
    case 1: return kPartTranslation;
    case 2: return kPartRotation;
    case 3: return kPartScale;
    default: return kPartTranslation | kPartRotation | kPartScale;
    }
}

// Tries the pick, then the only top-level object, then node 0 when there is no object list. A pick
// past the end of `objects` counts as no pick. The result is a single node; key_object_nodes uses
// it as its test for whether there is anything to key.
int32_t key_object_index(const ViewerState& s) {
    if (s.content_kind != ContentKind::model) return -1;
    const int32_t picked = s.pointer.picked_object;
    if (picked >= 0 && size_t(picked) < s.objects.size()) {
        const std::vector<uint64_t> nodes = object_nodes(s, picked);
        // A picked object without nodes ends the search here, so a different object is not keyed
        // in its place.
        return nodes.empty() ? -1 : int32_t(nodes.front());
    }
    if (!s.objects.empty()) {
        const std::vector<int32_t> top = keyable_top_objects(s);
        // Two top-level objects without a pick are ambiguous, so neither is chosen.
        if (top.size() != 1) return -1;
        const std::vector<uint64_t> nodes = object_nodes(s, top.front());
        return nodes.empty() ? -1 : int32_t(nodes.front());
    }
    // An opened file answers 0 even while its node list is empty; key_object_nodes then still
    // returns an empty list, as its loop runs over the nodes that exist.
    if (!s.file_path.empty()) return 0;
    return s.scene.nodes.empty() ? -1 : 0;
}

std::vector<int32_t> key_object_nodes(const ViewerState& s) {
    std::vector<int32_t> out;
    if (key_object_index(s) < 0) return out;
    const int32_t picked = s.pointer.picked_object;
    if (picked >= 0 && size_t(picked) < s.objects.size()) {
        for (const uint64_t n : object_nodes(s, picked))
            if (n < s.scene.nodes.size()) out.push_back(int32_t(n));
        return out;
    }
    // Without a pick the whole scene is keyed, not just the node key_object_index named.
    for (size_t n = 0; n < s.scene.nodes.size(); ++n) out.push_back(int32_t(n));
    return out;
}

int32_t node_of_object(const ViewerState& s, int32_t id) {
    if (s.objects.empty()) return id == 0 ? 0 : -1;
    for (size_t i = 0; i < s.objects.size(); ++i) {
        if (s.objects[i].id != id) continue;
        const std::vector<uint64_t> nodes = object_nodes(s, int32_t(i));
        return nodes.empty() ? -1 : int32_t(nodes.front());
    }
    return -1;
}

// The returned pointer leads into the track's curve list. Use it before anything adds a layer or a
// curve, since growing either list can move what it points to.
Curve* settings_track(AnimAsset& animation, int32_t id, bool create) {
    std::vector<Track>& layers = animation.tracks;
    Track* settings = nullptr;
    for (Track& layer : layers)
        if (layer.name == "Settings") settings = &layer;
    if (!settings) {
        if (!create) return nullptr;
        // Appending can move the layers, so `settings` is taken from the list only after the push.
        layers.push_back(make_track("Settings"));
        settings = &layers.back();
    }
    if (!create) {
        if (!settings->curves) return nullptr;
        // The search reads the shared list through a const reference and asks for the writable one
        // only on a match, so a lookup that finds nothing leaves the sharing as it is.
        const std::vector<Curve>& curves = *settings->curves;
        for (size_t k = 0; k < curves.size(); ++k) {
            const Curve& c = curves[k];
            // The list is shared with the history's copies until written.
            if (c.target_kind == kTargetControl && curve_index(c) == id && c.channel == kPropValue)
                return &track_curves(*settings)[k];
        }
        return nullptr;
    }
    return &track_curve(*settings, kTargetControl, id, kPropValue);
}

namespace {

// Switches and choices hold their value to the next key.
uint8_t key_shape_of(const ControlValue& value) {
    // A choice keyed 0 and later 2 would pass through 1 on a bezier, showing an entry nobody
    // keyed.
    return value.is_toggle || value.is_choice ? kInterpStep : kInterpBezier;
}

}  // namespace

bool key_pressed_control(ViewerState& s, uint32_t id) {
    // Ids are cast to int32_t below; one of 0x80000000 or more would turn negative and name
    // another control.
    if (s.settings_apply_busy || s.content_kind != ContentKind::model || id > uint32_t(INT32_MAX)) return false;
    ControlValue value;
    if (!s.display_panel.control_value(int32_t(id), value)) return false;
    Curve* curve = settings_track(s.animation, int32_t(id), s.display_panel.auto_key_on());
    if (!curve) return false;
    curve->set_key(make_key(playhead(s), value.value, key_shape_of(value)));
    // Runs after set_key, because a new or changed key also alters the slopes its automatic
    // neighbours should take.
    update_auto_tangents(*curve);
    save_animation(s);
    follow_track_rows(s);
    return true;
}

// Changes only `animation`; saving and repainting are left to the caller. A target outside both id
// ranges, or a camera slot with no camera in it, gives false.
bool key_panel_target(const DisplayPanel& panel, float time, AnimAsset& animation, int32_t target) {
    if (target >= kKeyCardGroupFirst && target <= kKeyCardGroupLast) {
        // Target 0x10000003 is index 2, the tone card. kGroupCards must keep one entry per id from
        // kKeyCardGroupFirst to kKeyCardGroupLast, in the same order, or this reads the wrong card
        // or past the array.
        const int32_t card = kGroupCards[target - kKeyCardGroupFirst];
        std::vector<ui::ControlInfo> controls;
        panel.collect_card_controls(card, controls);
        if (controls.empty()) return false;
        for (const ui::ControlInfo& c : controls) {
            ControlValue value;
            // Checked before settings_track, which would otherwise create a curve for a control
            // that has no value to key.
            if (!panel.control_value(c.id, value)) continue;
            // Dereferenced without a check because settings_track returns null only when `create`
            // is false.
            Curve& curve = *settings_track(animation, c.id, true);
            curve.set_key(make_key(time, value.value, key_shape_of(value)));
            update_auto_tangents(curve);
        }
        return true;
    }
    // 0x10000042 gives slot 2; a target below the camera range gives a negative slot and fails the
    // test.
    const int32_t slot = target - kKeySceneCameraFirst;
    if (slot >= 0 && slot < kKeySceneCameraCount && size_t(slot) < animation.cameras.size()) {
        const AnimCamera pose = camera_at(animation.cameras, animation.tracks, slot, time);
        return key_camera_pose(animation.tracks, slot, time, pose);
    }
    return false;
}

std::vector<int32_t> breakdown_nodes(const ViewerState& s) {
    std::vector<int32_t> nodes;
    for (const int32_t id : s.display_panel.selected_objects()) {
        // Selected rows can also be cards, cameras or rig lights; those have no nodes and are
        // passed over. A selection of nothing else ends in the fallback to the pick.
        if (id < 0 || id >= kKeyCardGroupFirst || size_t(id) >= s.objects.size()) continue;
        for (const uint64_t n : object_nodes(s, id))
            if (n < s.scene.nodes.size() && std::find(nodes.begin(), nodes.end(), int32_t(n)) == nodes.end())
                nodes.push_back(int32_t(n));
    }
    return nodes.empty() ? key_object_nodes(s) : nodes;
}

bool key_breakdown_at(std::vector<Track>& layers, const std::vector<int32_t>& nodes, uint32_t mask, float time, float x) {
    bool set = false;
    // With neighbouring keys of 2 and 10, x = 0.25 keys 4. Nodes without a key on both sides add
    // nothing to the result.
    for (int32_t node : nodes) set |= key_tween(layers, node, time, x, mask);
    return set;
}

bool key_breakdown(ViewerState& s, HWND window, float x) {
    // When no key was set, nothing is saved, posed or repainted.
    if (!key_breakdown_at(s.animation.tracks, breakdown_nodes(s), key_mask(s), playhead(s), x)) return false;
    // The keyed nodes take the new keys at the playhead.
    follow_playhead_pose(s, window);
    save_animation(s);
    s.display_panel.set_keyed_tracks(true);
    follow_track_rows(s);
    repaint_erasing(window);
    return true;
}

// The steps depend on their order: objects are seeded and the default node made before rows are
// looked up, so that row 0 of a freshly opened model passes the range checks below.
void key_selected_objects(ViewerState& s, HWND window) {
    const std::vector<int32_t> selection = s.display_panel.selected_objects();
    // The opened model becomes the first scene object, so that its rows can
    // be keyed, and the scene stands where the playhead poses it.
    if (s.objects.empty()) seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition);
    ensure_keyable_nodes(s.scene);
    // key_nodes copies each node's current local transform, so the scene must first stand at the
    // playhead; otherwise the keys would record a pose from another time.
    follow_playhead_pose(s, window);
    std::vector<int32_t> nodes;
    for (const int32_t id : selection) {
        if (id >= kKeyCardGroupFirst) {
            key_panel_target(s.display_panel, playhead(s), s.animation, id);
            continue;
        }
        // Row 65540 is rig light 1. Ids that are neither cards, cameras nor rig lights are taken
        // as positions in `objects`.
        if (id >= kRigLightRowCode && id < kRigLightRowCode + int32_t(rig_light_count)) {
            key_rig_light(s.display_panel, playhead(s), s.animation, uint32_t(id - kRigLightRowCode));
            continue;
        }
        if (id < 0 || size_t(id) >= s.objects.size()) continue;
        for (const uint64_t n : object_nodes(s, id))
            if (n < s.scene.nodes.size() && std::find(nodes.begin(), nodes.end(), int32_t(n)) == nodes.end())
                nodes.push_back(int32_t(n));
    }
    // Nodes are gathered first and keyed in one go, so a node reached through two selected rows is
    // keyed once.
    key_nodes(s.scene, key_mask(s), playhead(s), s.animation, nodes);
    // The new keys pose the scene at the playhead; the lists follow them.
    follow_playhead_pose(s, window);
    save_animation(s);
    sync_camera_list(camera_list_of(s), s.display_panel);
    s.display_panel.set_keyed_tracks(true);
    follow_track_rows(s);
    repaint_erasing(window);
}

// The cases are tried in order: several selected rows, one rig light row, the question, a card or
// camera target, and last the shown camera with the pick. True comes back even when no key was
// set, so it does not tell whether the tracks changed.
bool add_key(ViewerState& s, HWND window) {
    const std::vector<int32_t> chosen = s.display_panel.selected_objects();
    if (chosen.size() >= 2) {
        key_selected_objects(s, window);
        return true;
    }
    // A light of the rig picked in the scene list keys its nine channels.
    if (chosen.size() == 1 && chosen[0] >= kRigLightRowCode && chosen[0] < kRigLightRowCode + 3) {
        key_rig_light(s.display_panel, playhead(s), s.animation, uint32_t(chosen[0] - kRigLightRowCode));
        save_animation(s);
        s.display_panel.set_keyed_tracks(true);
        follow_track_rows(s);
        repaint_erasing(window);
        return true;
    }
    const bool picked = s.pointer.picked_object >= 0;
    // A pick outranks both the question and the key target. One top-level object and one keyed
    // camera already make two things, so the question appears.
    if (s.anim.key_target < kKeyCardGroupFirst && !picked) {
        const size_t things = keyable_top_objects(s).size() + keyed_camera_count(s);
        if (things > 1) {
            s.confirm.clear_others();
            s.confirm.clear_all_keys = false;
            // Only the pending question is recorded here; the tracks stay untouched until
            // key_everything runs.
            s.confirm.key_everything = true;
            s.display_panel.show_prompt(u"KEY EVERYTHING?", u"", u"Key everything", u"Cancel");
            if (window) InvalidateRect(window, nullptr, FALSE);
            return true;
        }
    }
    if (s.anim.key_target >= kKeyCardGroupFirst && !picked) {
        if (!key_panel_target(s.display_panel, playhead(s), s.animation, s.anim.key_target)) return true;
        save_animation(s);
        repaint_erasing(window);
        return true;
    }
    // Has to precede key_object_nodes, which lists only nodes that exist.
    ensure_keyable_nodes(s.scene);
    // The scene camera the pane shows takes the view when the view has left
    // it; then the pick's nodes are keyed.
    const bool camera_keyed = key_camera_at_playhead(s.animation, s.camera_card, camera_key_at_playhead(s, window));
    const std::vector<int32_t> nodes = key_object_nodes(s);
    // Camera and nodes report into separate flags, so a keyed camera does not keep the nodes from
    // being keyed.
    const bool nodes_keyed = !nodes.empty() && key_nodes(s.scene, key_mask(s), playhead(s), s.animation, nodes);
    if (!camera_keyed && !nodes_keyed) return true;
    s.display_panel.set_keyed_tracks(true);
    save_animation(s);
    if (camera_keyed) sync_camera_list(camera_list_of(s), s.display_panel);
    repaint_erasing(window);
    return true;
}

// Goes through all layers and ignores the key-what choice: with "rotation" chosen, translation and
// scale keys at the playhead go as well. Camera and "Settings" curves are left alone, as only
// object curves match.
bool remove_key(ViewerState& s, HWND window) {
    const std::vector<int32_t> nodes = key_object_nodes(s);
    bool removed = false;
    for (Track& track : s.animation.tracks) {
        for (Curve& curve : track_curves(track)) {
            if (curve.target_kind != kTargetObject) continue;
            if (std::find(nodes.begin(), nodes.end(), curve_index(curve)) == nodes.end()) continue;
            const int32_t k = key_index_at(curve, playhead(s));
            if (k < 0) continue;
            curve.keys.erase(curve.keys.begin() + k);
            // The neighbours of the erased key now face each other, so their automatic tangents
            // are recomputed.
            update_auto_tangents(curve);
            removed = true;
        }
    }
    if (removed) {
        // Emptied curves are dropped after the loops, since removing them inside would disturb the
        // lists being walked.
        drop_empty_curves(s.animation.tracks);
        save_animation(s);
    }
    repaint_erasing(window);
    return true;
}

void key_everything(ViewerState& s, HWND window) {
    ensure_keyable_nodes(s.scene);
    // Selection and pick are ignored here, but the key-what choice still limits the channels of
    // the nodes.
    std::vector<int32_t> nodes;
    for (size_t n = 0; n < s.scene.nodes.size(); ++n) nodes.push_back(int32_t(n));
    key_nodes(s.scene, key_mask(s), playhead(s), s.animation, nodes);
    // The shown camera takes the view; when that keys nothing, every camera
    // is keyed where it stands.
    if (!key_camera_at_playhead(s.animation, s.camera_card, camera_key_at_playhead(s, window)))
        key_cameras(s.animation, playhead(s));
    s.display_panel.set_keyed_tracks(true);
    save_animation(s);
    repaint_erasing(window);
}

}  // namespace tarnwick::dopus
