/*
 * Turns the atlas's face table into what each shadowed light needs for drawing and sampling: a
 * sample point, a matrix and atlas rectangle per face, and a record of the inputs.
 * light_shadow_table builds these, and publish_shadow_slots writes the slot numbers back into the
 * light list. The rest decides which tiles can be reused: a Face_Key joins a slot record with a
 * tile and the scene's identity, tile_cache_prune drops keys that scene changes may have touched
 * and renews the others, and tile_cache_insert replaces whatever a new tile covers.
 */
#include "frame_data/shadow_punctual.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "frame_data/frame_math.h"
#include "frame_data/samples.h"

namespace tarnwick::render {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 mul(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }
Vec3 normalise_or(Vec3 v, Vec3 fallback) {
    const float l = length(v);
    // Zero, NaN and infinite lengths all fail this test and give the fallback.
    return (l > 0.0f && std::isfinite(l)) ? mul(v, 1.0f / l) : fallback;
}
Vec3 v3(const float* p) { return {p[0], p[1], p[2]}; }

// The first axis of a disc facing `d`: cross(e, d) with e = +y unless d is
// nearly vertical.
Vec3 disc_axis(Vec3 d) {
    const Vec3 e = std::fabs(d.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    return normalise_or(cross(e, d), {0, 0, 1});
}

bool all_finite(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The order must match the bits of face_mask and the tiles of an entry. The up vectors of the two
// y faces run along z, because an up parallel to the view direction gives no basis.
const Vec3 cube_dir[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
const Vec3 cube_up[6] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};

// Edges are half open, so tiles that merely touch do not overlap: x 0 with size 64 and x 64 are
// apart. The sums are made in 64 bits so that they cannot wrap.
bool rects_overlap(const Face_Key& a, const Face_Key& b) {
    return !(uint64_t(a.x) >= uint64_t(b.x) + b.size || uint64_t(b.x) >= uint64_t(a.x) + a.size ||
             uint64_t(a.y) >= uint64_t(b.y) + b.size || uint64_t(b.y) >= uint64_t(a.y) + a.size);
}

}  // namespace

// Picks one point of the light's surface per sample, so that averaging samples softens the shadow:
// a disc facing the direction for type 3, a sphere for other types. Without jitter or a positive
// radius it is the position itself.
Vec3 light_sample_point(const Frame_Light& l, int32_t n, bool jitter, uint32_t d) {
    const Vec3 position = v3(l.position);
    if (!jitter || !(l.radius > 0.0f)) return position;
    const Vec2 h = halton_pair(n, d);
    Vec3 offset{};
    if (l.type == 3) {
        const float a = 2.0f * h.x - 1.0f, b = 2.0f * h.y - 1.0f;
        // The centre of the square is left at offset zero, as the angle would be 0 / 0 there.
        if (a != 0.0f || b != 0.0f) {
            float rho, phi;
            // Maps the square onto the disc ring by ring, keeping areas even: a = 0.5, b = 0.25
            // gives rho 0.5 and phi pi/8. A negative rho points to the opposite side.
            if (std::fabs(a) > std::fabs(b))
                rho = a, phi = (pi / 4) * b / a;
            else
                rho = b, phi = pi / 2 - (pi / 4) * a / b;
            const Vec3 dir = v3(l.direction);
            const Vec3 t1 = disc_axis(dir);
            const Vec3 t2 = cross(dir, t1);
            offset = mul(add(mul(t1, std::cos(phi)), mul(t2, std::sin(phi))), l.radius * rho);
        }
    } else {
        // Even steps in z cover equal areas of a sphere, so the points do not crowd at the poles.
        // h.x = 0.25 gives z = 0.5 and a ring of radius 0.866; the maximum guards the root against
        // rounding below zero.
        const float z = 1.0f - 2.0f * h.x;
        const float s = std::sqrt(std::max(1.0f - z * z, 0.0f));
        const float phi = 2.0f * pi * h.y;
        offset = mul({s * std::cos(phi), s * std::sin(phi), z}, l.radius);
    }
    return add(position, offset);
}

// Fills one row per usable entry of the face table; skipped entries keep the table's defaults.
// Each light gets a far plane fitted to the scene, a projection, its face views and the record
// that tile reuse compares.
Light_Shadow_Table light_shadow_table(const Shadow_Face_Table& faces, std::span<const Frame_Light> lights,
                                      const Punctual_Frame& f) {
    Light_Shadow_Table t;
    if (!lights.empty() && lights[0].casts_shadow && lights[0].not_directional) {
        const Vec3 p = light_sample_point(lights[0], f.sample_index, f.jitter, 20);
        t.key_sample[0] = p.x, t.key_sample[1] = p.y, t.key_sample[2] = p.z, t.key_sample[3] = 1.0f;
        t.key_radius[0] = lights[0].radius;
    }
    const Vec3 bmin{f.scene_box[0], f.scene_box[1], f.scene_box[2]};
    const Vec3 bmax{f.scene_box[3], f.scene_box[4], f.scene_box[5]};
    const bool box_present = bmin.x <= bmax.x;
    const Vec3 c = box_present ? mul(add(bmin, bmax), 0.5f) : Vec3{};
    const float r = box_present ? 0.5f * length(sub(bmax, bmin)) : 0.0f;
    auto height = [&](Vec3 v) { return f.z_up ? v.z : v.y; };
    const float aw = float(std::max(f.atlas_width, 1u)), ah = float(std::max(f.atlas_height, 1u));

    for (uint32_t k = 0; k < shadow_slot_count; ++k) {
        const Shadow_Face_Entry& e = faces.entries[k];
        if (e.face_mask == 0 || e.light < 0 || size_t(e.light) >= lights.size()) continue;
        const Frame_Light& l = lights[size_t(e.light)];
        // Entry 0 follows the frame's jitter switch, while the other entries jitter regardless of
        // it.
        const bool jittered = k != 0 || f.jitter;
        const Vec3 p = light_sample_point(l, f.sample_index, jittered, l.source == 2 ? 14 : 20);

        // Distance to the far side of the scene's bounding sphere, the furthest any caster can be.
        float scene_far = length(sub(p, c)) + r;
        const float hp = height(p);
        // For a light above the ground, far must also reach the places where shadows of the box
        // corners land.
        if (box_present && f.ground - hp <= -0.0001f)
            for (int q = 0; q < 8; ++q) {
                const Vec3 corner{(q & 1) ? bmax.x : bmin.x, (q & 2) ? bmax.y : bmin.y, (q & 4) ? bmax.z : bmin.z};
                const float hq = height(corner);
                // A corner level with or above the light throws no shadow downwards, and a level
                // one would divide by zero.
                if (hq > hp - 0.0001f) continue;
                // Light at height 4, corner at 2 and ground at 0 give -4 / -2 = 2: the ray meets
                // the ground at twice the corner's distance. The extra length is capped at 8 scene
                // radii, since rays close to level run on almost without end.
                const float along = (f.ground - hp) / (hq - hp);
                if (along > 1.0f) {
                    const float dq = length(sub(corner, p));
                    scene_far = std::max(scene_far, dq + std::min(dq * (along - 1.0f), 8.0f * r));
                }
            }
        const float reach = light_reach(l);  // infinite for no limit
        // The light's own reach counts when it is finite, positive and shorter than the scene
        // distance; a NaN reach fails the tests and falls back to the scene.
        float far = (std::isinf(reach) || !(reach > 0.0f) || !(reach < scene_far)) ? scene_far : reach;
        far *= 1.05f;
        // An empty or non-finite scene gives no usable far plane: a unit
        // one keeps the views finite.
        if (!std::isfinite(far) || !(far > 0.0f)) far = 1.05f;
        // The steps run in order of rising priority: a fraction of far, half the radius if
        // smaller, at most 0.01, then at least a millionth of far. For far = 20000 the last step
        // wins over the 0.01 limit and gives 0.02.
        float near = far / 1024.0f;
        if (l.radius > 0.0f && l.radius / 2.0f < near) near = l.radius / 2.0f;
        near = std::min(near, 0.01f);
        near = std::max(near, far * 1e-6f);
        far = std::max(far, 2.0f * near);

        // One view holds the whole cone up to 1.05 rad, the limit light_shadow_faces uses for a
        // single face. Wider spots are drawn as cube faces with a half angle of 45 degrees.
        const bool narrow_spot = l.type == 3 && l.cone_outer <= 1.05f;
        const float half_angle = narrow_spot ? std::min(std::max(l.cone_outer, 0.001f), 1.05f) : pi / 4;
        const bool cube = !narrow_spot;
        const float th = std::tan(half_angle);
        Mat4 proj;
        for (float& v : proj.m) v = 0.0f;
        proj.m[0] = proj.m[5] = 1.0f / th;
        // Depth is 0 at near and 1 at far after the division by w, which is the distance along the
        // view axis.
        proj.m[10] = far / (near - far);
        proj.m[11] = -1.0f;
        proj.m[14] = -near * far / (far - near);

        const Vec3 dir = v3(l.direction);
        bool finite = all_finite(&p.x, 3);
        // Matrices are gathered here first, so a light that fails halfway leaves nothing in the
        // table.
        float matrices[6][16] = {};
        for (uint32_t face = 0; face < 6 && finite; ++face) {
            if (!(e.face_mask & (1 << face))) continue;
            Mat4 view;
            if (cube)
                view = look_at_view(p, add(p, cube_dir[face]), cube_up[face]);
            else
                view = look_at_view(p, add(p, dir), disc_axis(dir));
            const Mat4 m = mat4_multiply(proj, view);
            finite = all_finite(m.m, 16);
            std::memcpy(matrices[face], m.m, sizeof m.m);
        }
        // A light whose views cannot be made (a NaN position) casts no
        // shadow rather than spreading NaN through the shaders.
        if (!finite) continue;

        // The tile of the lowest face in the mask gives the texel size for the whole entry. The
        // limits keep the index inside the array and the divisor above zero.
        const uint32_t lowest = uint32_t(std::countr_zero(uint32_t(e.face_mask)));
        const float tile = float(std::max(e.tiles[std::min(lowest, 5u)].size, 1u));
        // Width of one texel at distance 1: a cube face with a 512 tile has 2 / 512, about 0.0039.
        // Multiplied by a distance it gives the texel's size there.
        const float slope = 2.0f * th / tile;
        // Bits 0 to 5 hold the faces and 64 marks cube views, so a full point light has 127, which
        // a float stores exactly.
        const uint32_t flags = uint32_t(e.face_mask) + (cube ? 64u : 0u);
        t.sample_rows[k][0] = p.x, t.sample_rows[k][1] = p.y, t.sample_rows[k][2] = p.z;
        t.sample_rows[k][3] = float(flags);
        t.slope_rows[k][0] = far;
        t.slope_rows[k][1] = 1.5f * slope;
        t.slope_rows[k][2] = 0.25f * slope;
        // The light's radius as a share of the atlas width at distance 1: radius 0.1 and slope
        // 1/256 are 25.6 texels, or 0.00625 of a 4096 wide atlas.
        t.slope_rows[k][3] = l.radius / (slope * aw);
        for (uint32_t face = 0; face < 6; ++face) {
            if (!(e.face_mask & (1 << face))) continue;
            std::memcpy(t.face_matrices[k][face], matrices[face], sizeof matrices[face]);
            const Face_Tile& ft = e.tiles[face];
            // Rectangles are fractions of the atlas. Width and height can differ, so a square tile
            // needs its size divided by each.
            t.face_rects[k][face][0] = float(ft.x) / aw;
            t.face_rects[k][face][1] = float(ft.y) / ah;
            t.face_rects[k][face][2] = float(ft.size) / aw;
            t.face_rects[k][face][3] = float(ft.size) / ah;
        }
        t.source_is_2[k] = l.source == 2 ? 1 : 0;
        Shadow_Slot_Record& s = t.slots[k];
        s.stable_key = l.stable_key;
        s.face_mask = e.face_mask;
        // A light that does not move between samples records 0, so its key stays equal from sample
        // to sample and its tile can be reused.
        s.sample_index = (jittered && l.radius > 0.0f) ? uint32_t(f.sample_index) : 0u;
        s.sample_point[0] = p.x, s.sample_point[1] = p.y, s.sample_point[2] = p.z;
        std::memcpy(s.direction, l.direction, sizeof s.direction);
        s.radius = l.radius;
        s.cone_outer = l.cone_outer;
        s.near = near;
        s.far = far;
        s.source_is_2 = l.source == 2 ? 1u : 0u;
    }
    return t;
}

// Light 0 and entry 0 are left out. Stored numbers are one above the entry index, so entry 1 is
// published as 2 and a light without tiles as -1. The return value counts all changes, even those
// that did not fit in `changed`, so it can exceed that span's size.
uint32_t publish_shadow_slots(const Shadow_Face_Table& faces, std::span<Frame_Light> lights,
                              std::span<uint32_t> changed) {
    uint32_t n = 0;
    for (size_t i = 1; i < lights.size(); ++i) {
        int32_t slot = -1;
        for (uint32_t k = 1; k < shadow_slot_count; ++k)
            if (faces.entries[k].light == int32_t(i) && faces.entries[k].face_mask != 0) slot = int32_t(k) + 1;
        if (slot == lights[i].shadow_slot) continue;
        lights[i].shadow_slot = slot;
        if (n < changed.size()) changed[n] = uint32_t(i);
        ++n;
    }
    return n;
}

// Floats are compared by value, so a NaN matches nothing, not even itself, and +0 equals -0.
bool face_key_matches(const Face_Key& a, const Face_Key& b) {
    const Shadow_Slot_Record &x = a.slot, &y = b.slot;
    auto floats_equal = [](const float* p, const float* q, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (!(p[i] == q[i])) return false;
        return true;
    };
    return x.stable_key == y.stable_key && x.face_mask == y.face_mask && x.sample_index == y.sample_index &&
           floats_equal(x.sample_point, y.sample_point, 3) && floats_equal(x.direction, y.direction, 3) &&
           x.radius == y.radius && x.cone_outer == y.cone_outer && x.near == y.near && x.far == y.far &&
           x.source_is_2 == y.source_is_2 && a.face == b.face && a.x == b.x && a.y == b.y && a.size == b.size &&
           std::equal(std::begin(a.scene), std::end(a.scene), std::begin(b.scene)) &&
           floats_equal(a.bounds, b.bounds, 6);
}

void tile_cache_insert(Tile_Cache& cache, const Face_Key& key) {
    uint32_t kept = 0;
    // Drawing the new tile overwrites these texels, so every older key that overlaps it is stale.
    // Survivors slide down in place and keep their order.
    for (uint32_t i = 0; i < cache.count; ++i)
        if (!rects_overlap(cache.entries[i], key)) cache.entries[kept++] = cache.entries[i];
    cache.count = kept;
    if (cache.count == tile_cache_capacity) {
        // Entries stand in order of insertion, so a full cache gives up its oldest one at index 0.
        std::move(cache.entries.begin() + 1, cache.entries.end(), cache.entries.begin());
        --cache.count;
    }
    cache.entries[cache.count++] = key;
}

void tile_cache_prune(Tile_Cache& cache, uint64_t generation, const Scene_Identity& scene) {
    // Another generation empties the cache outright.
    if (cache.generation != generation) {
        cache.count = 0;
        cache.generation = generation;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < cache.count; ++i) {
        Face_Key e = cache.entries[i];
        // Entries of other geometry pass through untouched, so returning to that scene can still
        // find them.
        if (e.scene[0] != scene.geometry_id) {
            cache.entries[kept++] = e;
            continue;
        }
        if (e.scene[1] != scene.material_hash) continue;
        // Starts inverted, min above max, which means that nothing has changed; the first box
        // grown into it makes it real.
        std::array<float, 6> region = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f,
                                       -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
        auto grow = [&](const float* b) {
            for (int a = 0; a < 3; ++a) {
                region[size_t(a)] = std::min(region[size_t(a)], b[a]);
                region[size_t(a) + 3] = std::max(region[size_t(a) + 3], b[a + 3]);
            }
        };
        // A placement change contributes the running box. A pose change contributes the bounds the
        // tile was drawn with and the current ones, since casters may have left the first and
        // entered the second.
        if (e.scene[3] != scene.placement_hash) grow(scene.running_box.data());
        if (e.scene[2] != scene.pose_key) {
            grow(e.bounds);
            grow(scene.draw_bounds.data());
        }
        if (region[0] <= region[3]) {
            float d2 = 0.0f;
            for (int a = 0; a < 3; ++a) {
                const float v = e.slot.sample_point[a];
                const float below = region[size_t(a)] - v, above = v - region[size_t(a) + 3];
                const float out = std::max({below, above, 0.0f});
                d2 += out * out;
            }
            // Squared distance from the light's sample point to the changed region, against its
            // far plane. A region 4 away is dropped at far 4 but survives at far 3, because
            // nothing that changed lies within reach.
            if (d2 <= e.slot.far * e.slot.far) continue;
        }
        // The survivor takes on the current pose, placement and bounds, so face_key_matches can
        // accept it against this frame's keys. This has to follow the region test, which needs the
        // old values.
        e.scene[2] = scene.pose_key;
        e.scene[3] = scene.placement_hash;
        std::copy(scene.draw_bounds.begin(), scene.draw_bounds.end(), e.bounds);
        cache.entries[kept++] = e;
    }
    cache.count = kept;
}

}  // namespace tarnwick::render
