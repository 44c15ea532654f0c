// The pane's picture on both paths: an image fitted whole into the pane as
// the tone mapping renders it, its buffer copied before a rewrite while
// another holder shares it, the CPU back buffer and the GPU presenter's
// back buffer giving the same pane, and the fall back to the CPU when the
// presenter is switched off, cannot make its swap chain or loses its device;
// a tile map opened in the window shows the colours its editor draws, until
// the user picks a tone operator; the wheel over a picture zooms it about
// the pointer, and a Shift drag zooms the dragged rectangle into the pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gpu_ui/gpu_test_support.h"
#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/gpu_ui/presenter.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/image/view2d.h"
#include "tarnwick/panel_text/panel_text.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/ui/widget.h"
#include "test_support.h"
#include "viewer_window/paint/gpu_frames.h"
#include "viewer_window/paint/image_picture.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/pane/picture_panel.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

// Four quadrants of a linear picture: red, green, blue and a bright white.
void show_quadrants(ViewerState& s, uint32_t w, uint32_t h) {
    s.shown_image.width = w;
    s.shown_image.height = h;
    s.shown_image.samples.assign(size_t(w) * h * 4, 1.0f);
    const float colours[4][3] = {{0.8f, 0.05f, 0.05f}, {0.05f, 0.8f, 0.05f}, {0.05f, 0.05f, 0.8f}, {4, 4, 4}};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int q = (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0);
            float* p = &s.shown_image.samples[(size_t(y) * w + x) * 4];
            p[0] = colours[q][0];
            p[1] = colours[q][1];
            p[2] = colours[q][2];
        }
    ++s.shown_image.generation;
    s.content_kind = ContentKind::picture;
}

const uint8_t* dib_pixel(const ViewerState& s, int32_t x, int32_t y) {
    const OffscreenDC& f = s.pane_dcs[0];
    return static_cast<const uint8_t*>(f.bits) + (int64_t(y) * f.width + x) * 4;
}

// Opens the file as a dropped file does, in a window whose settings
// arrived, and waits until the pane has the picture.
bool open_and_wait(ViewerState& s, HWND w, const std::filesystem::path& path) {
    pump_until([&] { return window_ready(s); });
    const std::wstring wide = path.wstring();
    return open_file(s, w, wide.c_str(), OpenOptions{}) && pump_until([&] { return !s.pending_open; }, 30000) &&
           s.opening.last_open_ok;
}

// The pane buffer's pixel at (x, y) as red, green and blue.
std::array<int, 3> pane_rgb(const ViewerState& s, uint32_t x, uint32_t y) {
    const PaneBuffer& b = s.pane_frame.buffer;
    const uint8_t* p = &(*b.pixels)[(size_t(y) * uint32_t(b.width) + x) * 4];
    return {p[2], p[1], p[0]};
}

bool near_reference(const std::array<int, 3>& rgb, const tw_test::TiledReferencePixel& ref) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(rgb[size_t(c)] - ref.rgb[c]) > tw_test::kTiledReferenceTolerance) return false;
    return true;
}

void bake_panel_text() {
    panel_text::start_panel_text();
    ASSERT_TRUE(panel_text::wait_for_panel_text(60000)) << panel_text::panel_text_failure();
}

TEST(PanePicture, AnImageIsToneMappedAndFittedWholeIntoThePane) {
    HWND w = make_viewer_window(0, 400, 300);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    show_quadrants(s, 80, 40);  // wider than the pane: bands above and below
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    ASSERT_EQ(s.pane_dcs[0].width, 400);

    // The tone mapping of the whole picture, as the probe's thumbnail makes it.
    Image image;
    image.width = 80;
    image.height = 40;
    image.pixels = s.shown_image.samples;
    const std::vector<uint8_t> full = render_full_view(image, pane_exposure(s));
    ASSERT_FALSE(full.empty());
    struct Case {
        int32_t pane_x, pane_y;  // a point of the pane
        int32_t image_x, image_y;  // the picture's pixel it shows; -1: the background band
    };
    // Zoom 5: the picture covers rows 50..249.
    const Case cases[] = {{100, 100, 20, 10}, {300, 100, 60, 10}, {100, 200, 20, 30},
                          {300, 200, 60, 30}, {200, 20, -1, -1},  {200, 280, -1, -1}};
    for (const Case& c : cases) {
        const uint8_t* p = dib_pixel(s, c.pane_x, c.pane_y);
        if (c.image_x < 0) {
            EXPECT_EQ(p[0], 0x20);
            EXPECT_EQ(p[1], 0x20);
            EXPECT_EQ(p[2], 0x20);
            continue;
        }
        const uint8_t* q = &full[(size_t(c.image_y) * 80 + size_t(c.image_x)) * 4];
        for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k], q[k]) << c.pane_x << "," << c.pane_y << " channel " << k;
    }
    DestroyWindow(w);
}

// The factor by which the Pixels card's filter enlarges a picture: the
// view's zoom rounded, at most 4, lowered while the copy would pass
// 16,777,216 pixels; never for Nearest.
TEST(PanePicture, TheFilterEnlargesByTheRoundedZoomWithinItsPixelBudget) {
    HWND w = make_viewer_window(0, 64, 48, false);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    const struct {
        uint32_t width, height;
        int32_t filter;  // 0 Nearest, 1 Scale2x, 2 xBR
        float zoom;
        uint32_t factor;
    } cases[] = {
        {16, 16, 1, 16.0f, 4},     {16, 16, 1, 2.4f, 2},        {16, 16, 2, 2.5f, 3},
        {16, 16, 1, 1.5f, 2},      {16, 16, 1, 1.49f, 1},       {16, 16, 0, 8.0f, 1},
        {1024, 1024, 2, 8.0f, 4},  {1025, 1024, 2, 8.0f, 3},    {2048, 2048, 1, 3.0f, 2},
        {2049, 2048, 1, 3.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " filter " << c.filter
                                          << " zoom " << c.zoom);
        s.content_kind = ContentKind::picture;
        s.shown_image.width = c.width;
        s.shown_image.height = c.height;
        s.shown_image.samples.assign(size_t(c.width) * c.height * 4, 0.5f);
        s.image_view.drawn_with = c.filter;
        EXPECT_EQ(image_supersample(s, View2D{0, 0, c.zoom}), c.factor);
    }
    DestroyWindow(w);
}

TEST(PanePicture, ASharedBufferIsReplacedNotWrittenAndAnUnchangedViewIsReused) {
    HWND w = make_viewer_window(0, 200, 100);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    show_quadrants(s, 20, 10);
    ASSERT_TRUE(render_image_into_pane(s, 200, 100));
    const auto held = s.pane_frame.buffer.pixels;  // as a posted GPU frame holds it
    const std::vector<uint8_t> before = *held;
    const uint64_t generation = s.pane_frame.buffer.generation;
    ASSERT_TRUE(render_image_into_pane(s, 200, 100));
    EXPECT_EQ(s.pane_frame.buffer.generation, generation) << "an unchanged view renders again";

    s.image_fit.ev = 2;
    ASSERT_TRUE(render_image_into_pane(s, 200, 100));
    EXPECT_EQ(s.pane_frame.buffer.generation, generation + 1);
    EXPECT_NE(s.pane_frame.buffer.pixels, held);
    EXPECT_EQ(*held, before) << "the other holder's pixels changed";
    EXPECT_NE(*s.pane_frame.buffer.pixels, before);
    DestroyWindow(w);
}

// A tile map is a canvas of display colours: opened in a pane it fits at
// its own size or larger, the pane shows each pixel as the map's editor
// draws it.
TEST(PanePicture, ATileMapOpenedShowsItsEditorsColours) {
    const std::filesystem::path maps = tw_test::sample_folder("samples-tiled", "make-tiled-samples.sh");
    if (maps.empty()) GTEST_SKIP() << "tiled's example maps not at hand";
    const std::vector<tw_test::TiledReferencePixel> reference = tw_test::tiled_reference_pixels();
    ASSERT_FALSE(reference.empty());
    tw_test::Profile profile;
    std::map<std::string, std::vector<const tw_test::TiledReferencePixel*>> by_map;
    for (const tw_test::TiledReferencePixel& ref : reference) by_map[ref.map].push_back(&ref);
    for (const auto& [map, pixels] : by_map) {
        SCOPED_TRACE(map);
        const std::filesystem::path file = maps / "examples" / map;
        const std::vector<uint8_t> bytes = tw_test::read_all(file);
        const Result<ImageInfo> info = image_decoders().probe_header(ByteView(bytes.data(), bytes.size()));
        ASSERT_TRUE(info.ok());
        // A pane no smaller than the map: every map pixel shows in it.
        const int32_t pane_w = std::max(int32_t(info->width), 400), pane_h = std::max(int32_t(info->height), 300);
        HWND w = make_viewer_window(0, pane_w, pane_h);
        ASSERT_NE(w, nullptr);
        ViewerState& s = *viewer_state_of(w);
        ASSERT_TRUE(open_and_wait(s, w, file));
        UpdateWindow(w);
        ASSERT_TRUE(s.pane_frame.buffer.holds(pane_w, pane_h));
        const View2D v{s.image_fit.offset_x, s.image_fit.offset_y, s.image_fit.scale};
        ASSERT_GE(v.zoom, 1.0f);
        for (const tw_test::TiledReferencePixel* ref : pixels) {
            // The pane pixel whose centre falls in the map pixel.
            const auto x = uint32_t((float(ref->x) + 0.5f - v.x) * v.zoom);
            const auto y = uint32_t((float(ref->y) + 0.5f - v.y) * v.zoom);
            const std::array<int, 3> rgb = pane_rgb(s, x, y);
            EXPECT_TRUE(near_reference(rgb, *ref)) << ref->x << "," << ref->y << " shows " << rgb[0] << " "
                                                   << rgb[1] << " " << rgb[2] << ", drawn " << ref->rgb[0] << " "
                                                   << ref->rgb[1] << " " << ref->rgb[2];
        }
        DestroyWindow(w);
    }
}

// Where a tile map draws nothing (no tile, no background colour) the pane
// shows its transparency background, as it does for the same drawing saved
// as a PNG by the map's editor.
TEST(PanePicture, ATileMapsEmptyPartsShowThePanesTransparencyBackground) {
    const std::filesystem::path maps = tw_test::sample_folder("samples-tiled", "make-tiled-samples.sh");
    if (maps.empty()) GTEST_SKIP() << "tiled's example maps not at hand";
    tw_test::Profile profile;
    // A pane larger than the map, and one smaller (the map first shown
    // decoded smaller, then whole).
    for (const int32_t side : {1000, 300}) {
        std::vector<std::array<int, 3>> corners;
        for (const std::filesystem::path& file :
             {maps / "examples" / "perspective_walls.tmx", maps / "reference" / "perspective_walls.png"}) {
            HWND w = make_viewer_window(0, side, side);
            ASSERT_NE(w, nullptr);
            ViewerState& s = *viewer_state_of(w);
            ASSERT_TRUE(open_and_wait(s, w, file)) << file;
            UpdateWindow(w);
            ASSERT_TRUE(s.pane_frame.buffer.holds(side, side));
            const View2D v{s.image_fit.offset_x, s.image_fit.offset_y, s.image_fit.scale};
            // Map pixel (20, 20): transparent in the editor's drawing.
            const auto x = uint32_t((20.5f - v.x) * v.zoom), y = uint32_t((20.5f - v.y) * v.zoom);
            corners.push_back(pane_rgb(s, x, y));
            DestroyWindow(w);
        }
        ASSERT_EQ(corners.size(), 2u);
        EXPECT_EQ(corners[0], corners[1]) << side << ": map " << corners[0][0] << " png " << corners[1][0];
        EXPECT_GT(corners[0][0], 100) << side << ": the transparent part shows dark, not the transparency background";
    }
}

// The tile map starts untoned, yet the tone operator stays the user's: T
// moves it on and the pane follows; the next picture starts as its
// thumbnail does, a map shown first as a preview keeps its colours, and
// Reset returns the map to its untoned start.
TEST(PanePicture, AToneOperatorChosenOnATileMapIsWhatThePaneShows) {
    const std::filesystem::path maps = tw_test::sample_folder("samples-tiled", "make-tiled-samples.sh");
    if (maps.empty()) GTEST_SKIP() << "tiled's example maps not at hand";
    const std::vector<tw_test::TiledReferencePixel> reference = tw_test::tiled_reference_pixels();
    ASSERT_FALSE(reference.empty());
    const tw_test::TiledReferencePixel& sand = reference.front();
    ASSERT_EQ(sand.map, "desert.tmx");
    tw_test::Profile profile;
    HWND w = make_viewer_window(0, 1280, 1280);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_and_wait(s, w, maps / "examples" / "desert.tmx"));
    UpdateWindow(w);
    ASSERT_TRUE(s.pane_frame.buffer.holds(1280, 1280));
    EXPECT_EQ(s.image_fit.mode, 0);
    ASSERT_TRUE(near_reference(pane_rgb(s, sand.x, sand.y), sand));

    SendMessageW(w, WM_KEYDOWN, 'T', 0);
    UpdateWindow(w);
    EXPECT_EQ(s.image_fit.mode, 1);
    EXPECT_EQ(s.image_panel.tone_operator, 1);
    EXPECT_FALSE(near_reference(pane_rgb(s, sand.x, sand.y), sand)) << "the pane kept the map untoned";
    // As the tone mapping renders the map with the operator chosen.
    const std::vector<uint8_t> chosen = render_picture(s, 1280, 1280);
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(*s.pane_frame.buffer.pixels, chosen);

    // Reset on the image panel's toolbar returns to the operator the map
    // started with: untoned.
    SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(640, 640));
    ASSERT_TRUE(lay_out_image_panel(s, w, 1280, 1280));
    const ui::Widget* reset = ui::find_widget(s.image_panel.root.root.get(), image::image_ids::kReset);
    ASSERT_NE(reset, nullptr);
    const LPARAM on_reset = MAKELPARAM((reset->rect.x0 + reset->rect.x1) / 2, (reset->rect.y0 + reset->rect.y1) / 2);
    SendMessageW(w, WM_MOUSEMOVE, 0, on_reset);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, on_reset);
    SendMessageW(w, WM_LBUTTONUP, 0, on_reset);
    UpdateWindow(w);
    EXPECT_EQ(s.image_fit.mode, 0);
    EXPECT_EQ(s.image_panel.tone_operator, 0);
    EXPECT_TRUE(near_reference(pane_rgb(s, sand.x, sand.y), sand)) << "Reset toned the map";

    // Any other picture starts as the thumbnails show it.
    ASSERT_TRUE(open_and_wait(s, w, tw_test::testdata("viewer/quadrants.png")));
    EXPECT_EQ(s.image_fit.mode, thumbnail_exposure("").tonemap_op);
    DestroyWindow(w);

    // A pane too small for the whole map first shows it decoded smaller:
    // the whole map that replaces that preview is untoned too.
    HWND small = make_viewer_window(0, 200, 200);
    ASSERT_NE(small, nullptr);
    ViewerState& t = *viewer_state_of(small);
    ASSERT_TRUE(pump_until([&] { return window_ready(t); }));
    const std::wstring desert = (maps / "examples" / "desert.tmx").wstring();
    ASSERT_TRUE(open_file(t, small, desert.c_str(), OpenOptions{}));
    bool previewed = false;
    ASSERT_TRUE(pump_until(
        [&] {
            previewed = previewed || t.shown_image.preview;
            return !t.pending_open;
        },
        30000));
    ASSERT_TRUE(t.opening.last_open_ok);
    EXPECT_TRUE(previewed);
    EXPECT_EQ(t.image_fit.mode, 0);
    EXPECT_EQ(t.shown_image.width, 1280u);
    DestroyWindow(small);
}

// What the presenter's worker drew last, read back from its back buffer.
struct DrawnFrames {
    std::mutex lock;
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    int32_t count = 0;

    void install() {
        gpu_ui::set_present_hook([this](const gpu_ui::PresentFrame& frame, ID3D11DeviceContext* context,
                                        ID3D11Texture2D* back) {
            ComPtr<ID3D11Device> device;
            context->GetDevice(device.put());
            std::vector<uint8_t> px = gpu_ui::testing::read_back(device.get(), context, back);
            std::lock_guard<std::mutex> l(lock);
            pixels = std::move(px);
            width = frame.width;
            height = frame.height;
            ++count;
        });
    }
    int32_t drawn() {
        std::lock_guard<std::mutex> l(lock);
        return count;
    }
};

// The same pane through the presenter and through the CPU back buffer:
// an image, a model frame held during a resize, the cannot-open card and
// the demo scene's notice card.
// The wheel over a real picture zooms the pane's picture by 1.1 a notch
// about the point under the pointer: in and out, with Ctrl held, and after
// a click on the picture.
TEST(PanePicture, TheWheelOverAPictureZoomsItAboutThePointer) {
    const std::filesystem::path exr = tw_test::sample_folder("samples-openexr", "fetch-image-samples.sh");
    const std::filesystem::path maps = tw_test::sample_folder("samples-tiled", "make-tiled-samples.sh");
    const struct {
        const char* what;
        std::filesystem::path file;
    } pictures[] = {
        {"an OpenEXR sample", exr.empty() ? std::filesystem::path() : exr / "comp_piz.exr"},
        {"a tile map", maps.empty() ? std::filesystem::path() : maps / "examples" / "desert.tmx"},
    };
    const struct {
        int16_t delta;
        WPARAM keys;
        bool click_first;
        float factor;
    } turns[] = {
        {120, 0, false, 1.1f},
        {-120, 0, false, 1 / 1.1f},
        {-240, 0, false, 1 / 1.21f},
        {120, MK_CONTROL, false, 1.1f},
        {-120, MK_CONTROL, false, 1 / 1.1f},
        {120, 0, true, 1.1f},
    };
    tw_test::Profile profile;
    constexpr int32_t pane_w = 640, pane_h = 480, px = 200, py = 150;
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.what);
        if (picture.file.empty()) {
            ADD_FAILURE() << "the sample is not at hand (TW_SAMPLE_CACHE)";
            continue;
        }
        HWND w = make_viewer_window(0, pane_w, pane_h);
        ASSERT_NE(w, nullptr);
        ViewerState& s = *viewer_state_of(w);
        ASSERT_TRUE(open_and_wait(s, w, picture.file));
        UpdateWindow(w);
        ASSERT_TRUE(s.pane_frame.buffer.holds(pane_w, pane_h));
        for (const auto& turn : turns) {
            SCOPED_TRACE(::testing::Message() << "delta " << turn.delta << " keys " << turn.keys
                                              << (turn.click_first ? " after a click" : ""));
            if (turn.click_first) {
                SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(px, py));
                SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(px, py));
                UpdateWindow(w);
            }
            const View2D was{s.image_fit.offset_x, s.image_fit.offset_y, s.image_fit.scale};
            ASSERT_GT(was.zoom, 0.0f);
            const std::vector<uint8_t> before = *s.pane_frame.buffer.pixels;
            // The wheel's point comes in screen coordinates.
            POINT at{px, py};
            ClientToScreen(w, &at);
            SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(turn.keys, uint16_t(turn.delta)), MAKELPARAM(at.x, at.y));
            UpdateWindow(w);
            const View2D now{s.image_fit.offset_x, s.image_fit.offset_y, s.image_fit.scale};
            EXPECT_NEAR(now.zoom / was.zoom, turn.factor, 1e-4f);
            // The picture's point under the pointer stays under it.
            EXPECT_NEAR(float(px) / now.zoom + now.x, float(px) / was.zoom + was.x, 1e-2f);
            EXPECT_NEAR(float(py) / now.zoom + now.y, float(py) / was.zoom + was.y, 1e-2f);
            ASSERT_TRUE(s.pane_frame.buffer.holds(pane_w, pane_h));
            EXPECT_NE(*s.pane_frame.buffer.pixels, before) << "the pane still shows the picture as it was";
        }
        DestroyWindow(w);
    }
}

// A Shift drag over a real picture zooms the dragged rectangle into the
// pane, its centre at the pane's centre; a rectangle under 4 pixels on a
// side leaves the view.
TEST(PanePicture, AShiftDragOverAPictureZoomsItsRectangleIntoThePane) {
    const std::filesystem::path exr = tw_test::sample_folder("samples-openexr", "fetch-image-samples.sh");
    ASSERT_FALSE(exr.empty()) << "OpenEXR's samples are not at hand (TW_SAMPLE_CACHE)";
    tw_test::Profile profile;
    constexpr int32_t pane_w = 640, pane_h = 480;
    const struct {
        int32_t x0, y0, x1, y1;
        bool zooms;
    } drags[] = {
        {300, 200, 100, 100, true},  // drawn up and to the left: the corners are ordered
        {200, 150, 203, 300, false},
        {250, 200, 410, 280, true},
    };
    HWND w = make_viewer_window(0, pane_w, pane_h);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_and_wait(s, w, exr / "comp_piz.exr"));
    UpdateWindow(w);
    for (const auto& d : drags) {
        SCOPED_TRACE(::testing::Message() << d.x0 << "," << d.y0 << " to " << d.x1 << "," << d.y1);
        const View2D was{s.image_fit.offset_x, s.image_fit.offset_y, s.image_fit.scale};
        ASSERT_GT(was.zoom, 0.0f);
        const std::vector<uint8_t> before = *s.pane_frame.buffer.pixels;
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(d.x0, d.y0));
        SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, MAKELPARAM(d.x1, d.y1));
        SendMessageW(w, WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(d.x1, d.y1));
        UpdateWindow(w);
        const View2D now{s.image_fit.offset_x, s.image_fit.offset_y, s.image_fit.scale};
        if (!d.zooms) {
            EXPECT_EQ(now.zoom, was.zoom);
            EXPECT_EQ(now.x, was.x);
            EXPECT_EQ(now.y, was.y);
            EXPECT_EQ(*s.pane_frame.buffer.pixels, before);
            continue;
        }
        const float rw = float(std::abs(d.x1 - d.x0)), rh = float(std::abs(d.y1 - d.y0));
        EXPECT_NEAR(now.zoom / was.zoom, std::min(pane_w / rw, pane_h / rh), 1e-3f);
        // The rectangle's centre in the picture is the pane's centre now.
        const float cx = float(d.x0 + d.x1) / 2 / was.zoom + was.x, cy = float(d.y0 + d.y1) / 2 / was.zoom + was.y;
        EXPECT_NEAR(pane_w * 0.5f / now.zoom + now.x, cx, 1e-2f);
        EXPECT_NEAR(pane_h * 0.5f / now.zoom + now.y, cy, 1e-2f);
        EXPECT_NE(*s.pane_frame.buffer.pixels, before) << "the pane still shows the picture as it was";
    }
    DestroyWindow(w);
}

TEST(PanePicture, TheGpuAndCpuPathsGiveTheSamePane) {
    SetEnvironmentVariableW(L"TARNWICK_GPU_UI", L"1");
    bake_panel_text();
    DrawnFrames drawn;
    drawn.install();
    // The hook points at this frame's `drawn`: take it away on every way out,
    // an assertion's early return too, while the windows' workers may run on.
    struct HookReset {
        ~HookReset() { gpu_ui::set_present_hook(nullptr); }
    } hook_reset;
    constexpr int32_t W = 320, H = 240;
    struct Case {
        const char* name;
        void (*set_up)(ViewerState&, HWND);
    };
    const Case cases[] = {
        {"image", [](ViewerState& s, HWND) { show_quadrants(s, 64, 64); }},
        {"model frame",
         [](ViewerState& s, HWND w) {
             auto px = std::make_shared<std::vector<uint8_t>>(size_t(W) * H * 4);
             for (size_t i = 0; i < px->size(); i += 4) {
                 (*px)[i] = uint8_t(i / 4 % W);
                 (*px)[i + 1] = uint8_t(i / 4 / W);
                 (*px)[i + 2] = 0x90;
                 (*px)[i + 3] = 0xFF;
             }
             s.shown_frame = px;
             s.frame_width = W;
             s.frame_height = H;
             s.content_kind = ContentKind::model;
             // The frame of the view the pane shows now: painted 1:1, nothing asked.
             s.scene.scene_id = 77;
             const auto rig = wire::default_light_rig();
             s.pane_frame.shown_key = view_key(77, orbit_camera_for(s, W, H), pane_render_settings(s, W, H),
                                               std::span<const wire::LightRecord>(rig.data(), rig.size()), W, H);
             (void)w;
         }},
        {"cannot-open card",
         [](ViewerState& s, HWND) {
             s.cannot_open_card.show(PaneStatusCard::CannotOpen, u"No decoder in this build recognises this file.");
         }},
        {"demo card", [](ViewerState& s, HWND) { s.demo_scene_shown = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = make_viewer_window(0, W, H);
        ASSERT_NE(w, nullptr);
        ViewerState& s = *viewer_state_of(w);
        c.set_up(s, w);
        const int32_t before = drawn.drawn();
        InvalidateRect(w, nullptr, FALSE);
        UpdateWindow(w);
        ASSERT_TRUE(pump_until([&] { return drawn.drawn() > before || s.pane_frame.presenter_stopped; }, 30000));
        ASSERT_FALSE(s.pane_frame.presenter_stopped) << "the presenter gave up under this display";
        // A frame the window posted before the case was set up may have been
        // the one just drawn: compare the last frame once nothing new has
        // been drawn for a second.
        for (int32_t seen = drawn.drawn(); pump_until([&] { return drawn.drawn() != seen; }, 1000);
             seen = drawn.drawn()) {
        }
        EXPECT_GE(s.pane_frame.gpu_frames_posted, 1u);
        EXPECT_EQ(s.pane_dcs[0].bits, nullptr) << "the GPU paint also painted on the CPU";

        ASSERT_TRUE(compose_pane_frame(s, w, W, H, GetTickCount64()));
        const auto* cpu_bits = static_cast<const uint8_t*>(s.pane_dcs[0].bits);
        const std::vector<uint8_t> cpu(cpu_bits, cpu_bits + size_t(W) * H * 4);
        std::vector<uint8_t> gpu;
        {
            std::lock_guard<std::mutex> l(drawn.lock);
            ASSERT_EQ(drawn.width, W);
            ASSERT_EQ(drawn.height, H);
            gpu = drawn.pixels;
        }
        gpu_ui::testing::write_pair(c.name, cpu, gpu, W, H);
        const auto d = gpu_ui::testing::compare(cpu, gpu, W, 2);
        EXPECT_LE(d.over, W * H / 500) << "first at " << d.x << "," << d.y << ", largest " << d.largest;
        DestroyWindow(w);
    }
}

// Every way off the GPU path ends with the pane painted on the CPU.
TEST(PanePicture, ThePaneFallsBackToTheCpuWhenThePresenterCannotServe) {
    struct Case {
        const char* name;
        const wchar_t* gpu_ui;
        uint32_t faults;
        bool started;
    };
    const Case cases[] = {
        {"switched off", L"0", 0, false},
        {"no swap chain", L"1", gpu_ui::presenter_fault_swap_chain, true},
        {"device lost at present", L"1", gpu_ui::presenter_fault_device_lost, true},
        // Without a value the window chooses the CPU itself under wine,
        // where no presented frame would show.
        {"not set, under wine", nullptr, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetEnvironmentVariableW(L"TARNWICK_GPU_UI", c.gpu_ui);
        gpu_ui::set_presenter_faults(c.faults);
        HWND w = make_viewer_window(0, 480, 320);
        ASSERT_NE(w, nullptr);
        ViewerState& s = *viewer_state_of(w);
        s.cannot_open_card.show(PaneStatusCard::CannotOpen, u"This file could not be read.");
        InvalidateRect(w, nullptr, FALSE);
        UpdateWindow(w);
        // The pane paints on the CPU while the presenter is still starting, so
        // a presenter that fails is told only when its loss has arrived.
        ASSERT_TRUE(pump_until(
            [&] { return s.pane_dcs[0].bits != nullptr && (!c.started || s.pane_frame.presenter_stopped); }, 30000));
        EXPECT_EQ(s.pane_frame.presenter_started != 0, c.started);
        EXPECT_EQ(s.pane_frame.presenter_stopped, c.started);
        EXPECT_EQ(s.presenter.surface(), nullptr);
        const ui::Rect card = s.cannot_open_card.shown_rect();
        ASSERT_FALSE(card.empty());
        const uint8_t* p = dib_pixel(s, (card.x0 + card.x1) / 2, card.y0 + 4);
        EXPECT_FALSE(p[0] == 0x20 && p[1] == 0x20 && p[2] == 0x20) << "the card is not on the CPU pane";
        // Stopped for good: the next paint stays on the CPU and posts nothing.
        const uint64_t posted = s.pane_frame.gpu_frames_posted;
        if (!c.started) {
            EXPECT_EQ(posted, 0u);
        }
        InvalidateRect(w, nullptr, FALSE);
        UpdateWindow(w);
        EXPECT_EQ(s.pane_frame.gpu_frames_posted, posted);
        DestroyWindow(w);
    }
    gpu_ui::set_presenter_faults(0);
}

}  // namespace
