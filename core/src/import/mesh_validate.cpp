/*
 * Checks a decoded scene and completes it before the rest of the program uses it. validate_mesh
 * first classifies the scene, then checks positions and indices, since bounds, normals and
 * tangents read through them. Next it splits vertices by node and checks what hangs on the final
 * vertex count, the materials, the bones and the clips. Faults that would send a reader out of
 * range mostly refuse the model, while optional arrays of the wrong length are dropped. The splat
 * and volume checks return an empty string for success and a refusal text otherwise.
 */
#include "tarnwick/import/mesh_validate.h"

#include <algorithm>
#include <cmath>

#include "scene/scene_math.h"
#include "tarnwick/base/log.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/tangents.h"

namespace tarnwick {

namespace {

// Leaves room for squared lengths in float: two points at opposite limits differ by 2e18 on an
// axis, and three such squares sum to 1.2e37, below the float maximum of about 3.4e38.
constexpr float kPlausible = 1e18f;
// In bytes, 1 GiB; the refusal text gets it shifted right by 20, as 1024.
constexpr uint64_t kGeometryCeiling = 1ull << 30;

// A null callback means the work cannot be cancelled.
bool cancelled(CancelCheck cancel, void* user) { return cancel && cancel(user); }

bool plausible(float v) { return std::fabs(v) <= kPlausible; }  // NaN fails too
bool plausible(const Vec3& p) { return plausible(p.x) && plausible(p.y) && plausible(p.z); }

// Two opposite corners are enough to cover an axis-aligned box.
void extend(Bounds& b, const Bounds& o) {
    sm::grow(b, Vec3{o.min_x, o.min_y, o.min_z});
    sm::grow(b, Vec3{o.max_x, o.max_y, o.max_z});
}

// The element of rank k of the values (selection, not a full sort).
float rank_of(std::vector<float>& values, size_t k) {
    // Reorders the caller's values, so pass a copy where their order matters. k must be below the
    // size.
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

Result<Scene> refuse(const char* text) { return Result<Scene>::failure(text); }

}  // namespace

// The order of the tests decides mixed scenes: a mesh that also carries splats is a triangle mesh.
// Positions without indices, or indices without positions, make the scene none even when splats or
// a volume are present. A skeleton counts only together with a clip.
SceneKind scene_kind(const Scene& s) {
    if (!s.positions.empty() && !s.indices.empty()) return SceneKind::triangle_mesh;
    if (!s.positions.empty() || !s.indices.empty()) return SceneKind::none;
    if (!s.splats.positions.empty()) return SceneKind::splat_only;
    if (!s.volume.density.empty()) return SceneKind::volume_only;
    if (!s.bones.empty() && !s.clips.empty()) return SceneKind::skeleton_only;
    return SceneKind::none;
}

// Without positions there are no splats, and the other arrays are not looked at.
std::string check_scene_splats(const SceneSplats& s) {
    const uint64_t b = s.positions.size();
    if (b == 0) return {};
    const char* disagree = "splats: the arrays disagree on the count";
    if (s.rotations.size() != b || s.scales.size() != b || s.opacities.size() != b ||
        s.colors.size() != b || s.sh_degree > 3)
        return disagree;
    const uint64_t d = s.sh_degree;
    // Gives 0, 9, 24 and 45 for degrees 0 to 3; the constant term is left out.
    const uint64_t e = 3 * (d + 1) * (d + 1) - 3;  // coefficients a splat, at most 45
    // Coefficients come either directly in sh or through one palette index a splat, never both.
    // The test d >= 1 stands before the remainder because e is 0 at degree 0 and would divide by
    // zero.
    const bool palette_form = !s.palette_indices.empty() && s.sh.empty() && s.palette_indices.size() == b &&
                              d >= 1 && !s.palette.empty() && s.palette.size() % e == 0;
    if (palette_form) {
        const uint64_t entries = s.palette.size() / e;
        for (uint32_t i : s.palette_indices)
            if (i >= entries) return "splats: a splat names a palette entry past the palette's end";
    } else if (!s.palette_indices.empty() || !s.palette.empty() ||
               (e == 0 ? !s.sh.empty() : (s.sh.size() % e != 0 || s.sh.size() / e != b))) {
        // The coefficient count is compared as a quotient so e * b is never formed.
        return disagree;
    }
    for (uint64_t i = 0; i < b; ++i)
        if (!plausible(s.positions[i]) || !plausible(s.scales[i]) || !std::isfinite(s.opacities[i]))
            return "splats: a splat has a non-finite or implausibly large value";
    return {};
}

std::string check_scene_volume(const SceneVolume& v) {
    if (v.density.empty()) return {};
    auto size_ok = [](uint32_t n) { return n >= 1 && n <= 256; };
    // The sides are checked first, so the product is at most 256 * 256 * 256 = 16777216 texels.
    if (!size_ok(v.width) || !size_ok(v.height) || !size_ok(v.depth) ||
        v.density.size() != uint64_t(v.width) * v.height * v.depth)
        return "volume: the size disagrees with the texels";
    for (float d : v.density)
        if (!(std::isfinite(d) && d >= 0)) return "volume: a density is negative or not finite";
    // Heat is optional, but when present it needs one value a texel. The negated range test below
    // also turns NaN away.
    if (!v.heat.empty()) {
        if (v.heat.size() != v.density.size()) return "volume: its heat disagrees with its texels";
        for (float h : v.heat)
            if (!(h >= 0 && h <= 1)) return "volume: a heat is outside 0 to 1";
    }
    for (float m : v.placement.m)
        if (!(std::isfinite(m) && plausible(m))) return "volume: its placement is not finite";
    return {};
}

// A box that a few stray points cannot blow up. It takes the median of each axis as the centre,
// keeps the points within ten times the median distance from it, then cuts about one percent off
// both ends of each axis. No points give a default box.
Bounds robust_bounds(const Vec3* p, size_t n) {
    Bounds box;
    if (n == 0) return box;
    std::vector<float> axis(n);
    const size_t mid = n / 2;
    float centre[3];
    for (int a = 0; a < 3; ++a) {
        for (size_t i = 0; i < n; ++i) axis[i] = a == 0 ? p[i].x : a == 1 ? p[i].y : p[i].z;
        centre[a] = rank_of(axis, mid);
    }
    const Vec3 c{centre[0], centre[1], centre[2]};
    std::vector<float> dist(n);
    for (size_t i = 0; i < n; ++i) dist[i] = sm::length(sm::sub(p[i], c));
    // rank_of shuffles its input, while dist must stay in step with p for the selection below.
    std::vector<float> sorted = dist;
    // Can be 0 when more than half of the points coincide; the inclusive comparison below still
    // keeps those.
    const float r = 10 * rank_of(sorted, mid);
    std::vector<size_t> kept;
    kept.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (dist[i] <= r) kept.push_back(i);
    const size_t m = kept.size();
    if (m == 0) return box;
    // For 1000 kept points k is 9, so the box runs from rank 9 to rank 990. Up to 100 points k is
    // 0 and nothing is cut.
    const size_t k = size_t(double(m - 1) * 0.01);
    float lo[3], hi[3];
    axis.resize(m);
    for (int a = 0; a < 3; ++a) {
        for (size_t i = 0; i < m; ++i) {
            const Vec3& q = p[kept[i]];
            axis[i] = a == 0 ? q.x : a == 1 ? q.y : q.z;
        }
        lo[a] = rank_of(axis, k);
        hi[a] = rank_of(axis, m - 1 - k);
    }
    return Bounds{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
}

// The volume fills the unit cube before placement. The bits of i name a corner, so 5 is (1, 0, 1);
// all eight are needed because the placement may rotate the cube.
Bounds volume_bounds(const SceneVolume& v) {
    Bounds b;
    for (int i = 0; i < 8; ++i)
        sm::grow(b, sm::transform_point(v.placement, {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)}));
    return b;
}

// Texture slots use -1 for none. Tangents also matter for anisotropy without a texture, hence the
// test of its strength.
bool materials_need_tangents(const Scene& scene) {
    for (const Material& m : scene.materials)
        if (m.normal_texture != -1 || m.clearcoat_normal_texture != -1 || m.anisotropy_texture != -1 ||
            !(m.anisotropy_strength == 0))
            return true;
    return false;
}

// Takes the scene by value and hands it back changed, or returns only a refusal text. The order of
// the steps matters: nothing may read vertices through the indices before both loops below have
// passed.
Result<Scene> validate_mesh(Scene scene, CancelCheck cancel, void* user, unsigned workers) {
    const SceneKind kind = scene_kind(scene);
    if (kind == SceneKind::none) return refuse("mesh has no geometry");
    if (std::string t = check_scene_splats(scene.splats); !t.empty()) return Result<Scene>::failure(t);
    if (std::string t = check_scene_volume(scene.volume); !t.empty()) return Result<Scene>::failure(t);
    if (scene.indices.size() % 3 != 0) return refuse("index count is not a multiple of 3");
    const uint64_t v = scene.positions.size();
    const uint64_t t = scene.indices.size() / 3;
    if (geometry_bytes(v, t) > kGeometryCeiling)
        return Result<Scene>::failure(geometry_refusal_text(v, t, kGeometryCeiling >> 20));

    const Vec3* p = scene.positions.data();
    for (uint64_t i = 0; i < v; ++i) {
        // Asks once every 65536 elements, starting with the first, so cancelling stays prompt at
        // little cost.
        if ((i & 0xFFFF) == 0 && cancelled(cancel, user)) return refuse("mesh: cancelled");
        if (!plausible(p[i])) return refuse("mesh contains a non-finite or implausibly large vertex position");
    }
    const uint32_t* idx = scene.indices.data();
    for (uint64_t i = 0; i < t * 3; ++i) {
        if ((i & 0xFFFF) == 0 && cancelled(cancel, user)) return refuse("mesh: cancelled");
        if (idx[i] >= v) return refuse("index references a vertex past the end of the buffer");
    }

    // Bounds.
    Bounds box;
    for (uint64_t i = 0; i < v; ++i) sm::grow(box, p[i]);
    if (kind == SceneKind::skeleton_only) box = Bounds{0, 0, 0, 0, 0, 0};
    if (!scene.splats.positions.empty()) {
        const Bounds s = robust_bounds(scene.splats.positions.data(), scene.splats.positions.size());
        // Without mesh vertices the box has nothing in it yet, so it is replaced instead of
        // extended.
        if (kind == SceneKind::splat_only) box = s;
        else extend(box, s);
    }
    if (!scene.volume.density.empty()) {
        const Bounds s = volume_bounds(scene.volume);
        if (kind == SceneKind::volume_only) box = s;
        else extend(box, s);
    }
    if (!box.valid()) return refuse("mesh bounds could not be computed");
    scene.bounds = box;

    // Normals and tangents.
    if (scene.normals.size() != v) {
        generate_normals(scene, cancel, user);
        // Marks the normals as generated here, not delivered by the decoder.
        scene.has_normals = 0;
    }
    // Tangents from the decoder are always discarded, and built anew only if a material needs them
    // and the uvs are not all zero.
    scene.tangents.reset();
    if (scene.uvs.size() == v && materials_need_tangents(scene)) {
        bool any_uv = false;
        for (const Vec2& uv : scene.uvs)
            if (!(uv.x == 0) || !(uv.y == 0)) {
                any_uv = true;
                break;
            }
        if (any_uv) generate_tangent_frames(scene, cancel, user, workers);
    }
    // The generators report nothing back, so a cancellation during them is picked up here.
    if (cancelled(cancel, user)) return refuse("mesh: cancelled");

    assign_node_vertex_ranges(scene);
    // From here on per-vertex arrays are measured against vn, not v. The pointers p and idx were
    // taken before the split and must not be used below.
    const uint64_t vn = scene.positions.size();  // vertex ranges may duplicate shared vertices
    // A light on a node that does not exist is detached and kept.
    for (SceneLight& l : scene.lights)
        if (l.node >= 0 && uint64_t(l.node) >= scene.nodes.size()) l.node = -1;

    if (!scene.uvs.empty() && scene.uvs.size() != vn) scene.uvs.reset();
    if (!scene.colors.empty() && scene.colors.size() != vn) scene.colors.reset();
    if (!scene.triangle_materials.empty() && scene.triangle_materials.size() != t)
        scene.triangle_materials.reset();
    const uint64_t material_count = scene.materials.size();
    for (uint32_t m : scene.triangle_materials)
        if (m >= material_count) return refuse("mesh assigns a triangle to a material that does not exist");
    // Variants replace entries of the triangle materials, so without those they have nothing to
    // act on.
    if (scene.triangle_materials.empty()) scene.variant_mappings.clear();
    for (const VariantMapping& m : scene.variant_mappings) {
        // Added in 64 bits: in 32 bits a first triangle of 4294967295 plus a count of 2 would wrap
        // to 1 and pass.
        if (uint64_t(m.first_triangle) + m.triangle_count > scene.triangle_materials.size())
            return refuse("mesh variant covers triangles the mesh does not have");
        if (m.default_material >= material_count)
            return refuse("mesh variant assigns a material that does not exist");
        for (uint32_t x : m.materials)
            if (x >= material_count) return refuse("mesh variant assigns a material that does not exist");
    }
    const int64_t texture_count = int64_t(scene.textures.size());
    for (const Material& m : scene.materials)
        for (auto slot : kMaterialTextureSlots) {
            const int32_t i = m.*slot;
            if (i < -1 || i >= texture_count) return refuse("mesh material references a texture that does not exist");
        }

    const size_t bones = scene.bones.size();
    if (bones > 65535) return refuse("mesh has more bones than the skeleton format admits");
    for (size_t i = 0; i < bones; ++i) {
        const int32_t parent = scene.bones[i].parent;
        // Each parent must have a lower index than its child, which rules out cycles and lets one
        // forward pass compute poses. Bone 3 may hang on 0 to 2, or be a root with -1.
        if (parent < -1 || (parent >= 0 && size_t(parent) >= i))
            return refuse("mesh bone hierarchy is not ordered parent-before-child");
    }

    // Skin.
    if (!scene.skin.empty() && scene.skin.size() != vn) {
        TW_WARN("mesh: {} skin influences for {} vertices; the model will not deform", scene.skin.size(), vn);
        scene.skin.reset();
    }
    if (bones == 0) scene.skin.reset();
    if (!scene.skin.empty()) {
        // A slot that names a missing bone refuses the model only when it
        // carries weight; weightless ones (exporters pad unused slots with
        // garbage) are zeroed.
        bool needs_repair = false, any_weight = false;
        for (const SkinInfluence& s : scene.skin)
            for (int k = 0; k < 4; ++k) {
                if (s.weights[k] > 0) any_weight = true;
                if (s.bones[k] < bones) continue;
                if (s.weights[k] > 0) return refuse("mesh skins a vertex to a bone that does not exist");
                needs_repair = true;
            }
        // A skin without any positive weight moves nothing and is dropped whole.
        if (!any_weight) {
            scene.skin.reset();
        } else if (needs_repair) {
            // Write access is requested only when a slot really needs repair.
            for (SkinInfluence& s : scene.skin.write())
                for (int k = 0; k < 4; ++k)
                    if (s.bones[k] >= bones) {
                        s.bones[k] = 0;
                        s.weights[k] = 0;
                    }
        }
    }
    if (bones == 0) scene.clips.clear();
    for (const AnimClip& clip : scene.clips) {
        // A bone count of 0 stands for the whole skeleton. A clip with first bone 2, 3 bones and
        // 10 frames needs exactly 30 poses and a skeleton of at least 5 bones.
        const uint64_t n = clip.bone_count != 0 ? clip.bone_count : bones;
        if (clip.poses.size() != n * uint64_t(clip.frame_count))
            return refuse("mesh animation clip does not match the skeleton");
        if (uint64_t(clip.first_bone) + n > bones) return refuse("mesh animation clip names bones that are not there");
    }
    if (kind == SceneKind::skeleton_only) {
        // Clip 0 exists: this kind requires bones and clips, and clips are cleared only when there
        // are no bones.
        const Bounds b = clip_bounds(scene, 0);
        if (!b.valid()) return refuse("animation has no skeleton to bound");
        scene.bounds = b;
    }
    scene.caches.clear_validity();
    return Result<Scene>(std::move(scene));
}

}  // namespace tarnwick
