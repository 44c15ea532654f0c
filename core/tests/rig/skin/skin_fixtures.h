// Small rigged fixtures of the skin tests: two legs under a pelvis block with
// a standard-named skeleton, and the bone sets of one leg.
#pragma once

#include <string>
#include <vector>

#include "rig/fit/fit_fixtures.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene.h"

namespace tw_skin_test {

using tarnwick::Bone;
using tarnwick::Scene;
using tarnwick::Vec3;

// The mean L1 distance CesiumMan's re-bound weights keep from the artist's
// (0 identical .. 2 disjoint); the first measured run gave 0.237.
inline constexpr double kCesiumScoreLimit = 0.3;

// Appends a bone at world point `world` under `parent` (identity rotations,
// so the rest translation is the offset from the parent's joint).
inline int32_t add_test_bone(Scene& s, const char* name, int32_t parent, const Vec3& world) {
    Bone b;
    b.name = name;
    b.parent = parent;
    Vec3 base{0, 0, 0};
    for (int32_t p = parent; p >= 0; p = s.bones[size_t(p)].parent) {
        base.x += s.bones[size_t(p)].rest.translation.x;
        base.y += s.bones[size_t(p)].rest.translation.y;
        base.z += s.bones[size_t(p)].rest.translation.z;
    }
    b.rest.translation = {world.x - base.x, world.y - base.y, world.z - base.z};
    tarnwick::Mat4 m;
    m.m[12] = -world.x;
    m.m[13] = -world.y;
    m.m[14] = -world.z;
    b.inverse_bind = m;
    s.bones.push_back(b);
    return int32_t(s.bones.size() - 1);
}

// Two legs 0.2 apart (x = +-0.1, y 0..0.9) under a block (y 0.8..1.2);
// bones root, pelvis, thigh and calf of each side.
inline Scene two_leg_scene() {
    Scene s;
    tw_fit_test::add_box(s, {-0.2f, 0.8f, -0.1f}, {0.2f, 1.2f, 0.1f});
    tw_fit_test::add_capsule(s, {0.1f, 0.9f, 0}, {0.1f, 0.05f, 0}, 0.06f);
    tw_fit_test::add_capsule(s, {-0.1f, 0.9f, 0}, {-0.1f, 0.05f, 0}, 0.06f);
    tw_fit_test::finish_bounds(s);
    const int32_t root = add_test_bone(s, "root", -1, {0, 0, 0});
    const int32_t pelvis = add_test_bone(s, "pelvis", root, {0, 0.95f, 0});
    const int32_t tl = add_test_bone(s, "thigh_l", pelvis, {0.1f, 0.85f, 0});
    add_test_bone(s, "calf_l", tl, {0.1f, 0.45f, 0});
    const int32_t tr = add_test_bone(s, "thigh_r", pelvis, {-0.1f, 0.85f, 0});
    add_test_bone(s, "calf_r", tr, {-0.1f, 0.45f, 0});
    return s;
}

// The bone and every bone below it.
inline std::vector<int32_t> leg_bones(const Scene& s, int32_t top) {
    std::vector<int32_t> out{top};
    for (size_t i = size_t(top) + 1; i < s.bones.size(); ++i)
        for (int32_t o : out)
            if (s.bones[i].parent == o) {
                out.push_back(int32_t(i));
                break;
            }
    return out;
}

}  // namespace tw_skin_test
