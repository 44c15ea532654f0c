#include "viewer_window/handles/handle_paint.h"

#include <algorithm>
#include <cmath>

#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/input/pivot_hover.h"
#include "viewer_window/input/view_glide.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr float kRigHandleRadius = 7;
constexpr float kLandmarkRadius = 4;
constexpr ui::Color kRing = ui::rgb(0xFFFFFF, 0.9f);
constexpr ui::Color kLandmark = ui::rgb(0xFFC83C, 1.0f);
constexpr ui::Color kLandmarkMoved = ui::rgb(0x4CD2FF, 1.0f);

uint8_t channel(float c) { return uint8_t(std::lround(std::clamp(std::isfinite(c) ? c : 1.0f, 0.0f, 1.0f) * 255)); }

}  // namespace

void paint_pane_handles(const ViewerState& s, HWND window, ui::Canvas& canvas) {
    paint_light_handle_points(s, window, canvas);
    const RECT marker = hover_marker_rect(s);
    if (!IsRectEmpty(&marker))
        canvas.stroke_rect(ui::Rect{int32_t(marker.left), int32_t(marker.top), int32_t(marker.right), int32_t(marker.bottom)},
                           0, 1.5f, kRing);
    const LightingState& lighting = s.display_panel.lighting;
    for (const RigHandlePoint& h : rig_handle_points(s, window)) {
        const RigLightOverride& l = lighting.rig.lights[size_t(h.light)];
        const int32_t x = int32_t(std::lround(h.x)), y = int32_t(std::lround(h.y));
        canvas.fill_circle(x, y, kRigHandleRadius, ui::Color{channel(l.color[0]), channel(l.color[1]), channel(l.color[2]), 1});
        canvas.stroke_circle(x, y, kRigHandleRadius, h.light == lighting.selected_light ? 2.5f : 1.5f, kRing);
    }
    if (!s.handles.manual_rig) return;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (w == 0 || h == 0) return;
    const Camera camera = view_camera_for(s, w, h);
    for (const RigLandmark& m : s.handles.landmarks) {
        float x = 0, y = 0;
        if (!m.placed || !project_to_pixel(camera, w, h, m.point, x, y)) continue;
        canvas.fill_circle(int32_t(std::lround(x)), int32_t(std::lround(y)), kLandmarkRadius,
                           m.moved ? kLandmarkMoved : kLandmark);
    }
}

}  // namespace tarnwick::dopus
