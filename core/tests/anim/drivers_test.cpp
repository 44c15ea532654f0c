/*
 * Small driver graphs go through two stages here: prepare_driver turns a node list into a plan
 * with an evaluation order, an output and a target, or gives nothing for a bad graph, and
 * evaluate_driver runs that plan over the same nodes and writes one float. The plan remembers its
 * last evaluation, so a repeat with unchanged inputs returns false and leaves the float alone.
 * That is why plans are passed as mutable and prepared anew where a fresh start is needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tarnwick/anim/drivers.h"

namespace {

using namespace tarnwick;

// An input of -1 means not connected, and a target of -1 means none, so a test names just the
// fields it cares about. Parameters left out of the braces become 0.
DriverNode node(uint8_t kind, int32_t a = -1, int32_t b = -1, std::array<float, 4> p = {0, 0, 0, 0}, int32_t target = -1) {
    DriverNode n;
    n.kind = kind;
    n.input_a = a;
    n.input_b = b;
    for (int i = 0; i < 4; ++i) n.params[i] = p[size_t(i)];
    n.target = target;
    return n;
}

TEST(Drivers, PreparationFailsOnBadGraphs) {
    struct Case {
        const char* name;
        std::vector<DriverNode> nodes;
        bool ok;
        // Compared for graphs that prepare; failing cases leave it at 0.
        size_t order = 0;
    };
    // Each failing graph breaks one rule. In the shared case node 1 reads node 0 through both
    // inputs, yet the order holds 3 entries, not 4. In the unreachable case node 0 feeds nothing,
    // so 2 of the 3 nodes remain.
    const std::vector<Case> cases = {
        {"no output", {node(kDriverTime)}, false},
        {"output without a target", {node(kDriverTime), node(kDriverOutput, 0)}, false},
        {"output is its own input", {node(kDriverOutput, 0, -1, {}, 1)}, false},
        {"input index past the nodes", {node(kDriverTime), node(kDriverTime), node(kDriverTime), node(kDriverTime),
                                        node(kDriverOutput, 7, -1, {}, 1)}, false},
        {"negative input other than -1", {node(kDriverOutput, -2, -1, {}, 1)}, false},
        {"cycle through two nodes", {node(kDriverAdd, 1), node(kDriverAdd, 0), node(kDriverOutput, 0, -1, {}, 1)}, false},
        {"shared input visited once", {node(kDriverTime), node(kDriverAdd, 0, 0), node(kDriverOutput, 1, -1, {}, 3)}, true, 3},
        {"unreachable nodes left out", {node(kDriverTime), node(kDriverTime), node(kDriverOutput, 1, -1, {}, 3)}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<DriverPlan> plan = prepare_driver(c.nodes);
        ASSERT_EQ(plan.has_value(), c.ok);
        if (plan) {
            EXPECT_EQ(plan->order.size(), c.order);
            // The output must come last, because the nodes it reads need their values first.
            EXPECT_EQ(plan->order.back(), plan->output);
        }
    }
}

// A chain as long as a file may make it: the walk keeps its own stack.
TEST(Drivers, LongChainsPrepareWithoutRecursion) {
    std::vector<DriverNode> nodes(100000);
    nodes[0] = node(kDriverTime);
    // Nodes 1 to 99998 each add p0 = 1 to the node before; the loop stops short of the last slot,
    // which is kept for the output.
    for (size_t i = 1; i + 1 < nodes.size(); ++i) nodes[i] = node(kDriverAdd, int32_t(i - 1), -1, {1, 0, 0, 0});
    nodes.back() = node(kDriverOutput, int32_t(nodes.size() - 2), -1, {}, 5);
    std::optional<DriverPlan> plan = prepare_driver(nodes);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->order.size(), nodes.size());
    float out = 0;
    DriverContext c;
    c.time = 2;
    ASSERT_TRUE(evaluate_driver(nodes, *plan, c, out));
    // The time 2 plus 99998 additions of 1 gives 100000, small enough for a float to count up to
    // exactly.
    EXPECT_FLOAT_EQ(out, 2 + 99998);
    // Node 1 now reads node 99998, which leads back down to node 1, so the cycle is found only
    // after a walk along the whole chain.
    nodes[1].input_a = int32_t(nodes.size() - 2);  // the chain bites its tail
    EXPECT_FALSE(prepare_driver(nodes));
}

// t -> one computing node -> output, its value at t.
TEST(Drivers, NodeValues) {
    struct Case {
        const char* name;
        DriverNode computing;
        float t;
        float expected;
    };
    Curve shape = make_curve(kTargetObject, -1, kPropTx);
    shape.set_key(make_key(0, 10, kInterpLinear));
    shape.set_key(make_key(1, 20, kInterpLinear));
    DriverNode curve_node = node(kDriverCurve, 0);
    curve_node.curve = shape;
    // Map takes its input range from p0 and p1 and its output range from p2 and p3: with {0, 10,
    // 1, 0}, t = 5 gives 0.5, and t = 15 is held at 0 instead of running on to -0.5. Clamp sorts
    // its ends, so {5, 1} still limits to 1..5. The linear curve from 10 to 20 gives 15 at 0.5.
    const std::vector<Case> cases = {
        {"map with equal ends gives p2", node(kDriverMap, 0, -1, {3, 3, 7, 9}), 5, 7},
        {"map past the far end", node(kDriverMap, 0, -1, {0, 10, 1, 0}), 15, 0},
        {"map halfway", node(kDriverMap, 0, -1, {0, 10, 1, 0}), 5, 0.5f},
        {"clamp with swapped ends", node(kDriverClamp, 0, -1, {5, 1}), 7, 5},
        {"clamp below", node(kDriverClamp, 0, -1, {5, 1}), -3, 1},
        {"add without input b adds p0", node(kDriverAdd, 0, -1, {2.5f}), 1, 3.5f},
        {"add with input b ignores p0", node(kDriverAdd, 0, 0, {100}), 1, 2},
        {"multiply by p0", node(kDriverMultiply, 0, -1, {4}), 1.5f, 6},
        {"curve node", curve_node, 0.5f, 15},
        {"curve node without keys passes t", node(kDriverCurve, 0), 0.25f, 0.25f},
        {"distance without both inputs", node(kDriverDistance, 0), 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The time node sits at index 0 and the tested node at index 1; the inputs written in the
        // table rely on this layout.
        const std::vector<DriverNode> nodes = {node(kDriverTime), c.computing, node(kDriverOutput, 1, -1, {}, 1)};
        std::optional<DriverPlan> plan = prepare_driver(nodes);
        ASSERT_TRUE(plan);
        DriverContext ctx;
        ctx.time = c.t;
        // No case expects -1, so a value that was never written shows up as a failure.
        float out = -1;
        ASSERT_TRUE(evaluate_driver(nodes, *plan, ctx, out));
        EXPECT_FLOAT_EQ(out, c.expected);
    }
}

TEST(Drivers, ProximityFollowsTheObjectsDistance) {
    const Driver d = make_proximity_driver(12, 0, 3, 1, 5, 10, 0);
    ASSERT_EQ(d.nodes.size(), 5u);
    std::optional<DriverPlan> plan = prepare_driver(d.nodes);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->target, 12);
    Vec3 object{3, 0, 0};
    DriverContext ctx;
    // The object is captured by reference, so moving it below changes what the next evaluation
    // sees. Asking for a wrong thing or index yields the far point and spoils the expected 5.
    ctx.position = [&](DriverThing thing, int32_t index) {
        if (thing == kThingLight && index == 0) return Vec3{0, 0, 0};
        if (thing == kThingObject && index == 3) return object;
        return Vec3{99, 99, 99};
    };
    float out = -1;
    ASSERT_TRUE(evaluate_driver(d.nodes, *plan, ctx, out));
    EXPECT_FLOAT_EQ(out, 5);  // 3 lies halfway from 1 to 5
    out = -1;
    EXPECT_FALSE(evaluate_driver(d.nodes, *plan, ctx, out));  // nothing moved
    EXPECT_EQ(out, -1);
    // The smallest step a float can take above 3 already counts as a change, so the comparison has
    // no tolerance.
    object.x = std::nextafter(3.0f, 4.0f);
    EXPECT_TRUE(evaluate_driver(d.nodes, *plan, ctx, out));
    object = {0, 0, 6};
    ASSERT_TRUE(evaluate_driver(d.nodes, *plan, ctx, out));
    // The distance is now 6, past the far end at 5, so the value is held at 0.
    EXPECT_FLOAT_EQ(out, 0);
    object.x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(evaluate_driver(d.nodes, *plan, ctx, out));
    EXPECT_TRUE(evaluate_driver(d.nodes, *plan, ctx, out));  // a NaN always differs

    // Without a position callback both positions are the origin: the value at near.
    std::optional<DriverPlan> blind = prepare_driver(d.nodes);
    // A new plan has nothing remembered, so its first evaluation writes. The distance 0 lies below
    // near = 1 and is held to the value there, 10.
    ASSERT_TRUE(evaluate_driver(d.nodes, *blind, DriverContext{}, out));
    EXPECT_FLOAT_EQ(out, 10);
}

TEST(Drivers, PlanThatDoesNotFitIsRefused) {
    const Driver d = make_proximity_driver(1, 0, 0, 0, 1, 0, 1);
    std::optional<DriverPlan> plan = prepare_driver(d.nodes);
    ASSERT_TRUE(plan);
    // The plan's order still names nodes beyond these three, so evaluation has to refuse it before
    // indexing.
    std::vector<DriverNode> fewer(d.nodes.begin(), d.nodes.begin() + 3);
    float out = 0;
    EXPECT_FALSE(evaluate_driver(fewer, *plan, DriverContext{}, out));
}

}  // namespace
