// The rig lights' distance drivers in a live window: which drivers count as
// a rig light's simple intensity driver, the lighting card's records stored
// in model-radius units and read back, an unchanged card touching nothing,
// and the drivers the card does not show surviving an apply; the drivers evaluated
// in the window: they move the rig lights they target, follow an object
// moved before a paint, and are compiled again when the list changes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/ui/tiles.h"
#include "viewer_window/anim/light_drivers.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

// A viewer window that has read its settings; null when it could not be
// made or never got ready.
HWND ready_window() {
    HWND w = make_viewer_window(0, 320, 240);
    if (w && !pump_until([w] { return viewer_state_of(w)->opening.ready; }, 20000)) return nullptr;
    return w;
}

Bounds box(float half) {
    Bounds b;
    b.min_x = b.min_y = b.min_z = -half;
    b.max_x = b.max_y = b.max_z = half;
    return b;
}

TEST(LightDrivers, OnlyARigLightsIntensityDriverIsSimple) {
    struct Case {
        const char* name;
        int32_t target;
        float radius;
        bool simple;
        int32_t slot;
        float near_distance;
    } cases[] = {
        {"key intensity", rig_light_channel(0, 4), 2.0f, true, 0, 0.5f},
        {"rim intensity", rig_light_channel(2, 4), 2.0f, true, 2, 0.5f},
        {"an azimuth", rig_light_channel(0, 1), 2.0f, false, 0, 0},
        {"a fourth light", rig_light_channel(3, 4), 2.0f, false, 0, 0},
        {"a control", 5, 2.0f, false, 0, 0},
        {"no radius", rig_light_channel(1, 4), 0.0f, true, 1, 1.0f},
        {"radius not a number", rig_light_channel(1, 4), std::numeric_limits<float>::quiet_NaN(), true, 1, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Driver d = make_proximity_driver(c.target, 0, 3, 1.0f, 4.0f, 4.0f, 0.0f);
        int32_t slot = -1;
        LightDrive record;
        ASSERT_EQ(simple_driver_target(d, c.radius, slot, record), c.simple);
        if (!c.simple) continue;
        EXPECT_EQ(slot, c.slot);
        EXPECT_EQ(record.driver, 3);
        EXPECT_FLOAT_EQ(record.near_distance, c.near_distance);
        EXPECT_FLOAT_EQ(record.at_near, 4.0f);
    }
    Driver shorter = make_proximity_driver(rig_light_channel(0, 4), 0, 3, 1, 4, 4, 0);
    shorter.nodes.pop_back();
    int32_t slot = 0;
    LightDrive record;
    EXPECT_FALSE(simple_driver_target(shorter, 1, slot, record));
    Driver two_objects = make_proximity_driver(rig_light_channel(0, 4), 0, 3, 1, 4, 4, 0);
    two_objects.nodes[0].target_kind = kThingObject;
    EXPECT_FALSE(simple_driver_target(two_objects, 1, slot, record)) << "two objects' distance";
    EXPECT_FLOAT_EQ(driver_radius(box(1.0f)), std::sqrt(3.0f));
    EXPECT_EQ(driver_radius(Bounds{}), 1.0f);
}

TEST(LightDrivers, TheCardsRecordsBecomeDriversAndComeBack) {
    tw_test::Profile profile;
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene.bounds = box(1.0f);  // radius sqrt(3)
    const float radius = std::sqrt(3.0f);
    const Driver azimuth = make_proximity_driver(rig_light_channel(1, 1), 1, 0, 1, 2, 3, 4);
    s.animation.drivers = {azimuth};

    EXPECT_FALSE(apply_light_drivers(s, w)) << "the card's records are those last applied";
    EXPECT_EQ(s.animation.drivers.size(), 1u);

    s.display_panel.lighting.drives[2] = LightDrive{0, 2.0f, 6.0f, 5.0f, 1.0f};
    ASSERT_TRUE(apply_light_drivers(s, w));
    ASSERT_EQ(s.animation.drivers.size(), 2u);
    EXPECT_EQ(s.animation.drivers[0], azimuth) << "a driver of another field keeps its place";
    const Driver& made = s.animation.drivers[1];
    EXPECT_EQ(made.nodes[4].target, rig_light_channel(2, 4));
    EXPECT_FLOAT_EQ(made.nodes[3].params[0], 2.0f * radius);
    EXPECT_FLOAT_EQ(made.nodes[3].params[1], 6.0f * radius);
    EXPECT_FALSE(apply_light_drivers(s, w));

    // Read back onto a fresh card.
    s.display_panel.lighting.drives = {};
    read_light_drivers(s.scene, s.animation, s.light_drives, s.display_panel);
    const LightDrive& back = s.display_panel.lighting.drives[2];
    EXPECT_EQ(back.driver, 0);
    EXPECT_NEAR(back.near_distance, 2.0f, 1e-5f);
    EXPECT_NEAR(back.far_distance, 6.0f, 1e-5f);
    EXPECT_EQ(s.display_panel.lighting.drives[0].driver, -1);

    // Taking the source away removes the driver again.
    s.display_panel.lighting.drives[2].driver = -1;
    ASSERT_TRUE(apply_light_drivers(s, w));
    EXPECT_EQ(s.animation.drivers.size(), 1u);
    DestroyWindow(w);
}

// The card shows exactly the drivers an apply replaces: those aimed at a
// fourth light's intensity, at another field, or driven by two objects'
// distance are neither shown nor dropped, and keep their order.
TEST(LightDrivers, TheCardShowsWhatAnApplyReplaces) {
    tw_test::Profile profile;
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene.bounds = box(1.0f);
    const float radius = std::sqrt(3.0f);
    const Driver fourth_light = make_proximity_driver(rig_light_channel(3, 4), 0, 2, 1, 2, 3, 4);
    const Driver azimuth = make_proximity_driver(rig_light_channel(0, 1), 0, 2, 1, 2, 3, 4);
    Driver two_objects = make_proximity_driver(rig_light_channel(1, 4), 0, 2, 1, 2, 3, 4);
    two_objects.nodes[0].target_kind = kThingObject;
    const Driver fill = make_proximity_driver(rig_light_channel(1, 4), 1, 0, 2 * radius, 6 * radius, 5, 1);
    s.animation.drivers = {fourth_light, fill, azimuth, two_objects};

    s.display_panel.lighting.drives = {};
    read_light_drivers(s.scene, s.animation, s.light_drives, s.display_panel);
    const std::array<LightDrive, 3>& shown = s.display_panel.lighting.drives;
    EXPECT_EQ(shown[0].driver, -1) << "a driver of the key light's azimuth is not the key light's row";
    EXPECT_EQ(shown[1].driver, 0) << "the fill light's row shows its own driver, not the two objects'";
    EXPECT_NEAR(shown[1].near_distance, 2.0f, 1e-5f);
    EXPECT_NEAR(shown[1].far_distance, 6.0f, 1e-5f);
    EXPECT_EQ(shown[2].driver, -1);
    EXPECT_FALSE(apply_light_drivers(s, w)) << "the card as read is the card as applied";

    // The fill light's row cleared and the rim light's set: the shown
    // driver goes, the new one comes last, the others stay as they were.
    s.display_panel.lighting.drives[1].driver = -1;
    s.display_panel.lighting.drives[2] = LightDrive{0, 1.0f, 4.0f, 4.0f, 0.0f};
    ASSERT_TRUE(apply_light_drivers(s, w));
    ASSERT_EQ(s.animation.drivers.size(), 4u);
    EXPECT_EQ(s.animation.drivers[0], fourth_light);
    EXPECT_EQ(s.animation.drivers[1], azimuth);
    EXPECT_EQ(s.animation.drivers[2], two_objects);
    EXPECT_EQ(s.animation.drivers[3].nodes[4].target, rig_light_channel(2, 4));

    // Every row cleared: only the card's own driver goes.
    s.display_panel.lighting.drives[2].driver = -1;
    ASSERT_TRUE(apply_light_drivers(s, w));
    EXPECT_EQ(s.animation.drivers, (std::vector<Driver>{fourth_light, azimuth, two_objects}));
    DestroyWindow(w);
}

// An object of box bounds (half-size 0.5) at x along the x axis.
SceneObjectSource object_at(float x) {
    SceneObjectSource o;
    o.name = "box";
    o.scene.bounds = box(0.5f);
    o.t = {x, 0, 0};
    return o;
}

float intensity(const ViewerState& s, int32_t light) {
    return s.display_panel.lighting.rig.lights[size_t(light)].intensity;
}

TEST(LightDrivers, RunningThemMovesTheRigLightsTheyTarget) {
    tw_test::Profile profile;
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene.bounds = box(1.0f);
    s.objects = {object_at(0), object_at(0)};
    auto distance_to = [&](int32_t light, float x) {
        const Vec3 p = rig_light_position(s, light);
        return std::sqrt((p.x - x) * (p.x - x) + p.y * p.y + p.z * p.z);
    };
    // The key light dims from 8 at its own place to 0 a hundred units away.
    const float d0 = distance_to(0, 0);
    ASSERT_GT(d0, 0.01f);
    const auto key_driver = [&](float at_near) {
        return make_proximity_driver(rig_light_channel(0, 4), 0, 0, 0.0f, 100.0f, at_near, 0.0f);
    };
    s.animation.drivers = {key_driver(8.0f)};
    ASSERT_TRUE(run_drivers(s, w));
    EXPECT_NEAR(intensity(s, 0), 8.0f * (1.0f - d0 / 100.0f), 1e-3f);
    EXPECT_FALSE(run_drivers(s, w)) << "nothing it reads moved: it yields nothing";

    // A light set by hand stays until what the driver reads moves; the next
    // paint then follows the object.
    s.display_panel.lighting.rig.lights[0].intensity = 3.0f;
    EXPECT_FALSE(run_drivers(s, w));
    EXPECT_FLOAT_EQ(intensity(s, 0), 3.0f);
    s.objects[0].t = {20, 0, 0};
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    EXPECT_NEAR(intensity(s, 0), 8.0f * (1.0f - distance_to(0, 20) / 100.0f), 1e-3f) << "the paint ran the drivers";

    // The same count of drivers, another one: compiled again, not the old
    // plan's cached value.
    s.animation.drivers = {key_driver(4.0f)};
    ASSERT_TRUE(run_drivers(s, w));
    EXPECT_NEAR(intensity(s, 0), 4.0f * (1.0f - distance_to(0, 20) / 100.0f), 1e-3f);

    // Two drivers become three; a disabled one and one that cannot run (no
    // output) leave their lights alone while the others apply.
    const float fill_before = intensity(s, 1), rim_before = intensity(s, 2);
    Driver disabled = make_proximity_driver(rig_light_channel(1, 4), 1, 1, 0.0f, 100.0f, 9.0f, 9.0f);
    disabled.enabled = false;
    Driver broken = make_proximity_driver(rig_light_channel(2, 4), 2, 1, 0.0f, 100.0f, 9.0f, 9.0f);
    broken.nodes.pop_back();
    s.animation.drivers = {key_driver(4.0f), disabled};
    run_drivers(s, w);
    s.animation.drivers.push_back(broken);
    s.animation.drivers.push_back(make_proximity_driver(rig_light_channel(2, 1), 2, 1, 0.0f, 1e6f, 1.25f, 1.25f));
    ASSERT_TRUE(run_drivers(s, w));
    EXPECT_EQ(s.anim.driver_plans.size(), 4u);
    EXPECT_FLOAT_EQ(intensity(s, 1), fill_before);
    EXPECT_FLOAT_EQ(intensity(s, 2), rim_before);
    EXPECT_FLOAT_EQ(s.display_panel.lighting.rig.lights[2].azimuth, 1.25f) << "the fourth driver ran";

    // An empty list forgets its plans.
    s.animation.drivers.clear();
    EXPECT_FALSE(run_drivers(s, w));
    EXPECT_TRUE(s.anim.driver_plans.empty());
    DestroyWindow(w);
}

// The DRIVE BY tiles name the scene's objects in their order, so the tile
// the user presses picks that object as the selected rig light's driver
// source; an object that leaves the scene takes its tile and the driver
// that named it along.
TEST(LightDrivers, TheDriveByTilesNameTheScenesObjects) {
    tw_test::Profile profile;
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene.bounds = box(1.0f);
    s.objects = {object_at(0), object_at(3)};
    s.objects[0].name = "chair";
    s.objects[1].given_name = "Desk lamp";
    auto tiles = [&] {
        std::vector<std::u16string> captions;
        for (const auto& child : s.display_panel.lc.drive_grid->children)
            captions.push_back(static_cast<const tarnwick::ui::Tile&>(*child).caption);
        return captions;
    };
    ASSERT_NE(s.display_panel.lc.drive_grid, nullptr);
    EXPECT_EQ(tiles(), std::vector<std::u16string>{u"None"}) << "before the objects are listed";
    sync_outliner(s, w);
    EXPECT_EQ(tiles(), (std::vector<std::u16string>{u"None", u"chair", u"Desk lamp"}));

    // The Key light (selected) is driven by the lamp.
    ASSERT_TRUE(apply_panel_action(s, w, 0x3A002));
    ASSERT_EQ(s.animation.drivers.size(), 1u);
    int32_t slot = -1;
    LightDrive record;
    ASSERT_TRUE(simple_driver_target(s.animation.drivers[0], driver_radius(s.scene.bounds), slot, record));
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(record.driver, 1);

    s.objects.pop_back();
    sync_outliner(s, w);
    EXPECT_EQ(tiles(), (std::vector<std::u16string>{u"None", u"chair"}));
    EXPECT_EQ(s.display_panel.lighting.drives[0].driver, -1) << "the lamp's tile went with it";
    DestroyWindow(w);
}

}  // namespace
