/*
 * Changes the spec of one placed light and has the scene composed again with it. An edit enters
 * through apply_placed_light_edit, which runs it at once or appends it to the compose
 * continuations while a composition is in flight. edit_placed_light then derives the new spec, and
 * set_object_light stores it, composes, and either keys the changed values or puts the object
 * back.
 */
#include "viewer_window/scene_edits/light_edits.h"

#include <algorithm>

#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/anim/placed_light_keys.h"
#include "viewer_window/cards/light_card_values.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

bool is_placed_light(const ViewerState& s, int32_t index) {
    return index >= 0 && size_t(index) < s.objects.size() && s.objects[size_t(index)].is_light();
}

}  // namespace

bool edit_placed_light(ViewerState& s, HWND window, int32_t index, const PlacedLightEdit& edit) {
    if (!is_placed_light(s, index) || edit.kind < 0) return false;
    float distance = 0, radius = 0;
    scene_light_distance(s, index, distance, radius);
    const PlacedLightSpec& before = *s.objects[size_t(index)].light;
    const PlacedLightSpec spec = spec_from_light_edit(before, edit, distance, radius);
    // An edit that changes nothing counts as done and costs no composition.
    if (spec == before) return true;
    return set_object_light(s, window, index, spec);
}

bool set_object_light(ViewerState& s, HWND window, int32_t index, const PlacedLightSpec& spec) {
    if (!is_placed_light(s, index)) return false;
    SceneObjectSource& o = s.objects[size_t(index)];
    // The whole object is copied because both its light and the scene made from it change, and a
    // refused composition must restore the two together.
    const SceneObjectSource before = o;
    o.light = spec;
    o.scene = make_light_scene(spec);
    if (!compose_and_adopt(s, window, nullptr)) {
        s.objects[size_t(index)] = before;
        return false;
    }
    key_light_changes(s, before.id, *before.light, spec);
    return true;
}

bool apply_placed_light_edit(ViewerState& s, HWND window, int32_t index, const PlacedLightEdit& edit) {
    if (!is_placed_light(s, index)) return false;
    if (!composition_in_flight(s)) {
        edit_placed_light(s, window, index, edit);
        return true;
    }
    // The index is tested again when the continuation runs, because edit_placed_light makes its
    // own check.
    s.compose_continuations.push_back([&s, window, index, edit] { edit_placed_light(s, window, index, edit); });
    return true;
}

}  // namespace tarnwick::dopus
