#include "viewer_window/scene_edits/pick_pose.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/axis_field.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace tarnwick::dopus {

bool pick_object_of_part(ViewerState& s, HWND window, int64_t part) {
    if (part < 0) return false;
    for (size_t i = 0; i < s.objects.size(); ++i) {
        if (object_row(s.objects, int64_t(i)) != part) continue;
        set_picked_index(s.pointer, s.scene_tree_state, int32_t(i));
        sync_outliner(s, window);
        sync_track_rows(s);
        sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
        return true;
    }
    return false;
}

bool light_casts_shadow(const ViewerState& s, int32_t id) {
    const int32_t index = find_object_index_by_id(s.objects, id);
    if (index < 0) return false;
    const SceneObjectSource& o = s.objects[size_t(index)];
    return o.light && o.light->casts != 0;
}

namespace {

// The field's number when it holds one wholly and it is finite.
bool field_number(const std::u16string& text, float& out) {
    if (text.empty() || text.size() > 64) return false;
    std::string narrow;
    for (char16_t c : text) {
        if (c > 0x7F) return false;
        narrow.push_back(char(c));
    }
    char* end = nullptr;
    const double v = std::strtod(narrow.c_str(), &end);
    if (!end || *end != '\0' || !std::isfinite(v) || !std::isfinite(float(v))) return false;
    out = float(v);
    return true;
}

}  // namespace

bool apply_pick_card_transform(ViewerState& s, HWND window) {
    std::array<float, 9> typed{};
    if (!pick_transform_values(s, typed)) return false;
    std::array<bool, 9> edited{};
    bool taken = false, any = false, any_dragged = false;
    for (size_t i = 0; i < 9; ++i) {
        ui::AxisField* f = s.display_panel.axis_fields[i];
        if (!f) continue;
        // A drag of the field's axis tag changes its number while the field
        // keeps the focus: it moves the object at once, step by step.
        const bool dragged = f->take_dragged();
        if (!dragged && (f->shows_caret() || !f->take_changed())) continue;
        taken = true;
        any_dragged |= dragged;
        float v = 0;
        if (!field_number(f->text, v) || (i >= 6 && v == 0)) continue;
        typed[i] = v;
        edited[i] = true;
        any = true;
    }
    if (!any) {
        // A field left holding no usable number shows the object's value again.
        if (taken) sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
        return false;
    }
    // While the card's Uniform is on, a size given on one axis is the size
    // on all three.
    if (s.display_panel.uniform_scale)
        for (size_t i = 6; i < 9; ++i)
            if (edited[i]) {
                typed[6] = typed[7] = typed[8] = typed[i];
                edited[6] = edited[7] = edited[8] = true;
                break;
            }
    SceneObjectSource& o = s.objects[size_t(s.pointer.picked_object)];
    if (edited[0] || edited[1] || edited[2]) o.t = {typed[0], typed[1], typed[2]};
    if (edited[3] || edited[4] || edited[5]) o.r = euler_degrees_to_quat({typed[3], typed[4], typed[5]});
    if (edited[6] || edited[7] || edited[8]) o.s = {typed[6], typed[7], typed[8]};
    pose_scene_at_playhead(s, window);
    // A tag drag becomes one history step when the button comes up.
    if (!any_dragged) commit_history_step(s);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool pose_scene_at_playhead(ViewerState& s, HWND window) {
    if (composition_in_flight(s)) return false;
    const uint64_t before = node_matrix_hash(s.scene);
    if (!s.objects.empty()) pose_scene_nodes(s.objects, s.scene);
    // The keyed parts take their places at the playhead over the objects'.
    set_anim_time(s, s.anim_time);
    const bool moved = node_matrix_hash(s.scene) != before;
    if (moved) {
        s.pane_frame.requested_key = 0;
        if (window) InvalidateRect(window, nullptr, FALSE);
    }
    sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
    return moved;
}

}  // namespace tarnwick::dopus
