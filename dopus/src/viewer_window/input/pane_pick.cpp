#include "viewer_window/input/pane_pick.h"

#include <string>

#include "tarnwick/base/log.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/camera_readouts.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/scene_tree_rows.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace tarnwick::dopus {

namespace {

std::string picked_name(const ViewerState& s, int32_t object) {
    if (object < 0 || size_t(object) >= s.objects.size()) return "nothing";
    const SceneObjectSource& o = s.objects[size_t(object)];
    if (!o.effective_name().empty() || o.piece < 0 || size_t(o.piece) >= s.objects.size()) return o.effective_name();
    return s.objects[size_t(o.piece)].effective_name();
}

}  // namespace

bool pick_at(ViewerState& s, HWND window, int32_t x, int32_t y) {
    if (s.content_kind != ContentKind::model || s.scene.indices.empty()) return false;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (w == 0 || h == 0) return false;
    // A model shown alone becomes the first object, so that a click can
    // pick it.
    seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition);
    PointerState& p = s.pointer;
    const int32_t was_camera = camera_row_index(s.scene_tree_state.selected_special_row);
    if (const int32_t camera = pick_camera_marker(s, w, h, float(x), float(y)); camera >= 0) {
        p.picked_object = -1;
        p.hovered_handle = -1;
        s.scene_tree_state.selected_special_row = kCameraRowCode + camera;
        sync_outliner(s, window);
        select_tree_row(s.display_panel, kCameraRowCode + camera);
        sync_track_rows(s);
        sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
        InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    // A placed light's marker picks the light: its row is its object's own
    // row. Lights carry no geometry for the ray to hit.
    int64_t node = -1;
    const int32_t light = pick_scene_light(s, w, h, float(x), float(y));
    const int32_t picked = light >= 0 ? light : object_at_point(s, window, x, y, node);
    TW_INFO("scene: picked object {} -> node {} ({})", node, picked, picked_name(s, picked));
    if (picked == p.picked_object && was_camera < 0) return picked >= 0;
    p.picked_object = picked;
    p.hovered_handle = -1;
    // The scene list follows the pick; a camera row chosen by an earlier
    // pick gives way to the object.
    if (was_camera >= 0) s.scene_tree_state.selected_special_row = -1;
    select_tree_row(s.display_panel, picked);
    sync_track_rows(s);
    sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
    InvalidateRect(window, nullptr, FALSE);
    return picked >= 0;
}

}  // namespace tarnwick::dopus
