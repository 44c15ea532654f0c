// What the probe's timings of a live viewer window ask of it beyond the
// questions of window.h: the model it shows, a panel action pressed, the
// render service's time for its pane's view, and laying its model flat. Each
// call takes a viewer window made by create_viewer_window and answers false
// (or nothing) for any other window.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick::dopus {

// What the pane shows of a model.
struct ShownModel {
    bool model = false;          // the pane shows a model (not a picture or nothing)
    size_t triangles = 0;        // of the shown scene
    size_t clips = 0;            // animation clips of the shown scene
    bool clip_playing = false;   // the timeline plays
};
bool shown_model(HWND window, ShownModel& out);

// Applies a panel action (a panel button's or a host menu entry's id) as a
// press would; true when it changed something.
bool press_panel_action(HWND window, int32_t action);

// The render service's time in milliseconds for the pane's view at width x
// height with `samples` samples a pixel, as an interactive frame: the pane's
// own prepare and draw, `frames` times after one warm frame, each a clip frame
// further on (at 30 frames a second) when the scene has a clip. Empty when a
// frame was refused.
std::vector<double> time_pane_service_frames(HWND window, uint32_t width, uint32_t height, uint32_t samples,
                                             int frames);

// The two steps of the pane's "lay flat" press on the shown model: the
// largest flat face measured, then the model turned onto it and dropped to the
// floor. False when there is no model or no face to lay it on.
bool measure_largest_flat_face(HWND window);
bool lay_model_flat(HWND window);

}  // namespace tarnwick::dopus
