// Frames presented into a window named by the request: only a window of the
// client's process is presented into; any other handle, or no window at
// all, sets fallback bit 8 and the pixels still arrive.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "gpu/present.h"
#include "gpu_test_support.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/text.h"
#include "tarnwick/wire/writer/writer.h"
#include "test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::GpuTest;

TEST(PresentOwner, OnlyWindowsOfTheOwnerProcess) {
    EXPECT_FALSE(present_window_allowed(0));
    EXPECT_EQ(present_owner_process(), own_process_id()) << "not serving: this process";
    set_present_owner_process(own_process_id() + 1);
    EXPECT_EQ(present_owner_process(), own_process_id() + 1);
    const uint64_t window = tw_render_test::make_test_window(16, 16);
    EXPECT_FALSE(present_window_allowed(window)) << "a window of another process than the client's";
    set_present_owner_process(0);
    EXPECT_EQ(present_window_allowed(window), tw_render_test::windows_exist());
    if (window) {
        EXPECT_EQ(window_process_id(window), own_process_id());
    }
    tw_render_test::destroy_test_window(window);
    EXPECT_EQ(window_process_id(window), 0u) << "a destroyed window is no window";
    EXPECT_FALSE(present_window_allowed(0x12345678u)) << "a handle that is no window";
}

class PresentFrame : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    // The red box on the clear colour at 64 x 48, presented into `window`;
    // the fallback flags and the bytes.
    uint32_t render(uint64_t window, std::vector<uint8_t>& bgra) {
        Scene scene;
        Material m;
        m.base_color_r = 0.9f;
        m.base_color_g = m.base_color_b = 0.1f;
        m.emissive_r = 0.9f;
        m.emissive_g = m.emissive_b = 0.1f;
        scene.materials.push_back(m);
        tw_render_test::add_box(scene, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 0);
        tw_render_test::finish_scene(scene);
        Camera camera;
        camera.eye = {0.0f, 0.0f, 4.0f};
        camera.up = {0.0f, 1.0f, 0.0f};
        camera.fov_y_radians = 0.7f;
        camera.near_z = 0.1f;
        camera.far_z = 100.0f;
        wire::RenderSettings s;
        s.output_width = 64;
        s.output_height = 48;
        s.flags = 0x00740000;
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        s.background_r = 0.0f;
        s.background_g = 0.0f;
        s.background_b = 0.6f;
        s.background_a = 1.0f;
        s.present_window_lo = uint32_t(window);
        s.present_window_hi = uint32_t(window >> 32);
        tw_render_test::Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s));
        bgra.assign(64 * 48 * 4, 0);
        uint32_t flags = 0;
        Place_Outputs out;
        out.picture_bgra = bgra;
        out.fallback_flags = &flags;
        EXPECT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        return flags;
    }
};

TEST_F(PresentFrame, IntoTheClientsWindowElseBit8AndThePixelsStillArrive) {
    std::vector<uint8_t> plain, bgra;
    EXPECT_EQ(render(0, plain) & wire::Degraded_Present, 0u) << "no window: nothing to present";
    EXPECT_GT(plain[(24 * 64 + 32) * 4 + 2], 150) << "the red box in the middle";

    // A handle that is no window of this process.
    EXPECT_NE(render(0x12345678u, bgra) & wire::Degraded_Present, 0u);
    EXPECT_EQ(bgra, plain);

    if (!tw_render_test::windows_exist()) return;
    const uint64_t window = tw_render_test::make_test_window(64, 48);
    ASSERT_NE(window, 0u);
    tw_render_test::pump_test_window_messages();
    EXPECT_EQ(render(window, bgra) & wire::Degraded_Present, 0u);
    EXPECT_EQ(bgra, plain);
    // The window shows the frame: the box's red in the middle, the clear
    // colour's blue in a corner. What the desktop lets a device context
    // read back is the window's; where it reads nothing the check is left.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tw_render_test::pump_test_window_messages();
    // What a device context reads of a window a swapchain presents into
    // depends on the desktop: the window's own, else the screen's at its
    // place; black in both (the frame has no black there) reads nothing.
    int64_t middle = tw_render_test::test_window_pixel(window, 32, 24);
    int64_t corner = tw_render_test::test_window_pixel(window, 2, 2);
    if (middle <= 0 && corner <= 0) {
        middle = tw_render_test::test_window_pixel(window, 32, 24, true);
        corner = tw_render_test::test_window_pixel(window, 2, 2, true);
    }
    std::printf("window pixels read back: middle %llx, corner %llx\n", (long long)middle, (long long)corner);
    if (middle > 0 || corner > 0) {
        const uint8_t* m = &plain[(24 * 64 + 32) * 4];
        const uint8_t* c = &plain[(2 * 64 + 2) * 4];
        EXPECT_NEAR(double((middle >> 16) & 255), m[2], 8.0) << std::hex << middle;
        EXPECT_NEAR(double(corner & 255), c[0], 8.0) << std::hex << corner;
    }
    // A window of another size than the frame's: not presented.
    const uint64_t small = tw_render_test::make_test_window(32, 32);
    EXPECT_NE(render(small, bgra) & wire::Degraded_Present, 0u);
    EXPECT_EQ(bgra, plain);
    tw_render_test::destroy_test_window(small);
    tw_render_test::destroy_test_window(window);
}

}  // namespace
