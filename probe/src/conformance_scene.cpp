// The fixed inputs of the conformance request. Values are chosen so that a
// field read from the wrong offset, or swapped with a neighbour, shows as a
// wrong value in the described fields.
#include <cstring>
#include <string>
#include <utility>

#include "conformance.h"
#include "fixture_pieces.h"
#include "tarnwick/import/mesh_validate.h"

namespace tarnwick::probe {

namespace {

// One row of the texture-slot table: the slot's texture and UV transform.
struct SlotValues {
    // Index into the scene's two textures, 0 for albedo and 1 for normal; -1 lies outside them.
    int32_t texture;
    // The two scales differ in 15 of the 18 rows, so reading one for the other shows there; the
    // first three rows use equal pairs.
    float scale_x, scale_y;
};

// In the record's slot order; offsets are 0.05 n (negated for y) and
// rotations 0.125 n for slot number n counted from 1.
constexpr SlotValues slot_values[18] = {
    {0, 7, 7},       {-1, 3, 3},       {1, 2, 2},        {-1, 1.5f, 2.5f},  {0, 0.5f, 4},     {1, 1.25f, 0.75f},
    {0, 6, 5},       {-1, 8, 9},       {0, 1.75f, 3.25f}, {1, 2.25f, 0.25f}, {-1, 3.75f, 4.25f}, {0, 4.5f, 5.5f},
    {1, 5.25f, 6.75f}, {-1, 6.5f, 0.75f}, {0, 7.25f, 1.25f}, {1, 8.5f, 2.75f}, {-1, 9.25f, 3.75f}, {0, 0.625f, 4.75f},
};

// Pointers to one slot's six members inside a Material, which lets a loop fill members that have
// separate names. They are valid as long as that Material is.
struct SlotRefs {
    int32_t* texture;
    float *offset_x, *offset_y, *rotation, *scale_x, *scale_y;
};

// Builds the member names by pasting: TW_SLOT(normal) takes the addresses of m.normal_texture,
// m.normal_uv_offset_x and so on. It relies on a Material called m being in scope.
#define TW_SLOT(name)                                                                                     \
    SlotRefs {                                                                                            \
        &m.name##_texture, &m.name##_uv_offset_x, &m.name##_uv_offset_y, &m.name##_uv_rotation,           \
            &m.name##_uv_scale_x, &m.name##_uv_scale_y                                                    \
    }

// Fills the 18 slots by position, so this list and slot_values must keep the same order and
// length. An entry inserted in one of them alone would give the later slots their neighbour's
// values.
void set_slots(Material& m) {
    const SlotRefs slots[18] = {
        TW_SLOT(base_color),          TW_SLOT(metallic_roughness),
        TW_SLOT(normal),              TW_SLOT(occlusion),
        TW_SLOT(emissive),            TW_SLOT(thickness),
        TW_SLOT(diffuse_transmission), TW_SLOT(diffuse_transmission_color),
        TW_SLOT(sheen_color),         TW_SLOT(sheen_roughness),
        TW_SLOT(specular),            TW_SLOT(specular_color),
        TW_SLOT(clearcoat),           TW_SLOT(clearcoat_roughness),
        TW_SLOT(clearcoat_normal),    TW_SLOT(iridescence),
        TW_SLOT(iridescence_thickness), TW_SLOT(anisotropy),
    };
    for (int i = 0; i < 18; ++i) {
        // Slots are counted from 1 so that the first one also gets an offset and a rotation other
        // than 0. The third, normal, gets texture 1, offsets 0.15 and -0.15, rotation 0.375 and
        // scale 2 by 2.
        const float n = float(i + 1);
        *slots[i].texture = slot_values[i].texture;
        *slots[i].offset_x = 0.05f * n;
        *slots[i].offset_y = -(0.05f * n);
        *slots[i].rotation = 0.125f * n;
        *slots[i].scale_x = slot_values[i].scale_x;
        *slots[i].scale_y = slot_values[i].scale_y;
    }
}

#undef TW_SLOT

// The fully populated material: factors here, texture slots through set_slots. Values differ
// between adjacent fields but are not unique overall; 0.9, for example, serves the thickness, the
// red attenuation and the blue specular colour. A new field should differ from those next to it.
Material first_material() {
    Material m;
    m.base_color_r = 0.11f;
    m.base_color_g = 0.22f;
    m.base_color_b = 0.33f;
    m.base_color_a = 0.44f;
    m.metallic_factor = 0.55f;
    m.roughness_factor = 0.66f;
    m.normal_scale = 0.77f;
    m.occlusion_strength = 0.88f;
    m.emissive_r = 0.12f;
    m.emissive_g = 0.23f;
    m.emissive_b = 0.34f;
    m.emissive_strength = 2.5f;
    // Alpha mode, cutoff and the double-sided flag differ from the second material's, so reading
    // the wrong material of the two shows in these fields as well.
    m.alpha_mode = 1;
    m.alpha_cutoff = 0.375f;
    m.double_sided = 0;
    m.transmission_factor = 0.625f;
    m.ior = 1.45f;
    m.thickness_factor = 0.9f;
    m.attenuation_distance = 3.25f;
    m.attenuation_r = 0.9f;
    m.attenuation_g = 0.8f;
    m.attenuation_b = 0.7f;
    m.diffuse_transmission_factor = 0.3125f;
    m.diffuse_transmission_r = 0.84f;
    m.diffuse_transmission_g = 0.8f;
    m.diffuse_transmission_b = 0.74f;
    m.sheen_color_r = 0.13f;
    m.sheen_color_g = 0.24f;
    m.sheen_color_b = 0.35f;
    m.sheen_roughness_factor = 0.46f;
    m.specular_factor = 0.57f;
    m.specular_color_r = 0.68f;
    m.specular_color_g = 0.79f;
    m.specular_color_b = 0.9f;
    m.clearcoat_factor = 0.15f;
    m.clearcoat_roughness_factor = 0.26f;
    m.clearcoat_normal_scale = 0.37f;
    m.iridescence_factor = 0.48f;
    m.iridescence_ior = 1.87f;
    // The minimum is below the maximum, and both lie far from the fractions around them.
    m.iridescence_thickness_min = 137;
    m.iridescence_thickness_max = 462;
    m.anisotropy_strength = 0.59f;
    m.anisotropy_rotation = 1.125f;
    m.dispersion = 0.64f;
    set_slots(m);
    return m;
}

// The sparse counterpart: members not named here keep Material's own defaults, so the request also
// carries a material with default fields. A change of those defaults therefore changes the
// conformance bytes.
Material second_material() {
    Material m;
    m.base_color_r = 0.91f;
    m.base_color_g = 0.81f;
    m.base_color_b = 0.71f;
    m.base_color_a = 1;
    m.metallic_factor = 1;
    m.roughness_factor = 0.05f;
    m.alpha_mode = 2;
    m.alpha_cutoff = 0.25f;
    m.double_sided = 1;
    m.ior = 1.5f;
    // The one texture slot set here; the first material uses -1 for the same slot.
    m.diffuse_transmission_texture = 1;
    return m;
}

SceneTexture pfm_texture(std::string name, float a, float b, float c) {
    SceneTexture t;
    t.name = std::move(name);
    // The three numbers go into a small picture made in memory, so the scene depends on no image
    // file.
    t.source = make_pfm_2x2(a, b, c);
    return t;
}

}  // namespace

// The parts are built in dependency order: the skin is sized from the positions and the second
// clip from the bones, so both must exist before them.
Scene conformance_scene() {
    Scene s;
    s.positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    s.normals = std::vector<Vec3>(4, Vec3{0, 0, 1});
    s.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Two triangles sharing the edge 1-2. Both wind counter-clockwise seen from +z, in agreement
    // with the normals above.
    s.indices = std::vector<uint32_t>{0, 1, 2, 2, 1, 3};
    s.has_normals = 1;

    s.textures.push_back(pfm_texture("albedo", 0.25f, 0.5f, 0.75f));
    s.textures.push_back(pfm_texture("normal", 0.5f, 0.5f, 1.0f));
    s.materials = {first_material(), second_material()};
    // One entry per triangle: the first uses material 0, the second material 1, so both materials
    // are referenced.
    s.triangle_materials = std::vector<uint32_t>{0, 1};

    for (int i = 0; i < 3; ++i) {
        Bone bone;
        bone.name = "bone" + std::to_string(i);
        // The parents are -1, 0 and 1: a root and a chain below it, with each parent stored before
        // its child.
        bone.parent = i - 1;
        // Adds to the matrix the bone starts with, by an amount that grows with both bone and
        // element: element 5 of bone 1 gains 2 x 5 / 64 = 0.15625. Element 0 gains nothing.
        // Sixty-fourths are exact in a float, so the amounts carry no rounding.
        for (int k = 0; k < 16; ++k) bone.inverse_bind.m[k] += float(i + 1) * float(k) / 64.0f;
        // The translation differs per bone, with x and y of opposite sign: bone 2 rests at (1.5,
        // -1.5, 0.5).
        bone.rest.translation = {float(i + 1) * 0.5f, -float(i + 1) * 0.5f, 0.5f};
        bone.rest.scale = {1.25f, 1.25f, 1.25f};
        s.bones.push_back(std::move(bone));
    }

    std::vector<SkinInfluence> skin(s.positions.size());
    for (size_t v = 0; v < skin.size(); ++v) {
        // Each vertex names two different bones, wrapping round the three: vertex 2 uses bones 2
        // and 0, vertex 3 uses 0 and 1.
        skin[v].bones[0] = uint16_t(v % 3);
        skin[v].bones[1] = uint16_t((v + 1) % 3);
        // The two weights are unequal, so a swap shows, and they add up to exactly 1.
        skin[v].weights[0] = 0.625f;
        skin[v].weights[1] = 0.375f;
    }
    s.skin = std::move(skin);

    // The clips cover two shapes. Clip 0 has 2 frames for the 2 bones from bone 1 on, so 4 poses;
    // clip 1 has a bone_count of 0 and 3 frames with a pose for each of the 3 bones, so 9.
    for (int c = 0; c < 2; ++c) {
        AnimClip clip;
        clip.name = "clip" + std::to_string(c);
        // One interval of 1/30 second between frames: 2 frames last 1/30 and 3 frames last 2/30.
        clip.duration = float(c + 1) / 30.0f;
        clip.frame_count = uint32_t(c + 2);
        clip.first_bone = c == 0 ? 1 : 0;
        clip.bone_count = c == 0 ? 2 : 0;
        // Must agree with first_bone and bone_count above, since the pose array is sized from it.
        const uint32_t per_frame = c == 0 ? 2 : uint32_t(s.bones.size());
        std::vector<BonePose> poses(clip.frame_count * per_frame);
        for (size_t m = 0; m < poses.size(); ++m)
            poses[m].translation = {0.25f * float(m), float(c), -float(m)};
        clip.poses = std::move(poses);
        s.clips.push_back(std::move(clip));
    }

    Result<Scene> checked = validate_mesh(s, nullptr, nullptr, 0);
    // The validator's scene is returned, not the one built here. A refusal becomes an empty scene,
    // which the caller recognises by its missing positions.
    return checked.ok() ? std::move(checked.value()) : Scene{};
}

Camera conformance_camera() {
    Camera c;
    // The line from eye to target is (-1.25, -2, -2.75). It is not parallel to up, so the view has
    // a defined orientation.
    c.eye = {1.5f, 2.5f, 3.5f};
    c.target = {0.25f, 0.5f, 0.75f};
    c.up = {0, 1, 0};
    c.fov_y_radians = 0.6981317f;
    c.near_z = 0.125f;
    c.far_z = 128;
    return c;
}

wire::RenderSettings conformance_settings() {
    wire::RenderSettings s;
    // Nothing may come from the defaults: the fields not named below are 0.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    // Width and height differ, so exchanging them shows.
    s.output_width = 256;
    s.output_height = 192;
    s.flags = 0x0928A806;
    s.exposure_ev = 1.5f;
    s.tonemap_op = 3;
    s.gamma = 2.1f;
    s.channel_view = 5;
    s.background_r = 0.125f;
    s.background_g = 0.25f;
    s.background_b = 0.375f;
    s.background_a = 0.5f;
    s.key_light_dir_x = 0.1f;
    s.key_light_dir_y = 0.2f;
    s.key_light_dir_z = 0.3f;
    s.key_light_color_r = 0.4f;
    s.key_light_color_g = 0.5f;
    s.key_light_color_b = 0.6f;
    s.key_light_intensity = 1.75f;
    s.env_id = 7;
    s.env_yaw = 0.875f;
    s.env_intensity = 1.25f;
    s.ao_radius = 0.3125f;
    s.ao_intensity = 0.75f;
    s.ao_samples = 12;
    s.shadow_softness = 0.0625f;
    s.shadow_samples = 6;
    s.shadowed_lights_max = 3;
    s.bloom_threshold = 1.125f;
    s.bloom_intensity = 0.25f;
    s.bloom_radius = 0.03125f;
    s.display_mode = 2;
    s.supersample = 2;
    s.texture_cap_px = 4096;
    s.jitter_seed = 0x5EED1234;
    s.dof_focus_bias = -0.375f;
    s.dof_focus_range = 0.6875f;
    s.dof_strength = 0.0390625f;
    s.dof_bokeh_rotation = 0.21875f;
    s.freestyle_flags = 47;
    s.freestyle_thickness = 2.75f;
    s.freestyle_opacity = 0.84375f;
    s.freestyle_color_r = 0.046875f;
    s.freestyle_color_g = 0.078125f;
    s.freestyle_color_b = 0.109375f;
    s.freestyle_depth_threshold = 0.015625f;
    s.freestyle_edge_softness = 1.375f;
    s.freestyle_crease_angle = 42.5f;
    s.freestyle_crease_softness = 0.1875f;
    s.freestyle_depth_fade = 0.65625f;
    s.freestyle_dash_length = 9.25f;
    s.freestyle_dash_gap = 3.75f;
    s.wireframe_width = 6.25f;
    s.backdrop_source = 2;
    s.backdrop_blend = 0.703125f;
    s.backdrop_exposure_ev = -1.625f;
    s.backdrop_blur = 0.359375f;
    s.backdrop_color2_r = 0.140625f;
    s.backdrop_color2_g = 0.171875f;
    s.backdrop_color2_b = 0.203125f;
    s.backdrop_image_id = 5;
    // The time lies inside both clips, which last 1/30 and 2/30 second.
    s.anim_time = 0.03125f;
    s.anim_clip = 1;
    s.cartoon_flags = 1;
    s.cartoon_bands = 4.5f;
    s.cartoon_band_softness = 0.28125f;
    s.cartoon_rim_strength = 0.59375f;
    s.cartoon_rim_width = 0.46875f;
    s.cartoon_halftone_strength = 0.71875f;
    s.cartoon_halftone_scale = 11.5f;
    s.cartoon_halftone_angle = 22.5f;
    s.cartoon_posterize_levels = 7.5f;
    s.cartoon_rim_color_r = 0.15625f;
    s.cartoon_rim_color_g = 0.34375f;
    s.cartoon_rim_color_b = 0.90625f;
    s.cartoon_flatten = 0.65625f;
    s.floor_id = 5;
    s.floor_scale = 1.8125f;
    s.floor_offset_u = -0.6875f;
    s.floor_offset_v = 2.3125f;
    s.floor_rotation = 0.78125f;
    // The eight bytes all differ, so a wrong byte order or exchanged halves would show in the
    // value.
    s.floor_user_hash = 0x0FEDCBA987654321ull;
    s.floor_height = -0.09375f;
    s.gobo_scale = 2.625f;
    s.gobo_offset_u = -0.8125f;
    s.gobo_offset_v = 1.4375f;
    s.gobo_rotation = 0.53125f;
    s.gobo_softness = 0.34375f;
    s.gobo_intensity = 0.90625f;
    s.gobo_phase = 3.15625f;
    s.gobo_image_id = 3;
    s.gobo_repeat = 2;
    s.gobo_border = 0.28125f;
    s.accum_flags = 7;
    s.accum_aperture = 0.078125f;
    s.accum_focus_distance = 1.1875f;
    s.accum_blades = 6;
    s.accum_blade_rotation = 0.40625f;
    s.accum_shutter = 172.5f;
    s.emissive_gain = 37.5f;
    s.volumetric_flags = 0x20F;
    s.volumetric_color = 0x004080BF;
    // The upper and lower 16 bits differ here and in the next value, so exchanged halves are
    // visible.
    s.volumetric_medium = 0x56781234;
    s.volumetric_scatter = 0xDEF09ABC;
    s.raster_effects = 10;
    s.reserved_count = 1;
    // A field added to the block stays 0 until it gets a line above, and a 0 cannot be told from
    // another field that is 0.
    return s;
}

std::vector<wire::LightRecord> conformance_lights() {
    // Holds the members that the five lights set in common; the cone, edge and key members are
    // filled in after the loop. The arrays must match LightRecord's in size, because the copies
    // below use the record's sizes.
    struct Row {
        uint32_t type, source, flags, object;
        float position[3], range, direction[3], radius, color[3], intensity;
    };
    // The fourth row is the spot light, the one with a direction. The last two rows name object 0,
    // while the first three use LIGHT_NO_OBJECT.
    static constexpr Row rows[5] = {
        {2, 0, 2, wire::LIGHT_NO_OBJECT, {1.5f, 2.5f, 3.5f}, 12, {0, 0, 0}, 0.0625f, {0.125f, 0.25f, 0.375f}, 4.5f},
        {2, 0, 1, wire::LIGHT_NO_OBJECT, {-1.25f, -2.25f, -3.25f}, 24, {0, 0, 0}, 0.09375f, {0.5f, 0.625f, 0.75f}, 5.5f},
        {2, 0, 0, wire::LIGHT_NO_OBJECT, {7.75f, -8.75f, 9.75f}, 48, {0, 0, 0}, 0.15625f, {0.8125f, 0.875f, 0.9375f},
         6.5f},
        {3, 1, 2, 0, {-4.5f, 5.25f, -6.75f}, 18.5f, {0.25f, -0.5f, 0.75f}, 0.3125f, {0.6875f, 0.5625f, 0.4375f}, 7.25f},
        {2, 2, 0, 0, {2.125f, -3.375f, 4.625f}, 9.5f, {0, 0, 0}, 0.046875f, {0.96875f, 0.84375f, 0.71875f}, 3.125f},
    };
    std::vector<wire::LightRecord> lights(5);
    // The count 5 stands in the table, the vector and this loop, and must be changed in all three
    // places.
    for (size_t i = 0; i < 5; ++i) {
        wire::LightRecord& l = lights[i];
        // Cleared first, so members that a row does not set, and padding if there is some, hold 0
        // and the written bytes repeat from run to run.
        std::memset(static_cast<void*>(&l), 0, sizeof l);
        const Row& r = rows[i];
        l.type = r.type;
        l.source = r.source;
        l.flags = r.flags;
        l.object = r.object;
        std::memcpy(l.position, r.position, sizeof l.position);
        l.range = r.range;
        std::memcpy(l.direction, r.direction, sizeof l.direction);
        l.radius = r.radius;
        std::memcpy(l.color, r.color, sizeof l.color);
        l.intensity = r.intensity;
    }
    // Index 3 is the spot light, so the cone is set for it alone, the inner value below the outer.
    // Reordering the rows means changing these indexes too.
    lights[3].cone_inner = 0.2f;
    lights[3].cone_outer = 0.4f;
    lights[3].falloff = 4;
    lights[3].stable_key = 0x800051A7;
    lights[4].stable_key = 0x800061B8;
    // The half edges are u = (0.5, 0.25, 0), v = (-0.5, 1, 0) and w = (0, 0, 0.125). They are at
    // right angles, as u.v = -0.25 + 0.25 = 0, and have different lengths, so mixing up two of
    // them shows.
    lights[4].half_edge_u[0] = 0.5f;
    lights[4].half_edge_u[1] = 0.25f;
    lights[4].half_edge_v[0] = -0.5f;
    lights[4].half_edge_v[1] = 1;
    lights[4].half_edge_w[2] = 0.125f;
    return lights;
}

}  // namespace tarnwick::probe
