/*
 * Reads the viewer state to tell whether the edited pose goes with a selected clip, and copies a
 * scene with at most one clip.
 */
#include "viewer_window/state/scene_edit_queries.h"

#include <utility>
#include <vector>

#include "tarnwick/scene/scene.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool pose_on_selected_clip(const ViewerState& s) {
    return !s.handles.pose.edit.pose.empty() && s.current_clip >= 0 && size_t(s.current_clip) < s.scene.clips.size();
}

float kind_default_weight(int32_t kind) { return kind >= 2 && kind <= 5 ? 0.0f : 1.0f; }

void scene_with_clip(std::shared_ptr<Scene>& out, Scene& scene, int64_t clip) {
    // The destructor hands the clips back on every way out; until it runs, `scene` has none, so
    // the wanted clip is read from `aside`.
    struct PutBack {
        Scene& scene;
        std::vector<AnimClip> clips;
        ~PutBack() { scene.clips = std::move(clips); }
    } aside{scene, std::move(scene.clips)};
    scene.clips.clear();
    auto copy = std::make_shared<Scene>(scene);
    if (clip >= 0 && uint64_t(clip) < aside.clips.size()) copy->clips.push_back(aside.clips[size_t(clip)]);
    out = std::move(copy);
}

}  // namespace tarnwick::dopus
