/*
 * Turns the window's objects into control nodes for scripts and answers ground height queries. A
 * query resolves its name against a fresh node list, takes the point into the terrain's own frame
 * through the inverse world matrix, samples the height there and carries the result back to the
 * world.
 */
#include "viewer_window/state/script_nodes.h"

#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/terrain.h"
#include "tarnwick/script/script_errors.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

const char* node_kind_word(const SceneObjectSource& o) {
    if (o.light) return "light";
    if (o.terrain) return "terrain";
    if (o.scatter) return "scatter";
    if (o.is_group) return "group";
    return o.piece == -1 ? "model" : "piece";
}

void fill_control_node(const std::vector<SceneObjectSource>& objects, size_t index, script::ControlNode& n) {
    const SceneObjectSource& o = objects[index];
    n.id = uint32_t(o.id);
    // The node carries the parent's id, not its index; a parent index outside the list gives 0.
    n.parent = o.parent >= 0 && size_t(o.parent) < objects.size() ? uint32_t(objects[size_t(o.parent)].id) : 0;
    n.display_name = o.effective_name();
    n.name = o.given_name;
    n.kind = node_kind_word(o);
    n.t[0] = o.t.x, n.t[1] = o.t.y, n.t[2] = o.t.z;
    n.r[0] = o.r.x, n.r[1] = o.r.y, n.r[2] = o.r.z, n.r[3] = o.r.w;
    n.s[0] = o.s.x, n.s[1] = o.s.y, n.s[2] = o.s.z;
    for (int i = 0; i < 16; ++i) n.base[i] = o.base.m[i];
    n.hidden = o.hidden;
    n.light.clear();
}

std::vector<script::ControlNode> control_nodes_of(const std::vector<SceneObjectSource>& objects) {
    std::vector<script::ControlNode> nodes(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) fill_control_node(objects, i, nodes[i]);
    return nodes;
}

Mat4 object_world_matrix(const std::vector<SceneObjectSource>& objects, size_t index) {
    // Only the object's own base enters the product; each parent adds just its local matrix,
    // multiplied on the left.
    Mat4 world = mat4_mul(objects[index].local_matrix(), objects[index].base);
    int32_t at = objects[index].parent;
    // An index outside the list ends the walk, and the link limit ends it even when parents form a
    // cycle.
    for (int32_t links = 0; at >= 0 && size_t(at) < objects.size() && links < object_walk_limit; ++links) {
        world = mat4_mul(objects[size_t(at)].local_matrix(), world);
        at = objects[size_t(at)].parent;
    }
    return world;
}

bool terrain_elevation_at(const std::vector<SceneObjectSource>& objects, std::string_view name, GroundPoint at,
                          double* height, std::string* error) {
    const double x = at.x, z = at.z;
    std::string discard;
    // With a null `error` the text goes to `discard`, so the failure paths below need no null
    // test.
    std::string& why = error ? *error : discard;
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    script::NodeRef ref;
    if (!script::parse_node_ref(name, ref)) {
        why = script::describe_script_error("not-a-node", name);
        return false;
    }
    const std::vector<script::ControlNode> nodes = control_nodes_of(objects);
    // Nodes are listed in object order, so the row found here also indexes `objects`.
    const int32_t row = script::resolve_node_ref(nodes, ref, why);
    if (row < 0) return false;
    const SceneObjectSource& o = objects[size_t(row)];
    if (!o.terrain) {
        why = std::string(name) + " is not a terrain";
        return false;
    }
    const bool z_up = o.terrain->z_up != 0;
    const Mat4 world = object_world_matrix(objects, size_t(row));
    // The point starts at world height 0: (3, 5) becomes (3, 5, 0) for a Z-up terrain and (3, 0,
    // 5) otherwise.
    const Vec4 query = z_up ? Vec4{float(x), float(z), 0, 1} : Vec4{float(x), 0, float(z), 1};
    Vec4 local = mat4_mul_vec4(mat4_inverse(world), query);
    const Scene& ground = o.effective_model();
    // The terrain's own frame is Y-up: a Z-up terrain's ground plane is
    // (x, -y).
    const float h = z_up ? terrain_height_at(*o.terrain, ground, local.x, -local.y)
                         : terrain_height_at(*o.terrain, ground, local.x, local.z);
    // The sampled height replaces the up component alone, so the way back through `world` keeps
    // the ground position that was sampled.
    if (z_up)
        local.z = h;
    else
        local.y = h;
    local.w = 1;
    const Vec4 back = mat4_mul_vec4(world, local);
    if (height) *height = z_up ? double(back.z) : double(back.y);
    return true;
}

}  // namespace tarnwick::dopus
