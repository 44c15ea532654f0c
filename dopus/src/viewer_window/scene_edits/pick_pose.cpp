#include "viewer_window/scene_edits/pick_pose.h"

#include <cstring>

#include "composition/objects/compose.h"
#include "panels/display/display_panel.h"
#include "tarnwick/anim/timeline_poses.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void set_picked_index(ViewerState& s, int32_t index) {
    s.pointer.picked_object = index >= 0 && index < kFirstNonObjectCode ? index : -1;
    s.scene_tree_state.selected_special_row = -1;
}

bool pick_transform_values(const ViewerState& s, std::array<float, 9>& v) {
    v = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    const int32_t p = s.pointer.picked_object;
    if (p < 0 || size_t(p) >= s.objects.size()) return false;
    const SceneObjectSource& o = s.objects[size_t(p)];
    const Vec3 degrees = quat_to_euler_degrees(o.r);
    v = {o.t.x, o.t.y, o.t.z, degrees.x, degrees.y, degrees.z, o.s.x, o.s.y, o.s.z};
    return true;
}

void sync_pick_transform(ViewerState& s) {
    std::array<float, 9> values{};
    const bool picked = pick_transform_values(s, values);
    s.display_panel.set_transform(values.data(), picked);
}

uint64_t node_matrix_hash(const Scene& scene) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (const SceneNode& node : scene.nodes)
        for (const float f : node.pending_transform.m) {
            uint32_t word = 0;
            std::memcpy(&word, &f, sizeof word);
            h = (h ^ word) * 0x100000001B3ull;
        }
    return h;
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
    sync_pick_transform(s);
    return moved;
}

}  // namespace tarnwick::dopus
