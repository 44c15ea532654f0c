// The frame light list (rig, request lights, GPU records), the frame
// constants block's layout and values, and the key light's shared values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frame_data/frame_constants.h"
#include "frame_data/frame_lights.h"
#include "frame_data/key_light.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;

// Every rig record is directional, points straight down and has intensity 2, so a 2 in a list
// entry shows that the entry was taken from a record and not from the settings. The flags are the
// caller's, because the cases below differ in them.
wire::LightRecord rig_record(uint32_t flags) {
    wire::LightRecord r;
    r.type = 1;
    r.flags = flags;
    r.direction[1] = -1.0f;
    r.color[0] = r.color[1] = r.color[2] = 1.0f;
    r.intensity = 2.0f;
    return r;
}

// The range stays unset, so the list has to work it out from the luminance. The spot and surface
// cases start from this record too and overwrite the type and whatever else they need.
wire::LightRecord point_light(float x, float y, float z, float intensity) {
    wire::LightRecord r;
    r.type = 2;
    r.flags = 1;
    r.position[0] = x, r.position[1] = y, r.position[2] = z;
    r.color[0] = r.color[1] = r.color[2] = 1.0f;
    r.intensity = intensity;
    r.falloff = 1;
    return r;
}

// The view receives its lights and placements only in sync(). A test therefore edits the vectors
// first and calls sync() again for each list it builds; after a push_back or resize an earlier
// sync() no longer counts.
struct Lights_Request {
    std::vector<wire::LightRecord> records;
    std::vector<wire::PlacementRecord> placements;
    Request_View view;
    // Three rig records always come first, so request lights start at record 3. Flags 7 and 5
    // differ in bit 1, which only the first record has set.
    Lights_Request() { records = {rig_record(7), rig_record(5), rig_record(5)}; }
    Request_View& sync() {
        view.lights = records;
        view.placements = placements;
        return view;
    }
};

// Builds into a fresh list and passes no sun. The sun cases call light_list_into themselves, with
// the sun as third argument.
Frame_Light_List list_of(Request_View& request) {
    Frame_Light_List list;
    light_list_into(list, request);
    return list;
}

Vec3 dir(const Frame_Light& l) { return {l.direction[0], l.direction[1], l.direction[2]}; }

TEST(FrameLights, RigFromTheSettings) {
    Lights_Request r;
    wire::RenderSettings& s = r.view.header.settings;
    s.flags = 0;
    // The length of 2 is deliberate: the expected -1 shows that the direction is normalised as
    // well as reversed.
    s.key_light_dir_x = 0.0f, s.key_light_dir_y = 2.0f, s.key_light_dir_z = 0.0f;
    s.key_light_color_r = 1.0f, s.key_light_color_g = 0.5f, s.key_light_color_b = 0.25f;
    s.key_light_intensity = 3.0f;
    s.shadow_samples = 4;
    Frame_Light_List list = list_of(r.sync());
    ASSERT_EQ(list.count, 3u);  // only the rig records
    const Frame_Light& key = list.backing[0];
    // The settings name where the light stands: a key overhead shines down.
    EXPECT_FLOAT_EQ(key.direction[1], -1.0f);
    EXPECT_FLOAT_EQ(key.color[1], 0.5f);
    EXPECT_FLOAT_EQ(key.intensity, 3.0f);
    EXPECT_EQ(key.type, 1);
    EXPECT_EQ(key.not_directional, 0);
    EXPECT_EQ(key.shadow_slot, 0);
    const Frame_Light& fill = list.backing[1];
    const Frame_Light& rim = list.backing[2];
    // Fill and rim follow the key's intensity: with a key of 3 they come to 1.14 and 1.65.
    EXPECT_NEAR(fill.intensity, 0.38f * 3.0f, 1e-6f);
    EXPECT_NEAR(rim.intensity, 0.55f * 3.0f, 1e-6f);
    // Their colours do not follow the key. The key's blue is 0.25 while the fill's is 1, and the
    // rim's green is 0.56 against the key's 0.5.
    EXPECT_FLOAT_EQ(fill.color[2], 1.0f);
    EXPECT_FLOAT_EQ(rim.color[1], 0.56f);
    // Casting a shadow and holding a shadow slot are separate: the fill is marked as a caster but
    // has slot -1, while the key holds slot 0.
    EXPECT_EQ(fill.shadow_slot, -1);
    EXPECT_EQ(fill.casts_shadow, 1);
    // Rig entries use their index as stable key. Request lights have bit 31 set in theirs, so the
    // two kinds cannot collide.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.backing[size_t(i)].stable_key, i);
        EXPECT_EQ(list.backing[size_t(i)].wire_index, i);
        const Vec3 d = dir(list.backing[size_t(i)]);
        EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5f);
    }
    // The fill shines down from beside the key, the rim from behind the
    // subject towards the key's side.
    EXPECT_LT(fill.direction[1], 0.0f);
    EXPECT_GT(std::fabs(fill.direction[0]), 0.9f);

    // A zero key direction: the default key, white, intensity 1; no shadow
    // samples take the key's shadow slot away; bit 16 keeps the key alone.
    s.key_light_dir_y = 0.0f;
    // Only y was non-zero in the key direction, so clearing it leaves the zero vector that calls
    // up the default key.
    s.shadow_samples = 0;
    s.flags = 1u << 16;
    list = list_of(r.sync());
    EXPECT_NEAR(list.backing[0].direction[0], -0.3995010f, 1e-6f);
    EXPECT_NEAR(list.backing[0].direction[1], -0.7990019f, 1e-6f);
    // The settings still hold green 0.5 and intensity 3, so the default key replaces colour and
    // intensity along with the direction.
    EXPECT_FLOAT_EQ(list.backing[0].color[1], 1.0f);
    EXPECT_FLOAT_EQ(list.backing[0].intensity, 1.0f);
    EXPECT_EQ(list.backing[0].shadow_slot, -1);
    // Fill and rim are blanked in place, so the entries after the key keep their indices.
    EXPECT_EQ(list.backing[1].intensity, 0.0f);
    EXPECT_EQ(list.backing[2].casts_shadow, 0);  // a zero light has no direction

    // The environment's sun turns the key (y up, yaw 0): it shines away
    // from the sun, its colour tinted and its intensity scaled.
    s.flags = 0;
    s.key_light_dir_y = 1.0f;
    // Intensity and green go back to 1, so the 1.6 and 0.5 expected below are the sun's own factor
    // and tint with nothing else mixed in.
    s.key_light_intensity = 1.0f;
    s.key_light_color_g = 1.0f;
    s.key_light_color_b = 1.0f;
    s.env_yaw = 0.0f;
    Env_Sun sun{{1.0f, 1.0f, 0.0f}, {1.0f, 0.5f, 1.0f}, 1.0f};
    // The list still holds the previous rig and is overwritten. The sun (1, 1, 0) is not of unit
    // length; normalised and reversed it gives -0.7071 in both x and y.
    light_list_into(list, r.sync(), &sun);
    EXPECT_EQ(list.sun, 1);
    EXPECT_NEAR(list.backing[0].direction[0], -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(list.backing[0].direction[1], -std::sqrt(0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(list.backing[0].color[1], 0.5f);
    EXPECT_NEAR(list.backing[0].intensity, 1.6f, 1e-6f);
}

TEST(FrameLights, TheSunKeyTurnsWithTheYawAndTheUpAxis) {
    // The key shines away from the sun turned about +Y by the yaw (env_yaw,
    // plus the automatic yaw with flag bit 18, which brings the sun to
    // 2.2455373 rad of azimuth); a Z-up camera exchanges y and z.
    const struct {
        Vec3 sun;
        float yaw;
        bool automatic;
        Vec3 y_up, z_up;
    } cases[] = {
        {{0, 1, 0}, 0.0f, false, {0, -1, 0}, {0, 0, -1}},
        {{1, 1, 0}, 0.0f, false, {-0.70711f, -0.70711f, 0}, {-0.70711f, 0, -0.70711f}},
        {{0, 0.6f, 0.8f}, 1.5707963f, false, {-0.8f, -0.6f, 0}, {-0.8f, 0, -0.6f}},
        {{0.6f, 0.8f, 0}, 0.0f, true, {0.37482f, -0.8f, -0.46852f}, {0.37482f, -0.46852f, -0.8f}},
        {{0.48f, 0.6f, -0.64f}, 0.5f, true, {0.13908f, -0.6f, -0.78782f}, {0.13908f, -0.78782f, -0.6f}},
    };
    // Azimuth runs from +x towards +z, and yaw is subtracted from it. In the third case the sun
    // stands at 1.5708, the yaw takes it to 0, so it lies at (0.8, 0.6, 0) and the key shines
    // along the negative. In the last case the automatic yaw gives 2.2455 - 0.5 = 1.7455 at radius
    // 0.8, which puts the sun at x -0.139 and z 0.788.
    for (const auto& c : cases)
        for (const uint32_t up_axis : {0u, 1u}) {
            // A new request for each combination keeps flags, yaw and up axis from carrying over.
            Lights_Request r;
            wire::RenderSettings& s = r.view.header.settings;
            s.flags = c.automatic ? 1u << 18 : 0u;
            s.env_yaw = c.yaw;
            // The settings ask for an overhead key. From the second case on the expected direction
            // is a different one, which shows that the sun wins over the settings.
            s.key_light_dir_y = 1.0f;
            s.key_light_intensity = 1.0f;
            r.view.header.camera.up_axis = up_axis;
            Env_Sun sun{c.sun, {1, 1, 1}, 1.0f};
            Frame_Light_List list;
            light_list_into(list, r.sync(), &sun);
            const Vec3 want = up_axis ? c.z_up : c.y_up;
            const Vec3 got = dir(list.backing[0]);
            // The expected vectors are rounded to five decimals, hence the tolerance of 1e-4.
            EXPECT_NEAR(got.x, want.x, 1e-4f) << c.sun.x << " " << c.sun.y << " " << c.sun.z << " up " << up_axis;
            EXPECT_NEAR(got.y, want.y, 1e-4f) << c.sun.x << " " << c.sun.y << " " << c.sun.z << " up " << up_axis;
            EXPECT_NEAR(got.z, want.z, 1e-4f) << c.sun.x << " " << c.sun.y << " " << c.sun.z << " up " << up_axis;
        }
}

TEST(FrameLights, RigFromTheRecordsAndTheirAdjustments) {
    Lights_Request r;
    wire::RenderSettings& s = r.view.header.settings;
    // Bit 19 takes the rig from the records. The value 2 placed from bit 23 upwards comes out as
    // the falloff of the key and the rim.
    s.flags = (1u << 19) | (2u << 23);
    s.shadow_samples = 1;
    r.records[1].flags = 4;  // rig override with bit 0 clear: no shadow
    // 0.7 differs from 0.38 times the key's 2, which is 0.76, so the fill's intensity can only
    // have come from its record.
    r.records[1].intensity = 0.7f;
    Frame_Light_List list = list_of(r.sync());
    ASSERT_EQ(list.count, 3u);
    EXPECT_FLOAT_EQ(list.backing[0].intensity, 2.0f);
    // A record stores the direction in which the light shines, so -1 is kept as it is. The
    // settings store where the light stands and are reversed.
    EXPECT_FLOAT_EQ(list.backing[0].direction[1], -1.0f);
    EXPECT_EQ(list.backing[0].falloff, 2);
    EXPECT_EQ(list.backing[2].falloff, 2);
    EXPECT_FLOAT_EQ(list.backing[1].intensity, 0.7f);
    EXPECT_EQ(list.backing[1].casts_shadow, 0);
    EXPECT_EQ(list.backing[2].casts_shadow, 1);
    // A single shadow sample is enough for the key to hold slot 0.
    EXPECT_EQ(list.backing[0].shadow_slot, 0);

    // Bit 19 with fewer than three records: a settings key, zero fill and
    // rim.
    r.records.resize(2);
    // Bit 19 is still set, but two records are too few, so the key is read from the settings
    // again: standing at +z it shines along -z.
    s.key_light_dir_x = 0.0f, s.key_light_dir_y = 0.0f, s.key_light_dir_z = 1.0f;
    list = list_of(r.sync());
    EXPECT_FLOAT_EQ(list.backing[0].direction[2], -1.0f);
    // The second record still carries 0.7, yet it is not used: a short rig is not taken over in
    // part.
    EXPECT_FLOAT_EQ(list.backing[1].intensity, 0.0f);
    EXPECT_FLOAT_EQ(list.backing[2].intensity, 0.0f);

    // A first record of source 1 without the override replaces the key;
    // its shadow slot needs flag bit 1.
    r.records = {rig_record(1), rig_record(5), rig_record(5)};
    r.records[0].source = 1;
    r.records[0].intensity = 5.0f;
    // With bit 19 off it is the record's source alone that puts it in the key's place; intensity 5
    // tells it from a settings key.
    s.flags = 0;
    list = list_of(r.sync());
    EXPECT_FLOAT_EQ(list.backing[0].intensity, 5.0f);
    EXPECT_EQ(list.backing[0].shadow_slot, -1);
    // A replaced key keeps stable key 0, as it takes over the rig's first entry.
    EXPECT_EQ(list.backing[0].stable_key, 0);
    // Flags go from 1 to 3, which adds bit 1 and nothing else. The shadow samples are still 1, so
    // the slot depends on this bit.
    r.records[0].flags = 3;
    list = list_of(r.sync());
    EXPECT_EQ(list.backing[0].shadow_slot, 0);
}

TEST(FrameLights, RequestLights) {
    Lights_Request r;
    r.view.header.settings.flags = 0;
    r.view.header.settings.emissive_gain = 4.0f;
    // Two lights dropped earlier count towards the list's skipped total. The blank directional
    // light below adds one, which makes the 3 expected further down.
    r.view.lights_dropped = 2;
    // A point light whose range comes from its luminance.
    r.records.push_back(point_light(1, 2, 3, 4.0f));
    // A directional light without a direction is left out.
    wire::LightRecord blank = rig_record(1);
    // This clears the only non-zero component, leaving a direction that cannot be normalised.
    blank.direction[1] = 0.0f;
    r.records.push_back(blank);
    // A spot light attached to a placement past the list: world space.
    wire::LightRecord spot = point_light(0, 5, 0, 1.0f);
    spot.type = 3;
    spot.direction[1] = -2.0f;
    spot.cone_inner = 0.2f;
    spot.cone_outer = 0.4f;
    // The request has a single placement, so index 7 is past its end.
    spot.object = 7;
    spot.range = 9.0f;
    spot.falloff = 2;
    // A key set in the record is kept, with bit 31 added, instead of being computed.
    spot.stable_key = 42;
    r.records.push_back(spot);
    // A surface light attached to placement 0 (moved by +10 x, turned a
    // quarter about z), its intensity scaled by the emissive gain.
    wire::LightRecord surface = point_light(1, 0, 0, 1.0f);
    surface.source = 2;
    surface.type = 3;
    surface.direction[0] = 1.0f;
    surface.half_edge_u[0] = 0.5f;
    surface.object = 0;
    wire::PlacementRecord p;
    // The values come in threes, one axis after another, with the move from m[9] on. Here x turns
    // to +y and y to -x.
    p.m[0] = 0, p.m[1] = 1, p.m[2] = 0;
    p.m[3] = -1, p.m[4] = 0, p.m[5] = 0;
    p.m[9] = 10.0f;
    r.placements.push_back(p);
    r.records.push_back(surface);

    const Frame_Light_List list = list_of(r.sync());
    // Three rig entries, the point, the spot and the surface light. The blank one was record 4,
    // which is why entry 4 below reports wire index 5: wire_index counts records, not list
    // entries.
    ASSERT_EQ(list.count, 6u);
    EXPECT_EQ(list.skipped, 3u);
    const Frame_Light& point = list.backing[3];
    // The range is where an inverse-square light of luminance 4 has fallen to 1/256: the square
    // root of 1024, or 32.
    EXPECT_NEAR(point.range, std::sqrt(4.0f * 256.0f), 1e-3f);
    EXPECT_EQ(point.falloff, 0);  // inverse square with a computed range is windowed
    EXPECT_EQ(point.wire_index, 3);
    EXPECT_LT(point.stable_key, 0);  // bit 31
    const Frame_Light& s = list.backing[4];
    EXPECT_EQ(s.wire_index, 5);
    EXPECT_FLOAT_EQ(s.position[1], 5.0f);
    EXPECT_FLOAT_EQ(s.direction[1], -1.0f);
    EXPECT_EQ(uint32_t(s.stable_key), 42u | 0x80000000u);
    EXPECT_FLOAT_EQ(s.range, 9.0f);
    const Frame_Light& moved = list.backing[5];
    // The position (1, 0, 0) turns to (0, 1, 0) and then moves to (10, 1, 0). Direction and half
    // edge are turned but not moved.
    EXPECT_NEAR(moved.position[0], 10.0f, 1e-6f);
    EXPECT_NEAR(moved.position[1], 1.0f, 1e-6f);
    EXPECT_NEAR(moved.direction[1], 1.0f, 1e-6f);
    EXPECT_NEAR(moved.half_edges[1], 0.5f, 1e-6f);
    // Intensity 1 times the emissive gain of 4.
    EXPECT_FLOAT_EQ(moved.intensity, 4.0f);

    // The GPU record, field by field.
    const Gpu_Light g = gpu_light_of(s);
    // The GPU kind is the wire type less one, held as a float: 0 directional, 1 point, 2 spot.
    EXPECT_EQ(g.kind, 2.0f);
    EXPECT_EQ(gpu_light_of(point).kind, 1.0f);
    EXPECT_EQ(gpu_light_of(list.backing[0]).kind, 0.0f);
    // Cone angles are stored as cosines, so the inner cone has the larger value: about 0.980
    // against 0.921.
    EXPECT_NEAR(g.cos_inner, std::cos(0.2f), 1e-6f);
    EXPECT_NEAR(g.cos_outer, std::cos(0.4f), 1e-6f);
    EXPECT_EQ(g.casts_shadow, 1.0f);
    EXPECT_EQ(g.falloff, 2.0f);
    float slot = 0;
    // Reading the raw bytes at 72 pins the slot's place in the record as well as its value.
    // Copying them avoids reading the struct through a pointer of another type.
    std::memcpy(&slot, reinterpret_cast<const uint8_t*>(&g) + 72, 4);
    EXPECT_EQ(slot, -1.0f);
    const Gpu_Light m = gpu_light_of(moved);
    EXPECT_EQ(m.source, 2.0f);
    EXPECT_NEAR(m.half_edge_u[1], 0.5f, 1e-6f);
    // The fourth component is padding and must stay 0.
    EXPECT_EQ(m.half_edge_u[3], 0.0f);

    // Reaches by falloff.
    EXPECT_TRUE(std::isinf(light_reach(list.backing[0])));
    EXPECT_FLOAT_EQ(light_reach(s), 9.0f);
    // The copy still has its range of 32, but falloff 3 makes the reach infinite regardless.
    Frame_Light none = point;
    none.falloff = 3;
    EXPECT_TRUE(std::isinf(light_reach(none)));
}

TEST(FrameLights, ASingularPlacementLeavesNoNaN) {
    Lights_Request r;
    wire::PlacementRecord flat;  // every axis collapsed, moved by (1, 2, 3)
    // With all nine axis values at 0, each point lands on the move itself and each direction
    // becomes the zero vector.
    for (int k = 0; k < 9; ++k) flat.m[k] = 0.0f;
    flat.m[9] = 1.0f, flat.m[10] = 2.0f, flat.m[11] = 3.0f;
    r.placements.push_back(flat);
    wire::LightRecord spot = point_light(0, 0, 0, 1.0f);
    spot.type = 3;
    spot.direction[2] = 1.0f;
    spot.object = 0;
    wire::LightRecord point = point_light(5, 5, 5, 1.0f);
    point.object = 0;
    // The point light gets a direction as well, so that there is one to collapse. Unlike the spot
    // it does not need it and stays in the list.
    point.direction[0] = 1.0f;
    r.records.push_back(spot);
    r.records.push_back(point);
    const Frame_Light_List list = list_of(r.sync());
    ASSERT_EQ(list.count, 4u);  // the spot lost its direction and is left out
    const Frame_Light& p = list.backing[3];
    EXPECT_EQ(p.wire_index, 4);
    EXPECT_FLOAT_EQ(p.position[0], 1.0f);
    // Dividing the zero vector by its length would give NaN here; the direction has to stay at
    // exactly 0.
    for (float v : p.direction) EXPECT_EQ(v, 0.0f);
    for (float v : p.half_edges) EXPECT_TRUE(std::isfinite(v));
    const Gpu_Light g = gpu_light_of(p);
    for (float v : g.direction) EXPECT_TRUE(std::isfinite(v));
}

TEST(FrameLights, StableKeysIgnoreColourAndIntensity) {
    wire::LightRecord a = point_light(1, 2, 3, 1.0f);
    wire::LightRecord b = a;
    b.color[0] = 0.2f;
    b.intensity = 9.0f;
    // Flags are left out of the key as well. A light that is dimmed, recoloured or switched in its
    // flags keeps its key, while a move in x from 1 to 1.5 changes it.
    b.flags = 0;
    EXPECT_EQ(light_stable_key(a), light_stable_key(b));
    EXPECT_LT(light_stable_key(a), 0);
    b.position[0] = 1.5f;
    EXPECT_NE(light_stable_key(a), light_stable_key(b));
}

TEST(FrameLights, AtMost4096Entries) {
    Lights_Request r;
    // With the rig there are 5003 records. The list keeps the first 4096 in order, so its last
    // entry is record 4095.
    for (int i = 0; i < 5000; ++i) r.records.push_back(point_light(float(i), 0, 0, 1.0f));
    const Frame_Light_List list = list_of(r.sync());
    EXPECT_EQ(list.count, 4096u);
    EXPECT_EQ(list.backing[4095].wire_index, 4095);
}

// Reads the f32 at a byte offset of the block.
float at(const Frame_Constants& k, size_t offset) {
    float v;
    // memcpy reads the float without breaking the aliasing rules. The offset plus 4 must stay
    // within the block.
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&k) + offset, 4);
    return v;
}

TEST(FrameConstants, ValuesAtTheirOffsets) {
    Request_View r;
    wire::RenderSettings& s = r.header.settings;
    s.shadow_samples = 4;
    // The soft shadow level sits from bit 1 upwards, so 2u << 1 asks for level 2, which is
    // expected at offset 264.
    s.shadow_flags = 1u | (2u << 1);
    // 20 is above the upper limit, and offset 448 holds 8 instead.
    s.cartoon_bands = 20.0f;
    s.cartoon_halftone_strength = 2.0f;
    s.cartoon_halftone_scale = 1.0f;
    s.cartoon_flags = 3;
    s.gobo_rotation = 0.5f;
    s.gobo_intensity = 0.0f;
    s.gobo_repeat = 12.0f;
    s.emissive_gain = 2000.0f;
    s.floor_rotation = 0.0f;
    s.overhang_threshold_deg = 0.0f;
    s.weight_bone = 0xFFFFFFFFu;
    r.header.camera.near_z = 0.5f;
    r.header.camera.far_z = 100.0f;
    r.header.camera.tile_x = 3;
    Frame_Light key;
    key.direction[1] = -1.0f;
    key.casts_shadow = 1;
    key.intensity = 2.5f;
    key.color[0] = 0.75f;
    const Frame_Light lights[4] = {key, {}, {}, {}};
    Cluster_View view;
    // The view's far plane of 50 differs from the camera's 100 so that the two can be told apart.
    // Offsets 608 and 616 are built from the camera's planes, with 100 / 99.5 at 616, while 724
    // holds the logarithm of the view's ratio, 50 / 0.5 = 100.
    view.near = 0.5f;
    view.far = 50.0f;
    view.width = 320;
    view.height = 200;
    Frame_Constants_Inputs in;
    in.lights = lights;
    // The inputs hold the address of this view and are used again for the later builds, so the
    // view must live as long as they do.
    in.camera_view = &view;
    in.culling_on = true;
    in.sample_index = 5;
    in.output_scale = 2.0f;
    in.display_mode = uint32_t(wire::Display_Mode::Weights);
    const Frame_Constants k = frame_constants_build(r, in);

    struct Case {
        size_t offset;
        float value;
    };
    const Case cases[] = {
        {256, 0.0f},   {260, 0.5f},   {264, 2.0f},    {268, 1.5f},  {276, -1.0f},  {284, 2.5f},
        {288, 0.75f},  {300, 4.0f},   {356, 5.0f},    {360, 1.2f},  {404, 1.0f},   {424, std::cos(0.5f)},
        {428, std::sin(0.5f)},        {436, 1.0f},    {440, 8.0f},  {448, 8.0f},   {452, 0.12f},
        {460, 0.35f},  {464, 1.0f},   {468, 6.0f},    {476, 3.0f * 0.0f},          {480, 6.0f},
        {496, 1.0f},   {516, 0.6f},   {520, 0.35f},   {524, 1.0f},  {528, 1.0f},   {532, 0.0f},
        {576, 1024.0f}, {608, 0.5f * 100.0f / 99.5f}, {616, 100.0f / 99.5f},       {620, -1.0f},
        {704, std::sin(45.0f * 0.017453292f)},       {708, std::sin(35.0f * 0.017453292f)},
        {720, 0.5f},   {724, std::log(100.0f)},      {728, 320.0f}, {732, 200.0f}, {736, 0.0f},
        {752, 1.0f},   {756, 0.0f},   {784, 1.0f},    {788, 5.0f},  {792, 22.0f},  {796, 0.0f},
        {868, 0.1f},   {58816, -1.0f}, {58820, 1.0f}, {58832, 0.0f}, {58912, 0.0f}, {59500, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(at(k, c.offset), c.value, 1e-5f) << "offset " << c.offset;

    // Shadow samples and bands at their edges.
    s.shadow_samples = 1;
    s.cartoon_bands = 1.0f;
    EXPECT_EQ(at(frame_constants_build(r, in), 260), 1.0f);
    EXPECT_EQ(at(frame_constants_build(r, in), 448), 2.0f);
    // A negative band count is not raised to the limit but switches the effect off: offsets 464
    // and 468 drop from 1 and 6 to 0 along with the count.
    s.cartoon_bands = -1.0f;
    const Frame_Constants off = frame_constants_build(r, in);
    EXPECT_EQ(at(off, 448), 0.0f);
    EXPECT_EQ(at(off, 464), 0.0f);
    EXPECT_EQ(at(off, 468), 0.0f);
    s.shadow_samples = 0;
    EXPECT_EQ(at(frame_constants_build(r, in), 264), 0.0f);
}

TEST(FrameConstants, SoftShadowLevelAndContactReach) {
    Request_View r;
    r.header.settings.shadow_samples = 2;
    r.header.settings.shadow_flags = 5u << 1;
    struct Case {
        std::optional<int64_t> variable;
        uint32_t level;
    };
    // A given variable replaces the level in the flags, and both are held to 0..3: -3 gives 0, 7
    // gives 3, and the flags' 5 gives 3 when no variable is set.
    for (const Case& c : {Case{-3, 0}, Case{7, 3}, Case{1, 1}, Case{std::nullopt, 3}})
        EXPECT_EQ(soft_shadow_level_with(r, c.variable), c.level);
    r.header.settings.shadow_samples = 0;
    // Without shadow samples the level is 0, even when the variable asks for 2.
    EXPECT_EQ(soft_shadow_level_with(r, 2), 0u);

    wire::CameraRecord& camera = r.header.camera;
    camera.projection = 1;
    camera.view_half_height = 2.0f;
    camera.fov_y_radians = 60.0f * 0.017453292f;
    // The half height of 2 is turned into the distance at which a 60 degree view would span it,
    // about 3.464; 0.04 of that is roughly 0.139.
    EXPECT_NEAR(contact_shadow_reach(r, Helper_Options{}), 0.04f * 2.0f / std::tan(30.0f * 0.017453292f), 1e-6f);
    camera.projection = 0;
    EXPECT_EQ(contact_shadow_reach(r, Helper_Options{}), 0.0f);
    // Orthographic depth linearisation: near, far - near, 1, 0.
    camera.projection = 1;
    camera.near_z = 1.0f;
    camera.far_z = 9.0f;
    // Depth d then maps to 1 + 8d, so the planes 1 and 9 are met at depths 0 and 1.
    const Frame_Constants k = frame_constants_build(r, {});
    EXPECT_EQ(at(k, 608), 1.0f);
    EXPECT_EQ(at(k, 612), 8.0f);
    EXPECT_EQ(at(k, 616), 1.0f);
    EXPECT_EQ(at(k, 756), 1.0f);
}

TEST(KeyLight, SoftnessAndThePointKey) {
    // 0.35 and 0.0093 are the limits. NaN must end on the lower one, although it compares false
    // with every number.
    EXPECT_FLOAT_EQ(shadow_softness_of(0.5f), 0.35f);
    EXPECT_FLOAT_EQ(shadow_softness_of(0.0f), 0.0093f);
    EXPECT_FLOAT_EQ(shadow_softness_of(std::nanf("")), 0.0093f);

    Request_View r;
    r.header.settings.shadow_samples = 1;
    r.header.settings.shadow_softness = 0.0f;
    r.header.settings.flags = 1;
    Frame_Light_List list;
    light_list_into(list, r);
    Frame_Light& key = list.backing[0];
    // The entry is changed after the list is built, as the rig above is directional. key refers to
    // the list's own entry, so later edits reach the next key_light_prepare.
    key.type = 2;
    key.not_directional = 1;
    key.radius = 0.2f;
    key.position[0] = 2.0f;
    const Key_Scene scene{true, {-1, -1, -1}, {1, 1, 1}};
    Key_Light_Frame k = key_light_prepare(list, r, scene, 0);
    EXPECT_TRUE(k.key_shadowed);
    EXPECT_TRUE(k.key_shadow_active);
    EXPECT_TRUE(k.cascades_skipped);
    // Softness is the light's radius over its distance to the scene's centre, 0.2 / 2 = 0.1. At
    // distance 0.1 the quotient is 2 and the upper limit applies.
    EXPECT_NEAR(k.softness, 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(k.rig[0].direction[0], -1.0f);
    key.position[0] = 0.1f;
    EXPECT_FLOAT_EQ(key_light_prepare(list, r, scene, 0).softness, 0.35f);
    // At the scene's centre the key keeps its listed direction.
    key.position[0] = 0.0f;
    k = key_light_prepare(list, r, scene, 0);
    // At distance 0 there is no quotient to form and no direction to the centre, so the softness
    // is the lower limit.
    EXPECT_FLOAT_EQ(k.softness, 0.0093f);
    EXPECT_EQ(k.rig[0].direction[0], key.direction[0]);
    EXPECT_EQ(k.rig[0].direction[1], key.direction[1]);

    // No shadow samples never shadow the key; before an upload nothing is
    // active but the offset is still there.
    r.header.settings.shadow_samples = 0;
    // The list must be rebuilt, since the key's shadow slot is decided there. This also discards
    // the point key set up above.
    light_list_into(list, r);
    k = key_light_prepare(list, r, Key_Scene{}, 3);
    EXPECT_FALSE(k.key_shadowed);
    EXPECT_FALSE(k.key_shadow_active);
    // The last argument of key_light_prepare selects the sample, so 3 must give the same offset as
    // asking for sample 3 directly.
    EXPECT_EQ(k.offset.x, soft_shadow_offset(3, 0.0093f).x);
}

TEST(KeyLight, OffsetsStayOnTheDiscAndJitterTheDirection) {
    float largest = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        const Vec2 o = soft_shadow_offset(i, 0.2f);
        const float r = std::sqrt(o.x * o.x + o.y * o.y);
        EXPECT_LE(r, 0.2f + 1e-6f);
        largest = std::max(largest, r);
        const Vec3 j = jittered_key_direction({0, -1, 0}, o);
        EXPECT_NEAR(j.x * j.x + j.y * j.y + j.z * j.z, 1.0f, 1e-5f);
        // The offset lies in a plane one unit along the direction, so a radius r tilts it by
        // atan(r): 0.2 gives about 0.197 rad.
        EXPECT_NEAR(std::acos(-j.y), std::atan(r), 1e-4f);
    }
    // Without this check, offsets all bunched at the centre would pass too.
    EXPECT_GT(largest, 0.15f);
    const Vec3 zero = jittered_key_direction({0, 0, 0}, {0, 0});
    EXPECT_TRUE(std::isfinite(zero.x) && std::isfinite(zero.y) && std::isfinite(zero.z));
}

}  // namespace
