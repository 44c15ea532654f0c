#include "viewer_window/state/picked_object.h"

#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/axis_field.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void set_picked_index(PointerState& pointer, SceneTreeState& tree, int32_t index) {
    pointer.picked_object = index >= 0 && index < kFirstNonObjectCode ? index : -1;
    tree.selected_special_row = -1;
}

bool pick_transform_values(const ViewerState& s, std::array<float, 9>& v) {
    return pick_transform_values(s.pointer.picked_object, s.objects, v);
}

bool pick_transform_values(int32_t p, const std::vector<SceneObjectSource>& objects, std::array<float, 9>& v) {
    v = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    if (p < 0 || size_t(p) >= objects.size()) return false;
    const SceneObjectSource& o = objects[size_t(p)];
    const Vec3 degrees = quat_to_euler_degrees(o.r);
    v = {o.t.x, o.t.y, o.t.z, degrees.x, degrees.y, degrees.z, o.s.x, o.s.y, o.s.z};
    return true;
}

void sync_pick_transform(int32_t p, const std::vector<SceneObjectSource>& objects, DisplayPanel& panel) {
    std::array<float, 9> values{};
    const bool picked = pick_transform_values(p, objects, values);
    panel.set_transform(values.data(), picked);
    // What the user changed before is replaced by what the card shows now.
    for (ui::AxisField* f : panel.axis_fields)
        if (f && !f->shows_caret()) f->take_changed();
}

}  // namespace tarnwick::dopus
