#include "engine/frame/frame_environment.h"

#include "env/gallery.h"
#include "passes/floor/floor.h"
#include "passes/ground/ground_plan.h"
#include "passes/ibl/ibl.h"

namespace tarnwick::render {

std::array<float, 4> environment_push_of(const Environment& env, const Request_View& request) {
    const wire::RenderSettings& s = request.header.settings;
    const bool on = env.valid && env.specular_cube.view && !(s.flags & (1u << 4));
    if (!on) return {0.0f, 1.0f, 0.0f, 1.0f};
    float yaw = s.env_yaw;
    if (s.flags & (1u << 18)) yaw += environment_auto_yaw(env);
    const float intensity = s.env_intensity > 0.0f ? s.env_intensity : 1.0f;
    return {1.0f, float(env.specular_cube.mip_levels), yaw, intensity};
}

Vk_Error environment_stage(Render_Target& t, Render_Context& c, const Request_View& request) {
    Forward_Pass& f = t.forward;
    if (!f.ibl.prefilter_pipeline) {
        const Vk_Error e = ibl_create(*t.device, t.allocator, f.ibl);
        if (e != Vk_Error::None) return e;
    }
    ibl_ensure_environment(f.ibl, c, environment_for_id(request.header.settings.env_id));
    ibl_bind_forward(f.ibl, f);
    const Environment& env = f.ibl.environment;
    f.environment_push = environment_push_of(env, request);
    t.frame.backdrop.environment_loaded = env.valid;
    t.frame.backdrop.environment_mips = env.valid ? env.specular_cube.mip_levels : 0;
    // The presentation floor's pictures, bound before any sample records.
    floor_prepare(f.floor, c, request, ground_mode_of(request));
    floor_bind_albedo(f.floor, f);
    return Vk_Error::None;
}

}  // namespace tarnwick::render
