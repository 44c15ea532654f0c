#include "engine/serve/warm_up.h"

#include "passes/forward/scene_upload.h"
#include "passes/shadow/shadow_pass.h"
#include "target/target.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::render {

bool warm_up_asked(const Request_View& request) {
    return (request.header.settings.interaction & wire::INTERACTION_WARM_UP) != 0;
}

Vk_Error warm_up_scene(const Device& device, Request_View& request) {
    Render_Target* target = nullptr;
    if (const Vk_Error e = render_target_create(device, target); e != Vk_Error::None) return e;
    Render_Target& t = *target;
    Render_Context& c = context_acquire(t.pool);
    // A context that has drawn keeps its size and its accumulation: a
    // warm-up must not cost the pane's picture. One that never drew is
    // sized for the request first, as its frame would size it.
    Vk_Error e = Vk_Error::None;
    if (c.render_width == 0 || c.render_height == 0)
        e = context_ensure_size(t.pool, c, request.width, request.height, request.width, request.height);
    forward_variants_start_for(t.forward, request);
    if (e == Vk_Error::None) e = place_scene_resources(t.forward, c, request);
    if (e == Vk_Error::None) e = batch_pipelines_take(t.forward);
    if (e == Vk_Error::None) e = shadow_ensure_resources(shadow_inputs(t.forward), t.allocator);
    context_release(t.pool, c);
    return e;
}

}  // namespace tarnwick::render
