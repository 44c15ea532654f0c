// The welded view of a mesh: vertices grouped by position (so the seams of a
// texture layout are one point), the edges between welded vertices, a grid
// for finding welded vertices near a point, each bone's mirror bone and the
// body's mirror plane. Built once, then only read.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct WeldedTopology {
    std::vector<uint32_t> weld_of;        // per scene vertex
    std::vector<uint32_t> group_offsets;  // W + 1
    std::vector<uint32_t> group_members;  // scene vertices by welded vertex, lowest first
    std::vector<Vec3> welded_positions;
    std::vector<uint32_t> neighbour_offsets;  // W + 1
    std::vector<uint32_t> neighbours;         // ascending, no repeats
    bool has_mirror_plane = false;
    Vec3 mirror_point{0, 0, 0};
    Vec3 mirror_normal{1, 0, 0};  // towards the body's left
    std::vector<int32_t> bone_mirror;
    Vec3 grid_origin{0, 0, 0};
    float cell_size = 0;
    int32_t grid_size[3] = {1, 1, 1};
    std::vector<uint32_t> cell_offsets;
    std::vector<uint32_t> cell_members;

    size_t welded_count() const { return welded_positions.size(); }
    uint32_t cell_of(const Vec3& p) const;
    // The cell coordinates of cell_of, per axis: truncated towards zero and
    // clamped to the grid.
    void cell_coords(const Vec3& p, int32_t out[3]) const;
    // The nearest welded vertex (first found on ties), -1 when there is none.
    int32_t nearest_vertex(const Vec3& p) const;
};

// Empty for a scene without positions. Triangle indices past the vertex
// count are skipped.
WeldedTopology build_welded_topology(const Scene& scene);

// The bind-pose position: the translation of the inverse of the inverse bind.
Vec3 bind_position(const Bone& bone);

}  // namespace tarnwick
