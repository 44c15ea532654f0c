/*
 * Rebuilds the grid of test lights in two passes: the earlier ones are filtered out of the scene's
 * light list, then new ones are laid out from the scene's bounds. scene.lights and
 * scene.light_nodes run in parallel, so they are filtered by the same index, and
 * resolve_light_nodes runs on both ways out. The revision and the identity change even when no new
 * light is made, because old ones may have gone.
 */
#include "viewer_window/scene_edits/scenario_lights.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer_records/lists/scenario_light_rules.h"
#include "viewer_window/pane/pane_utilities.h"

namespace tarnwick::dopus {

namespace {

constexpr uint32_t kPointLight = 2, kSpotLight = 3;

}  // namespace

float place_scenario_lights(Scene& scene, uint32_t count, bool narrow) {
    // The scenario's own lights go (with their entries of the light-node
    // list); the file's lights, placed lights and derived ones stay.
    std::vector<SceneLight> kept;
    std::vector<int32_t> kept_nodes;
    for (size_t i = 0; i < scene.lights.size(); ++i) {
        if (drop_scenario_light(scene.lights[i])) continue;
        // The node list may be shorter than the light list, so a kept light without an entry adds
        // none.
        if (i < scene.light_nodes.size()) kept_nodes.push_back(scene.light_nodes[i]);
        kept.push_back(std::move(scene.lights[i]));
    }
    scene.lights = std::move(kept);
    scene.light_nodes = std::move(kept_nodes);
    ++scene.revision;
    // A new identity: the pane prepares the scene's lights again.
    scene.scene_id = next_unique_id();
    const Bounds& b = scene.bounds;
    if (count == 0 || !b.valid()) {
        resolve_light_nodes(scene);
        return 0.0f;
    }
    const bool z_up = scene.z_up != 0;
    // The footprint: X and the other horizontal axis; up is Y or Z.
    const double width = double(b.max_x) - b.min_x;
    const double depth = z_up ? double(b.max_y) - b.min_y : double(b.max_z) - b.min_z;
    // At least one column keeps the divisions below defined. Rows round up: 10 lights in 4 columns
    // give (10 + 3) / 4 = 3 rows, the last holding two.
    const uint64_t columns = std::clamp<uint64_t>(grid_columns(count, width, depth), 1, count);
    const uint64_t rows = (count + columns - 1) / columns;
    const double cell_w = width / double(columns), cell_d = depth / double(rows);
    double range = 2.0 * std::max(cell_w, cell_d);
    // Written as a negation so that a NaN range takes the diagonal as well.
    if (narrow || !(range > 0)) {
        const double dx = width, dy = double(b.max_y) - b.min_y, dz = double(b.max_z) - b.min_z;
        range = 0.25 * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    const float top = z_up ? b.max_z : b.max_y;
    const Vec3 down = z_up ? Vec3{0, 0, -1} : Vec3{0, -1, 0};
    // Grows with the square of the range, so that under inverse-square falloff 0.1 is left at half
    // the range: a range of 4 gives 0.4.
    const float intensity = float(0.1 * (range / 2) * (range / 2));
    scene.lights.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        SceneLight light;
        light.name = std::string(scenario_light_name);
        light.type = (i % 2) ? kSpotLight : kPointLight;
        light.source = 1;
        light.node = -1;
        // The half moves the light from the cell's edge to its middle. With 4 columns, light 5
        // lands in column 1 of row 1.
        const float across = float(b.min_x + cell_w * (double(i % columns) + 0.5));
        const float along = float((z_up ? b.min_y : b.min_z) + cell_d * (double(i / columns) + 0.5));
        light.position = z_up ? Vec3{across, along, top} : Vec3{across, top, along};
        light.direction = down;
        // Only the fraction of the turn is kept, so the hue stays in 0 to 6: light 2 turns 1.236,
        // keeps 0.236 and gets hue 1.42.
        const double turn = double(i) * 0.618034;
        const float hue = float((turn - std::floor(turn)) * 6.0);
        light.color = {pastel_channel(hue, 5), pastel_channel(hue, 3), pastel_channel(hue, 1)};
        light.intensity = intensity;
        light.range = float(range);
        if (light.type == kSpotLight) {
            light.cone_inner = 0.48f;
            light.cone_outer = 0.6f;
        }
        scene.lights.push_back(std::move(light));
    }
    resolve_light_nodes(scene);
    return float(range);
}

}  // namespace tarnwick::dopus
