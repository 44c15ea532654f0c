// The panel renderer on a real device (wine's Direct3D 11 under the test
// display): its picture of a frame against the CPU painter's, read back
// from an off-screen target. One device for the whole fixture.
#include <gtest/gtest.h>

#include <mutex>

#include "gpu_test_support.h"
#include "tarnwick/gpu_ui/renderer.h"
#include "tarnwick/ui/canvas.h"
#include "widget_panel.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::gpu_ui;
using gpu_ui::testing::compare;
using gpu_ui::testing::cpu_picture;
using gpu_ui::testing::read_back;

// Several tests may call this. call_once starts the text work a single time, and each caller then
// waits for it to finish, so text is ready before a frame with runs is drawn. It returns void
// because ASSERT_TRUE compiles only in such a function.
void bake_panel_text() {
    static std::once_flag once;
    std::call_once(once, [] { panel_text::start_panel_text(); });
    ASSERT_TRUE(panel_text::wait_for_panel_text(60000)) << panel_text::panel_text_failure();
}

// The device and renderer are static and shared by the tests here, so a value such as draw_calls()
// tells about the frame drawn last and must be read before another one is rendered. A null
// renderer marks a set-up that failed.
class GpuRenderer : public ::testing::Test {
protected:
    static inline UiDevice* device = nullptr;
    static inline PanelRenderer* renderer = nullptr;

    // Either failure leaves renderer null and only returns. The device object stays allocated in
    // both cases and is deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        device = new UiDevice;
        if (!create_ui_device(false, *device)) return;
        renderer = new PanelRenderer;
        if (!renderer->create_pipeline(device->device.get())) {
            delete renderer;
            renderer = nullptr;
        }
    }
    static void TearDownTestSuite() {
        // The renderer goes before the device it built its pipeline on. Deleting null does
        // nothing, so this also serves after a failed set-up.
        delete renderer;
        delete device;
        renderer = nullptr;
        device = nullptr;
    }
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests can use
    // renderer and device without checking them.
    void SetUp() override { ASSERT_NE(renderer, nullptr) << "no Direct3D 11 device or pipeline"; }

    // Renders the frame into a target of its size and reads it back.
    std::vector<uint8_t> gpu_picture(const PresentFrame& frame) {
        std::vector<uint8_t> out =
            gpu_ui::testing::render_off_screen(device->device.get(), device->context.get(), *renderer, frame);
        // A fatal ASSERT cannot stand in a function that returns a value. The failure is recorded
        // here and the empty vector still goes back to the caller.
        EXPECT_FALSE(out.empty()) << "the frame did not render off screen";
        return out;
    }
};

// Rows are packed top to bottom, four bytes a pixel. The first byte rises along x and the second
// along y, so a picture that is flipped, swapped or shifted differs from the right one.
std::vector<uint8_t> test_picture(int32_t w, int32_t h) {
    std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* q = &p[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // The last column reaches 255 exactly: with w = 48, x = 47 gives 47 * 255 / 47. The
            // max keeps a picture one pixel wide from dividing by zero.
            q[0] = uint8_t(x * 255 / std::max(w - 1, 1));
            q[1] = uint8_t(y * 255 / std::max(h - 1, 1));
            // The cast wraps on purpose of contrast: x + y = 36 gives 252 and 37 gives 259, stored
            // as 3, which puts hard diagonal edges into the picture.
            q[2] = uint8_t((x + y) * 7);
            // The left quarter is translucent, columns 0 to 11 for w = 48. The colour bytes are
            // not scaled by this alpha.
            q[3] = uint8_t(x < w / 4 ? 120 : 255);
        }
    return p;
}

TEST_F(GpuRenderer, EmptyFrameClearsToTheBackground) {
    PresentFrame frame;
    frame.width = 64;
    frame.height = 32;
    frame.background = ui::Color{10, 20, 30, 1};
    const auto px = gpu_picture(frame);
    // With no commands and no runs, the clear alone must make the picture.
    EXPECT_EQ(renderer->draw_calls(), 0u);
    ASSERT_EQ(px.size(), 64u * 32 * 4);
    // The read-back is in BGRA order, so the background's blue 30 comes first and its red 10
    // third.
    EXPECT_EQ(px[0], 30);
    EXPECT_EQ(px[1], 20);
    EXPECT_EQ(px[2], 10);
    EXPECT_EQ(px[3], 255);
}

TEST_F(GpuRenderer, ClipsAreExactToThePixel) {
    PresentFrame frame;
    frame.width = 80;
    frame.height = 60;
    ui::Canvas c = ui::Canvas::recording(&frame.list, 80, 60);
    {
        // Clip rects are half open: columns 13 to 40 and rows 7 to 28 may change, while column 41
        // and row 29 may not. The fill below covers the whole canvas, so a clip that is off by one
        // pixel shows on that edge.
        ui::ClipScope clip(c, {13, 7, 41, 29});
        c.fill_rect({0, 0, 80, 60}, 0, ui::Color{255, 255, 255, 1});
        c.fill_circle(40, 30, 25, ui::Color{0, 0, 255, 1});
    }
    {
        ui::ClipScope clip(c, {60, 40, 70, 50});
        c.fill_rect({0, 0, 20, 20}, 0, ui::Color{255, 0, 0, 1});  // wholly outside its clip
    }
    const auto gpu = gpu_picture(frame);
    // The two shapes that show share one draw call, and the rect outside its clip adds none.
    EXPECT_EQ(renderer->draw_calls(), 1u);
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 80; ++x) {
            const uint8_t* p = &gpu[(size_t(y) * 80 + size_t(x)) * 4];
            const bool inside = x >= 13 && x < 41 && y >= 7 && y < 29;
            if (!inside) {
                ASSERT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
            } else {
                // Byte 0 is blue, which is 255 in both the white fill and the blue circle, so one
                // bound holds wherever the circle lies.
                ASSERT_GT(p[0], 200) << x << "," << y;
            }
        }
    const auto d = compare(cpu_picture(frame), gpu, 80, 2);
    EXPECT_EQ(d.over, 0) << "first at " << d.x << "," << d.y << ", largest " << d.largest;
}

// Every shape kind, gradients, masks and pictures (scaled, rounded, half
// transparent), clips and overlapping blends, and text, against the CPU.
TEST_F(GpuRenderer, MatchesTheCpuPainter) {
    bake_panel_text();
    PresentFrame frame;
    frame.width = 360;
    frame.height = 240;
    frame.background = ui::Color{28, 30, 36, 1};
    frame.text_margin = 2;
    ui::Canvas c = ui::Canvas::recording(&frame.list, 360, 240);
    const auto pic = test_picture(48, 32);
    const auto big = test_picture(300, 200);
    std::vector<uint8_t> mask(20 * 12);
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t(i * 37);
    const float radii[4] = {0, 6, 2, 10};
    const float none[4] = {0, 0, 0, 0};
    c.shadow({20, 20, 120, 80}, 6, 8, ui::Color{0, 0, 0, 0.6f});
    c.fill_rect_corners({20, 20, 120, 80}, radii, ui::Color{70, 90, 140, 1});
    c.stroke_rect({24, 24, 116, 76}, 4, 1.5f, ui::Color{230, 230, 240, 0.7f});
    c.fill_gradient({130, 20, 250, 44}, 5, [](float t) {
        return ui::Color{uint8_t(40 + t * 200), uint8_t(200 - t * 150), 90, 0.9f};
    });
    c.fill_circle(280, 40, 14.5f, ui::Color{220, 120, 40, 0.8f});
    c.stroke_circle(320, 40, 12, 3, ui::Color{120, 220, 140, 1});
    c.line(130, 60, 250, 75.5f, 2.5f, ui::Color{250, 250, 90, 0.85f});
    c.stroke_ellipse(300, 90, 0.8f, 0.6f, 30, 12, 2, ui::Color{200, 100, 255, 1});
    c.draw_mask(20, 100, ui::PixelView{mask.data(), mask.size(), 20, 12}, ui::Color{255, 200, 0, 1});
    // The target is 48 by 32, the picture's own size. The next two calls enlarge it to twice that
    // with rounded corners and part opacity, and shrink the 300 by 200 picture to 70 by 47.
    c.draw_picture({60, 100, 108, 132}, ui::PixelView{pic.data(), pic.size(), 48, 32}, 1, none);
    c.draw_picture({120, 96, 216, 160}, ui::PixelView{pic.data(), pic.size(), 48, 32}, 0.6f, radii);
    c.draw_picture({230, 130, 300, 177}, ui::PixelView{big.data(), big.size(), 300, 200}, 1, none);
    {
        ui::ClipScope clip(c, {40, 150, 200, 230});
        c.fill_rect({30, 170, 210, 200}, 3, ui::Color{255, 255, 255, 0.35f});
        c.fill_circle(120, 190, 40, ui::Color{255, 40, 40, 0.5f});
    }
    ui::TextRun run;
    run.x0 = 24;
    run.y0 = 30;
    run.x1 = 118;
    run.y1 = 52;
    run.text = u"Exposure 1.25";
    run.color = ui::Color{255, 255, 255, 1};
    // push_back stores a copy, so run is reused and a field not set again carries over: the second
    // run keeps x0 = 24 and x1 = 118 from the first.
    frame.runs.push_back(run);
    run.y0 = 52;
    run.y1 = 72;
    run.style = 2;
    run.text = u"shortened because it is too long";
    run.color = ui::Color{20, 20, 20, 1};
    frame.runs.push_back(run);
    run.x0 = 40;
    run.y0 = 200;
    run.x1 = 200;
    run.y1 = 226;
    run.style = 4;
    run.align = 1;
    run.text = u"Clipped title";
    // The clip ends at y = 214, inside the run's 200 to 226, so the title is cut through.
    run.clip = {40, 150, 200, 214};
    run.color = ui::Color{250, 220, 120, 1};
    frame.runs.push_back(run);
    // One entry for each run, giving its place among the commands. The first run comes early, with
    // later shapes drawn after it, and the other two follow the whole list. The size is read here
    // because recording must be finished by then.
    frame.run_positions = {3, uint32_t(frame.list.commands.size()), uint32_t(frame.list.commands.size())};

    PictureStore store;
    frame.prepare(store);
    const auto gpu = gpu_picture(frame);
    const auto cpu = cpu_picture(frame);
    const auto d = compare(cpu, gpu, frame.width, 2);
    if (d.over) gpu_ui::testing::write_pair("shapes", cpu, gpu, frame.width, frame.height);
    EXPECT_EQ(d.over, 0) << "first at " << d.x << "," << d.y << ", largest " << d.largest;
    // The text is there: the white run changed the fill under it.
    const auto plain = [&] {
        // Both painters leaving out the text would pass the comparison above. This copy without
        // runs is set against the GPU picture, with a limit of 40 levels instead of 2 so that
        // blending differences do not count as text.
        PresentFrame copy = frame;
        copy.runs.clear();
        return cpu_picture(copy);
    }();
    EXPECT_GT(compare(plain, gpu, frame.width, 40).over, 50);
}

// Strokes and shadows large enough to be drawn as bands around their
// inside: translucent, so a pixel drawn twice or missed would show; corner
// radii past half the rect, a thick stroke, a shadow under a clip.
TEST_F(GpuRenderer, BandedStrokesAndShadowsMatchTheCpuPainter) {
    PresentFrame frame;
    frame.width = 320;
    frame.height = 200;
    frame.background = ui::Color{28, 30, 36, 1};
    ui::Canvas c = ui::Canvas::recording(&frame.list, 320, 200);
    const float radii[4] = {2, 30, 12, 60};
    c.shadow({20, 20, 160, 120}, 8, 12, ui::Color{0, 0, 0, 0.7f});
    c.fill_rect({20, 20, 160, 120}, 8, ui::Color{60, 80, 120, 0.5f});
    c.stroke_rect({20, 20, 160, 120}, 8, 1, ui::Color{240, 240, 250, 0.6f});
    c.stroke_rect_corners({180, 10, 300, 130}, radii, 3.5f, ui::Color{250, 200, 90, 0.5f});
    c.stroke_rect({40, 140, 300, 190}, 0, 9, ui::Color{120, 230, 160, 0.4f});
    {
        // The clip cuts off the shadow's top and right side, so its bands must be clipped too.
        ui::ClipScope clip(c, {170, 100, 260, 200});
        c.shadow({190, 60, 290, 180}, 0, 6, ui::Color{255, 0, 0, 0.5f});
    }
    OpList list;
    build_ops(frame, list);
    // The frame has no text runs, so more ops than commands means that commands were split.
    // Without this check the comparison could pass with no band ever drawn.
    ASSERT_GT(list.ops.size(), frame.list.commands.size()) << "nothing was cut into bands";
    const auto gpu = gpu_picture(frame);
    const auto cpu = cpu_picture(frame);
    const auto d = compare(cpu, gpu, frame.width, 2);
    if (d.over) gpu_ui::testing::write_pair("bands", cpu, gpu, frame.width, frame.height);
    EXPECT_EQ(d.over, 0) << "first at " << d.x << "," << d.y << ", largest " << d.largest;
}

TEST_F(GpuRenderer, WidgetPanelMatchesTheCpuPainter) {
    bake_panel_text();
    ui::testing::WidgetPanel panel(960, 800);
    PresentFrame frame;
    frame.width = 960;
    frame.height = 800;
    frame.background = ui::Color{30, 30, 30, 1};
    frame.text_margin = 2;
    ui::Canvas c = ui::Canvas::recording(&frame.list, 960, 800);
    ui::PaintOutput out;
    panel.root.paint(c, out);
    frame.runs = out.runs;
    // paint has filled both the command list and the runs by now. Each run is placed after the
    // last command, so the text lies over all the shapes.
    frame.run_positions.assign(frame.runs.size(), uint32_t(frame.list.commands.size()));
    PictureStore store;
    frame.prepare(store);
    const auto gpu = gpu_picture(frame);
    const auto cpu = cpu_picture(frame);
    const auto d = compare(cpu, gpu, frame.width, 2);
    if (d.over) gpu_ui::testing::write_pair("widgets", cpu, gpu, frame.width, frame.height);
    EXPECT_EQ(d.over, 0) << "first at " << d.x << "," << d.y << ", largest " << d.largest;
}

// The pane picture drawn one to one is its texels; the overlay blends over
// it with its own alpha; diamonds (outline and fill in one pass) match the
// CPU's six lines.
TEST_F(GpuRenderer, PanePictureOverlayAndDiamonds) {
    PresentFrame frame;
    frame.width = 96;
    frame.height = 64;
    const auto pane = test_picture(96, 64);
    frame.pane.pixels = std::make_shared<const std::vector<uint8_t>>(pane);
    frame.pane.width = 96;
    frame.pane.height = 64;
    frame.pane.serial = 1;
    frame.pane.rect = {0, 0, 96, 64};
    std::vector<uint8_t> overlay(size_t(32) * 16 * 4);
    for (size_t i = 0; i < overlay.size(); i += 4) {
        overlay[i] = 255;
        // The alpha climbs by 4 a pixel and starts again after 64 pixels, which is two rows of 32,
        // so the overlay runs from 0 to 252 eight times.
        overlay[i + 3] = uint8_t(i % 256);
    }
    frame.overlay.pixels = std::make_shared<const std::vector<uint8_t>>(overlay);
    frame.overlay.width = 32;
    frame.overlay.height = 16;
    frame.overlay.serial = 1;
    frame.overlay.rect = {40, 30, 72, 46};
    const auto gpu = gpu_picture(frame);
    int32_t worst = 0;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 96; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * 96 + size_t(x)) * 4 + size_t(c);
                int32_t want = pane[i];
                if (x >= 40 && x < 72 && y >= 30 && y < 46) {
                    const uint8_t* o = &overlay[(size_t(y - 30) * 32 + size_t(x - 40)) * 4];
                    want = ui::blend_byte(pane[i], o[c], o[3] / 255.0f);
                }
                worst = std::max(worst, std::abs(want - int32_t(gpu[i])));
            }
    EXPECT_LE(worst, 1);

    PresentFrame diamonds;
    diamonds.width = 80;
    diamonds.height = 40;
    diamonds.background = ui::Color{40, 40, 48, 1};
    ui::Canvas c = ui::Canvas::recording(&diamonds.list, 80, 40);
    c.diamond(20, 20, 7, ui::Color{230, 200, 60, 1}, ui::Color{10, 10, 10, 0.9f}, 2);
    // The centre lies off the pixel grid and both colours are translucent, so edge coverage and
    // the seam between fill and outline are tested as well.
    c.diamond(50.5f, 19.25f, 5, ui::Color{90, 160, 250, 0.6f}, ui::Color{255, 255, 255, 0.5f}, 1.5f);
    const auto d = compare(cpu_picture(diamonds), gpu_picture(diamonds), 80, 2);
    EXPECT_EQ(d.over, 0) << "first at " << d.x << "," << d.y << ", largest " << d.largest;
}

TEST_F(GpuRenderer, GlyphTextureHasALayerBeforeAnyPage) {
    PresentFrame frame;
    frame.width = 8;
    frame.height = 8;
    // The frame has no text, so drawing it asks for no glyphs. Only the renderer's state
    // afterwards matters, not the picture.
    gpu_picture(frame);
    EXPECT_GE(renderer->glyph_layers(), 1);
}

}  // namespace

// The device's blender and the CPU painter's blend agree within a level
// for every factor (whole bytes and the fractions between them), over
// dark, light and middle backgrounds, and for a second layer over the
// first: translucent fills do not drift apart as they stack.
TEST_F(GpuRenderer, TranslucentFillsBlendWithinALevel) {
    PresentFrame frame;
    // One column for each alpha byte, 0 to 255.
    frame.width = 256;
    frame.height = 48;
    frame.background = ui::Color{0, 0, 0, 1};
    ui::Canvas c = ui::Canvas::recording(&frame.list, 256, 48);
    const uint8_t under[8] = {0, 255, 40, 200, 28, 90, 255, 0};
    const uint8_t over[8] = {255, 0, 230, 10, 255, 160, 40, 100};
    const float between[3] = {0, 0.3f, 0.62f};
    for (int32_t y = 0; y < 48; ++y) {
        const uint8_t d = under[y % 8], s = over[y % 8];
        // An opaque strip first gives each row its own background. The eight under and over pairs
        // repeat every eight rows.
        c.fill_rect({0, y, 256, y + 1}, 0, ui::Color{d, uint8_t(255 - d), d, 1});
        for (int32_t x = 0; x < 256; ++x) {
            // Rows 0 to 7 use whole alpha bytes, 8 to 15 add 0.3 and 16 to 23 add 0.62, then the
            // cycle repeats. Row 10 at x = 100 gives 100.3 / 255, about 0.393. At x = 255 the
            // fraction would pass 1, so min holds it there.
            const float a = std::min(1.0f, (float(x) + between[(y / 8) % 3]) / 255.0f);
            c.fill_rect({x, y, x + 1, y + 1}, 0, ui::Color{s, s, uint8_t(255 - s), a});
            // The lower half repeats the three fractions with a second white layer, its alpha
            // between 0.0245 and 0.3245, so an error in the first blend is carried into another.
            if (y >= 24) c.fill_rect({x, y, x + 1, y + 1}, 0, ui::Color{255, 255, 255, 0.0245f + a * 0.3f});
        }
    }
    const auto d = compare(cpu_picture(frame), gpu_picture(frame), frame.width, 1);
    EXPECT_EQ(d.over, 0) << "first at " << d.x << "," << d.y << ", largest " << d.largest;
}
