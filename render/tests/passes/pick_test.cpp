// What lies under a pixel: the pixel's bounds, the parameters and the
// objects left out as tables, then picks on the real device through request
// placement over four boxes (three in a row and a wide one behind the
// middle one).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "passes/pick/pick.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::add_box;
using tw_render_test::Built_Request;
using tw_render_test::finish_scene;
using tw_render_test::GpuTest;

// A pick pixel packs x in the low 16 bits and y in the high 16, both counted from one, so 48 | (32
// << 16) is the last pixel of a 48 x 32 output. A zero in either half means no pick: 5u has x = 5
// but y = 0 and yields no value.
TEST(PickPixel, InsideTheOutputOnly) {
    struct Case {
        uint32_t pick_pixel;
        bool inside;
    };
    const Case cases[] = {{0, false},          {1u | (1u << 16), true},  {48u | (32u << 16), true},
                          {49u | (1u << 16), false}, {1u | (33u << 16), false}, {0u | (5u << 16), false},
                          {5u, false}};
    for (const Case& c : cases) EXPECT_EQ(pick_pixel_of(c.pick_pixel, 48, 32).has_value(), c.inside) << c.pick_pixel;
}

TEST(PickPixel, TopLeftPixelWindowStartsSixteenOutside) {
    Request_View request{};
    // 65537 is 1 | (1 << 16), the first pixel in both directions. Counting from one puts its
    // centre at 1 - 0.5 = 0.5.
    const Pick_Params p = pick_params_of(request, 65537, 48, 32);
    EXPECT_EQ(p.origin[0], -16.0f);
    EXPECT_EQ(p.origin[1], -16.0f);
    EXPECT_EQ(p.centre[0], 0.5f);
    EXPECT_EQ(p.centre[1], 0.5f);
    EXPECT_EQ(p.pick_pixel, 65537u);
    EXPECT_EQ(p.output_size[0], 48.0f);
    EXPECT_EQ(p.twelve, 12.0f);
    EXPECT_EQ(p.edge, 0.94f);
}

TEST(PickSkip, SkipRangeAndOutlineRanges) {
    const uint32_t none[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // All bits set reads as a negative word, which leaves out nothing, not even object 0.
    uint32_t negative[8] = {0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0};
    uint32_t outline[8] = {0, 0, 0, (2u << 16) | 5u, 0, 0, 0, 0};
    struct Case {
        uint32_t object, skip;
        const uint32_t (*ranges)[8];
        bool skipped;
    };
    // A range word holds the first object in its low half and the count in its high half: (2 <<
    // 16) | 3 leaves out 3 and 4, but not 2 or 5. A zero count leaves out nothing. The skip word
    // still works with its top bit set, as 0x80010007 shows.
    const Case cases[] = {{3, (2u << 16) | 3u, &none, true},   {5, (2u << 16) | 3u, &none, false},
                          {2, (2u << 16) | 3u, &none, false},  {0, 0, &none, false},
                          {7, 0xFFFFFFFFu, &none, false},      {7, 0x80010007u, &none, true},
                          {0, 0, &negative, false},            {4, 0, &negative, false},
                          {5, 0, &outline, true},              {6, 0, &outline, true},
                          {7, 0, &outline, false}};
    for (const Case& c : cases)
        EXPECT_EQ(pick_skips_object(c.object, c.skip, *c.ranges), c.skipped) << c.object << " " << c.skip;
}


Scene four_boxes() {
    Scene scene;
    for (int i = 0; i < 4; ++i) {
        Material m;
        m.base_color_r = 0.2f + 0.2f * float(i);
        scene.materials.push_back(m);
    }
    add_box(scene, {-2.1f, -0.5f, -0.5f}, {-1.1f, 0.5f, 0.5f}, 0);
    add_box(scene, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 1);
    add_box(scene, {1.1f, -0.5f, -0.5f}, {2.1f, 0.5f, 0.5f}, 2);
    // Lies behind the middle box, so a pick that passes through object 1 lands on this one, index
    // 3, reported as 4.
    add_box(scene, {-1.0f, -1.0f, -3.0f}, {1.0f, 1.0f, -2.0f}, 3);
    finish_scene(scene);
    return scene;
}

class PickPicture : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    Pick_Report pick(uint32_t pick_pixel, uint32_t pick_skip = 0, uint32_t outline_word = 0xFFFFFFFFu) {
        // Built on the first pick and shared by the later ones, which differ only in their
        // settings.
        static const Scene scene = four_boxes();
        Camera camera;
        camera.eye = {0.0f, 0.0f, 7.0f};
        camera.target = {0.0f, 0.0f, 0.0f};
        camera.up = {0.0f, 1.0f, 0.0f};
        camera.fov_y_radians = 0.7f;
        camera.near_z = 0.1f;
        camera.far_z = 100.0f;
        wire::RenderSettings s;
        s.output_width = 48;
        s.output_height = 32;
        s.flags = 0x00740000;
        s.supersample = 1;
        s.pick_pixel = pick_pixel;
        s.pick_skip = pick_skip;
        // Switches off every range first, so that only the word set next can hide an object.
        for (uint32_t& w : s.outline_ranges) w = 0xFFFFFFFFu;
        s.outline_ranges[2] = outline_word;
        Built_Request req;
        const auto rig = wire::default_light_rig();
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s, rig, ++request_id));
        std::vector<float> pixels(48 * 32 * 4);
        Pick_Report report;
        // A value no test expects, so a kind of 0 proves that the report was written, even when
        // nothing was picked.
        report.kind = 99;
        Place_Outputs out;
        out.picture_floats = pixels;
        out.pick = &report;
        EXPECT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        return report;
    }
    static float word_float(const Pick_Report& r, int word) {
        float v = 0.0f;
        // Words are counted from the start of the report and data begins at word 3, so word 5 is
        // read at byte 8. A word below 3 would read ahead of the array.
        std::memcpy(&v, r.data + 4 * (word - 3), 4);
        return v;
    }
    uint64_t request_id = 100;
};

constexpr uint32_t pixel(uint32_t x, uint32_t y) { return x | (y << 16); }

TEST_F(PickPicture, TheObjectUnderThePixelAndWhatItsSkipsLetThrough) {
    if (!device().geometry_shader) GTEST_SKIP() << "the scene pick needs geometry shaders";
    // The middle box fills the picture's centre.
    const Pick_Report middle = pick(pixel(25, 17));
    EXPECT_EQ(middle.kind, 0u);
    EXPECT_EQ(middle.id, pixel(25, 17));
    EXPECT_EQ(middle.word2, 2u) << "object 1 (index + 1)";
    // Its front face, at z = 0.5, facing the eye.
    EXPECT_NEAR(word_float(middle, 5), 0.5f, 0.02f);
    // The eye at z = 7 is 6.5 from the front face at z = 0.5.
    EXPECT_NEAR(word_float(middle, 6), 6.5f, 0.1f);
    EXPECT_NEAR(word_float(middle, 9), 1.0f, 1e-3f);
    EXPECT_EQ(pick(pixel(25, 17), (1u << 16) | 1u).word2, 4u) << "skipped: the wide box behind";
    EXPECT_EQ(pick(pixel(25, 17), 0, (1u << 16) | 1u).word2, 4u) << "in an outline range: passed through";
    EXPECT_EQ(pick(pixel(25, 17), 0, 0xFFFFFFFFu).word2, 2u) << "a negative range word hides nothing";
    // Both outer boxes.
    EXPECT_EQ(pick(pixel(14, 17)).word2, 1u);
    // Pixel 35 is centred 10.5 pixels right of the axis. At about 0.148 units a pixel on the front
    // faces that is x = 1.56, within the right box's 1.1 to 2.1; pixel 14 mirrors it.
    EXPECT_EQ(pick(pixel(35, 17)).word2, 3u);
    // The top-left pixel shows the background: nothing, but recorded.
    const Pick_Report corner = pick(pixel(1, 1));
    EXPECT_EQ(corner.word2, 0u);
    // The id tells a pick that hit nothing from no pick at all, where it stays 0.
    EXPECT_EQ(corner.id, 65537u);
    // No pick, or a pixel outside the picture: an all-zero answer.
    for (const uint32_t p : {0u, pixel(49, 1), pixel(1, 33)}) {
        const Pick_Report none = pick(p);
        EXPECT_EQ(none.kind, 0u);
        EXPECT_EQ(none.id, 0u);
        EXPECT_EQ(none.word2, 0u);
    }
}

}  // namespace
