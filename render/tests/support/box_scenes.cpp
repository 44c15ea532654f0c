/*
 * Appends boxes to a scene's shared vertex and index arrays and then closes the scene. Each
 * add_box call adds 24 vertices, 12 triangles and one node that records its range of both. Call
 * finish_scene after the last box, since it takes the bounds from the positions present at that
 * moment.
 */
#include "box_scenes.h"

#include <algorithm>
#include <string>

namespace tw_render_test {

using tarnwick::Vec3;

void add_box(tarnwick::Scene& scene, Vec3 lo, Vec3 hi, uint32_t material) {
    tarnwick::SceneNode node;
    node.first_vertex = uint32_t(scene.positions.size());
    node.first_triangle = uint32_t(scene.indices.size() / 3);
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            Vec3 n{0, 0, 0};
            (&n.x)[axis] = float(sign);
            // The cyclic order makes u cross v point along +axis: for axis 1, u is z and v is x,
            // and z cross x is y.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            // Four new vertices per face, since corners shared between faces could not keep
            // separate normals.
            const uint32_t base = uint32_t(scene.positions.size());
            const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& c : corners) {
                Vec3 p;
                (&p.x)[axis] = sign > 0 ? (&hi.x)[axis] : (&lo.x)[axis];
                (&p.x)[u] = c[0] > 0 ? (&hi.x)[u] : (&lo.x)[u];
                (&p.x)[v] = c[1] > 0 ? (&hi.x)[v] : (&lo.x)[v];
                scene.positions.push_back(p);
                scene.normals.push_back(n);
                scene.uvs.push_back({c[0], c[1]});
            }
            auto& indices = scene.indices.write();
            // Corners 0, 1, 2, 3 run counter-clockwise seen from +axis, so the negative face swaps
            // two indices per triangle to face outward.
            if (sign > 0)
                indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            else
                indices.insert(indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
            auto& materials = scene.triangle_materials.write();
            // One entry per triangle, two for the face.
            materials.insert(materials.end(), {material, material});
        }
    node.vertex_count = uint32_t(scene.positions.size()) - node.first_vertex;
    node.triangle_count = uint32_t(scene.indices.size() / 3) - node.first_triangle;
    node.bounds = tarnwick::Bounds{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    node.local_bounds = node.bounds;
    node.name = "box " + std::to_string(scene.nodes.size());
    scene.nodes.push_back(node);
}

void finish_scene(tarnwick::Scene& scene) {
    // With no positions the scene keeps the values of a default-made Bounds.
    tarnwick::Bounds b;
    for (const Vec3& p : scene.positions) {
        b.min_x = std::min(b.min_x, p.x);
        b.min_y = std::min(b.min_y, p.y);
        b.min_z = std::min(b.min_z, p.z);
        b.max_x = std::max(b.max_x, p.x);
        b.max_y = std::max(b.max_y, p.y);
        b.max_z = std::max(b.max_z, p.z);
    }
    scene.bounds = b;
    scene.has_normals = 1;
    scene.revision = 1;
}

}  // namespace tw_render_test
