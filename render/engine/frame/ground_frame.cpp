#include "engine/frame/ground_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/frame/draw_frame.h"
#include "frame_data/frame_switches.h"
#include "frame_data/pose.h"
#include "passes/forward/scene_upload.h"
#include "passes/ground/ground_pass.h"
#include "passes/reflection/reflection.h"
#include "passes/skyvis/skyvis.h"

namespace tarnwick::render {

void ground_constants_into(Frame_Constants& k, const Ground_Plan& p, const Sky_Field& sky, bool floor_texture,
                           const std::array<float, 3>& floor_average, float exposure_ev) {
    std::copy(p.point.begin(), p.point.end(), k.ground_point);
    k.ground_extent = p.extent;
    k.ground_fade[0] = p.fade_start;
    k.ground_fade[1] = p.fade_end;
    // The grid lines keep their brightness whatever the exposure: a host
    // that raises the exposure to balance a dim sun of the file (and lowers
    // the environment and the background by as much) would else show them
    // that much brighter.
    const float compensation = std::isfinite(exposure_ev) ? std::exp2(-exposure_ev) : 1.0f;
    k.grid_first = p.grid_constants[0] * compensation;
    k.ground_tier_factor = p.quality;
    const std::array<float, 3> colour =
        p.mode == Ground_Mode::Presentation_Floor && floor_texture ? floor_average : p.colour;
    std::copy(colour.begin(), colour.end(), k.floor_color);
    k.ground_mode = p.mode == Ground_Mode::Grid_Only ? 0.0f : float(uint32_t(p.mode));
    k.grid_spacing = p.grid_spacing;
    k.ground_line_flag = p.grid ? 1.0f : 0.0f;
    std::copy(p.normal.begin(), p.normal.end(), k.ground_normal);
    // A print cut stands at its height above the ground: the plane's offset
    // along its normal joins the height the settings gave.
    if (k.print_cut[1] > 0.0f)
        k.print_cut[0] += p.point[0] * p.normal[0] + p.point[1] * p.normal[1] + p.point[2] * p.normal[2];
    k.grid_line_width = p.no_grid_lines ? 0.0f : std::max(p.line_width, 1e-6f);
    k.grid_constants[0] = p.grid_constants[1];
    k.grid_constants[1] = p.grid_constants[2];
    k.grid_constants[2] = p.grid_constants[3];
    k.floor_texture_on = floor_texture ? 1.0f : 0.0f;
    if (sky.valid) {
        k.sky_visibility[0] = 1.0f;
        k.sky_visibility[1] = sky.origin_x;
        k.sky_visibility[2] = sky.origin_y;
        k.sky_visibility[3] = sky.inverse_cell;
        static_assert(sizeof(sky.cells) == sizeof(k.sky_field));
        std::memcpy(k.sky_field, sky.cells.data(), sizeof(k.sky_field));
    }
}

Sky_Inputs sky_inputs_of(const Request_View& request, std::span<const std::array<float, 12>> palette,
                         const Ground_Plan& plan, const std::array<float, 6>& box,
                         std::span<const float> placed_positions) {
    const wire::RenderSettings& s = request.header.settings;
    Sky_Inputs sky;
    sky.geometry_key = request.header.geometry_id ? request.header.geometry_id : request.header.scene_id;
    sky.transform_key = request.placements_hash;
    sky.ground_mode = uint32_t(plan.mode);
    const size_t vertices = request.positions.size() / 3;
    sky.animated = skeleton_animated(request) && !request.skin.empty() && request.skin.size() == vertices &&
                   !palette.empty();
    sky.anim_clip = int32_t(s.anim_clip);
    sky.anim_time = s.anim_time;
    sky.centre = plan.point;
    sky.normal = plan.normal;
    sky.bounds = box;
    sky.indices = request.indices;
    if (sky.animated) {
        sky.pose_hash = sky_pose_hash(s.actor_count, s.actor_clip, s.actor_time, request.header.skin_id, s.pose_revision);
        // Skinned from the positions as sent, then placed.
        sky.positions = request.positions;
        sky.skin = request.skin;
        sky.palette = palette;
        sky.objects = request.objects;
        sky.placements = request.placements;
    } else {
        sky.positions = placed_positions.empty() ? request.positions : placed_positions;
    }
    return sky;
}

Vk_Error ground_frame_prepare(Render_Target& t, Render_Context& c, const Request_View& request,
                              std::array<float, 2> jitter, Ground_Frame& out) {
    Forward_Pass& f = t.forward;
    if (!f.ground.device) {
        if (const Vk_Error e = ground_create(*t.device, f.ground); e != Vk_Error::None) return e;
    }
    // The plain one-sample forms: a frame fails without them.
    if (const Vk_Error e = ground_pipelines(f.ground, 1, 0); e != Vk_Error::None) return e;
    std::array<float, 6> box = scene_box(f);
    if (!(box[0] <= box[3])) box = {};
    out.plan = ground_plan_of(box, request, t.device->report.tier, t.device->options);
    out.constants =
        ground_constants_of(request, c.render_width, c.render_height, jitter, f.environment_push, t.device->options);
    out.soft = soft_shadow_wanted(request, t.device->options);
    if (out.plan.mode != Ground_Mode::None && ground_pipelines(f.ground, c.sample_count, 0) != Vk_Error::None)
        ground_pipelines(f.ground, 1, 0);

    // A moving view's frame goes without the floor's mirror.
    reflect_ensure_targets(f, c, !view_moving_frame(request) && floor_reflect_wanted(f, request, out.plan),
                           reflect_resolution_divisor(request, t.device->options));
    if (!reflect_active(f, c)) out.constants.reflection_levels = 0.0f;

    // The sky field of a presentation floor, from the placed geometry posed
    // by the palette the forward pass skins with.
    std::span<const std::array<float, 12>> palette;
    if (scene_resident(f, request.header.scene_id)) palette = f.scene.joint_scratch;
    Sky_Inputs sky = sky_inputs_of(request, palette, out.plan, box, scene_placed_positions(f.scene, request));
    sky.switch_on = t.device->options.sky_occlusion;
    skyvis_prepare(f.sky, sky);

    return Vk_Error::None;
}

}  // namespace tarnwick::render
