// The viewer window's calls for the probe's timings
// (tarnwick/viewer/window_timings.h).
#include "tarnwick/viewer/window_timings.h"

#include <chrono>
#include <cmath>
#include <span>

#include "tarnwick/platform/render_service.h"
#include "tarnwick/viewer/registry.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/paint/frame_lights.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/scene_edits/floor_placing.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

bool shown_model(HWND window, ShownModel& out) {
    const ViewerState* s = window ? viewer_state_of(window) : nullptr;
    if (!s) return false;
    out = ShownModel{};
    out.model = s->content_kind == ContentKind::model;
    // Three indices make a triangle: 36 indices count as 12.
    out.triangles = s->scene.indices.size() / 3;
    out.clips = s->scene.clips.size();
    out.clip_playing = s->ticks.playback.playing;
    return true;
}

// The action's own result is passed on; a window without viewer state gives false and nothing is
// applied.
bool press_panel_action(HWND window, int32_t action) {
    ViewerState* s = window ? viewer_state_of(window) : nullptr;
    return s && apply_panel_action(*s, window, action);
}

// Renders on the calling thread, one frame after another, and returns only when the last is done.
// The list is empty for a window without viewer state, for a failed frame and for a frame count of
// 0 or less, so an empty list alone does not tell which.
std::vector<double> time_pane_service_frames(HWND window, uint32_t width, uint32_t height, uint32_t samples,
                                             int frames) {
    using Clock = std::chrono::steady_clock;
    ViewerState* s = window ? viewer_state_of(window) : nullptr;
    if (!s) return {};
    std::vector<double> ms;
    const Camera camera = orbit_camera_for(*s, width, height);
    RenderLights lights;
    // Fills lights as well as returning the settings, so it has to run before the span over
    // lights.records is taken.
    wire::RenderSettings settings = view_render_settings(*s, camera, width, height, lights);
    settings.interaction = 2;  // an interactive frame of a still view, as playback asks
    settings.heavy_effects = pane_heavy_effects(*s, true);
    // Only a view of the records: lights must outlive the loop and its records must not be resized
    // while the loop runs.
    const std::span<const wire::LightRecord> records(lights.records);
    platform::RenderService& service = render_service();
    // Each frame a clip frame further on, as playback poses each frame anew
    // (the helper keeps what a repeated pose needs).
    const float clip_seconds = s->scene.clips.empty() ? 0 : s->scene.clips[0].duration;
    // Kept apart because anim_time is overwritten on each pass; every pose is counted from this
    // start, so rounding does not add up.
    const float start = settings.anim_time;
    for (int i = 0; i <= frames; ++i) {
        // Without a clip length the time stays at the start, and fmod is never given a zero
        // divisor. Otherwise the time wraps: from 0.9 s in a 1 s clip with steps of 0.04 s, the
        // third pass gives 1.02, which becomes 0.02.
        if (clip_seconds > 0)
            settings.anim_time = std::fmod(start + float(i + 1) / float(kClipFramesPerSecond), clip_seconds);
        // The clock covers both preparing the mesh and running it.
        const Clock::time_point t0 = Clock::now();
        const platform::RenderService::PreparedMesh prepared =
            service.prepare_mesh(s->scene, camera, settings, records, lights_left_out(lights), width, height,
                                 nullptr, nullptr, platform::Render_Pane, int32_t(samples));
        const platform::MeshRenderResult result = service.run_prepared(prepared, nullptr, nullptr);
        const double t = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // One frame without pixels drops the times gathered so far.
        if (result.pixels.empty()) return {};
        // The first pass is rendered but not counted: 10 frames asked for means 11 rendered and 10
        // times returned.
        if (i > 0) ms.push_back(t);
    }
    return ms;
}

bool measure_largest_flat_face(HWND window) {
    ViewerState* s = window ? viewer_state_of(window) : nullptr;
    return s && measure_flat_face(s->scene, s->content_kind == ContentKind::model, s->placement);
}

// Unlike the measuring call, this hands over the whole state and the window, and returns what
// lay_flat reports.
bool lay_model_flat(HWND window) {
    ViewerState* s = window ? viewer_state_of(window) : nullptr;
    return s && lay_flat(*s, window);
}

}  // namespace tarnwick::dopus
