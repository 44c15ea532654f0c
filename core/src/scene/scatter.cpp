/*
 * Spreads copies of one mesh over a rectangle or a terrain and merges them into a single scene.
 * make_scatter_placements turns a spec into one matrix per copy, and make_scatter_scene runs the
 * source's vertices through those matrices, shortening the caller's list when a size limit is
 * reached. Both split the copies among workers that write to separate slots of arrays sized
 * beforehand, so they need no lock. The two key functions write a spec as space-separated text and
 * read it back, which requires both to keep the same field order.
 */
#include "tarnwick/scene/scatter.h"

#include <algorithm>
#include <cmath>

#include "scene/key_tokens.h"
#include "scene/parallel_chunks.h"
#include "scene/scene_math.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {

namespace {

constexpr int32_t kPlacementStream = 6;
constexpr float kDegrees = 0.017453292f;

size_t worker_limit() { return 64; }

}  // namespace

std::vector<Mat4> make_scatter_placements(const ScatterSpec& spec, bool z_up, const TerrainSpec* terrain,
                                          const Scene* terrain_scene) {
    const uint32_t n = std::min(spec.count, scatter_copy_limit);
    const float width = terrain ? terrain->width : spec.width;
    const float depth = terrain ? terrain->depth : spec.depth;
    // The height needs both the terrain and its scene. A terrain without its scene still sets the
    // width and depth, but the copies then stay at height 0.
    const bool stand = terrain && terrain_scene;
    std::vector<Mat4> out(n);
    parallel_chunks(n, worker_limit(), 32, [&](size_t begin, size_t end) {
        for (size_t a = begin; a < end; ++a) {
            // A draw is addressed by seed, copy index and channel k instead of coming from a
            // running generator, so the split into chunks does not affect the result. Channels 0
            // to 3 are x, z, turn and scale; renumbering them would move existing scatters.
            auto u = [&](uint64_t k) { return hash_unit(spec.seed, a, k, kPlacementStream); };
            const float x = (u(0) - 0.5f) * width;
            const float z = (u(1) - 0.5f) * depth;
            const float h = stand ? terrain_height_at(*terrain, *terrain_scene, x, z) : 0;
            // With turn_min 0 and turn_max 360, a draw of 0.25 gives 90 degrees, about 1.5708
            // radians.
            const float angle = (u(2) * (spec.turn_max - spec.turn_min) + spec.turn_min) * kDegrees;
            const float s = u(3) * (spec.scale_max - spec.scale_min) + spec.scale_min;
            const float half_sin = std::sin(angle * 0.5f), half_cos = std::cos(angle * 0.5f);
            const Vec4 rotation = z_up ? Vec4{0, 0, half_sin, half_cos} : Vec4{0, half_sin, 0, half_cos};
            // The layout is worked out with y up. For z up, the point (x, h, z) becomes (x, -z,
            // h), a quarter turn about x that does not mirror: x 3, height 1, z 2 gives (3, -2,
            // 1).
            const Vec3 translation = z_up ? Vec3{x, -z, h} : Vec3{x, h, z};
            out[a] = mat4_from_trs(translation, rotation, Vec3{s, s, s});
        }
    });
    return out;
}

// `placements` is also an output: it is cut to the number of copies really made, and emptied when
// the source's indices are not sound.
Scene make_scatter_scene(const Scene& source, std::vector<Mat4>& placements, const Vec3& offset) {
    Scene out;
    out.z_up = source.z_up;
    out.materials = source.materials;
    out.alpha_from_base_texture = source.alpha_from_base_texture;
    out.textures = source.textures;

    const uint64_t V = source.positions.size();
    const uint64_t I = source.indices.size();
    const uint64_t T = I / 3;
    // Copies of a mesh that is not whole triangles over its own vertices
    // would name vertices of other copies, or none.
    bool sound = I % 3 == 0;
    for (uint64_t k = 0; sound && k < I; ++k) sound = source.indices[k] < V;
    uint64_t count = sound ? placements.size() : 0;
    // Dividing the limit avoids a product that could overflow. If a limit were 1000 and V were
    // 300, three copies would fit; a source that exceeds a limit by itself gets none. The tests
    // for zero guard the divisions.
    if (V > 0) count = std::min(count, scatter_vertex_limit / V);
    if (I > 0) count = std::min(count, scatter_index_limit / I);
    if (T > 0) count = std::min(count, scatter_triangle_limit / T);
    placements.resize(count);

    // Optional arrays are carried over only when they hold exactly one element per vertex or
    // triangle, because the copies below address them by a * V and a * T.
    const bool with_normals = source.normals.size() == V && V > 0;
    const bool with_uvs = source.uvs.size() == V && V > 0;
    const bool with_materials = source.triangle_materials.size() == T && T > 0;
    std::vector<Vec3> positions(V * count);
    std::vector<Vec3> normals(with_normals ? V * count : 0);
    std::vector<Vec2> uvs(with_uvs ? V * count : 0);
    std::vector<uint32_t> indices(I * count);
    std::vector<uint32_t> tri_materials(with_materials ? T * count : 0);
    std::vector<Bounds> boxes(count);

    const Vec3* sp = source.positions.data();
    const Vec3* sn = source.normals.data();
    const uint32_t* si = source.indices.data();
    parallel_chunks(count, worker_limit(), 32, [&](size_t begin, size_t end) {
        for (size_t a = begin; a < end; ++a) {
            const Mat4& m = placements[a];
            Bounds box;
            Vec3* p = positions.data() + a * V;
            for (uint64_t i = 0; i < V; ++i) {
                // The offset is added before the matrix, so it turns and scales with the copy.
                p[i] = sm::transform_point(m, sm::add(sp[i], offset));
                sm::grow(box, p[i]);
            }
            if (with_normals) {
                Vec3* n = normals.data() + a * V;
                // Using the placement matrix itself for normals is right only while its scale is
                // uniform, as in make_scatter_placements; an uneven scale would need the inverse
                // transpose.
                for (uint64_t i = 0; i < V; ++i) n[i] = sm::normalize_or_z(sm::transform_dir(m, sn[i]));
            }
            if (with_uvs) std::copy(source.uvs.begin(), source.uvs.end(), uvs.begin() + ptrdiff_t(a * V));
            uint32_t* idx = indices.data() + a * I;
            const uint32_t base = uint32_t(a * V);  // below 2^25 by the limit above
            // With V = 4, copy 2 has base 8, so source index 3 becomes 11.
            for (uint64_t k = 0; k < I; ++k) idx[k] = base + si[k];
            if (with_materials)
                std::copy(source.triangle_materials.begin(), source.triangle_materials.end(),
                          tri_materials.begin() + ptrdiff_t(a * T));
            boxes[a] = box;
        }
    });

    Bounds bounds;
    for (const Bounds& b : boxes) sm::grow(bounds, b);  // skips the empty box of an empty model
    out.positions = std::move(positions);
    out.normals = std::move(normals);
    out.uvs = std::move(uvs);
    out.indices = std::move(indices);
    out.triangle_materials = std::move(tri_materials);
    out.has_normals = source.has_normals && !out.normals.empty() ? 1 : 0;
    out.bounds = bounds;
    SceneNode node;
    node.name = "Scatter";
    node.first_vertex = 0;
    node.vertex_count = uint32_t(V * count);
    node.first_triangle = 0;
    node.triangle_count = uint32_t(I * count / 3);
    out.nodes.push_back(std::move(node));
    return out;
}

std::string scatter_spec_key(const ScatterSpec& spec) {
    using namespace keys;
    std::string out;
    append_u64(out, spec.source_id);
    out.push_back(' ');
    append_u64(out, spec.terrain_id);
    for (float v : {spec.width, spec.depth}) {
        out.push_back(' ');
        append_real(out, v);
    }
    out.push_back(' ');
    append_u64(out, spec.count);
    out.push_back(' ');
    append_u64(out, spec.seed);
    for (float v : {spec.turn_min, spec.turn_max, spec.scale_min, spec.scale_max}) {
        out.push_back(' ');
        append_real(out, v);
    }
    out.append(spec.z_up ? " 1" : " 0");
    return out;
}

bool read_scatter_spec_key(std::string_view text, ScatterSpec& out) {
    keys::KeyReader k{text};
    ScatterSpec s;
    int32_t z_up = 0;
    // Fields are parsed into a local spec, so `out` keeps its old value when parsing or a check
    // below fails.
    if (!k.u32(s.source_id) || !k.u32(s.terrain_id) || !k.real(s.width) || !k.real(s.depth) || !k.u32(s.count) ||
        !k.u64(s.seed) || !k.real(s.turn_min) || !k.real(s.turn_max) || !k.real(s.scale_min) ||
        !k.real(s.scale_max) || !k.i32(z_up))
        return false;
    if (s.source_id == 0 || s.count < 1 || s.count > scatter_copy_limit) return false;
    // The comparisons are negated so that a NaN scale is refused too.
    if (!(s.scale_min > 0) || !(s.scale_min <= s.scale_max)) return false;
    s.z_up = z_up != 0 ? 1 : 0;
    out = s;
    return true;
}

}  // namespace tarnwick
