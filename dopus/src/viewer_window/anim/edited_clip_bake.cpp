#include "viewer_window/anim/edited_clip_bake.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/viewer_records/anim/edited_clip.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void bake_edited_clip(ViewerState& s, HWND window) {
    if (s.content_kind != ContentKind::model) return;
    EditedClipPlace& place = s.file_records.edited_clip;
    place.chosen = s.current_clip;
    if (!bake_edited_clip_into(s.scene, s.animation.tracks, place, &s.file_records.baked_clip)) return;
    s.current_clip = place.chosen;
    s.current_clip_name = s.scene.clips[size_t(place.chosen)].name;
    // The panel's clip list takes the baked clip and shows it picked.
    show_clip_names(s.scene, s.anim_clips, s.display_panel);
    s.display_panel.select_clip(place.chosen);
    ++s.scene_content_serial;
    // The playhead stays inside the timeline's play range (the settings in
    // force, not the clip's).
    const auto [first, last] = timeline_range(s);
    const double t = std::isfinite(s.anim_time) ? s.anim_time : first;
    set_anim_time(s, std::clamp(t, first, std::max(first, last)));
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
