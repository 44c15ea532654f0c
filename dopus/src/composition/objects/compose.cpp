/*
 * Builds one scene from a list of scene objects. Terrain and scatter objects first receive
 * generated models; the list is then checked, its geometry is totalled against a budget, and the
 * drawn models are merged, or a single one is copied. Posing comes last: local transforms are
 * multiplied down the parent links and written to the nodes as pending transforms.
 * materialize_generated_objects has to run before compose_scene if generated objects are to add
 * geometry. pose_scene_nodes can be run again after an edit to the transforms, without a new
 * merge.
 */
#include "tarnwick/composition/objects/compose.h"

#include <cmath>
#include <memory>

#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/import/scene_merge.h"
#include "tarnwick/import/terrain_scene.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scatter.h"
#include "tarnwick/scene/scene_ops.h"

namespace tarnwick::dopus {

namespace {

bool in_list(std::span<const SceneObjectSource> objects, int64_t index) {
    return index >= 0 && static_cast<uint64_t>(index) < objects.size();
}

// An object that passes this test is left out of generation, so a second run does not rebuild the
// models stored by the first.
bool has_own_geometry(const SceneObjectSource& o) { return o.model != nullptr || !o.scene.positions.empty(); }

// Determinant of the 3x3 part, expanded along the first row of a column-major matrix: a[0], a[4]
// and a[8] are that row, and the translation in 12 to 14 plays no part. A plain scale by 2, 3 and
// 4 gives 2 * (3 * 4) = 24.
float det3(const Mat4& m) {
    const float* a = m.m;
    return a[0] * (a[5] * a[10] - a[9] * a[6]) - a[4] * (a[1] * a[10] - a[9] * a[2]) +
           a[8] * (a[1] * a[6] - a[5] * a[2]);
}

// The inverse of an affine matrix; nothing when its 3x3 part is singular or
// not finite.
std::optional<Mat4> checked_inverse(const Mat4& m) {
    const float d = det3(m);
    if (!std::isfinite(d) || d == 0) return std::nullopt;
    return mat4_inverse(m);
}

bool all_finite(const Mat4& m) {
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// Differs in any element; a NaN counts as different.
bool differs(const Mat4& a, const Mat4& b) {
    for (int i = 0; i < 16; ++i)
        if (!(a.m[i] == b.m[i])) return true;
    return false;
}

// Such models are anchored through their first node in object_anchor, because the object as a
// whole has no single node of its own.
bool multi_node_unboned(const Scene& m) { return m.nodes.size() >= 2 && m.bones.empty(); }

// All zero but the last element, moved to the centre of the node's vertices.
Mat4 collapse_matrix(const Scene& scene, const SceneNode& node) {
    Mat4 c;
    for (float& v : c.m) v = 0;
    // With the 3x3 part zero and this element 1, every point maps to the one held in 12 to 14, so
    // the triangles of a hidden piece shrink to no area while the scene's rows and vertex counts
    // stay as they are.
    c.m[15] = 1;
    Bounds b;
    // Added in 64 bits so that the sum cannot wrap and pass the size test. A range that reaches
    // past the positions is skipped whole.
    const uint64_t end = uint64_t{node.first_vertex} + node.vertex_count;
    if (end <= scene.positions.size()) {
        for (uint64_t v = node.first_vertex; v < end; ++v) {
            const Vec3& p = scene.positions[v];
            // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not
            // spread into the box.
            b.min_x = std::fmin(b.min_x, p.x), b.min_y = std::fmin(b.min_y, p.y), b.min_z = std::fmin(b.min_z, p.z);
            b.max_x = std::fmax(b.max_x, p.x), b.max_y = std::fmax(b.max_y, p.y), b.max_z = std::fmax(b.max_z, p.z);
        }
    }
    if (b.valid()) {
        c.m[12] = (b.min_x + b.max_x) * 0.5f;
        c.m[13] = (b.min_y + b.max_y) * 0.5f;
        c.m[14] = (b.min_z + b.max_z) * 0.5f;
    }
    return c;
}

// Checked totals of what the drawn models would put into one scene; merged
// scenes pad the per-vertex arrays that some parts lack, so an array present
// in any part counts for every vertex.
std::optional<std::string> over_budget(std::span<const SceneObjectSource> objects, const std::vector<size_t>& drawn,
                                       const CompositionBudget& budget) {
    uint64_t vertices = 0, indices = 0, triangles = 0, nodes = 0;
    bool normals = false, uvs = false, tangents = false, colours = false, skin = false, materials = false;
    for (size_t d : drawn) {
        const Scene& m = objects[d].effective_model();
        vertices += m.positions.size();
        indices += m.indices.size();
        triangles += m.indices.size() / 3;
        // A model without rows still counts as one node.
        nodes += std::max<uint64_t>(1, model_row_count(m));
        normals = normals || !m.normals.empty();
        uvs = uvs || !m.uvs.empty();
        tangents = tangents || !m.tangents.empty();
        colours = colours || !m.colors.empty();
        skin = skin || !m.skin.empty();
        materials = materials || !m.triangle_materials.empty();
    }
    // Each term is below 2^40 once the counts pass their own caps, so the sum
    // cannot wrap.
    const std::string text = "the composed scene would hold more geometry than a render request carries";
    // A total equal to its cap passes.
    if (vertices > budget.vertices || triangles > budget.triangles || nodes > budget.nodes) return text;
    // Positions take 12 bytes and each array present adds its own size, so normals and uvs make 12
    // + 12 + 8 = 32. With 1000 such vertices, 3000 indices and triangle materials the sum is 32000
    // + 12000 + 4000 = 48000 bytes.
    const uint64_t per_vertex = 12 + (normals ? 12 : 0) + (uvs ? 8 : 0) + (tangents ? 16 : 0) + (colours ? 16 : 0) +
                                (skin ? 24 : 0);
    const uint64_t bytes = vertices * per_vertex + indices * 4 + (materials ? triangles * 4 : 0);
    if (bytes > budget.geometry_bytes) return text;
    return std::nullopt;
}

}  // namespace

// Terrains go first, because a scatter may stand on one and then needs the terrain's finished
// model for its placements. The returned notes come from the terrain pass alone, one for each
// terrain that reported something.
std::vector<std::string> materialize_generated_objects(std::vector<SceneObjectSource>& objects,
                                                       std::string_view scene_dir) {
    std::vector<std::string> notes;
    for (SceneObjectSource& o : objects) {
        if (!o.terrain || has_own_geometry(o)) continue;
        std::string note;
        o.model = std::make_shared<const Scene>(make_terrain_scene(*o.terrain, scene_dir, &note));
        if (!note.empty()) notes.push_back(std::move(note));
    }

    for (size_t i = 0; i < objects.size(); ++i) {
        SceneObjectSource& o = objects[i];
        if (!o.scatter || has_own_geometry(o)) continue;
        const ScatterSpec spec = *o.scatter;
        const int32_t src = find_object_index_by_id(objects, static_cast<int32_t>(spec.source_id));
        const SceneObjectSource* source = src >= 0 ? &objects[static_cast<size_t>(src)] : nullptr;
        // A scatter, light, group or piece cannot be the source. Refusing scatters also keeps a
        // scatter from naming itself and makes the result independent of the order in which
        // scatters are generated.
        if (source != nullptr && (source->scatter || source->light || source->is_group || source->piece_index >= 0))
            source = nullptr;
        // Without a usable source the object still gets a model, made from an empty scene and no
        // placements. Its model pointer is then set, so a later run passes it over.
        if (source == nullptr) {
            std::vector<Mat4> none;
            o.model = std::make_shared<const Scene>(make_scatter_scene(Scene{}, none, Vec3{0, 0, 0}));
            continue;
        }
        const SceneObjectSource* ground = nullptr;
        // An id of 0 asks for no ground, and an id that leads to no terrain object is treated the
        // same way.
        if (spec.terrain_id != 0) {
            const int32_t ti = find_object_index_by_id(objects, static_cast<int32_t>(spec.terrain_id));
            if (ti >= 0 && objects[static_cast<size_t>(ti)].terrain) ground = &objects[static_cast<size_t>(ti)];
        }
        // The ground's up axis wins over the scatter's own, so that placements and lift agree with
        // the terrain.
        const bool z_up = ground != nullptr ? ground->terrain->z_up != 0 : spec.z_up != 0;
        std::vector<Mat4> placements =
            ground != nullptr ? make_scatter_placements(spec, z_up, &*ground->terrain, &ground->effective_model())
                              : make_scatter_placements(spec, z_up, nullptr, nullptr);
        const Scene& model = source->effective_model();
        // Shifts the source along the up axis until its lowest point is at zero: with z up, a
        // min_z of -1.5 gives a lift of 1.5, and a min_z of 2 gives -2.
        Vec3 lift{0, 0, 0};
        if (model.bounds.valid()) {
            if (z_up)
                lift.z = -model.bounds.min_z;
            else
                lift.y = -model.bounds.min_y;
        }
        o.model = std::make_shared<const Scene>(make_scatter_scene(model, placements, lift));
    }
    return notes;
}

// Parent chains are tested for the whole list, hidden objects and groups included, before the
// drawn objects are asked for. The carrier rules follow and concern drawn objects alone, in
// drawing order.
std::optional<std::string> check_scene(std::span<const SceneObjectSource> objects) {
    if (objects.empty()) return std::string("the scene holds nothing");
    for (size_t i = 0; i < objects.size(); ++i) {
        int64_t at = objects[i].parent;
        for (int steps = 1; at >= 0; ++steps) {
            // Coming back to i is a cycle; a cycle further up that misses i is ended by the step
            // limit. group_objects compares the returned text with this exact message, so the two
            // strings have to change together.
            if (static_cast<uint64_t>(at) >= objects.size() || static_cast<size_t>(at) == i ||
                steps > object_walk_limit)
                return std::string("the scene graph is malformed");
            at = objects[static_cast<size_t>(at)].parent;
        }
    }
    const std::vector<size_t> drawn = root_object_indices(objects);
    if (drawn.empty()) return std::string("every object in the scene is hidden");
    if (drawn.size() == 1) return std::nullopt;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const SceneObjectSource& o = objects[drawn[i]];
        // An object is carried only when it has both links. A parent alone moves it through its
        // pose and makes no demand on the order.
        if (o.parent < 0 || o.carried_bone < 0) continue;
        size_t position = drawn.size();
        for (size_t k = 0; k < drawn.size(); ++k)
            if (drawn[k] == static_cast<size_t>(o.parent)) position = k;
        // The starting value drawn.size() means not found, so this one test refuses a carrier that
        // is not drawn, one that comes later and the object itself. For i = 2 only positions 0 and
        // 1 pass.
        if (position >= i) return std::string("an object is carried by a later one");
        if (static_cast<uint64_t>(o.carried_bone) >= objects[drawn[position]].effective_model().bones.size())
            return std::string("an object is carried by a bone that is not there");
    }
    return std::nullopt;
}

// Nothing is copied until the check and the budget have both passed.
Result<Scene> compose_scene(std::span<const SceneObjectSource> objects, const CompositionBudget& budget) {
    if (const std::optional<std::string> problem = check_scene(objects)) return Result<Scene>::failure(*problem);
    const std::vector<size_t> drawn = root_object_indices(objects);
    if (const std::optional<std::string> problem = over_budget(objects, drawn, budget))
        return Result<Scene>::failure(*problem);
    Scene composed;
    if (drawn.size() == 1) {
        // A copy is needed because posing writes to the nodes and the model may be shared. The
        // object's base and carrier enter through merge parts only, so they play no part here.
        composed = objects[drawn[0]].effective_model();
        ensure_default_node(composed);
    } else {
        std::vector<MergePart> parts;
        parts.reserve(drawn.size());
        for (size_t i = 0; i < drawn.size(); ++i) {
            const SceneObjectSource& o = objects[drawn[i]];
            MergePart part;
            // The part only points at the model, so the objects have to stay in place until the
            // merge is done.
            part.scene = &o.effective_model();
            part.name = o.name;
            part.placement = o.base;
            if (o.parent >= 0 && o.carried_bone >= 0) {
                // The carrier is given as a position among the parts, not as a list index: with
                // drawn objects 0, 3 and 5, a parent of 3 becomes carrier 1.
                int32_t position = -1;
                for (size_t k = 0; k < drawn.size(); ++k)
                    if (drawn[k] == static_cast<size_t>(o.parent)) position = static_cast<int32_t>(k);
                if (position < 0 || static_cast<size_t>(position) >= i)
                    return Result<Scene>::failure("an object is carried by a later one");
                part.carrier = position;
                part.carrier_bone = o.carried_bone;
            }
            parts.push_back(std::move(part));
        }
        Result<Scene> merged = merge_scenes(parts);
        if (!merged) return merged;
        composed = std::move(merged.value());
    }
    pose_scene_nodes(objects, composed);
    return composed;
}

// Finds the frame A in which the object's local matrix is read. For a model with several nodes and
// no bones, the first node's own transform N is divided out of the placed P x N, which leaves P,
// the placement of the whole object. Nothing is returned when N cannot be inverted.
std::optional<Mat4> object_anchor(const SceneObjectSource& object, std::span<const SceneNode> nodes, int64_t n) {
    if (n < 0 || static_cast<uint64_t>(n) >= nodes.size()) return Mat4{};
    const Mat4& placed = nodes[static_cast<size_t>(n)].placed_transform;
    const Scene& model = object.effective_model();
    if (object.piece_index < 0 && multi_node_unboned(model)) {
        const std::optional<Mat4> own = checked_inverse(model.nodes[0].placed_transform);
        if (!own) return std::nullopt;
        return mat4_mul(placed, *own);
    }
    return placed;
}

Mat4 object_pose_matrix(std::span<const SceneObjectSource> objects, std::span<const int64_t> first_nodes,
                        std::span<const SceneNode> nodes, size_t index) {
    if (index >= objects.size()) return Mat4{};
    const SceneObjectSource& o = objects[index];
    if (!o.has_local_transform()) return Mat4{};
    const Mat4 m = o.local_matrix();
    if (!all_finite(m)) return Mat4{};
    const int64_t n = index < first_nodes.size() ? first_nodes[index] : -1;
    // An object without a node, such as a group, has no anchor, so its matrix is used as it
    // stands.
    if (n < 0) return m;
    const std::optional<Mat4> anchor = object_anchor(o, nodes, n);
    if (!anchor) return Mat4{};
    const std::optional<Mat4> inverse = checked_inverse(*anchor);
    if (!inverse) return Mat4{};
    // Applies m in the anchor's frame. With the anchor at x = 5 and m a scale of 2, a point at 5
    // stays and a point at 6 goes to 7.
    const Mat4 posed = mat4_mul(mat4_mul(*anchor, m), *inverse);
    return all_finite(posed) ? posed : Mat4{};
}

bool pose_scene_nodes(std::span<const SceneObjectSource> objects, Scene& scene) {
    const size_t count = objects.size();
    const RowTable rows = row_table(objects);
    std::vector<int64_t> first(count, -1);
    for (size_t i = 0; i < rows.drawn.size(); ++i) first[rows.drawn[i]] = static_cast<int64_t>(rows.first[i]);
    // Pieces take single rows inside the object they belong to: when that object starts at row 4,
    // piece 2 gets row 6. A piece keeps -1 when its object is not drawn or has too few rows.
    for (size_t j = 0; j < count; ++j) {
        const SceneObjectSource& o = objects[j];
        if (o.piece_index < 0 || !in_list(objects, o.piece)) continue;
        const size_t file = static_cast<size_t>(o.piece);
        if (first[file] < 0) continue;
        uint64_t file_count = 0;
        for (size_t i = 0; i < rows.drawn.size(); ++i)
            if (rows.drawn[i] == file) file_count = rows.count[i];
        if (static_cast<uint64_t>(o.piece_index) < file_count) first[j] = first[file] + o.piece_index;
    }

    std::vector<Mat4> local(count), world(count);
    // Poses are built from placed_transform and not from pending_transform, so a repeated call
    // reaches the same targets instead of adding up.
    for (size_t i = 0; i < count; ++i) local[i] = object_pose_matrix(objects, first, scene.nodes, i);
    std::vector<uint8_t> done(count, 0);
    std::vector<size_t> chain;
    for (size_t i = 0; i < count; ++i) {
        if (done[i]) continue;
        chain.clear();
        int64_t at = static_cast<int64_t>(i);
        // Gathers the unfinished ancestors, child first. The loop below runs backwards, since a
        // parent's world matrix has to exist before its child multiplies it: for 3 under 1 under 0
        // the chain is 3, 1, 0 and the work goes 0, 1, 3.
        while (in_list(objects, at) && !done[static_cast<size_t>(at)] && chain.size() < object_walk_limit) {
            chain.push_back(static_cast<size_t>(at));
            at = objects[static_cast<size_t>(at)].parent;
        }
        for (size_t k = chain.size(); k-- > 0;) {
            const size_t o = chain[k];
            const int64_t p = objects[o].parent;
            // A parent still being walked (a cycle, or a walk cut at the cap)
            // counts as the top.
            const bool parent_known = in_list(objects, p) && done[static_cast<size_t>(p)];
            world[o] = parent_known ? mat4_mul(world[static_cast<size_t>(p)], local[o]) : local[o];
            done[o] = 1;
        }
    }

    std::vector<int64_t> owner(scene.nodes.size(), -1);
    for (size_t i = 0; i < rows.drawn.size(); ++i)
        for (uint64_t k = 0; k < rows.count[i]; ++k) {
            const uint64_t node = rows.first[i] + k;
            if (node < owner.size()) owner[node] = static_cast<int64_t>(rows.drawn[i]);
        }
    // This has to follow the loop above: drawn objects claim their whole range of rows first, then
    // each piece takes over its own row, so that the node follows the piece's pose.
    for (size_t j = 0; j < count; ++j)
        if (objects[j].piece_index >= 0 && first[j] >= 0 && static_cast<uint64_t>(first[j]) < owner.size())
            owner[static_cast<size_t>(first[j])] = static_cast<int64_t>(j);

    bool changed = false;
    for (size_t n = 0; n < scene.nodes.size(); ++n) {
        if (owner[n] < 0) continue;
        const SceneObjectSource& o = objects[static_cast<size_t>(owner[n])];
        SceneNode& node = scene.nodes[n];
        // Hidden pieces are tested first, so they collapse even when the node has
        // node_keeps_placement. For other owners that flag leaves the pending transform alone.
        Mat4 target;
        if (o.piece_index >= 0 && o.hidden)
            target = collapse_matrix(scene, node);
        else if ((node.flags & node_keeps_placement) == 0)
            target = world[static_cast<size_t>(owner[n])];
        else
            continue;
        if (differs(node.pending_transform, target)) {
            node.pending_transform = target;
            changed = true;
        }
    }
    // Runs after all pending transforms are set, and also when none of them changed.
    resolve_light_nodes(scene);
    return changed;
}

}  // namespace tarnwick::dopus
