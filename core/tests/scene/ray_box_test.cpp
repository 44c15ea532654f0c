/*
 * Runs one table of rays against a unit box and a flat one to pin down the edge rules of the slab
 * test: touching counts as a hit, and the ray parameter is limited to 0 through far.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tarnwick/scene/ray_box.h"

using namespace tarnwick;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct SlabCase {
    const char* what;
    Bounds box;
    Ray ray;
    // Largest ray parameter allowed, in multiples of the direction's length: from x = -2 with
    // direction 2, the face at x = 0 is met at 1, not 2.
    float far;
    bool hit;
};

// Minimum corner first, then maximum corner.
const Bounds kUnit{0, 0, 0, 1, 1, 1};
const Bounds kFlat{0, 0, 0, 1, 0, 1};  // zero extent on y

}  // namespace

// A zero component makes the plane distances infinite, and 0 / 0 is NaN for an origin exactly on a
// face. The opposite face then decides: for the minimum face, 1 / +0 is +infinity and leaves the
// interval open, while 1 / -0 is -infinity and closes it. Hence the gliding rows differ by the
// sign of zero.
TEST(RayHitsBox, SlabCases) {
    const SlabCase cases[] = {
        {"origin inside, far 0", kUnit, {{0.5f, 0.5f, 0.5f}, {1, 0, 0}}, 0, true},
        {"origin inside, far infinite", kUnit, {{0.5f, 0.5f, 0.5f}, {0, -1, 0}}, kInf, true},
        {"origin inside, negative far", kUnit, {{0.5f, 0.5f, 0.5f}, {1, 0, 0}}, -1, false},
        {"box wholly behind", kUnit, {{3, 0.5f, 0.5f}, {1, 0, 0}}, kInf, false},
        {"box ahead", kUnit, {{-2, 0.5f, 0.5f}, {1, 0, 0}}, kInf, true},
        {"touches one edge point only", kUnit, {{-1, 1, 0.5f}, {1, -1, 0}}, kInf, true},
        {"entry exactly at far", kUnit, {{-2, 0.5f, 0.5f}, {1, 0, 0}}, 2, true},
        {"entry beyond far", kUnit, {{-2, 0.5f, 0.5f}, {1, 0, 0}}, 1.5f, false},
        {"far counts in direction lengths", kUnit, {{-2, 0.5f, 0.5f}, {2, 0, 0}}, 1, true},
        {"flat box crossed", kFlat, {{0.5f, 2, 0.5f}, {0, -1, 0}}, kInf, true},
        {"flat box missed sideways", kFlat, {{1.5f, 2, 0.5f}, {0, -1, 0}}, kInf, false},
        {"+0 component inside the slab", kUnit, {{-1, 0.5f, 0.5f}, {1, 0.0f, 0}}, kInf, true},
        {"-0 component inside the slab", kUnit, {{-1, 0.5f, 0.5f}, {1, -0.0f, 0}}, kInf, true},
        {"+0 component below the slab", kUnit, {{-1, -0.5f, 0.5f}, {1, 0.0f, 0}}, kInf, false},
        {"-0 component below the slab", kUnit, {{-1, -0.5f, 0.5f}, {1, -0.0f, 0}}, kInf, false},
        {"+0 component above the slab", kUnit, {{-1, 1.5f, 0.5f}, {1, 0.0f, 0}}, kInf, false},
        {"+0 gliding on the minimum face", kUnit, {{-1, 0, 0.5f}, {1, 0.0f, 0}}, kInf, true},
        {"+0 gliding on the maximum face", kUnit, {{-1, 1, 0.5f}, {1, 0.0f, 0}}, kInf, true},
        {"-0 gliding on the minimum face", kUnit, {{-1, 0, 0.5f}, {1, -0.0f, 0}}, kInf, false},
        {"-0 gliding on the maximum face", kUnit, {{-1, 1, 0.5f}, {1, -0.0f, 0}}, 10, false},
        {"NaN far keeps the interval open", kUnit, {{-2, 0.5f, 0.5f}, {1, 0, 0}}, kNaN, true},
    };
    // The row's description is printed on failure, since the loop gives every row the same source
    // line.
    for (const SlabCase& c : cases) EXPECT_EQ(ray_hits_box(c.box, c.ray, c.far), c.hit) << c.what;
}
