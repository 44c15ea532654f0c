/*
 * Readies the pictures a frame's environment needs and hands them to the passes that hold them.
 * One entry point can run ahead of requests to create the lighting pass and try the cache for the
 * default environment; another serves the backdrop alone. The per-request stage creates the
 * lighting pass if still needed, has it hold the requested environment, then derives the pushed
 * values and frame report from what is actually held. Floor pictures come last. The passes live in
 * the render target, so later frames find what earlier ones left there.
 */
#include "engine/frame/frame_environment.h"

#include "env/backdrops.h"
#include "env/floor_pictures.h"
#include "env/gallery.h"
#include "env/picture.h"
#include "passes/common/backdrop.h"
#include "passes/floor/floor.h"
#include "passes/forward/forward_sets.h"
#include "passes/ground/ground_plan.h"
#include "passes/ibl/ibl.h"

namespace tarnwick::render {

namespace {

Floor_Files floor_files_of(const Floor_Pick& pick, const Helper_Options& options) {
    const bool user = pick.user != 0;
    Floor_Files files;
    files.folder = user ? floor_user_dir(options) : floors_dir();
    files.stem = user ? floor_hash_stem(pick.user) : floor_stem(pick.material);
    // An empty folder would turn the base into a path at the filesystem root, so the files go back
    // with only the stem set. Further down, a picture that fails to load leaves just its own
    // member empty.
    if (files.folder.empty()) return files;
    const std::string base = files.folder + "/" + files.stem;
    if (auto albedo = floor_load_png(base + "_albedo.png", 4)) files.albedo = std::move(*albedo);
    if (auto normal = floor_load_png(base + "_normal.png", 2)) files.normal = std::move(*normal);
    return files;
}

}  // namespace

std::array<float, 4> environment_push_of(const Environment& env, const Request_View& request) {
    const wire::RenderSettings& s = request.header.settings;
    const bool on = env.valid && env.specular_cube.view && !(s.flags & (1u << 4));
    if (!on) return {0.0f, 1.0f, 0.0f, 1.0f};
    // With env_yaw 0.5, bit 18 set, an automatic yaw of 0.25, 6 mips and intensity 0, the result
    // is {1, 6, 0.75, 1}.
    float yaw = s.env_yaw;
    if (s.flags & (1u << 18)) yaw += environment_auto_yaw(env);
    const float intensity = s.env_intensity > 0.0f ? s.env_intensity : 1.0f;
    return {1.0f, float(env.specular_cube.mip_levels), yaw, intensity};
}

Vk_Error backdrop_stage(Forward_Pass& f, Render_Context& c, const Request_View& request) {
    if (!f.allocator || !c.device) return Vk_Error::None;
    const std::string wanted = backdrop_wanted_path(request, c.device->options);
    if (!backdrop_needs_picture(f.backdrop, c, wanted))
        return backdrop_show(f.backdrop, c, wanted, nullptr, *f.allocator);
    // The decoder reads the header first and refuses a picture beyond its
    // limits before decoding any pixel.
    Result<Rgba8_Picture> decoded = decode_picture_file(wanted);
    // A failed decode is passed on too, so the pass sees the error; the result is a local, so the
    // pointer is good only during this call.
    return backdrop_show(f.backdrop, c, wanted, &decoded, *f.allocator);
}

Vk_Error environment_ahead(Render_Target& t) {
    Forward_Pass& f = t.forward;
    // The layout doubles as the "already made" mark, shared with environment_stage: whichever runs
    // first creates the pass.
    if (!f.ibl.prefilter_layout)
        if (const Vk_Error e = ibl_create(*t.device, t.allocator, f.ibl); e != Vk_Error::None) return e;
    const std::string path = environment_for_id(options_of(t.device), wire::RenderSettings{}.env_id, false);
    if (path.empty()) return Vk_Error::None;
    Render_Context& c = context_acquire(t.pool);
    ibl_take_from_cache(f.ibl, c, path);
    context_release(t.pool, c);
    return Vk_Error::None;
}

Vk_Error environment_stage(Render_Target& t, Render_Context& c, const Request_View& request) {
    Forward_Pass& f = t.forward;
    if (!f.ibl.prefilter_layout) {
        const Vk_Error e = ibl_create(*t.device, t.allocator, f.ibl);
        if (e != Vk_Error::None) return e;
    }
    const Helper_Options& options = options_of(t.device);
    // Must precede the binding and the push, which both read the environment held after this call.
    ibl_ensure_environment(f.ibl, c, environment_for_id(options, request.header.settings.env_id));
    ibl_bind_forward(f.ibl, f);
    const Environment& env = f.ibl.environment;
    f.environment_push = environment_push_of(env, request);
    t.frame.backdrop.environment_loaded = env.valid;
    // Reports 0 mips without a valid environment, whereas the push then carries 1.
    t.frame.backdrop.environment_mips = env.valid ? env.specular_cube.mip_levels : 0;
    // The presentation floor's pictures, read when the pass does not hold
    // them and bound before any sample records.
    if (floor_prepare(f.floor, c, request, ground_mode_of(request, options)))
        floor_show(f.floor, c, floor_files_of(f.floor.wanted, options));
    // Runs even when no pictures were read this frame, and after floor_show so that newly shown
    // ones are bound.
    floor_bind_albedo(f.floor, f);
    return Vk_Error::None;
}

}  // namespace tarnwick::render
