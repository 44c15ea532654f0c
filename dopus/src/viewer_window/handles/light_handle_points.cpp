/*
 * Places the picked light's handle points in the world from its frame, projects them, and turns a
 * pull on one into new light settings. Painting and picking both rebuild the list through
 * light_handle_points, and a drag refers to a point by its index there. A drag keeps a copy of the
 * light from the press, and light_after_handle_drag derives each result from that copy. The
 * light-editing functions keep the pane's switch, the stored settings and the rail button in step.
 */
#include "viewer_window/handles/light_handle_points.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/scene/camera.h"
#include "tarnwick/stores/viewer_settings.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr float kPickPixels2 = 81;  // 9 pixels, squared
constexpr float kLeastReach = 16;   // pixels from the origin
constexpr float kInnerConeShare = 0.7f;
constexpr ui::Color kHandleLine = ui::rgb(0xFFFFFF, 0.7f);
constexpr ui::Color kHandleFill = ui::rgb(0xFFD24C, 1.0f);

// The index is written even when null is returned. The pointer reaches into s.objects, so it lasts
// only until that list or the light changes.
const PlacedLightSpec* picked_light(const ViewerState& s, int32_t& index) {
    index = s.pointer.picked_object;
    if (index < 0 || size_t(index) >= s.objects.size()) return nullptr;
    const SceneObjectSource& o = s.objects[size_t(index)];
    return o.light ? &*o.light : nullptr;
}

}  // namespace

// The order is fixed as cone, size, range. The optional range point comes last, so its coming or
// going does not shift the index of another point during a drag.
std::vector<LightHandlePoint> light_handle_points(const ViewerState& s, uint32_t w, uint32_t h) {
    std::vector<LightHandlePoint> out;
    int32_t index = -1;
    const PlacedLightSpec* spec = picked_light(s, index);
    LightFrame frame;
    if (!spec || w == 0 || h == 0 || !object_light_frame(s, index, frame)) return out;
    const Camera camera = view_camera_for(s, w, h);
    float ox = 0, oy = 0;
    if (!project_to_pixel(camera, w, h, frame.position, ox, oy)) return out;
    float distance = 0, radius = 0;
    scene_light_distance(s, index, distance, radius);
    // One point at `world`, pushed out to the least reach on screen; the
    // fallback direction is straight up the screen.
    auto add = [&](int32_t kind, const Vec3& world, float value, float second) {
        // Starts as the fallback, which stays when the point does not project or lands exactly on
        // the origin. Screen y grows downward, so up is a subtraction.
        LightHandlePoint p{kind, ox, oy, ox, oy - kLeastReach, value, second};
        float px = 0, py = 0;
        if (project_to_pixel(camera, w, h, world, px, py)) {
            const float dx = px - ox, dy = py - oy, l = std::sqrt(dx * dx + dy * dy);
            // A point 3 right and 4 below the origin is 5 pixels away and moves to 9.6 and 12.8,
            // which is 16 pixels in the same direction. Only the drawn place changes; value and
            // second keep the light's real measures.
            if (l >= kLeastReach && std::isfinite(l))
                p.x = px, p.y = py;
            else if (l > 0 && std::isfinite(l))
                p.x = ox + dx / l * kLeastReach, p.y = oy + dy / l * kLeastReach;
        }
        out.push_back(p);
    };
    const Vec3& at = frame.position;
    switch (spec->kind) {
    case placed_spot: {
        // The cone's edge where the light reaches the model.
        const float along = std::max(1e-4f, distance);
        // The clamp stays below a quarter turn, where the tangent would blow up. At distance 2 an
        // outer angle of 0.5 gives about 1.09 across; the drag's atan2 of across and along returns
        // 0.5 at ratio 1.
        const float across = along * std::tan(std::clamp(spec->cone_outer, 0.0f, 1.5f));
        add(Light_Handle_Cone, vec::add(at, vec::add(vec::mul(frame.direction, along), vec::mul(frame.side, across))),
            across, along);
        add(Light_Handle_Size, vec::add(at, vec::mul(frame.up, spec->radius)), spec->radius, 0);
        if (spec->range > 0)
            add(Light_Handle_Range, vec::add(at, vec::mul(frame.direction, spec->range)), spec->range, 0);
        break;
    }
    case placed_point:
        add(Light_Handle_Size, vec::add(at, vec::mul(frame.up, spec->radius)), spec->radius, 0);
        if (spec->range > 0) add(Light_Handle_Range, vec::add(at, vec::mul(frame.side, spec->range)), spec->range, 0);
        break;
    case placed_sun: add(Light_Handle_Size, vec::add(at, vec::mul(frame.up, spec->radius)), spec->radius, 0); break;
    default:
        // The point sits at half the width, on the source's edge, while the value passed on is the
        // full width.
        add(Light_Handle_Size, vec::add(at, vec::mul(frame.side, spec->width / 2)), spec->width, spec->height);
        break;
    }
    return out;
}

int32_t pick_light_handle_point(const ViewerState& s, uint32_t w, uint32_t h, float x, float y) {
    const std::vector<LightHandlePoint> points = light_handle_points(s, w, h);
    int32_t best = -1;
    // Starting at the limit lets one comparison test both reach and nearness; a point exactly 9
    // pixels away is not taken.
    float best_d2 = kPickPixels2;
    for (size_t i = 0; i < points.size(); ++i) {
        const float dx = points[i].x - x, dy = points[i].y - y, d2 = dx * dx + dy * dy;
        if (d2 < best_d2) best = int32_t(i), best_d2 = d2;
    }
    return best;
}

void begin_light_handle_drag(const std::vector<SceneObjectSource>& objects, LightHandleDrag& d, int32_t object,
                             int32_t index, const LightHandlePoint& point, int32_t x, int32_t y) {
    // Cleared before the checks, so a refused press leaves no earlier drag behind.
    d = LightHandleDrag{};
    if (object < 0 || size_t(object) >= objects.size() || !objects[size_t(object)].light) return;
    d.index = index;
    d.object = object;
    d.point = point;
    d.light = *objects[size_t(object)].light;
    const float dx = float(x) - point.origin_x, dy = float(y) - point.origin_y;
    // The press distance is the divisor of the drag's ratio; the floor of one pixel keeps a press
    // on the origin from dividing by zero.
    d.press_distance = std::max(1.0f, std::sqrt(dx * dx + dy * dy));
}

// Works from the light as pressed, not from the previous step, so repeated moves do not compound
// and returning to ratio 1 gives back the pressed size, within the limits below.
PlacedLightSpec light_after_handle_drag(const LightHandleDrag& d, float r) {
    PlacedLightSpec spec = d.light;
    if (!std::isfinite(r)) return spec;
    const float v = std::max(1e-4f, r * d.point.value);
    switch (d.point.kind) {
    case Light_Handle_Cone: {
        // With value 1 and second 1, a ratio of 2 gives atan2(2, 1), about 1.107 radians, and an
        // inner cone of about 0.775.
        const float angle = std::clamp(std::atan2(v, std::max(1e-4f, d.point.second)), 0.02f, 1.5f);
        spec.cone_outer = angle;
        spec.cone_inner = angle * kInnerConeShare;
        break;
    }
    case Light_Handle_Size:
        if (spec.kind == placed_area) {
            // Both sides take the same factor, which keeps the proportions: 2 by 1 at ratio 1.5
            // becomes 3 by 1.5.
            spec.width = d.light.width * std::max(0.001f, r);
            spec.height = d.light.height * std::max(0.001f, r);
        } else {
            spec.radius = v;
        }
        break;
    default: spec.range = v; break;
    }
    return spec;
}

bool model_view_with_geometry(const ViewerState& s) {
    return s.content_kind == ContentKind::model && !s.scene.indices.empty();
}

// A negative slot means the switch was not set in this pane, 0 is off and above 0 is on. Only a
// negative slot lets the stored setting decide.
bool light_editing_shown(const PaneHandles& handles, const ViewerSettings& settings, bool model) {
    const int8_t slot = model ? handles.light_editing : handles.light_editing_elsewhere;
    if (slot >= 0) return slot > 0;
    return (model ? settings.light_grab : settings.light_handles_edit) > 0;
}

bool light_editing_shown(const ViewerState& s) {
    return light_editing_shown(s.handles, s.settings, model_view_with_geometry(s));
}

// Both places must be written: the slot wins while the pane lives, so changing the setting alone
// would not show once the slot is set.
void set_light_editing(PaneHandles& handles, ViewerSettings& settings, bool model_view, bool on) {
    if (model_view) {
        handles.light_editing = on ? 1 : 0;
        settings.light_grab = on ? 1 : 0;
    } else {
        handles.light_editing_elsewhere = on ? 1 : 0;
        settings.light_handles_edit = on ? 1 : 0;
    }
}

void show_light_editing_on_rail(const PaneHandles& handles, const ViewerSettings& settings, bool model_view,
                                DisplayPanel& panel) {
    panel.set_move_lights_on(light_editing_shown(handles, settings, model_view));
}

void toggle_light_editing(PaneHandles& handles, ViewerSettings& settings, DisplayPanel& panel,
                          bool& settings_write_pending, HWND window, bool model_view) {
    // The new value is the opposite of what is shown, so a switch still following its setting
    // flips too. The same model_view must go to each call, or one view's switch would change while
    // the rail shows the other's.
    set_light_editing(handles, settings, model_view, !light_editing_shown(handles, settings, model_view));
    show_light_editing_on_rail(handles, settings, model_view, panel);
    mark_settings_dirty(settings_write_pending, window);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

void choose_rig_light_row(PaneHandles& handles, ViewerSettings& settings, DisplayPanel& panel,
                          bool& settings_write_pending, HWND window, bool model_view, int32_t light) {
    if (light < 0 || light > 2) return;
    panel.select_rig_light(light);
    // This only ever turns editing on. When it is already on, the settings are not marked changed,
    // but the pane still repaints for the new selection.
    if (!light_editing_shown(handles, settings, model_view)) {
        set_light_editing(handles, settings, model_view, true);
        show_light_editing_on_rail(handles, settings, model_view, panel);
        mark_settings_dirty(settings_write_pending, window);
    }
    if (window) InvalidateRect(window, nullptr, FALSE);
}

void paint_light_handle_points(const ViewerState& s, HWND window, ui::Canvas& canvas) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    // Outside a gizmo drag this is -1, which matches no point, so a stale index cannot enlarge
    // one.
    const int32_t dragged = s.pane_drag == Drag_Gizmo ? s.handles.light_handle.index : -1;
    const std::vector<LightHandlePoint> points = light_handle_points(s, w, h);
    for (size_t i = 0; i < points.size(); ++i) {
        const LightHandlePoint& p = points[i];
        canvas.line(p.origin_x, p.origin_y, p.x, p.y, 1, kHandleLine);
        // The square spans 2 * half + 1 pixels: 9 normally and 11 for the dragged point.
        const int32_t half = int32_t(i) == dragged ? 5 : 4;
        const int32_t x = int32_t(std::lround(p.x)), y = int32_t(std::lround(p.y));
        canvas.fill_rect(ui::Rect{x - half, y - half, x + half + 1, y + half + 1}, 1, kHandleFill);
    }
}

}  // namespace tarnwick::dopus
