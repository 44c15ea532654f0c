// The small passes over the finished picture: the scene guides (their
// numbers and their drawing), the projector light's beam painted into the
// tone-mapped pixels, and the gobo binding with its fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/frame/place_request.h"
#include "frame_data/frame_math.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"
#include "passes/gobo/gobo_binding.h"
#include "passes/overlay/overlay.h"
#include "passes/projector_picture/projector_picture.h"
#include "target/target.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"
#include "wire/request_reader.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::GpuTest;

// The flags are set outright, so of the guides only those on bits 25 and 26 are asked for. That
// gives the first three entries of drawn; the fourth, the print bed, stays off until a test gives
// the bed a size. The camera looks at (0, 1, 0), so moving the eye from z = 5 to z = -5 turns its
// right from +x to -x.
Request_View guide_request(Vec3 eye) {
    Request_View r;
    r.width = 64;
    r.height = 48;
    wire::CameraRecord& c = r.header.camera;
    c.eye_x = eye.x, c.eye_y = eye.y, c.eye_z = eye.z;
    c.target_x = 0.0f, c.target_y = 1.0f, c.target_z = 0.0f;
    c.up_x = 0.0f, c.up_y = 1.0f, c.up_z = 0.0f;
    c.fov_y_radians = 0.8f;
    c.near_z = 0.1f;
    c.far_z = 100.0f;
    r.header.settings.flags = (1u << 25) | (1u << 26);
    return r;
}

// EXPECT rather than ASSERT lets all four components report, so one run shows the whole wrong
// vector.
void expect_near(const std::array<float, 4>& got, const std::array<float, 4>& want, const char* what) {
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " [" << i << "]";
}

TEST(OverlayGuides, StepAnchorSideAndVectors) {
    const std::array<float, 6> box{-1.5f, 0.0f, -1.5f, 1.5f, 3.0f, 1.5f};
    // The camera's right is +x: the scale reference stands beyond the box's
    // +x side.
    Overlay_Guides g = overlay_guides_of(guide_request({0, 1, 5}), box);
    // The box is 3 on each side, which gives a step of 0.5. The other lengths expected below are
    // all built from that step and the box's edge at 1.5.
    EXPECT_FLOAT_EQ(g.step, 0.5f);
    EXPECT_EQ(g.side, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(g.other, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(g.sign, 1.0f);
    EXPECT_FLOAT_EQ(g.offset, 1.5f);
    expect_near(g.vectors[0], {0, 0, 0, 0.5f}, "axes");
    expect_near(g.vectors[1], {1.5f, 0, 0, 0.5f}, "scale step");
    // The second scale stands half a step further out and half a step along the other axis: 1.5 +
    // 0.25 = 1.75 in x and 0.25 in z. The last component is its size, 1.75, which does not follow
    // the step as it does in the other vectors.
    expect_near(g.vectors[2], {1.75f, 0, 0.25f, 1.75f}, "scale 1.75");
    // The bed lies a little above the box's bottom at y = 0, here by a 40th of the step: 0.5 / 40
    // = 0.0125.
    expect_near(g.vectors[3], {0, 0.0125f, 0, 0.5f}, "print bed");
    EXPECT_TRUE(g.drawn[0] && g.drawn[1] && g.drawn[2]);
    EXPECT_FALSE(g.drawn[3]);
    // Seen from behind, the right is -x and the offset a step further.
    g = overlay_guides_of(guide_request({0, 1, -5}), box);
    // The offset carries the sign itself: -1.5 - 0.5 = -2.0. A stretch one step long that starts
    // at the offset and runs towards +x therefore touches the box from either side, 1.5 to 2.0 in
    // front and -2.0 to -1.5 from behind.
    EXPECT_EQ(g.sign, -1.0f);
    EXPECT_FLOAT_EQ(g.offset, -2.0f);
    expect_near(g.vectors[1], {-2.0f, 0, 0, 0.5f}, "scale step from behind");
}

// Steps come out as 1, 2 or 5 times a power of ten. A box without any extent still gets a usable
// step of 1, but no second scale, and neither does one as large as 200.
TEST(OverlayGuides, StepsFitsAndSwitches) {
    const struct {
        float extent;
        float step;
        bool second_scale;
    } steps[] = {{37.0f, 5.0f, true}, {7.0f, 1.0f, true}, {1.6f, 0.2f, true}, {200.0f, 50.0f, false}, {0.0f, 1.0f, false}};
    for (const auto& c : steps) {
        // The box is flat, with its whole extent along x, so a single side is enough to set the
        // step.
        const Overlay_Guides g = overlay_guides_of(guide_request({0, 1, 5}), {0, 0, 0, c.extent, 0, 0});
        EXPECT_FLOAT_EQ(g.step, c.step) << c.extent;
        EXPECT_EQ(g.drawn[2], c.second_scale) << c.extent;
    }
    const std::array<float, 6> box{-1.5f, 0.0f, -1.5f, 1.5f, 3.0f, 1.5f};
    // The box measures 3 each way. A 2 by 2 bed is too small in both directions and reads 3 (1 +
    // 2); a 4 by 4 bed of height 2 is only too low and reads 4. Height 0 means no limit: the third
    // bed reads 0 although the box is 3 tall, and its outline keeps 24 vertices, where a bed with
    // a height takes 72.
    const struct {
        float x, y, z;
        uint32_t fit, vertices;
    } beds[] = {{2, 2, 0, 3, 24}, {4, 4, 2, 4, 72}, {4, 4, 0, 0, 24}};
    for (const auto& b : beds) {
        Request_View r = guide_request({0, 1, 5});
        r.header.settings.print_bed_x = b.x;
        r.header.settings.print_bed_y = b.y;
        r.header.settings.print_bed_z = b.z;
        const Overlay_Guides g = overlay_guides_of(r, box);
        EXPECT_TRUE(g.drawn[3]);
        EXPECT_EQ(g.fit, b.fit) << b.x << " " << b.y << " " << b.z;
        EXPECT_EQ(g.print_bed_vertices, b.vertices);
    }
    // Bit 0 of the flags suppresses every guide.
    Request_View r = guide_request({0, 1, 5});
    r.header.settings.flags |= 1u;
    // A bed with a size would turn on the fourth guide as well, so any() being false shows that
    // bit 0 wins over all four and not just over the two flag bits.
    r.header.settings.print_bed_x = r.header.settings.print_bed_y = 2.0f;
    EXPECT_FALSE(overlay_guides_of(r, box).any());
}

// A cube from `lo` to `hi`, grey.
Scene cube(Vec3 lo, Vec3 hi) {
    Scene s;
    // Bit 0 of a corner's index picks hi.x, bit 1 hi.y and bit 2 hi.z; corner 5 is (hi.x, lo.y,
    // hi.z). The index list below depends on this numbering.
    const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z},
                       {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
    s.positions = std::vector<Vec3>(std::begin(c), std::end(c));
    // The eight corners are shared between faces, so there is one normal per corner and it points
    // up on every side. Shading is therefore not that of a true cube, which these tests do not
    // look at.
    s.normals = std::vector<Vec3>(8, Vec3{0.0f, 1.0f, 0.0f});
    // Two triangles for each face, in the order -z, +z, -x, +x, -y, +y, wound counter-clockwise as
    // seen from outside. Corners 0, 2, 3, for example, give a normal along -z.
    s.indices = std::vector<uint32_t>{0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 4, 6, 0, 6, 2,
                                      1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3};
    Material m;
    m.base_color_r = m.base_color_g = m.base_color_b = 0.5f;
    s.materials.push_back(m);
    s.triangle_materials = std::vector<uint32_t>(12, 0);
    s.bounds = Bounds{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    s.has_normals = 1;
    s.revision = 1;
    return s;
}

using Built = tw_render_test::Built_Request;

// ASSERT leaves only the function it stands in, and that function must return void. Callers wrap
// this in ASSERT_NO_FATAL_FAILURE so that a failed build also ends the test instead of rendering
// an empty request.
void build(Built& out, const Scene& scene, const Camera& camera, const wire::RenderSettings& s) {
    ASSERT_TRUE(tw_render_test::write_built(out, scene, camera, s));
}

class SmallPasses : public GpuTest {
protected:
    // Runs after a failed ASSERT too. What place_request keeps is released first, while the base
    // fixture has not yet been torn down.
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    // Hands out the target that place_request renders with, not a fresh one: the gobo test finds
    // its scene's material sets here after a render. Tests borrow the reference and do not destroy
    // it.
    Render_Target& target() {
        Render_Target* t = nullptr;
        EXPECT_EQ(render_target_create(device(), t), Vk_Error::None);
        return *t;
    }
};

TEST_F(SmallPasses, TheAxesAreDrawnOverThePicture) {
    // A cube away from the origin; the camera looks at the origin, where
    // the axes start.
    const Scene scene = cube({2.0f, 0.0f, -3.0f}, {2.8f, 0.8f, -2.2f});
    Camera camera;
    camera.eye = {0.4f, 0.5f, 1.6f};
    camera.target = {0.0f, 0.0f, 0.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.fov_y_radians = 0.9f;
    camera.near_z = 0.05f;
    camera.far_z = 50.0f;
    std::vector<std::vector<float>> pictures;
    Request_View last;
    // The order matters: pictures[0] is without axes, pictures[1] with them, and last ends up as
    // the request that has them on.
    for (bool axes : {false, true}) {
        wire::RenderSettings s;
        s.output_width = 320;
        s.output_height = 240;
        s.background_r = s.background_g = s.background_b = 0.2f;
        s.background_a = 1.0f;
        s.flags |= 1u << 16;
        s.flags &= ~((1u << 5) | (1u << 6) | (1u << 7));  // no ground: nothing but the backdrop behind the axes
        if (axes) s.flags |= 1u << 26;
        s.anim_time = axes ? 1.0f : 0.0f;
        Built req;
        ASSERT_NO_FATAL_FAILURE(build(req, scene, camera, s));
        std::vector<float> px(size_t(320) * 240 * 4, -1.0f);
        Place_Outputs out;
        out.picture_floats = px;
        ASSERT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        pictures.push_back(px);
        last = req.view;
    }
    // The axes are a step of the cube's box long: most of the way along the
    // x axis the picture gains red, along y green, along z blue; a corner of
    // the picture is the backdrop in both.
    const Overlay_Guides g = overlay_guides_of(last, {2.0f, 0.0f, -3.0f, 2.8f, 0.8f, -2.2f});
    // In spite of the name this is 70 % of a step, which keeps the sampled point clear of the
    // origin, where the three axes meet.
    const float half = 0.7f * g.step;
    const struct {
        Vec3 p;
        int channel;
    } axes[] = {{{half, 0, 0}, 0}, {{0, half, 0}, 1}, {{0, 0, half}, 2}};
    for (const auto& a : axes) {
        const Vec4 c = mat4_apply(view_projection_of(last), {a.p.x, a.p.y, a.p.z, 1.0f});
        // Clip space to pixels: 160 and 120 are half the picture's width and height, and y is
        // flipped because row 0 is the top. A point in the centre of the view lands on (160, 120).
        const int x = int((c.x / c.w + 1.0f) * 160.0f), y = int((1.0f - c.y / c.w) * 120.0f);
        float gained = 0.0f, other = 0.0f;
        // A 5 by 5 window around the point absorbs rounding and the line's thinness. Both maxima
        // start at 0, so a channel that only gets darker counts as no gain.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const size_t at = (size_t(std::clamp(y + dy, 0, 239)) * 320 + size_t(std::clamp(x + dx, 0, 319))) * 4;
                gained = std::max(gained, pictures[1][at + size_t(a.channel)] - pictures[0][at + size_t(a.channel)]);
                other = std::max(other, pictures[1][at + size_t((a.channel + 1) % 3)] -
                                            pictures[0][at + size_t((a.channel + 1) % 3)]);
            }
        EXPECT_GT(gained, 0.3f) << "axis " << a.channel;
        // Compares with the next channel round, green for x, blue for y and red for z. A white or
        // grey line would raise both alike and fail here.
        EXPECT_LT(other, 0.5f * gained) << "axis " << a.channel;
    }
    EXPECT_EQ(pictures[1][0], pictures[0][0]);
    if (const char* out = std::getenv("TW_WRITE_OVERLAY_PICTURE"); out && *out) {
        std::FILE* f = std::fopen(out, "wb");
        // Both pictures stacked in one image, 2 x 240 rows, the one without axes on top. Values
        // are clamped and encoded with the power 1/2.2, so the 0.2 of the backdrop would be
        // written as 123; alpha is dropped.
        std::fprintf(f, "P6\n320 480\n255\n");
        for (const auto& px : pictures)
            for (size_t i = 0; i < size_t(320) * 240; ++i)
                for (int k = 0; k < 3; ++k)
                    std::fputc(int(std::lround(std::pow(std::clamp(px[i * 4 + size_t(k)], 0.0f, 1.0f), 1.0f / 2.2f) * 255.0f)), f);
        std::fclose(f);
    }
}

TEST(ProjectorLight, TheRequestsProjector) {
    Request_View r;
    r.header.settings.projector_key = 77;
    r.header.settings.projector_reach = 4.0f;
    Frame_Light spot;
    spot.stable_key = 77;
    spot.type = 3;
    spot.casts_shadow = 1;
    spot.pattern = 4;
    // Each case after the first changes one field of the matching light, so a failure points at
    // the one condition that broke.
    const struct {
        const char* what;
        int32_t key, type, casts, pattern;
        float reach;
        bool found;
    } cases[] = {
        {"the projector", 77, 3, 1, 4, 4.0f, true},
        {"another light", 78, 3, 1, 4, 4.0f, false},
        {"a point light", 77, 2, 1, 4, 4.0f, false},
        {"no shadow", 77, 3, 0, 4, 4.0f, false},
        {"a picture gobo", 77, 3, 1, 1, 4.0f, false},
        {"leaves", 77, 3, 1, 6, 4.0f, true},
        {"no reach", 77, 3, 1, 4, 0.0f, false},
    };
    for (const auto& c : cases) {
        Frame_Light l = spot;
        l.stable_key = c.key, l.type = c.type, l.casts_shadow = c.casts, l.pattern = c.pattern;
        r.header.settings.projector_reach = c.reach;
        // A default light comes first, so the projector has to be found by its key and not by its
        // place in the list.
        const Frame_Light lights[2] = {Frame_Light{}, l};
        EXPECT_EQ(projector_light_of(r, lights).has_value(), c.found) << c.what;
    }
    spot.color[0] = 2.0f, spot.color[1] = 0.5f, spot.color[2] = 0.0f;
    spot.cone_outer = 2.0f;
    // The last case above left the reach at 0, so it is set again before the push values are
    // checked.
    r.header.settings.projector_reach = 4.0f;
    const Projector_Push p = projector_push_of(r, spot, 10, 20);
    // The colour is divided by its largest channel and then raised to 1/2.2: (2, 0.5, 0) becomes
    // (1, 0.25, 0) and then about (1, 0.53, 0). Brightness above 1 thus drops out and only the hue
    // is kept.
    EXPECT_FLOAT_EQ(p.colour_pattern[0], 1.0f);
    EXPECT_NEAR(p.colour_pattern[1], std::pow(0.25f, 0.45454547f), 1e-6f);
    EXPECT_FLOAT_EQ(p.colour_pattern[2], 0.0f);
    EXPECT_FLOAT_EQ(p.colour_pattern[3], 2.0f);
    // The cone's angle of 2.0 is held at 1.5 before the tangent is taken. Past a quarter turn,
    // about 1.571, the tangent turns negative (tan 2.0 is about -2.19), which would make a cone of
    // negative width.
    EXPECT_NEAR(p.direction_cone[3], std::tan(1.5f), 1e-4f);
    EXPECT_FLOAT_EQ(p.position_reach[3], 4.0f);
    EXPECT_EQ(p.width, 10u);
    EXPECT_EQ(p.height, 20u);
}

TEST_F(SmallPasses, TheProjectorsBeamLightensThePixelsItCrosses) {
    Render_Target& t = target();
    Projector_Picture_Pass& pass = t.forward.projector;
    // The first frame with a projector makes the pass.
    if (!pass.pipeline) { ASSERT_EQ(projector_picture_create(device(), pass), Vk_Error::None); }
    ASSERT_TRUE(pass.pipeline);
    Render_Context& c = t.pool.contexts[0];
    constexpr uint32_t w = 32, h = 24;
    // A white pattern array of five layers, and a grey picture.
    Gpu_Image patterns;
    // All five layers are cleared to white further down, so the beam is not masked whichever layer
    // the light's pattern selects.
    ASSERT_EQ(alloc_array_image(t.allocator, patterns, 4, 4, 5, VK_FORMAT_R8G8B8A8_UNORM,
                                VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 1),
              Vk_Error::None);
    Gpu_Buffer pixels;
    ASSERT_EQ(alloc_buffer(t.allocator, pixels, uint64_t(w) * h * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true, true,
                           false),
              Vk_Error::None);
    ASSERT_TRUE(pixels.allocation.mapped);
    auto* words = static_cast<uint32_t*>(pixels.allocation.mapped);
    std::fill(words, words + w * h, 0xFF202020u);
    // Makes the grey written by the CPU visible to the device even where the memory is not
    // coherent, so it has to come before the submit. The invalidate after the wait does the same
    // in the other direction.
    allocation_flush(t.allocator, pixels.allocation);

    Request_View r;
    r.width = w;
    r.height = h;
    wire::CameraRecord& cam = r.header.camera;
    cam.eye_z = 5.0f;
    cam.up_y = 1.0f;
    cam.fov_y_radians = 0.8f;
    cam.near_z = 0.1f;
    cam.far_z = 50.0f;
    // The light sits at y = 3 and shines down, so with a reach of 6 the beam runs to y = -3 and
    // crosses the origin halfway.
    r.header.settings.projector_reach = 6.0f;
    // Straight down through the origin, in the middle of the view.
    Frame_Light light;
    light.position[1] = 3.0f;
    light.direction[1] = -1.0f;
    light.cone_outer = 0.4f;
    light.color[0] = 1.0f, light.color[1] = 0.5f, light.color[2] = 0.25f;
    light.pattern = 3;

    ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
    const VkClearColorValue white{{1.0f, 1.0f, 1.0f, 1.0f}};
    image_transition(c.command_buffer, patterns, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
    const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 5};
    vk.vkCmdClearColorImage(c.command_buffer, patterns.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &white, 1, &all);
    image_transition(c.command_buffer, patterns, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    projector_picture_record(c.command_buffer, pass, 0, pixels.buffer, patterns.view, projector_push_of(r, light, w, h));
    // Waiting for the submit does not by itself make shader writes visible to the CPU; this
    // barrier to the host stage does, and it must be recorded after the dispatch.
    VkMemoryBarrier2 host{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    host.srcStageMask = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
    host.srcAccessMask = VK_ACCESS_2_SHADER_WRITE_BIT;
    host.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    host.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &host;
    vk.vkCmdPipelineBarrier2(c.command_buffer, &dep);
    ASSERT_EQ(submit_and_wait(c), Vk_Error::None);
    allocation_invalidate(t.allocator, pixels.allocation);

    // Pixels are packed with blue in the lowest byte, then green, red and alpha, hence the shifts
    // 0, 8, 16 and 24.
    auto channel = [&](uint32_t x, uint32_t y, int shift) { return (words[y * w + x] >> shift) & 255u; };
    // The middle of the picture lies in the beam: lightened most in red,
    // least in blue, alpha kept.
    const uint32_t r_mid = channel(w / 2, h / 2, 16), g_mid = channel(w / 2, h / 2, 8), b_mid = channel(w / 2, h / 2, 0);
    EXPECT_GT(r_mid, 0x20u + 30u);
    EXPECT_GT(r_mid, g_mid);
    EXPECT_GT(g_mid, b_mid);
    EXPECT_GE(b_mid, 0x20u);
    EXPECT_EQ(channel(w / 2, h / 2, 24), 0xFFu);
    // The picture's sides lie outside the cone.
    for (uint32_t y : {0u, h / 2, h - 1}) {
        // At the origin, 3 below the light, the cone's radius is 3 x tan 0.4, about 1.27, while
        // the view there reaches about 2.82 to each side. Exact equality also shows that pixels
        // outside the beam are not rewritten with rounding.
        EXPECT_EQ(words[y * w + 0], 0xFF202020u) << y;
        EXPECT_EQ(words[y * w + w - 1], 0xFF202020u) << y;
    }
    gpu_buffer_destroy(t.allocator, pixels);
    gpu_image_destroy(t.allocator, patterns);
}

TEST_F(SmallPasses, TheGoboBindingFallsBackToWhite) {
    // A resident scene, so that there are material sets to write.
    const Scene scene = cube({-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f});
    Camera camera;
    camera.eye = {0.0f, 1.0f, 4.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.fov_y_radians = 0.8f;
    camera.near_z = 0.1f;
    camera.far_z = 50.0f;
    wire::RenderSettings s;
    s.output_width = 32;
    s.output_height = 24;
    Built req;
    ASSERT_NO_FATAL_FAILURE(build(req, scene, camera, s));
    std::vector<float> px(size_t(32) * 24 * 4);
    Place_Outputs out;
    out.picture_floats = px;
    ASSERT_EQ(place_request(device(), req.view, out), Vk_Error::None);
    Render_Target& t = target();
    Forward_Pass& f = t.forward;
    ASSERT_FALSE(f.scene.material_sets.empty());
    const VkImageView white = f.defaults.data_white.view;
    ASSERT_TRUE(white);

    Gobo_State gobo;
    ASSERT_EQ(alloc_image_ms(t.allocator, gobo.mask, 8, 8, 1, VK_FORMAT_R8G8B8A8_UNORM,
                             VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 1),
              Vk_Error::None);
    Render_Context& c = t.pool.contexts[0];
    ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
    // Only the layout is needed for a valid binding. The mask's contents stay undefined, which is
    // enough because the test compares views and draws nothing with it.
    image_transition(c.command_buffer, gobo.mask, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    ASSERT_EQ(submit_and_wait(c), Vk_Error::None);
    // The mask is bound only if both kind and phase were prepared as wanted; a stale mask gives
    // white rather than the wrong pattern.
    const struct {
        const char* what;
        Gobo_Kind wanted, prepared;
        float phase;
        bool mask;
    } cases[] = {
        {"prepared as wanted", Gobo_Kind::Dapple, Gobo_Kind::Dapple, 0.0f, true},
        {"another pattern prepared", Gobo_Kind::Dapple, Gobo_Kind::Stripes, 0.0f, false},
        {"another phase prepared", Gobo_Kind::Dapple, Gobo_Kind::Dapple, 0.5f, false},
        {"no gobo wanted", Gobo_Kind::None, Gobo_Kind::Dapple, 0.0f, false},
    };
    for (const auto& k : cases) {
        gobo.kind = k.wanted;
        gobo.prepared_kind = k.prepared;
        gobo.phase = 0.0f;
        gobo.prepared_phase = k.phase;
        EXPECT_EQ(gobo_bind_output(gobo, f), k.mask ? gobo.mask.view : white) << k.what;
    }
    // Before the binding is drawn with again, the sets point at white.
    gobo.kind = Gobo_Kind::None;
    // Must come before the mask is destroyed, or the material sets would keep a view of a dead
    // image. The last case already ends on white, but this holds whatever order the cases are in.
    gobo_bind_output(gobo, f);
    gpu_image_destroy(t.allocator, gobo.mask);
}

}  // namespace
