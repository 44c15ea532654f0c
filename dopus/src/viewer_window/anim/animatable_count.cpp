/*
 * Counts what can be animated by taking the placed objects or the model and adding the cameras
 * that have keys.
 */
#include "viewer_window/anim/animatable_count.h"

#include <algorithm>

#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

size_t keyed_camera_count(const ViewerState& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.animation.cameras.size(); ++i)
        n += camera_has_keys(s.animation.tracks, int32_t(i)) ? 1 : 0;
    return n;
}

size_t animatable_count(const ViewerState& s) {
    const size_t objects = root_object_indices(s.objects).size();
    const size_t model = s.content_kind == ContentKind::model && mesh_has_geometry(s.scene) ? 1 : 0;
    // The larger, not the sum, so a model is not counted on top of its objects: 3 objects and 1
    // keyed camera give 4.
    return std::max(objects, model) + keyed_camera_count(s);
}

}  // namespace tarnwick::dopus
