// --gpu's options turned into the camera, the settings and the lights of the
// request. The steps run in a fixed order; where two options touch one field
// the later step wins (the light rig, for one, replaces the key colour and
// the shadow and emission values set before it).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "probe_shared.h"
#include "tarnwick/composition/lights/rig_place.h"
#include "tarnwick/look/light_rig.h"
#include "tarnwick/scene/pose.h"
#include "view_options.h"

namespace tarnwick::probe {
namespace {

// Radians in one degree. Only the light yaw passes through it here: 90 * degree gives about
// 1.5708.
constexpr float degree = 0.017453292f;

// A value mapped to 0..1, clamped, as 16 bits.
uint32_t fraction16(float value) {
    // The clamp comes first, so the product stays within 16 bits whatever finite value comes in.
    // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 32768, and 1 gives
    // 65535.5, cut to 65535.
    const float f = std::clamp(value, 0.0f, 1.0f);
    return uint32_t(f * 65535.0f + 0.5f);
}

// Same rounding as fraction16 but to 8 bits: 0.5 gives 128, 1 gives 255. Values outside 0..1 are
// clamped, so a byte cannot spill into its neighbours when three are packed into one word.
uint32_t colour_byte(float value) { return uint32_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The line kinds of a comma list: silhouette 0x2, crease 0x4, border 0x8,
// "all" the three; an unknown item is named on standard error and adds
// nothing.
uint32_t line_kinds(const char* text) {
    uint32_t mask = 0;
    const std::string list = text;
    size_t start = 0;
    // The comparison is <= so that the piece after the last comma is looked at too. An empty text
    // or a trailing comma therefore yields one empty item, which is reported as unknown.
    // "silhouette,crease" returns 0x6.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(start, end - start);
        if (item == "silhouette") mask |= 0x2;
        else if (item == "crease") mask |= 0x4;
        else if (item == "border") mask |= 0x8;
        else if (item == "all") mask |= 0xE;
        else std::fprintf(stderr, "unknown edge kind '%s'; expected silhouette|crease|border|all\n", item.c_str());
        // For the last item end equals the size, so start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return mask;
}

void set_bit(uint32_t& word, uint32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }

// A white light of intensity 1 tied to no object. Bit 0 of the flags alone tells a lit one from an
// unlit one; the caller fills in position, radius and any further flags.
wire::LightRecord fresh_point_light(bool on) {
    wire::LightRecord l;
    l.type = 2;
    l.object = wire::LIGHT_NO_OBJECT;
    l.color[0] = l.color[1] = l.color[2] = 1;
    l.intensity = 1;
    l.flags = on ? 1 : 0;
    return l;
}

}  // namespace

// Copies the parsed rig block field by field into the record the rig functions take. A few names
// differ between the two sides: gobo becomes gobo_kind and gobo_image becomes gobo_picture.
// Nothing is checked or clamped here, and a field added to one side has to be added here as well
// or it is dropped silently.
dopus::LightRigRecord rig_record(const RigBlock& b) {
    dopus::LightRigRecord r;
    r.master = b.master;
    r.falloff = b.falloff;
    for (size_t i = 0; i < 3; ++i) {
        const RigLight& l = b.lights[i];
        dopus::RigLightOverride& o = r.lights[i];
        o.on = l.on;
        o.azimuth = l.azimuth;
        o.elevation = l.elevation;
        o.distance = l.distance;
        o.intensity = l.intensity;
        o.size = l.size;
        for (int k = 0; k < 3; ++k) o.color[k] = l.color[k];
    }
    r.gobo_kind = b.gobo;
    r.gobo_scale = b.gobo_scale;
    r.gobo_offset_u = b.gobo_offset_u;
    r.gobo_offset_v = b.gobo_offset_v;
    r.gobo_rotation = b.gobo_rotation;
    r.gobo_softness = b.gobo_softness;
    r.gobo_intensity = b.gobo_intensity;
    r.gobo_phase = b.gobo_phase;
    r.gobo_picture = b.gobo_image;
    r.gobo_repeat = b.gobo_repeat;
    r.gobo_border = b.gobo_border;
    r.shadow_softness = b.shadow_softness;
    r.shadow_samples = b.shadow_samples;
    r.emissive_gain = b.emissive_gain;
    for (int k = 0; k < 3; ++k) r.key_color[k] = b.key_color[k];
    return r;
}

// Framing follows the posed model as soon as a clip is chosen, also when anim_cpu keeps that clip
// out of the settings in view_request. A negative clip means none and gives the scene's own
// bounds.
Bounds view_bounds(const Scene& scene, const ViewOptions& o) {
    if (o.anim_clip >= 0) return posed_bounds(scene, size_t(o.anim_clip), o.anim_time);
    return scene.bounds;
}

// Two ways to a camera: a given eye makes a free camera, otherwise the bounds are fitted to the
// picture's aspect. All angles are radians; the defaults are a yaw of 35 degrees, a pitch of 25
// and a field of view of 40. The zoom and the aspect matter only to the fitted camera.
Camera view_camera(const ViewOptions& o, const Bounds& bounds, bool z_up) {
    OrbitPose pose;
    pose.yaw = 0.6108652f;
    pose.pitch = 0.4363323f;
    pose.zoom = 1.0f;
    if (o.elev_given) pose.pitch = o.elev;
    if (o.azim_given) pose.yaw = o.azim;
    const float fov = o.focal_given ? fov_from_focal_length(o.focal) : 0.6981317f;
    const uint32_t projection = o.ortho ? 1 : 0;
    if (o.eye_given) {
        // A free camera at the eye, looking back along the orbit direction
        // of the same angles, aimed as far as the model's centre lies.
        const Vec3 eye{o.eye[0], o.eye[1], o.eye[2]};
        // Unit direction from the target towards the eye, built with Y up and then turned to the
        // scene's up axis. Yaw 0 and pitch 0 give (0, 0, 1) before that turn.
        const Vec3 dir = swap_up_axis({std::sin(pose.yaw) * std::cos(pose.pitch), std::sin(pose.pitch),
                                       std::cos(pose.yaw) * std::cos(pose.pitch)},
                                      z_up);
        const Vec3 c{(bounds.min_x + bounds.max_x) * 0.5f, (bounds.min_y + bounds.max_y) * 0.5f,
                     (bounds.min_z + bounds.max_z) * 0.5f};
        const Vec3 d{c.x - eye.x, c.y - eye.y, c.z - eye.z};
        float reach = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // An eye on the model's centre would put the target on the eye and leave no viewing
        // direction, so the distance falls back to 1. The negated test also catches a NaN
        // distance.
        if (!(reach > 1e-3f)) reach = 1;
        const Vec3 target{eye.x - dir.x * reach, eye.y - dir.y * reach, eye.z - dir.z * reach};
        return make_camera(bounds, z_up, eye, target, fov, projection);
    }
    // A picture height of 0 is raised to 1 to keep the division finite.
    const float aspect = float(o.width()) / float(std::max<uint32_t>(1, o.picture_height()));
    return fit_camera_to_bounds(bounds, z_up, aspect, pose, fov, projection);
}

// Starts from the bench defaults and lets the options overwrite them. A negative number generally
// means "not given", which leaves 0 usable as a real value; options where a negative is
// meaningful, such as yaw and exposure, carry a separate _given flag. Several fields are written
// by more than one block, so moving a block changes which option wins.
ViewRequest view_request(const ViewOptions& o, const Scene& scene, const Bounds& bounds) {
    const bool z_up = scene.z_up != 0;
    ViewRequest out;
    wire::RenderSettings& s = out.settings;
    s = bench_render_settings(o.width(), o.picture_height(), o.supersample);

    if (o.env >= 0) s.env_id = uint32_t(o.env);
    if (o.display >= 0) s.display_mode = uint32_t(o.display);
    if (o.env_yaw_given) s.env_yaw = o.env_yaw;
    if (o.env_intensity >= 0) s.env_intensity = o.env_intensity;

    // Bit 0x8 is set by either alpha or no_backdrop and cleared last by backdrop. With alpha and
    // backdrop together the bit ends up clear while background_a stays 0.
    if (o.alpha) {
        s.background_a = 0;
        s.flags |= 0x8;
    }
    if (o.no_backdrop) s.flags |= 0x8;
    if (o.backdrop) s.flags &= ~0x8u;
    if (o.no_env_lighting) s.flags |= 0x10;

    if (o.key_given) {
        // A direction of all zeros points nowhere, so the default direction is kept. The colour
        // and the intensity are still taken.
        if (o.key_dir[0] != 0 || o.key_dir[1] != 0 || o.key_dir[2] != 0) {
            s.key_light_dir_x = o.key_dir[0];
            s.key_light_dir_y = o.key_dir[1];
            s.key_light_dir_z = o.key_dir[2];
        }
        s.key_light_color_r = o.key_color[0];
        s.key_light_color_g = o.key_color[1];
        s.key_light_color_b = o.key_color[2];
        s.key_light_intensity = o.key_intensity;
    }

    if (o.ao_intensity >= 0) s.ao_intensity = o.ao_intensity;
    if (o.ao_radius >= 0) s.ao_radius = o.ao_radius;
    if (o.ao_samples >= 0) s.ao_samples = uint32_t(o.ao_samples);

    // With anim_cpu the clip and its time stay out of the settings and bit 27 is left as it was.
    if (o.anim_clip >= 0 && !o.anim_cpu) {
        s.anim_clip = uint32_t(o.anim_clip);
        s.anim_time = o.anim_time;
        s.flags |= 1u << 27;
    }
    // A motion-only file shows its skeleton.
    if (o.skeleton || (scene.positions.empty() && !scene.clips.empty())) s.flags |= 1u << 28;
    if (o.gnomon) s.flags |= 1u << 26;
    if (o.scale_ref) s.flags |= 1u << 25;
    if (o.capture) s.flags |= 0x1;
    // Ground 0x20, floor 0x40 and grid 0x80 form the group 0xE0 that no_ground clears further
    // down, so these may be set freely here.
    if (o.ground) s.flags |= 0x20;
    if (o.floor) s.flags |= 0x40;

    // The floor fields are copied without a test, so the option defaults replace whatever the
    // bench settings held.
    s.floor_id = o.floor_material;
    s.floor_scale = o.floor_scale;
    s.floor_offset_u = o.floor_pan_x;
    s.floor_offset_v = o.floor_pan_y;
    s.floor_rotation = o.floor_rotation;
    if (o.grid) s.flags |= 0x80;

    if (o.light_size >= 0) s.shadow_softness = o.light_size;
    // Here 0 also counts as "not given". A given gain is held to 0.0625..1024: 0.01 becomes 0.0625
    // and 5000 becomes 1024.
    if (o.emissive_gain > 0) s.emissive_gain = std::clamp(o.emissive_gain, 0.0625f, 1024.0f);

    // The light list has three sources, each replacing the one before: the default rig, the single
    // point light, then the rig block.
    out.lights = wire::default_light_rig();
    if (o.point_light_given) {
        s.flags |= 0x180000;
        // The list keeps three entries with only the first lit. That one then gets bit 0x2 as
        // well, so its flags read 0x3.
        out.lights = {fresh_point_light(true), fresh_point_light(false), fresh_point_light(false)};
        wire::LightRecord& l = out.lights[0];
        l.flags |= 0x2;
        l.position[0] = o.point_light[0];
        l.position[1] = o.point_light[1];
        l.position[2] = o.point_light[2];
        l.intensity = o.point_light[3];
        l.radius = o.point_light[4];
    }
    // Settings and light list are both derived from the same record, so they describe the same
    // rig. A point light given as well loses its place in the list.
    if (o.rig) {
        const dopus::LightRigRecord rig = rig_record(o.rig_block);
        dopus::apply_rig_to_settings(s, rig);
        out.lights = dopus::make_setup_light(rig, bounds, z_up);
    }

    // Placed after the rig so that an explicit sample count wins over the rig's.
    if (o.shadow_samples >= 0) s.shadow_samples = uint32_t(o.shadow_samples);
    if (o.soft_shadow >= 0)
        s.shadow_flags = (s.shadow_flags & ~0xEu) | (uint32_t(std::min(o.soft_shadow, 3)) * 2);
    if (o.raster_effects >= 0) s.raster_effects = uint32_t(o.raster_effects);

    // Three states: negative leaves the bit as it is, 1 sets it, any other value clears it. The
    // jitter works the same way.
    if (o.vary_lighting >= 0) set_bit(s.flags, 0x4, o.vary_lighting == 1);
    if (o.jitter >= 0) set_bit(s.flags, 0x2, o.jitter == 1);

    // The sample count becomes a power of two level in bits 30 and 31: 0 or 1 gives 0, 2 gives 1,
    // 4 gives 2, 8 and above give 3. A count in between rounds down, so 6 gives 2.
    uint32_t msaa_level = 0;
    for (uint32_t m = o.msaa; m > 1 && msaa_level < 3; m /= 2) ++msaa_level;
    s.flags = (s.flags & 0x3FFFFFFFu) | (msaa_level << 30);

    // Kind 0 leaves the gobo untouched, including one the rig has set. Otherwise the kind goes to
    // bits 8 to 10, and for the values below except the border 0 means "keep what is there". Kind
    // 3 writes 0x300 and, with no border given, a border of 0.
    if (o.gobo != 0) {
        s.flags = (s.flags & ~0x700u) | ((o.gobo & 7) << 8);
        if (o.gobo_scale != 0) s.gobo_scale = o.gobo_scale;
        if (o.gobo_offset_u != 0) s.gobo_offset_u = o.gobo_offset_u;
        if (o.gobo_offset_v != 0) s.gobo_offset_v = o.gobo_offset_v;
        if (o.gobo_rotation != 0) s.gobo_rotation = o.gobo_rotation;
        if (o.gobo_softness != 0) s.gobo_softness = o.gobo_softness;
        if (o.gobo_intensity != 0) s.gobo_intensity = o.gobo_intensity;
        if (o.gobo_phase != 0) s.gobo_phase = o.gobo_phase;
        if (o.gobo_image != 0) s.gobo_image_id = uint32_t(o.gobo_image);
        if (o.gobo_repeat != 0) s.gobo_repeat = o.gobo_repeat;
        // Stripes, window, dapple and caustics are patterns that tile; the
        // others fade at the border.
        s.gobo_border = o.gobo_border >= 0 ? o.gobo_border : (o.gobo >= 2 && o.gobo <= 5 ? 0.0f : 1.0f);
    }

    if (o.ev_given) s.exposure_ev = o.ev;
    if (o.gamma > 0) s.gamma = o.gamma;
    if (o.op >= 0) s.tonemap_op = uint32_t(o.op);
    if (o.channel >= 0) s.channel_view = uint32_t(o.channel);

    // Run after every line here that sets these bits, so the "no" options win. no_ground takes the
    // floor and the grid away too; no_grid takes only the grid.
    if (o.no_ground) s.flags &= ~0xE0u;
    if (o.no_grid) s.flags &= ~0x80u;

    if (o.bloom >= 0) s.bloom_intensity = o.bloom;
    if (o.bloom_threshold >= 0) s.bloom_threshold = o.bloom_threshold;
    if (o.bloom_no_backdrop) s.flags |= 1u << 29;

    if (o.dof) s.flags |= 0x800;
    // Focus bias and rotation are written even without dof; the range and the strength only when
    // given.
    s.dof_focus_bias = o.dof_focus;
    s.dof_bokeh_rotation = o.dof_rotation;
    if (o.dof_range >= 0) s.dof_focus_range = o.dof_range;
    if (o.dof_strength >= 0) s.dof_strength = o.dof_strength;
    // The blade count is stored less 2 in bits 13 to 15: 3 becomes 1 (0x2000) and 9 becomes 7
    // (0xE000). Counts below 3 leave the field alone.
    if (o.bokeh >= 3) s.flags = (s.flags & ~0xE000u) | (((o.bokeh - 2) & 7) << 13);

    // Any of the three switches turns on the shared effect bit 0x8; the accum flags then tell
    // which of them were asked for.
    if (o.accum || o.accum_shadows || o.accum_motion) {
        s.heavy_effects |= 0x8;
        if (o.accum) s.accum_flags |= 0x1;
        if (o.accum_shadows) s.accum_flags |= 0x2;
        if (o.accum_motion) s.accum_flags |= 0x4;
    }

    // Everything in this block depends on volumetric; the other vol_ options have no effect
    // without it.
    if (o.volumetric) {
        s.heavy_effects |= 0x4;
        if (o.vol_lights >= 0) s.volumetric_flags = (s.volumetric_flags & ~0x7u) | (uint32_t(o.vol_lights) & 7);
        if (o.vol_bloom) s.volumetric_flags |= 0x8;
        if (o.vol_quality >= 0)
            s.volumetric_flags = (s.volumetric_flags & ~0x300u) | ((uint32_t(o.vol_quality) & 3) << 8);
        // Density and height share one word, density in the low half and height in the high half,
        // so each write masks out only its own half. Density maps 0.005..2 to 0..65535 and height
        // 0.1..8 likewise; a density of 0 clamps to the same 0 as 0.005.
        if (o.vol_density >= 0)
            s.volumetric_medium = (s.volumetric_medium & 0xFFFF0000u) | fraction16((o.vol_density - 0.005f) / 1.995f);
        if (o.vol_height >= 0)
            s.volumetric_medium = (s.volumetric_medium & 0xFFFFu) | (fraction16((o.vol_height - 0.1f) / 7.9f) << 16);
        // Negative values are real here, so a value above 0.9 stands for "not given". The range
        // -0.9..0.9 maps to 0..65535, and 0 lands on 32768.
        if (o.vol_anisotropy <= 0.9f)
            s.volumetric_scatter =
                (s.volumetric_scatter & 0xFFFF0000u) | fraction16((o.vol_anisotropy + 0.9f) / 1.8f);
        // The factor 0.125 maps 0..8 to the full range: 1 is stored as 8192 in the high half.
        if (o.vol_intensity >= 0)
            s.volumetric_scatter = (s.volumetric_scatter & 0xFFFFu) | (fraction16(o.vol_intensity * 0.125f) << 16);
        // The first component alone tells whether a colour was given. It is packed with red on
        // top: (1, 0.5, 0) becomes 0xFF8000.
        if (o.vol_color[0] >= 0)
            s.volumetric_color = colour_byte(o.vol_color[0]) << 16 | colour_byte(o.vol_color[1]) << 8 |
                                 colour_byte(o.vol_color[2]);
    }

    if (o.accum_aperture >= 0) s.accum_aperture = o.accum_aperture;
    if (o.accum_focus >= 0) s.accum_focus_distance = o.accum_focus;
    if (o.accum_blades >= 0) s.accum_blades = uint32_t(o.accum_blades);
    if (o.accum_blade_rotation >= 0) s.accum_blade_rotation = o.accum_blade_rotation;

    if (o.lines) {
        const uint32_t mask = line_kinds(o.lines);
        // When no item was recognised the old flags stay. Otherwise the whole word is replaced:
        // kinds in bits 1 to 3, style in bits 4 and 5, and bit 0 set. "crease" with style 2 gives
        // 0x25.
        if (mask != 0) s.freestyle_flags = mask | (uint32_t(o.line_style) & 3) << 4 | 0x1;
    }
    if (o.line_thickness >= 0) s.freestyle_thickness = o.line_thickness;
    if (o.line_opacity >= 0) s.freestyle_opacity = o.line_opacity;
    if (o.line_threshold >= 0) s.freestyle_depth_threshold = o.line_threshold;
    if (o.line_crease >= 0) s.freestyle_crease_angle = o.line_crease;
    if (o.line_fade >= 0) s.freestyle_depth_fade = o.line_fade;

    if (o.wire_width >= 0) s.wireframe_width = o.wire_width;
    if (o.backdrop_source >= 0) s.backdrop_source = uint32_t(o.backdrop_source);
    if (o.backdrop_blend >= 0) s.backdrop_blend = o.backdrop_blend;
    s.backdrop_exposure_ev = o.backdrop_ev;
    if (o.backdrop_blur >= 0) s.backdrop_blur = o.backdrop_blur;
    if (o.backdrop_image >= 0) s.backdrop_image_id = uint32_t(o.backdrop_image);
    if (o.backdrop_far[0] >= 0) {
        s.backdrop_color2_r = o.backdrop_far[0];
        s.backdrop_color2_g = o.backdrop_far[1];
        s.backdrop_color2_b = o.backdrop_far[2];
    }

    if (o.cel >= 0) s.cartoon_bands = o.cel;
    if (o.cel_softness >= 0) s.cartoon_band_softness = o.cel_softness;
    if (o.rim >= 0) s.cartoon_rim_strength = o.rim;
    if (o.rim_width >= 0) s.cartoon_rim_width = o.rim_width;
    if (o.halftone >= 0) s.cartoon_halftone_strength = o.halftone;
    if (o.halftone_scale >= 0) s.cartoon_halftone_scale = o.halftone_scale;
    if (o.halftone_angle_given) s.cartoon_halftone_angle = o.halftone_angle;
    if (o.halftone_shape >= 0) s.cartoon_flags = uint32_t(o.halftone_shape) & 3;
    if (o.posterize >= 0) s.cartoon_posterize_levels = o.posterize;

    // The grey fills all three channels; an ink colour given as well overwrites it below.
    if (o.line_grey >= 0) s.freestyle_color_r = s.freestyle_color_g = s.freestyle_color_b = o.line_grey;
    if (o.line_ink[0] >= 0) {
        s.freestyle_color_r = o.line_ink[0];
        s.freestyle_color_g = o.line_ink[1];
        s.freestyle_color_b = o.line_ink[2];
    }

    // Last on purpose: the turn works on the settings and the light list as they finally stand.
    // Done earlier, a point light or a rig would replace the lights already turned.
    if (o.light_yaw_given) dopus::turn_lights(s, out.lights, o.light_yaw * degree, bounds, z_up);
    return out;
}

}  // namespace tarnwick::probe
