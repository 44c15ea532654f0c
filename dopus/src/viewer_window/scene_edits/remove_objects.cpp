/*
 * Takes the picked object out of the scene list and composes the scene again without it.
 * object_removable decides first, then remove_picked_object erases the entry, renumbers the links
 * between objects and puts the whole old list back if the composition is refused.
 */
#include "viewer_window/scene_edits/remove_objects.h"

#include <utility>

#include "tarnwick/base/log.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/state/removed_objects.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool object_removable(const std::vector<SceneObjectSource>& objects, int32_t index) {
    // The first test covers both a missing pick (-1) and entry 0.
    if (index <= 0 || size_t(index) >= objects.size() || objects[size_t(index)].piece_index >= 0) return false;
    // Followers and pieces would lose what carries them.
    for (const SceneObjectSource& o : objects)
        if (o.parent == index || o.piece == index) return false;
    return true;
}

bool remove_picked_object(ViewerState& s, HWND window) {
    const int32_t index = s.pointer.picked_object;
    if (s.content_kind != ContentKind::model || !object_removable(s.objects, index)) return false;
    std::vector<SceneObjectSource> kept = s.objects;
    s.objects.erase(s.objects.begin() + index);
    // Links are list positions, so those past the gap move down: after removing 2, a parent of 3
    // becomes 2. None can equal the removed index, as object_removable has ruled that out.
    for (SceneObjectSource& o : s.objects) {
        if (o.parent > index) --o.parent;
        if (o.piece > index) --o.piece;
    }
    if (!compose_and_adopt(s, window, [] {})) {
        s.objects = std::move(kept);
        return false;
    }
    // Kept with its model, for an undo that brings it back.
    keep_removed_objects(s.removed_objects, kept, s.objects);
    TW_INFO("scene: removed object {}, {} left", index, s.objects.size());
    // The old index would now name the next object or lie past the end.
    s.pointer.picked_object = -1;
    s.pointer.hovered_handle = -1;
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

}  // namespace tarnwick::dopus
