// The light section of the window's frames: the setup's three rig lights,
// then the scene's own lights as the light table ranks them for the camera,
// with the scene state's family switches and per-light switches applied,
// and the balance of environment against the file's own sun that goes with
// them into the frame's settings. The pane keeps one key table from frame to
// frame, so that its lights keep their keys and a change of the brightest
// lights fades instead of jumping; the decode job's first frame builds the
// same section with a fresh table, which picks what the pane's first frame
// picks.
#pragma once

#include <cstdint>

#include "tarnwick/viewer/frame_lights.h"

namespace tarnwick::dopus {

struct ViewerState;

// One pane frame's settings and lights for `camera`: `settings`
// (pane_render_settings for the frame's size), then the lights of `scene`
// with the switches of `setup` (the view's scene state) from the pane's own
// key table (changes of the brightest lights fading over eight frames;
// `lights` says when another frame is needed) and their balance. `keys` is
// the window's (state.pane_frame.light_keys).
wire::RenderSettings frame_render_settings(const Scene& scene, const SceneState& setup, wire::RenderSettings settings,
                                           const Camera& camera, LightKeyTable& keys, RenderLights& lights);

// The same for a render of the view outside the pane's own requests (the
// host's bitmap, stills, recordings, sprite cells, control looks), for the
// render's own camera and size: the pane's key table is copied, so that the
// pane's fades are not stepped and its frames keep their keys, and every
// fade under way is settled, as the pane shows the view once still.
wire::RenderSettings view_render_settings(const ViewerState& state, const Camera& camera, uint32_t width,
                                          uint32_t height, RenderLights& lights);

}  // namespace tarnwick::dopus
