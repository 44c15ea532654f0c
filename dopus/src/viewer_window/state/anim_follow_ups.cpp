/*
 * Holds one process-wide table of function pointers and forwards each call through its slot, so
 * the animation code needs no include of the folders it calls into. An empty slot makes its call a
 * no-op with a neutral answer.
 */
#include "viewer_window/state/anim_follow_ups.h"

#include <atomic>

namespace tarnwick::dopus {
namespace {

std::atomic<void (*)(ViewerState&)> g_track_rows{nullptr};
std::atomic<bool (*)(ViewerState&, HWND)> g_pose{nullptr};
std::atomic<void (*)(VolumeSeriesState&, double, const Timeline&, const Scene&, HWND)> g_sequence_frame{nullptr};
std::atomic<DrivenOutcome (*)(ViewerState&, HWND, const std::vector<std::pair<int32_t, float>>&)> g_driven_values{
    nullptr};

}  // namespace

// Replaces all four slots, so a field left null switches that call off again.
void set_anim_follow_ups(const AnimFollowUps& follow_ups) {
    g_track_rows.store(follow_ups.track_rows);
    g_pose.store(follow_ups.pose);
    g_sequence_frame.store(follow_ups.sequence_frame);
    g_driven_values.store(follow_ups.driven_values);
}

void follow_track_rows(ViewerState& s) {
    if (const auto rows = g_track_rows.load()) rows(s);
}

bool follow_playhead_pose(ViewerState& s, HWND window) {
    // Loaded once, so the null test and the call use the same pointer.
    const auto pose = g_pose.load();
    return pose && pose(s, window);
}

void follow_sequence_frame(VolumeSeriesState& series, double anim_time, const Timeline& timeline, const Scene& scene,
                           HWND window) {
    if (const auto frame = g_sequence_frame.load()) frame(series, anim_time, timeline, scene, window);
}

DrivenOutcome apply_driven_values(ViewerState& s, HWND window, const std::vector<std::pair<int32_t, float>>& pairs) {
    const auto driven = g_driven_values.load();
    return driven ? driven(s, window, pairs) : DrivenOutcome{};
}

}  // namespace tarnwick::dopus
