// Where the adopted viewer settings go: once the seed's values are held to
// their ranges and stored as the window's copy, the window's own state and
// the panels take the ones they show. An unset value leaves the window's
// current one alone. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "tarnwick/stores/viewer_settings.h"

namespace tarnwick::dopus {

struct ViewerState;

// The vertical field of view of a lens of `focal_mm` on a frame of that
// height (24 mm when the height is not above 0); 0 for a length not above 0.
float lens_vertical_fov(float focal_mm, float frame_height_mm = 24.0f);

// Hands the window's copy of the settings (ViewerState::settings) to its
// destinations. `environment_position`: the 1-based place of the named
// environment in the library, 0 when none (it wins over the stored number).
void apply_viewer_settings(ViewerState& state, HWND window, int32_t environment_position);

struct SceneState;
class DisplayPanel;

// The capture, turntable and record cards take the settings' values (an
// unset one leaves its control); a record format this machine cannot write
// gives way to the PNG sequence.
void show_capture_settings(const ViewerSettings& settings, DisplayPanel& panel);

// The capture, record, turntable and sprite keys of a scene state as the
// outputs use them: the current settings (current_viewer_settings), the
// rate the pane turns at (its speed while the turntable turns, else 0) and
// the turntable's elevation; the window's now, and written into `setup`.
struct CaptureKeys {
    ViewerSettings settings;
    float spin_rate = 0;
    float spin_elevation = 0;
};
CaptureKeys capture_keys(const ViewerState& state);
void capture_keys_into(const CaptureKeys& keys, SceneState& setup);

// The other way: the window's copy of the settings with every value the
// adoption hands out replaced by what the window and its panels hold now
// (a value whose control is not built keeps the copy's). Texts and keys no
// panel shows are the copy's.
ViewerSettings current_viewer_settings(const ViewerState& state);

}  // namespace tarnwick::dopus
