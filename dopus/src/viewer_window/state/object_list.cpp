#include "viewer_window/state/object_list.h"

#include <memory>
#include <utility>

#include "tarnwick/base/utf16.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/state/file_stem.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool seed_scene_objects(ContentKind kind, const std::wstring& file_path, Scene& scene,
                        std::vector<SceneObjectSource>& objects, CompositionRecords& composition) {
    if (objects.empty() && kind == ContentKind::model) {
        // A file of one mesh is read without nodes; as an object it owns the
        // scene's first row, which posing and the object boxes place.
        ensure_default_node(scene);
        SceneObjectSource first;
        first.path = file_path;
        first.name = narrow(file_stem(file_path));
        first.model = std::make_shared<const Scene>(scene);
        objects.push_back(std::move(first));
        composition.composed_objects = objects;
        ++composition.seeded_count;
    }
    return !objects.empty();
}

void give_script_ids(ContentKind kind, std::vector<SceneObjectSource>& objects, CompositionRecords& composition) {
    if (kind == ContentKind::model && !objects.empty()) assign_object_ids(objects, composition.next_object_id);
}

}  // namespace tarnwick::dopus
