/*
 * Carries the lighting card's three drive records into the animation's driver list and back, and
 * evaluates that list. Distances are multiplied by the scene's radius on the way into a driver and
 * divided by it on the way out, so both directions measure with driver_radius. The window's
 * applied records are the shared state that tells an edit on the card from a repeat. Evaluation
 * collects values through callbacks on the live window state and applies them in one go.
 */
#include "viewer_window/anim/light_drivers.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer_records/lists/anim_rules.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/state/anim_follow_ups.h"

namespace tarnwick::dopus {

namespace {

// A NaN radius fails the first test and an infinite one the second; both become 1, which keeps
// later products and quotients finite for ordinary distances.
float usable(float radius) { return radius > 0 && std::isfinite(radius) ? radius : 1.0f; }

Vec3 bounds_centre(const Bounds& b) {
    return {(b.min_x + b.max_x) * 0.5f, (b.min_y + b.max_y) * 0.5f, (b.min_z + b.max_z) * 0.5f};
}

}  // namespace

// Bounds from (0, 0, 0) to (2, 4, 4) have the diagonal 6, so the result is 3. A single point 1000
// units from the origin has no diagonal and gets 0.001 from the floor, so the radius can still be
// divided by. Overflowing extents end in the last test as 1.
float driver_radius(const Bounds& b) {
    if (!b.valid()) return 1.0f;
    const float dx = b.max_x - b.min_x, dy = b.max_y - b.min_y, dz = b.max_z - b.min_z;
    const Vec3 c = bounds_centre(b);
    const float half = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    const float floor = 1e-6f * std::max(1.0f, std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z));
    const float r = std::max(half, floor);
    return std::isfinite(r) ? r : 1.0f;
}

bool simple_driver_target(const Driver& driver, float radius, int32_t& slot, LightDrive& out) {
    // The two-argument overload from anim_rules.h, not a recursion. When it finds no match, slot
    // and out keep the caller's values.
    const std::optional<SimpleDriver> simple = simple_driver_target(driver, usable(radius));
    if (!simple) return false;
    slot = simple->slot;
    out.driver = simple->source;
    out.near_distance = simple->params[0];
    out.far_distance = simple->params[1];
    out.at_near = simple->params[2];
    out.at_far = simple->params[3];
    return true;
}

bool apply_light_drivers(ViewerState& s, HWND window) {
    const std::array<LightDrive, 3> wanted = s.display_panel.lighting.drives;
    if (wanted == s.light_drives) return false;
    const float radius = usable(driver_radius(s.scene.bounds));
    // The old simple drivers go first and the new ones are appended in slot order, so they are
    // evaluated after the drivers that stay. With radius 2.5, a near distance of 2 is stored as 5.
    drop_simple_camera_drivers(s.animation);
    for (int32_t slot = 0; slot < 3; ++slot) {
        const LightDrive& r = wanted[size_t(slot)];
        if (r.driver < 0) continue;
        if (s.scene.nodes.empty()) ensure_default_node(s.scene);
        s.animation.drivers.push_back(make_proximity_driver(rig_light_channel(slot, simple_driver_parameter), slot,
                                                            r.driver, r.near_distance * radius,
                                                            r.far_distance * radius, r.at_near, r.at_far));
    }
    s.light_drives = wanted;
    save_animation(s);
    // The intensities follow the new records at once.
    run_drivers(s, window);
    // Needed even when no driver yields a value, as after the last record was switched off.
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

void read_light_drivers(const Scene& scene, const AnimAsset& animation, std::array<LightDrive, 3>& light_drives,
                        DisplayPanel& panel) {
    // Starts from default records, so a slot without a driver is reset on the card.
    std::array<LightDrive, 3> records{};
    const float radius = usable(driver_radius(scene.bounds));
    for (const Driver& d : animation.drivers) {
        int32_t slot = 0;
        LightDrive record;
        if (simple_driver_target(d, radius, slot, record)) records[size_t(slot)] = record;
    }
    // Both copies receive the same records, so the next apply_light_drivers finds nothing to do
    // until the card changes, and reading a document does not rewrite its drivers.
    light_drives = records;
    panel.lighting.drives = records;
    panel.refresh_lighting();
}

DriverContext driver_context(const ViewerState& s) {
    DriverContext c;
    c.time = float(s.anim_time);
    // The callbacks keep this pointer, so the context must not outlive the state. They read
    // current values at each call, while the time is fixed here.
    const ViewerState* state = &s;
    c.property = [state](int32_t id) -> float {
        int32_t light = 0, field = 0;
        if (decode_light_parameter_id(id, light, field))
            return light_parameter(state->display_panel.lighting.rig.lights[size_t(light)], field);
        ControlValue value;
        return state->display_panel.control_value(id, value) ? value.value : 0.0f;
    };
    // An object's position is the centre of its own bounds taken through its world matrix, with w
    // = 1 so that the translation counts. Bad indices and empty bounds give the origin.
    c.position = [state](DriverThing thing, int32_t index) -> Vec3 {
        if (thing == kThingLight) return index >= 0 && index < 3 ? rig_light_position(*state, index) : Vec3{0, 0, 0};
        if (index < 0 || size_t(index) >= state->objects.size()) return {0, 0, 0};
        const Bounds& b = state->objects[size_t(index)].scene.bounds;
        if (!b.valid()) return {0, 0, 0};
        const Vec3 local = bounds_centre(b);
        const Vec4 world = mat4_mul_vec4(object_world_matrix(*state, index), Vec4{local.x, local.y, local.z, 1});
        return {world.x, world.y, world.z};
    };
    return c;
}

bool run_drivers(ViewerState& s, HWND window) {
    AnimWindowState& a = s.anim;
    const std::vector<Driver>& drivers = s.animation.drivers;
    // The flag stays set through apply_driven_values, so a call arriving from there returns at
    // once instead of recursing.
    if (a.drivers_running) return false;
    if (drivers.empty()) {
        a.driver_plans.clear();
        a.driver_sources.clear();
        return false;
    }
    a.drivers_running = true;
    // Cleared however the evaluation ends: an exception left to the window
    // procedure's guard would otherwise stop the drivers for good.
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{a.drivers_running};
    // One changed driver recompiles the whole list. The sources are stored last, so a rebuild of a
    // changed list cut short by an exception is repeated on the next run.
    if (a.driver_plans.size() != drivers.size() || a.driver_sources != drivers) {
        a.driver_plans.clear();
        // A driver that does not compile still takes a place, because plans and drivers are
        // matched by index.
        for (const Driver& d : drivers) a.driver_plans.push_back(prepare_driver(d.nodes));
        a.driver_sources = drivers;
    }
    const DriverContext context = driver_context(s);
    // Values are held back until the loop ends, so a driver reading another's target sees the
    // value from before this run.
    std::vector<std::pair<int32_t, float>> pairs;
    for (size_t i = 0; i < drivers.size(); ++i) {
        std::optional<DriverPlan>& plan = a.driver_plans[i];
        float value = 0;
        if (drivers[i].enabled && plan && evaluate_driver(drivers[i].nodes, *plan, context, value))
            pairs.emplace_back(plan->target, value);
    }
    if (!pairs.empty()) apply_driven_values(s, window, pairs);
    return !pairs.empty();
}

}  // namespace tarnwick::dopus
