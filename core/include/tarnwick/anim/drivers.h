// Drivers: a small graph of nodes (AnimAsset::drivers) that computes one
// number from the time, the viewer's properties and the positions of
// objects and lights, prepared once into a plan and evaluated every frame,
// recomputed only when something it reads changed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "tarnwick/anim/anim_document.h"

namespace tarnwick {

struct DriverContext {
    float time = 0;  // seconds
    std::function<float(int32_t)> property;                   // may be empty
    std::function<Vec3(DriverThing, int32_t)> position;       // may be empty
};

struct DriverPlan {
    std::vector<int32_t> order;  // the nodes the output needs, inputs first, the output last
    int32_t output = -1;
    int32_t target = -1;          // the property the driver sets
    std::vector<int32_t> sources;  // the time, property and position nodes of order
    std::vector<Vec3> source_values;  // read at the last evaluation
    std::vector<Vec3> values;         // one per node
    bool evaluated = false;
};

// The plan of the first output node and what it depends on; no value when
// there is no output node, its target is negative, an input names no node
// or the inputs form a cycle. The walk keeps its own stack, so a chain of
// any length prepares (or fails) without deep recursion.
std::optional<DriverPlan> prepare_driver(std::span<const DriverNode> nodes);

// Recomputes the driver when a source's value changed since the last call
// (or on the first call) and writes the output's value: true then. False,
// `out` untouched, when nothing changed or the plan does not fit the nodes.
bool evaluate_driver(std::span<const DriverNode> nodes, DriverPlan& plan, const DriverContext& context, float& out);

// The five-node driver of a light's distance to an object, mapped from
// near..far onto value_near..value_far and sent to `output_target`.
Driver make_proximity_driver(int32_t output_target, int32_t light, int32_t object, float near, float far,
                             float value_near, float value_far);

}  // namespace tarnwick
