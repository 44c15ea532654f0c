#include "tarnwick/anim/drivers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnwick {

namespace {

enum : uint8_t { kUnvisited = 0, kInProgress = 1, kDone = 2 };

bool same(const Vec3& a, const Vec3& b) {
    // A NaN never equals itself, so it always counts as a change.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

Vec3 source_value(const DriverNode& n, const DriverContext& c) {
    switch (n.kind) {
        case kDriverTime: return {c.time, 0, 0};
        case kDriverProperty: return {c.property ? c.property(n.target) : 0.0f, 0, 0};
        case kDriverPosition:
            return c.position ? c.position(DriverThing(n.target_kind), n.target) : Vec3{0, 0, 0};
        default: return {0, 0, 0};
    }
}

Vec3 computed_value(const DriverNode& n, std::span<const Vec3> values) {
    const bool has_a = n.input_a >= 0 && size_t(n.input_a) < values.size();
    const bool has_b = n.input_b >= 0 && size_t(n.input_b) < values.size();
    const Vec3 a = has_a ? values[size_t(n.input_a)] : Vec3{};
    const Vec3 b = has_b ? values[size_t(n.input_b)] : Vec3{};
    const float t = a.x;
    const float* p = n.params;
    float v = 0;
    switch (n.kind) {
        case kDriverDistance:
            if (has_a && has_b) {
                const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
                v = std::sqrt(dx * dx + dy * dy + dz * dz);
            }
            break;
        case kDriverMap: {
            float s = p[1] == p[0] ? 0.0f : std::clamp((t - p[0]) / (p[1] - p[0]), 0.0f, 1.0f);
            v = p[2] + (p[3] - p[2]) * s;
            break;
        }
        case kDriverCurve: v = n.curve.keys.empty() ? t : n.curve.evaluate(t); break;
        case kDriverClamp: v = std::clamp(t, std::min(p[0], p[1]), std::max(p[0], p[1])); break;
        case kDriverAdd: v = t + (has_b ? b.x : p[0]); break;
        case kDriverMultiply: v = t * (has_b ? b.x : p[0]); break;
        case kDriverOutput: v = t; break;
        default: break;
    }
    return {v, 0, 0};
}

}  // namespace

std::optional<DriverPlan> prepare_driver(std::span<const DriverNode> nodes) {
    const auto output = std::find_if(nodes.begin(), nodes.end(), [](const DriverNode& n) { return n.kind == kDriverOutput; });
    if (output == nodes.end() || output->target < 0) return std::nullopt;
    DriverPlan plan;
    plan.output = int32_t(output - nodes.begin());
    plan.target = output->target;

    // Depth first, input_a before input_b: each stack entry is a node and how
    // many of its two inputs have been pushed.
    std::vector<uint8_t> mark(nodes.size(), kUnvisited);
    struct Frame {
        int32_t node;
        int stage;
    };
    std::vector<Frame> stack;
    auto enter = [&](int32_t index) -> bool {
        if (index < 0 || size_t(index) >= nodes.size()) return false;
        if (mark[size_t(index)] == kInProgress) return false;
        if (mark[size_t(index)] == kDone) return true;
        mark[size_t(index)] = kInProgress;
        stack.push_back({index, 0});
        return true;
    };
    if (!enter(plan.output)) return std::nullopt;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const DriverNode& n = nodes[size_t(f.node)];
        if (f.stage < 2) {
            const int32_t input = f.stage == 0 ? n.input_a : n.input_b;
            ++f.stage;
            if (input != -1 && !enter(input)) return std::nullopt;
            continue;
        }
        mark[size_t(f.node)] = kDone;
        plan.order.push_back(f.node);
        stack.pop_back();
    }
    for (int32_t i : plan.order)
        if (nodes[size_t(i)].kind < kDriverDistance) plan.sources.push_back(i);
    plan.source_values.assign(plan.sources.size(), Vec3{});
    plan.values.assign(nodes.size(), Vec3{});
    return plan;
}

bool evaluate_driver(std::span<const DriverNode> nodes, DriverPlan& plan, const DriverContext& context, float& out) {
    if (plan.output < 0 || size_t(plan.output) >= nodes.size() || plan.values.size() != nodes.size() ||
        plan.source_values.size() != plan.sources.size())
        return false;
    for (int32_t i : plan.order)
        if (i < 0 || size_t(i) >= nodes.size()) return false;
    bool changed = !plan.evaluated;
    for (size_t j = 0; j < plan.sources.size(); ++j) {
        const int32_t s = plan.sources[j];
        if (s < 0 || size_t(s) >= nodes.size()) return false;
        const Vec3 v = source_value(nodes[size_t(s)], context);
        if (!same(v, plan.source_values[j])) changed = true;
        plan.source_values[j] = v;
        plan.values[size_t(s)] = v;
    }
    if (!changed) return false;
    for (int32_t i : plan.order) {
        const DriverNode& n = nodes[size_t(i)];
        if (n.kind >= kDriverDistance) plan.values[size_t(i)] = computed_value(n, plan.values);
    }
    plan.evaluated = true;
    out = plan.values[size_t(plan.output)].x;
    return true;
}

Driver make_proximity_driver(int32_t output_target, int32_t light, int32_t object, float near, float far,
                             float value_near, float value_far) {
    Driver d;
    d.nodes.resize(5);
    d.nodes[0].kind = kDriverPosition;
    d.nodes[0].target = light;
    d.nodes[0].target_kind = kThingLight;
    d.nodes[1].kind = kDriverPosition;
    d.nodes[1].target = object;
    d.nodes[1].target_kind = kThingObject;
    d.nodes[2].kind = kDriverDistance;
    d.nodes[2].input_a = 0;
    d.nodes[2].input_b = 1;
    d.nodes[3].kind = kDriverMap;
    d.nodes[3].input_a = 2;
    const float params[4] = {near, far, value_near, value_far};
    std::memcpy(d.nodes[3].params, params, sizeof params);
    d.nodes[4].kind = kDriverOutput;
    d.nodes[4].input_a = 3;
    d.nodes[4].target = output_target;
    return d;
}

}  // namespace tarnwick
