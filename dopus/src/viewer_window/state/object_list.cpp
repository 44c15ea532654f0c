#include "viewer_window/state/object_list.h"

#include <memory>
#include <utility>

#include "tarnwick/base/utf16.h"
#include "viewer_window/state/file_stem.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool seed_scene_objects(ViewerState& s) {
    if (s.objects.empty() && s.content_kind == ContentKind::model) {
        SceneObjectSource first;
        first.path = s.file_path;
        first.name = narrow(file_stem(s.file_path));
        first.model = std::make_shared<const Scene>(s.scene);
        s.objects.push_back(std::move(first));
        s.composition.composed_objects = s.objects;
    }
    return !s.objects.empty();
}

}  // namespace tarnwick::dopus
