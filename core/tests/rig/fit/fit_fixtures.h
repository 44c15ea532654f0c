// Small meshes the fit tests build by hand (closed spheres, boxes with or
// without a lid, capsules, a flat quad), the draco and assimp sample figures
// with their rigs stripped, and the artist's joints of CesiumMan matched
// through the shape guess of its unnamed bones.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "rig/rig_samples.h"
#include "tarnwick/rig/joint_matching.h"
#include "tarnwick/rig/shape_joint_map.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene.h"

namespace tw_fit_test {

using tarnwick::Scene;
using tarnwick::Vec3;

inline constexpr float kPi = 3.14159265358979f;

inline constexpr const char* kDraco = "samples-draco-testdata";
inline constexpr const char* kCesiumMan = "CesiumMan/glTF_Binary/CesiumMan.glb";
inline constexpr const char* kFox = "Fox/glTF/Fox.gltf";

inline void add_triangle(Scene& s, const Vec3& a, const Vec3& b, const Vec3& c) {
    std::vector<Vec3> p(s.positions.begin(), s.positions.end());
    std::vector<uint32_t> idx(s.indices.begin(), s.indices.end());
    const uint32_t base = uint32_t(p.size());
    p.insert(p.end(), {a, b, c});
    idx.insert(idx.end(), {base, base + 1, base + 2});
    s.positions = tarnwick::SharedVec<Vec3>(std::move(p));
    s.indices = tarnwick::SharedVec<uint32_t>(std::move(idx));
}

// Appends vertices and triangles in one go.
inline void append_mesh(Scene& s, const std::vector<Vec3>& points, const std::vector<uint32_t>& tris) {
    std::vector<Vec3> p(s.positions.begin(), s.positions.end());
    std::vector<uint32_t> idx(s.indices.begin(), s.indices.end());
    const uint32_t base = uint32_t(p.size());
    p.insert(p.end(), points.begin(), points.end());
    for (uint32_t t : tris) idx.push_back(base + t);
    s.positions = tarnwick::SharedVec<Vec3>(std::move(p));
    s.indices = tarnwick::SharedVec<uint32_t>(std::move(idx));
}

inline void finish_bounds(Scene& s) {
    s.bounds = tarnwick::Bounds{};
    for (const Vec3& p : s.positions) {
        s.bounds.min_x = std::fmin(s.bounds.min_x, p.x);
        s.bounds.min_y = std::fmin(s.bounds.min_y, p.y);
        s.bounds.min_z = std::fmin(s.bounds.min_z, p.z);
        s.bounds.max_x = std::fmax(s.bounds.max_x, p.x);
        s.bounds.max_y = std::fmax(s.bounds.max_y, p.y);
        s.bounds.max_z = std::fmax(s.bounds.max_z, p.z);
    }
}

// A closed UV sphere, outward facing (counter-clockwise seen from outside)
// unless `inward`.
inline void add_sphere(Scene& s, const Vec3& c, float r, bool inward = false, int rings = 16, int segments = 24) {
    std::vector<Vec3> p;
    std::vector<uint32_t> t;
    for (int i = 0; i <= rings; ++i) {
        const float th = kPi * float(i) / float(rings);
        for (int j = 0; j < segments; ++j) {
            const float ph = 2 * kPi * float(j) / float(segments);
            p.push_back({c.x + r * std::sin(th) * std::cos(ph), c.y + r * std::cos(th), c.z + r * std::sin(th) * std::sin(ph)});
        }
    }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const uint32_t a = uint32_t(i * segments + j), b = uint32_t(i * segments + (j + 1) % segments);
            const uint32_t c2 = a + uint32_t(segments), d = b + uint32_t(segments);
            if (inward)
                t.insert(t.end(), {a, c2, b, b, c2, d});
            else
                t.insert(t.end(), {a, b, c2, b, d, c2});
        }
    append_mesh(s, p, t);
}

// An axis-aligned box, outward facing; without its top (+y) face when
// `lid` is false.
inline void add_box(Scene& s, const Vec3& lo, const Vec3& hi, bool lid = true) {
    const std::vector<Vec3> p = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                                 {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    std::vector<uint32_t> t = {0, 3, 2, 0, 2, 1,  // -z
                               4, 5, 6, 4, 6, 7,  // +z
                               0, 1, 5, 0, 5, 4,  // -y
                               0, 4, 7, 0, 7, 3,  // -x
                               1, 2, 6, 1, 6, 5};  // +x
    if (lid) t.insert(t.end(), {3, 7, 6, 3, 6, 2});  // +y
    append_mesh(s, p, t);
}

// A closed capsule from a to b: a cylinder of `segments` sides with
// hemispherical caps, outward facing.
inline void add_capsule(Scene& s, const Vec3& a, const Vec3& b, float r, int segments = 16, int cap_rings = 4) {
    const Vec3 axis{b.x - a.x, b.y - a.y, b.z - a.z};
    const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const Vec3 w{axis.x / len, axis.y / len, axis.z / len};
    const Vec3 h = std::fabs(w.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    Vec3 u{w.y * h.z - w.z * h.y, w.z * h.x - w.x * h.z, w.x * h.y - w.y * h.x};
    const float ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    u = {u.x / ul, u.y / ul, u.z / ul};
    const Vec3 v{w.y * u.z - w.z * u.y, w.z * u.x - w.x * u.z, w.x * u.y - w.y * u.x};
    // Rings from the pole at a to the pole at b.
    std::vector<Vec3> p;
    std::vector<uint32_t> t;
    p.push_back({a.x - w.x * r, a.y - w.y * r, a.z - w.z * r});
    int ring_count = 0;
    auto ring = [&](const Vec3& centre, float along, float radius) {
        for (int j = 0; j < segments; ++j) {
            const float ph = 2 * kPi * float(j) / float(segments);
            const float cu = std::cos(ph) * radius, cv = std::sin(ph) * radius;
            p.push_back({centre.x + w.x * along + u.x * cu + v.x * cv, centre.y + w.y * along + u.y * cu + v.y * cv,
                         centre.z + w.z * along + u.z * cu + v.z * cv});
        }
        ++ring_count;
    };
    for (int i = 1; i <= cap_rings; ++i) {
        const float th = kPi / 2 * float(i) / float(cap_rings);
        ring(a, -r * std::cos(th), r * std::sin(th));
    }
    for (int i = 0; i < cap_rings; ++i) {
        const float th = kPi / 2 * float(cap_rings - i) / float(cap_rings);
        ring(b, r * std::cos(th), r * std::sin(th));
    }
    p.push_back({b.x + w.x * r, b.y + w.y * r, b.z + w.z * r});
    const uint32_t last = uint32_t(p.size() - 1);
    const uint32_t seg = uint32_t(segments);
    for (uint32_t j = 0; j < seg; ++j) t.insert(t.end(), {0, 1 + (j + 1) % seg, 1 + j});
    for (int i = 0; i + 1 < ring_count; ++i)
        for (uint32_t j = 0; j < seg; ++j) {
            const uint32_t r0 = 1 + uint32_t(i) * seg, r1 = r0 + seg;
            const uint32_t a0 = r0 + j, a1 = r0 + (j + 1) % seg, b0 = r1 + j, b1 = r1 + (j + 1) % seg;
            t.insert(t.end(), {a0, a1, b1, a0, b1, b0});
        }
    const uint32_t top = 1 + uint32_t(ring_count - 1) * seg;
    for (uint32_t j = 0; j < seg; ++j) t.insert(t.end(), {top + j, top + (j + 1) % seg, last});
    append_mesh(s, p, t);
}

inline Scene box_scene(const Vec3& lo, const Vec3& hi) {
    Scene s;
    add_box(s, lo, hi);
    finish_bounds(s);
    return s;
}

inline Scene sphere_scene(float r = 1.0f) {
    Scene s;
    add_sphere(s, {0, 0, 0}, r);
    finish_bounds(s);
    return s;
}

// A four-legged figure of capsules standing on y = 0: a body along x, four
// legs, a neck with a head and a tail.
inline Scene four_legged_scene() {
    Scene s;
    add_capsule(s, {-0.6f, 0.8f, 0}, {0.6f, 0.8f, 0}, 0.22f);
    for (float x : {-0.5f, 0.5f})
        for (float z : {-0.15f, 0.15f}) add_capsule(s, {x, 0.75f, z}, {x, 0.08f, z}, 0.07f);
    add_capsule(s, {0.65f, 0.85f, 0}, {0.9f, 1.25f, 0}, 0.09f);
    add_capsule(s, {-0.7f, 0.85f, 0}, {-1.15f, 1.0f, 0}, 0.05f);
    finish_bounds(s);
    return s;
}

// A sample with its skin, bones and clips dropped: an unrigged mesh.
inline std::optional<Scene> unrigged_sample(const char* folder, const char* file) {
    std::optional<Scene> s = tw_rig_test::load_sample(folder, file);
    if (!s) return s;
    s->bones.clear();
    s->clips.clear();
    s->skin = tarnwick::SharedVec<tarnwick::SkinInfluence>();
    return s;
}

// The sample's own skeleton with its bones given standard names through the
// shape guess (CesiumMan's joints have no names).
inline std::optional<Scene> named_sample_skeleton(const char* folder, const char* file) {
    std::optional<Scene> s = tw_rig_test::load_sample(folder, file);
    if (!s) return s;
    const tarnwick::JointMap map = tarnwick::guess_joint_map(*s);
    const auto& table = tarnwick::retarget_joint_table();
    for (size_t id = 0; id < map.size() && id < table.size(); ++id)
        if (map[id] >= 0 && s->bones[size_t(map[id])].name.empty())
            s->bones[size_t(map[id])].name = std::string(table[id].name);
    return s;
}

// The bind-pose position of the artist's bone matched to a standard joint.
inline std::optional<Vec3> artist_joint(const Scene& artist, std::string_view standard_name) {
    const tarnwick::JointMap map = tarnwick::guess_joint_map(artist);
    const int32_t id = tarnwick::joint_id_of_canonical_name(standard_name);
    if (id >= int32_t(map.size()) || map[size_t(id)] < 0) return std::nullopt;
    return tarnwick::mat4_inverse(artist.bones[size_t(map[size_t(id)])].inverse_bind).translation();
}

inline float distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

}  // namespace tw_fit_test
