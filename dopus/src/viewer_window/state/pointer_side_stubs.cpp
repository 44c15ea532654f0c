// Stand-ins for pointer_side.h until the pointer side's units land.
#include "viewer_window/state/pointer_side.h"

namespace tarnwick::dopus {

bool handle_history_keys(ViewerState&, HWND, UINT) { return false; }
void set_free_camera(ViewerState&, HWND, bool) {}
bool free_camera_on(const ViewerState&) { return false; }
void reset_model_view(ViewerState&, HWND) {}
float orbit_zoom(const ViewerState&) { return 1.0f; }
void set_orbit_zoom(ViewerState&, HWND, float) {}
void glide_to_bounds(ViewerState&, HWND, const Bounds&) {}

}  // namespace tarnwick::dopus
