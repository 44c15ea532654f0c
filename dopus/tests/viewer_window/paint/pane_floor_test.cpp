// The floor the side panel chose reaches the settings of every frame the
// window asks for: the switch (the ground and presentation floor bits), the
// material, the user's floor picture and the picture's scale, pan, rotation
// and height, both while the rest of the setup is untouched (the thumbnail
// defaults stay) and after the look was changed.
#include <gtest/gtest.h>

#include <functional>

#include "tarnwick/scene/scene.h"
#include "tarnwick/scene_state/scene_state.h"
#include "viewer_window/paint/mesh_requests.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

constexpr uint32_t kGround = 1u << 5, kFloor = 1u << 6, kGrid = 1u << 7;

TEST(PaneFloor, TheSetupsFloorReachesTheFrame) {
    const struct Case {
        const char* what;
        std::function<void(SceneState&)> set;
        bool floor;
        uint32_t floor_id;
        uint64_t user_hash;
        float scale, u, v, rotation, height;
    } cases[] = {
        {"floor off", [](SceneState&) {}, false, 0, 0, 0, 0, 0, 0, 0},
        {"neutral floor", [](SceneState& s) { s.floor_on = true; }, true, 0, 0, 0, 0, 0, 0, 0},
        {"marble", [](SceneState& s) { s.floor_on = true, s.floor_material = 1; }, true, 1, 0, 0, 0, 0, 0, 0},
        {"carpet, the last", [](SceneState& s) { s.floor_on = true, s.floor_material = 12; }, true, 12, 0, 0, 0, 0, 0,
         0},
        {"past the last: neutral", [](SceneState& s) { s.floor_on = true, s.floor_material = 13; }, true, 0, 0, 0, 0, 0,
         0, 0},
        {"metal switched off", [](SceneState& s) { s.floor_material = 5; }, false, 5, 0, 0, 0, 0, 0, 0},
        {"the user's picture",
         [](SceneState& s) { s.floor_on = true, s.floor_material = 2, s.floor_user_hash = 0x0123456789abcdefull; },
         true, 2, 0x0123456789abcdefull, 0, 0, 0, 0, 0},
        {"placed picture",
         [](SceneState& s) {
             s.floor_on = true, s.floor_material = 3;
             s.floor_scale = 2.5f, s.floor_offset_u = -0.75f, s.floor_offset_v = 1.25f, s.floor_rotation = 1.5f;
             s.floor_height = -0.125f;
         },
         true, 3, 0, 2.5f, -0.75f, 1.25f, 1.5f, -0.125f},
        {"scale 1, the picture's own size as 0 is",
         [](SceneState& s) { s.floor_on = true, s.floor_material = 1, s.floor_scale = 1; }, true, 1, 0, 0, 0, 0, 0, 0},
        {"a scale below 0", [](SceneState& s) { s.floor_on = true, s.floor_scale = -2; }, true, 0, 0, 0, 0, 0, 0, 0},
    };
    const Scene scene;
    const wire::RenderSettings defaults = pane_frame_settings(scene, 2.2f, 320, 240);
    ASSERT_EQ(defaults.flags & (kGround | kFloor), kGround | kFloor) << "the thumbnail defaults show a floor";
    for (const bool fresh_look : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fresh_look ? ", fresh look" : ", changed look"));
            SceneState setup;
            if (!fresh_look) setup.exposure_ev = 1.5f;
            c.set(setup);
            const wire::RenderSettings s = setup_frame_settings(scene, &setup, 2.2f, 320, 240);
            EXPECT_EQ(s.flags & (kGround | kFloor), c.floor ? kGround | kFloor : 0u);
            // The grid is the look's, with or without the floor.
            EXPECT_EQ(s.flags & kGrid, defaults.flags & kGrid);
            EXPECT_EQ(s.floor_id, c.floor_id);
            EXPECT_EQ(s.floor_user_hash, c.user_hash);
            EXPECT_EQ(s.floor_scale, c.scale);
            EXPECT_EQ(s.floor_offset_u, c.u);
            EXPECT_EQ(s.floor_offset_v, c.v);
            EXPECT_EQ(s.floor_rotation, c.rotation);
            EXPECT_EQ(s.floor_height, c.height);
            // The floor alone leaves the rest of an untouched setup at the
            // thumbnail defaults.
            EXPECT_EQ(s.exposure_ev, fresh_look ? defaults.exposure_ev : 1.5f);
        }
    }
}

}  // namespace
