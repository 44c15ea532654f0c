/*
 * Sends a character's bind pose to the render service ahead of time, while the clip is still being
 * retargeted onto it. The window side first captures size, settings and lights in a shared plan;
 * the job side then passes the body it has read, and a detached thread prepares and runs the
 * request. The plan's atomic flag is how the choice job calls off a warm-up that has not begun.
 */
#include "viewer_window/characters/character_warm_up.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/viewer/registry.h"
#include "viewer_window/paint/frame_lights.h"
#include "viewer_window/paint/mesh_requests.h"

namespace tarnwick::dopus {

namespace {

// A warm-up is short and nothing waits on it but the helper's next frame.
bool never_cancel(void*) { return false; }

}  // namespace

wire::RenderSettings warm_up_settings(wire::RenderSettings pane, bool show_rig) {
    // Cleared first, so the pane's own bit cannot carry over: a pane showing its skeleton with
    // show_rig false gives a request without one.
    pane.flags &= ~kShowSkeletonFlag;
    if (show_rig) pane.flags |= kShowSkeletonFlag;
    pane.interaction |= wire::INTERACTION_WARM_UP;
    return pane;
}

std::shared_ptr<CharacterWarmUp> character_warm_up_for(const ViewerState& s) {
    if (s.frame_width <= 0 || s.frame_height <= 0) return nullptr;
    auto plan = std::make_shared<CharacterWarmUp>();
    plan->width = uint32_t(s.frame_width);
    plan->height = uint32_t(s.frame_height);
    const Camera camera = orbit_camera_for(s, plan->width, plan->height);
    RenderLights lights;
    plan->settings =
        warm_up_settings(view_render_settings(s, camera, plan->width, plan->height, lights), s.scene_state.anim_skeleton);
    // The settings call above fills the lights, so they can be read only after it.
    plan->lights = lights.records;
    plan->lights_dropped = lights_left_out(lights);
    return plan;
}

void warm_up_character(const std::shared_ptr<CharacterWarmUp>& plan, const Scene& body) {
    // Checked here to save the copy, and again on the thread, because the body may become ready
    // while that thread is starting.
    if (!plan || plan->body_ready.load() || body.positions.empty()) return;
    // The caller moves its scene on into the retarget, so the thread needs a copy it shares
    // ownership of.
    auto copy = std::make_shared<const Scene>(body);
    const bool started = run_detached([plan, copy] {
        if (plan->body_ready.load()) return;
        platform::RenderService& service = render_service();
        const Camera camera = pane_orbit_camera(*copy, plan->width, plan->height);
        const platform::RenderService::PreparedMesh prepared =
            service.prepare_mesh(*copy, camera, plan->settings, plan->lights, plan->lights_dropped, plan->width,
                                 plan->height, never_cancel, nullptr, platform::Render_Pane, 1);
        if (!prepared || prepared->empty || !prepared->refusal_reason.empty() || !prepared->build_failure.empty())
            return;
        (void)service.run_prepared(prepared, never_cancel, nullptr);
    });
    if (!started) TW_INFO("characters: no thread could be had to warm the helper up for the body");
}

}  // namespace tarnwick::dopus
