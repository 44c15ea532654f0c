// The handle points of the picked scene light (the cone's edge of a spot,
// the source's size, the range along the light), the drag that pulls one
// of them, and the pane's light-editing switch that shows the rig lights'
// handles. The drag scales the handle's value by how far the pointer is
// from the light's origin on screen against the press's distance.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/ui/canvas.h"
#include "viewer_window/state/handles_state.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct SceneObjectSource;
struct ViewerState;
struct ViewerSettings;

inline constexpr size_t kMaxLightHandlePoints = 3;

// The handle points of the picked object's light on a width x height pane:
// a spot has cone, size and range points, a point light size and range (a
// range of 0 reaches everywhere and has no point), a sun and an area light
// a size point. A point closer than 16 pixels to the origin is pushed out
// to 16 along its screen direction. Empty when the picked object carries
// no light or its origin is behind the camera.
std::vector<LightHandlePoint> light_handle_points(const ViewerState& s, uint32_t width, uint32_t height);

// The handle point within 9 pixels of (x, y) (the nearest, the first on a
// tie), -1 for none.
int32_t pick_light_handle_point(const ViewerState& s, uint32_t width, uint32_t height, float x, float y);

// The press on handle point `index` of object `object`'s light: `drag`
// (the window's light handle drag) keeps the point, the light as it was and
// the press's distance from the origin; emptied when the object has no light.
void begin_light_handle_drag(const std::vector<SceneObjectSource>& objects, LightHandleDrag& drag, int32_t object,
                             int32_t index, const LightHandlePoint& point, int32_t x, int32_t y);
// The light's settings the drag gives for a pointer at distance ratio r (the pointer's
// distance from the origin / the press distance): the cone opens to
// atan2(r x value, second) within 0.02 to 1.5 radians (the inner cone 0.7
// of it); the size scales (an area light's sides by r, at least 0.001 of
// the press size); the range becomes r x value. The pointer's gizmo drag
// gives the light these settings (input/gizmo_drag.cpp).
PlacedLightSpec light_after_handle_drag(const LightHandleDrag& drag, float r);

// Whether the pane shows light editing: one switch for a model view with
// geometry and one for every other view; a switch never set takes the
// viewer settings' value ("light_grab" for the model view,
// "light_handles_edit" for the others), off when that is unset too.
bool light_editing_shown(const ViewerState& s);
// Whether the pane's view is the model view with geometry, whose switch is
// its own.
bool model_view_with_geometry(const ViewerState& s);
// The switch of the model view with geometry (`model_view`) or of the other
// views as `handles` and `settings` (the window's pane handles and viewer
// settings) hold it, as light_editing_shown reads it.
bool light_editing_shown(const PaneHandles& handles, const ViewerSettings& settings, bool model_view);
// Sets that switch in `handles` and its value in `settings`.
void set_light_editing(PaneHandles& handles, ViewerSettings& settings, bool model_view, bool on);
// The rail button of `panel` (the window's display panel) shows that
// switch.
void show_light_editing_on_rail(const PaneHandles& handles, const ViewerSettings& settings, bool model_view,
                                DisplayPanel& panel);
// The panel's "Move lights in the view" action: the switch of the current
// view flips, the rail button follows, the handles repaint and the settings
// are marked changed. The records are the window's (s.handles, s.settings,
// s.display_panel, s.settings_write_pending); `model_view` as
// model_view_with_geometry gives it.
void toggle_light_editing(PaneHandles& handles, ViewerSettings& settings, DisplayPanel& panel,
                          bool& settings_write_pending, HWND window, bool model_view);
// A press on rig light 0 to 2's row in the scene list: the lighting card
// selects it and the rig handles are shown. The records are those of
// toggle_light_editing.
void choose_rig_light_row(PaneHandles& handles, ViewerSettings& settings, DisplayPanel& panel,
                          bool& settings_write_pending, HWND window, bool model_view, int32_t light);

// The picked light's handle points drawn over the pane: a line from the
// origin and a square at the point.
void paint_light_handle_points(const ViewerState& s, HWND window, ui::Canvas& canvas);

}  // namespace tarnwick::dopus
