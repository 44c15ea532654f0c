// Scene::add_digits: three joints per finger and toe along the digit chains
// found near each hand and ball of the foot.
#include <algorithm>
#include <cmath>
#include <string>

#include "scene/scene_math.h"
#include "tarnwick/base/parallel.h"
#include "tarnwick/rig/fit/autorig.h"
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

// A digit shorter than this share of the figure's height is no finger or
// toe (the smallest toe of a standing figure is about a hundredth of it):
// such chains are folds and seams of a mitten or a boot.
constexpr float kShortestDigit = 0.01f;

// One digit to add: three joints under `parent`.
struct DigitPlan {
    int32_t parent;
    const char* digit;
    Vec3 positions[3];
};

void drop_short_chains(std::vector<DigitChain>& chains, float height) {
    std::erase_if(chains, [&](const DigitChain& c) { return polyline_length(c) < kShortestDigit * height; });
}

std::vector<DigitPlan> plan_hand(const Scene& scene, const std::string& side, float height) {
    const int32_t hand = scene.bone_index("hand_" + side), forearm = scene.bone_index("lowerarm_" + side);
    if (hand < 0 || forearm < 0 || scene.bone_index("index_01_" + side) >= 0) return {};
    const Vec3 h = node_world_position(scene, hand), f = node_world_position(scene, forearm);
    const Vec3 d = normalize_or_up(sub(h, f));
    std::vector<DigitChain> chains = digit_chains_from_pieces(scene, h, d, 0.13f * height, height);
    drop_short_chains(chains, height);
    if (chains.size() < 3) {
        chains = digit_chains_from_slices(scene, h, d, 0.13f * height, height);
        drop_short_chains(chains, height);
    }
    if (chains.size() < 3) return {};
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
    std::vector<DigitPlan> plan;
    {
        const DigitChain& c = chains[thumb];
        const float L = polyline_length(c);
        const Vec3 e = normalize_or_up(sub(c.points[std::min<size_t>(c.points.size() - 1, 3)], c.points[0]));
        DigitPlan& p = plan.emplace_back(DigitPlan{hand, "thumb", {c.point_at(-0.25f * L, e), c.point_at(0.3f * L, e), c.point_at(0.68f * L, e)}});
        c.snap_to_knuckles(p.positions, true);
    }
    static const char* const kFingers[4] = {"index", "middle", "ring", "pinky"};
    for (size_t k = 0; k < std::min<size_t>(4, others.size()); ++k) {
        const DigitChain& c = others[k];
        const float L = polyline_length(c), W = L / 0.78f, m = W - L;
        DigitPlan& p = plan.emplace_back(
            DigitPlan{hand, kFingers[k], {c.point_at(-m, d), c.point_at(0.45f * W - m, d), c.point_at(0.75f * W - m, d)}});
        c.snap_to_knuckles(p.positions, false);
    }
    return plan;
}

std::vector<DigitPlan> plan_foot(const Scene& scene, const std::string& side, const std::string& other_side,
                                 float height) {
    const int32_t ball = scene.bone_index("ball_" + side), foot = scene.bone_index("foot_" + side);
    const int32_t other = scene.bone_index("foot_" + other_side);
    if (ball < 0 || foot < 0 || other < 0 || scene.bone_index("toe_big_01_" + side) >= 0) return {};
    const Vec3 b = node_world_position(scene, ball), f = node_world_position(scene, foot);
    const Vec3 g = normalize_or_up(sub(b, f));
    std::vector<DigitChain> chains = digit_chains_from_slices(scene, b, g, 0.08f * height, height);
    drop_short_chains(chains, height);
    if (chains.size() < 4) return {};
    const Vec3 o = node_world_position(scene, other);
    const Vec3 across = normalize_or_up(sub(f, o));
    const Vec3 mid = mul(add(o, f), 0.5f);
    std::stable_sort(chains.begin(), chains.end(), [&](const DigitChain& x, const DigitChain& y) {
        return std::fabs(dot(across, sub(x.points.back(), mid))) < std::fabs(dot(across, sub(y.points.back(), mid)));
    });
    static const char* const kToes[5] = {"toe_big", "toe_index", "toe_middle", "toe_ring", "toe_pinky"};
    std::vector<DigitPlan> plan;
    for (size_t i = 0; i < std::min<size_t>(5, chains.size()); ++i) {
        const DigitChain& c = chains[i];
        const float L = polyline_length(c), W = L / 0.78f, m = W - L;
        plan.push_back({ball, kToes[i], {c.point_at(-m, g), c.point_at(0.45f * W - m, g), c.point_at(0.75f * W - m, g)}});
    }
    return plan;
}

// A figure's two hands (feet) both have digits or neither: digits found on
// one side only, where the other side has none of its own, are no digits
// either. A skeleton with one hand keeps what it finds.
void keep_pairs(const Scene& scene, std::vector<DigitPlan>& left, std::vector<DigitPlan>& right, const char* holder,
                const char* first) {
    if (scene.bone_index(std::string(holder) + "_l") < 0 || scene.bone_index(std::string(holder) + "_r") < 0) return;
    const bool has_l = !left.empty() || scene.bone_index(std::string(first) + "_01_l") >= 0;
    const bool has_r = !right.empty() || scene.bone_index(std::string(first) + "_01_r") >= 0;
    if (has_l == has_r) return;
    left.clear();
    right.clear();
}

uint32_t add_plan(Scene& scene, const std::vector<DigitPlan>& plan, std::string_view side) {
    uint32_t added = 0;
    for (const DigitPlan& p : plan) added += add_digit_joints(scene, p.parent, p.digit, side, p.positions);
    return added;
}

// The four searches only read the scene; each writes its own plan. They run
// on up to `threads` threads (0: as many as the machine has, at most four).
uint32_t add_digits_on_threads(Scene& scene, float height, uint32_t threads) {
    if (scene.bones.empty() || !(height > 0)) return 0;
    std::vector<DigitPlan> hands[2], feet[2];
    parallel_for_dynamic(
        4, 1,
        [&](uint64_t i) {
            if (i < 2)
                hands[i] = plan_hand(scene, i == 0 ? "l" : "r", height);
            else
                feet[i - 2] = plan_foot(scene, i == 2 ? "l" : "r", i == 2 ? "r" : "l", height);
        },
        threads);
    keep_pairs(scene, hands[0], hands[1], "hand", "index");
    keep_pairs(scene, feet[0], feet[1], "ball", "toe_big");
    uint32_t total = 0;
    for (int k = 0; k < 2; ++k) {
        const std::string_view side = k == 0 ? "l" : "r";
        total += add_plan(scene, hands[k], side);
        total += add_plan(scene, feet[k], side);
    }
    if (total) ++scene.revision;
    return total;
}

}  // namespace

uint32_t Scene::add_digits(float height) { return add_digits_on_threads(*this, height, 0); }

uint64_t refine_hands_and_feet(Scene& scene, float height, uint32_t threads) {
    return add_digits_on_threads(scene, height, threads);
}

}  // namespace tarnwick
