/*
 * Bakes the edited clip into the scene's clips, then brings the window's clip choice, clip names
 * and playback time into line with the new list.
 */
#include "viewer_window/exports/edited_clip_bake.h"

#include <algorithm>

#include "viewer_records/anim/edited_clip.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void bake_edited_clip(ViewerState& s, HWND window) {
    if (s.content_kind != 2) return;
    EditedClipPlace& place = s.file_records.edited_clip;
    place.chosen = s.current_clip;
    if (!bake_edited_clip_into(s.scene, s.animation.tracks, place)) return;
    s.current_clip = place.chosen;
    s.current_clip_name = s.scene.clips[size_t(place.chosen)].name;
    s.anim_clips.names.clear();
    for (const AnimClip& clip : s.scene.clips) s.anim_clips.names.push_back(clip.name);
    ++s.scene_revision;
    const Timeline& t = s.timeline;
    // A timeline without a rate counts as 30 per second, so frame 60 lies at 2.0 seconds.
    const double rate = t.rate > 0 ? double(t.rate) : 30.0;
    // The max keeps the upper bound from falling below the lower one, which std::clamp does not
    // allow.
    s.anim_time = std::clamp(s.anim_time, double(t.first) / rate, std::max(double(t.first), double(t.last)) / rate);
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
