// Small operations that serve the pane's view: the double press that
// refocuses the orbit on a model point, landmark points for the rigger, the
// reduced-detail size while the view moves.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/camera.h"
#include "viewer_window/state/view_operations_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// The orbit re-aimed at `point` (pitch within +-1.5697963); with the free
// camera on, the view glides there. True.
bool focus_on_point(ViewerState& s, HWND window, const Vec3& point);
// The model point under pixel (x, y) becomes the focus; false on a miss, in
// a picture pane or while the view is parallel.
bool focus_at_pixel(ViewerState& s, HWND window, int32_t x, int32_t y);
// The model point under pixel (x, y) of the pane as it is drawn now; none on
// a miss or without a model.
std::optional<Vec3> model_point_under(const ViewerState& s, HWND window, int32_t x, int32_t y);
// A model point (from model_point_under) joins the window's landmark points
// while fewer than five exist; the fifth ends the landmark mode. False on a
// miss or when five exist.
bool add_landmark_point(PaneViewState& view, HWND window, const std::optional<Vec3>& point);

// The panel's view preset `index` (0 isometric, 1 iso 2:1, 2 front, 3 right,
// 4 back, 5 left, 6 top, 7 bottom) in a model pane: the orbit takes the
// preset's angles, the view becomes parallel (the panel's toggle shows it)
// and the preset is remembered; a scene camera looked through is looked
// through again; the free camera glides to the framed view, else a held view
// is let go. False in a picture pane or for another index.
bool apply_view_preset(ViewerState& s, HWND window, int32_t index);
// The preset the view still shows: the one last applied while the orbit
// keeps its angles and the view stays parallel; -1 once the view was turned,
// made perspective or the free camera taken.
int32_t shown_view_preset(const ViewerState& s);

// While moving with the reduced-detail setting on: a moving height h below
// the pane's gives max(16, h) rows and the width in proportion (at least 1).
ReducedSize reduced_detail_size(bool enabled, float moving_height, uint32_t width, uint32_t height);

RingOrientation ring_orientation(const Camera& camera, const Vec3& joint, const Vec3& axis);

}  // namespace tarnwick::dopus
