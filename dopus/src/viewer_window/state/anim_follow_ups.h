// What the animation's keys and clock hand on to the folders above them: the
// timeline's track rows rebuilt after keys changed (sync_track_rows,
// timeline/track_rows_window.h), the composed model posed again at the
// playhead (pose_scene_at_playhead, scene_edits/pick_pose.h), the file of a
// volume series for a new time (show_sequence_frame, pane/volume_series.h),
// and driven values pressed into the panel and written into the lights
// (press_driven_values, panel_actions/driven_presses.h). The window
// procedure installs them as it makes a window's state (one set for every
// window of the process); until then each call below does nothing. UI
// thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "viewer_window/state/driven_values_state.h"

namespace tarnwick {
struct Scene;
}

namespace tarnwick::dopus {

struct Timeline;
struct ViewerState;
struct VolumeSeriesState;

struct AnimFollowUps {
    void (*track_rows)(ViewerState& state) = nullptr;
    bool (*pose)(ViewerState& state, HWND window) = nullptr;
    void (*sequence_frame)(VolumeSeriesState& series, double anim_time, const Timeline& timeline, const Scene& scene,
                           HWND window) = nullptr;
    DrivenOutcome (*driven_values)(ViewerState& state, HWND window,
                                   const std::vector<std::pair<int32_t, float>>& pairs) = nullptr;
};
void set_anim_follow_ups(const AnimFollowUps& follow_ups);

// The track view's rows rebuilt from the document.
void follow_track_rows(ViewerState& state);
// The composed model posed from the objects' transforms and the keys at the
// playhead, the move card following; true when a placement changed (false
// without the follow-up).
bool follow_playhead_pose(ViewerState& state, HWND window);
// A volume series (the window's `series`) asked for the file of the
// animation time.
void follow_sequence_frame(VolumeSeriesState& series, double anim_time, const Timeline& timeline, const Scene& scene,
                           HWND window);
// Applies the (key-target id, value) pairs in list order; ids the panel
// does not know are skipped. What they did (nothing without the follow-up).
DrivenOutcome apply_driven_values(ViewerState& state, HWND window, const std::vector<std::pair<int32_t, float>>& pairs);

}  // namespace tarnwick::dopus
