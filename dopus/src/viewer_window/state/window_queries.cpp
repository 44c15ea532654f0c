#include "viewer_window/state/window_queries.h"

#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/scene/clip_frames.h"
#include "tarnwick/scene/pose.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool animated_clip_shown(const ViewerState& s) {
    if (s.content_kind != ContentKind::model) return false;
    const int32_t clip = s.current_clip;
    return clip >= 0 && size_t(clip) < s.scene.clips.size() && s.scene.clips[size_t(clip)].frame_count != 0;
}

Bounds posed_thumbnail_bounds(const Scene& scene, int32_t clip) {
    if (clip < 0 || size_t(clip) >= scene.clips.size()) return scene.bounds;
    const uint32_t frame = thumbnail_frame_of_clip(scene, size_t(clip));
    return posed_bounds(scene, size_t(clip), float(frame) / 30.0f);
}

int64_t object_row_of_id(const ViewerState& s, int32_t id) {
    if (s.objects.empty()) return id == s.composition.next_object_id ? 0 : -1;
    const int32_t index = find_object_index_by_id(s.objects, id);
    if (index < 0) return -1;
    // object_row maps a piece into its file's run of rows.
    return object_row(s.objects, index);
}

uint64_t pane_size_packed(HWND window) {
    RECT r{};
    if (!window || !GetClientRect(window, &r)) return 0;
    const auto w = uint32_t(r.right > r.left ? r.right - r.left : 0);
    const auto h = uint32_t(r.bottom > r.top ? r.bottom - r.top : 0);
    return uint64_t(w) | (uint64_t(h) << 32);
}

}  // namespace tarnwick::dopus
