#include "composition/objects/composed_parts.h"

#include "composition/objects/object_rows.h"

namespace tarnwick::dopus {

std::vector<ComposedPart> composed_parts(const Scene& composed, std::span<const SceneObjectSource> objects) {
    std::vector<ComposedPart> parts;
    for (size_t i = 0; i < composed.nodes.size(); ++i) {
        const SceneNode& node = composed.nodes[i];
        if (node.bone_count == 0) continue;
        const int64_t at = object_at_row(objects, int64_t(i));
        if (at < 0 || size_t(at) >= objects.size()) continue;
        const SceneObjectSource& o = objects[size_t(at)];
        ComposedPart part;
        part.model = &o.effective_model();
        part.name = o.effective_name();
        part.first_vertex = node.first_vertex;
        part.vertex_count = node.vertex_count;
        part.first_bone = node.first_bone;
        part.bone_count = node.bone_count;
        parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace tarnwick::dopus
