/*
 * Lets skin weights and bone numbers survive a new composition. composed_parts lists the skinned
 * nodes of a scene; one list from before and one from after are paired by remap_composed_bones,
 * which also maps old bones to new ones, and carry_influences uses the pairs and the map to copy
 * weights to the vertices' new places. The pairs are indices, so carry_influences needs the same
 * two lists that made the remap.
 */
#include "tarnwick/composition/objects/composed_parts.h"

#include "tarnwick/composition/objects/object_rows.h"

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
        // Only this address is compared when parts are matched, so an object without a shared
        // model matches only while it stays at the same place in memory.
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

BoneRemap remap_composed_bones(std::span<const ComposedPart> before, std::span<const ComposedPart> after,
                               size_t bones_before) {
    BoneRemap remap;
    // Bones of parts that find no partner keep -1.
    remap.bones.assign(bones_before, -1);
    std::vector<bool> taken(after.size(), false);
    for (size_t i = 0; i < before.size(); ++i) {
        const ComposedPart& b = before[i];
        size_t j = 0;
        for (; j < after.size(); ++j) {
            const ComposedPart& a = after[j];
            // Each new part is used once and the first free one wins, so two equal copies pair
            // first with first and second with second.
            if (!taken[j] && a.model == b.model && a.name == b.name && a.vertex_count == b.vertex_count &&
                a.bone_count == b.bone_count)
                break;
        }
        if (j == after.size()) continue;
        taken[j] = true;
        remap.matched.emplace_back(i, j);
        const ComposedPart& a = after[j];
        if (a.first_vertex != b.first_vertex || a.first_bone != b.first_bone) remap.unchanged = false;
        // Bones keep their order inside a part: when first_bone goes from 10 to 14, old bone 12
        // becomes 16.
        for (uint32_t k = 0; k < b.bone_count; ++k) {
            const size_t old_bone = size_t(b.first_bone) + k;
            if (old_bone < bones_before) remap.bones[old_bone] = int32_t(a.first_bone + k);
        }
    }
    // A -1 left by a lost part also ends the unchanged state, while a part that is only added
    // after the others does not.
    for (size_t k = 0; k < remap.bones.size() && remap.unchanged; ++k)
        if (remap.bones[k] != int32_t(k)) remap.unchanged = false;
    return remap;
}

bool carry_influences(std::span<const SkinInfluence> from, std::span<const ComposedPart> before,
                      std::span<const ComposedPart> after, const BoneRemap& remap, std::span<SkinInfluence> onto) {
    bool carried = false;
    for (const auto& [i, j] : remap.matched) {
        if (i >= before.size() || j >= after.size()) continue;
        const ComposedPart& b = before[i];
        const ComposedPart& a = after[j];
        // Both vertex ranges have to fit their spans, or the whole pair is passed over.
        if (uint64_t(b.first_vertex) + b.vertex_count > from.size() ||
            uint64_t(a.first_vertex) + a.vertex_count > onto.size())
            continue;
        for (uint32_t v = 0; v < b.vertex_count; ++v) {
            const SkinInfluence& old = from[size_t(b.first_vertex) + v];
            SkinInfluence moved;
            bool weighted = false, lost = false;
            for (size_t k = 0; k < 4; ++k) {
                // Written as a negation so that a NaN weight is skipped along with zero and
                // negative ones.
                if (!(old.weights[k] > 0)) continue;
                const uint16_t bone = old.bones[k];
                const int32_t to = bone < remap.bones.size() ? remap.bones[bone] : -1;
                // Weights are not normalised when skinning: a vertex that
                // lost part of its weight would be drawn pulled toward the
                // origin, so it keeps the composed scene's own instead.
                if (to < 0 || to > 0xFFFF) {
                    lost = true;
                    break;
                }
                moved.bones[k] = uint16_t(to);
                moved.weights[k] = old.weights[k];
                weighted = true;
            }
            // A vertex without any positive weight also keeps what onto already holds.
            if (weighted && !lost) onto[size_t(a.first_vertex) + v] = moved;
        }
        // Set once a pair's ranges fit, even if none of its vertices could be moved.
        carried = true;
    }
    return carried;
}

}  // namespace tarnwick::dopus
