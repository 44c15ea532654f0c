// Scene::add_digits: three joints per finger and toe along the digit chains
// found near each hand and ball of the foot.
#include <algorithm>
#include <cmath>
#include <string>

#include "scene/scene_math.h"
#include "tarnwick/rig/fit/digit_chains.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/joints.h"

namespace tarnwick {

using namespace sm;

uint32_t add_digit_joints(Scene& scene, int32_t parent, std::string_view digit, std::string_view side,
                          const Vec3 positions[3]) {
    // All three or none: a skeleton near the 16-bit bone limit gets no half
    // digit.
    if (scene.bones.size() + 3 > max_skeleton_bones) return 0;
    int32_t under = parent;
    for (int i = 0; i < 3; ++i) {
        std::string name(digit);
        name += "_0";
        name += char('1' + i);
        name += '_';
        name += side;
        const int32_t added = scene.append_joint(under, name, positions[i]);
        if (added < 0) return uint32_t(i);
        under = added;
    }
    return 3;
}

namespace {

uint32_t add_hand(Scene& scene, const std::string& side, float height) {
    const int32_t hand = scene.bone_index("hand_" + side), forearm = scene.bone_index("lowerarm_" + side);
    if (hand < 0 || forearm < 0 || scene.bone_index("index_01_" + side) >= 0) return 0;
    const Vec3 h = node_world_position(scene, hand), f = node_world_position(scene, forearm);
    const Vec3 d = normalize_or_up(sub(h, f));
    std::vector<DigitChain> chains = digit_chains_from_pieces(scene, h, d, 0.13f * height, height);
    if (chains.size() < 3) chains = digit_chains_from_slices(scene, h, d, 0.13f * height, height);
    if (chains.size() < 3) return 0;
    size_t thumb = 0;
    for (size_t i = 1; i < chains.size(); ++i)
        if (chains[i].base < chains[thumb].base) thumb = i;
    std::vector<DigitChain> others;
    for (size_t i = 0; i < chains.size(); ++i)
        if (i != thumb) others.push_back(chains[i]);
    Vec3 s{0, 0, 0};
    float widest = -1;
    for (size_t i = 0; i < others.size(); ++i)
        for (size_t j = 0; j < others.size(); ++j) {
            if (i == j) continue;
            const Vec3 g = sub(others[i].points[0], others[j].points[0]);
            if (length(g) > widest) {
                widest = length(g);
                s = g;
            }
        }
    s = sub(s, mul(d, dot(s, d)));
    if (length(s) > 0) s = normalize_or_up(s);
    Vec3 mean{0, 0, 0};
    for (const DigitChain& c : others) mean = add(mean, c.points[0]);
    mean = mul(mean, 1.0f / float(others.size()));
    if (dot(sub(chains[thumb].points[0], mean), s) > 0) s = mul(s, -1.0f);
    std::stable_sort(others.begin(), others.end(), [&](const DigitChain& a, const DigitChain& b) {
        return dot(s, a.points[0]) < dot(s, b.points[0]);
    });
    uint32_t added = 0;
    {
        const DigitChain& c = chains[thumb];
        const float L = polyline_length(c);
        const Vec3 e = normalize_or_up(sub(c.points[std::min<size_t>(c.points.size() - 1, 3)], c.points[0]));
        Vec3 p[3] = {c.point_at(-0.25f * L, e), c.point_at(0.3f * L, e), c.point_at(0.68f * L, e)};
        c.snap_to_knuckles(p, true);
        added += add_digit_joints(scene, hand, "thumb", side, p);
    }
    static const char* const kFingers[4] = {"index", "middle", "ring", "pinky"};
    for (size_t k = 0; k < std::min<size_t>(4, others.size()); ++k) {
        const DigitChain& c = others[k];
        const float L = polyline_length(c), W = L / 0.78f, m = W - L;
        Vec3 p[3] = {c.point_at(-m, d), c.point_at(0.45f * W - m, d), c.point_at(0.75f * W - m, d)};
        c.snap_to_knuckles(p, false);
        added += add_digit_joints(scene, hand, kFingers[k], side, p);
    }
    return added;
}

uint32_t add_foot(Scene& scene, const std::string& side, const std::string& other_side, float height) {
    const int32_t ball = scene.bone_index("ball_" + side), foot = scene.bone_index("foot_" + side);
    const int32_t other = scene.bone_index("foot_" + other_side);
    if (ball < 0 || foot < 0 || other < 0 || scene.bone_index("toe_big_01_" + side) >= 0) return 0;
    const Vec3 b = node_world_position(scene, ball), f = node_world_position(scene, foot);
    const Vec3 g = normalize_or_up(sub(b, f));
    std::vector<DigitChain> chains = digit_chains_from_slices(scene, b, g, 0.08f * height, height);
    if (chains.size() < 4) return 0;
    const Vec3 o = node_world_position(scene, other);
    const Vec3 across = normalize_or_up(sub(f, o));
    const Vec3 mid = mul(add(o, f), 0.5f);
    std::stable_sort(chains.begin(), chains.end(), [&](const DigitChain& x, const DigitChain& y) {
        return std::fabs(dot(across, sub(x.points.back(), mid))) < std::fabs(dot(across, sub(y.points.back(), mid)));
    });
    static const char* const kToes[5] = {"toe_big", "toe_index", "toe_middle", "toe_ring", "toe_pinky"};
    uint32_t added = 0;
    for (size_t i = 0; i < std::min<size_t>(5, chains.size()); ++i) {
        const DigitChain& c = chains[i];
        const float L = polyline_length(c), W = L / 0.78f, m = W - L;
        const Vec3 p[3] = {c.point_at(-m, g), c.point_at(0.45f * W - m, g), c.point_at(0.75f * W - m, g)};
        added += add_digit_joints(scene, ball, kToes[i], side, p);
    }
    return added;
}

}  // namespace

uint32_t Scene::add_digits(float height) {
    if (bones.empty() || !(height > 0)) return 0;
    uint32_t total = 0;
    for (const char* side : {"l", "r"}) {
        const std::string s = side, other = s == "l" ? "r" : "l";
        total += add_hand(*this, s, height);
        total += add_foot(*this, s, other, height);
    }
    if (total) ++revision;
    return total;
}

}  // namespace tarnwick
