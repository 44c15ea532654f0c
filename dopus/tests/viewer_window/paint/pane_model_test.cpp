// The model pane through the real render helper: a frame rendered at the
// pane's size and shown 1:1; during a resize the stored frame stretched to
// the new size with nothing asked, then, 150 ms after the last size change,
// a sharp frame of the new size; a render the service refuses shows the
// status card with its reason.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/wire/settle_preview.h"
#include "test_support.h"
#include "viewer_window/open/decode_file.h"
#include "viewer_window/open/decode_into_pane.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/paint/pane_first_frame.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

#ifdef TW_RENDER_EXE
namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::open_when_ready;
using tarnwick::dopus::testing::pump_until;

constexpr int32_t kFirstFrameMs = 100000;  // a cold helper on a software device under wine

using tarnwick::dopus::testing::tetrahedron;

void use_slow_deadlines() { SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000"); }

std::vector<uint8_t> dib_copy(const ViewerState& s) {
    const OffscreenDC& f = s.pane_dcs[0];
    const auto* p = static_cast<const uint8_t*>(f.bits);
    return p ? std::vector<uint8_t>(p, p + size_t(f.width) * size_t(f.height) * 4) : std::vector<uint8_t>{};
}

// The pixels of a pane-sized picture that no surface of the side panel
// covers, nor its shadow (the covered ones zeroed): the model frame shows
// there 1:1.
constexpr int32_t kShadowReach = 24;
std::vector<uint8_t> beside_panel(const ViewerState& s, std::vector<uint8_t> px) {
    const OffscreenDC& f = s.pane_dcs[0];
    if (px.size() != size_t(f.width) * size_t(f.height) * 4) return px;
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x)
            if (s.display_panel.over_panel(x, y, kShadowReach)) std::memset(&px[(size_t(y) * size_t(f.width) + size_t(x)) * 4], 0, 4);
    return px;
}

// Pixels under the side panel that differ from the picture: the panel is
// painted over the frame.
int64_t panel_pixels(const ViewerState& s, const std::vector<uint8_t>& shown, const std::vector<uint8_t>& frame) {
    int64_t n = 0;
    const OffscreenDC& f = s.pane_dcs[0];
    if (shown.size() != frame.size() || shown.size() != size_t(f.width) * size_t(f.height) * 4) return 0;
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) {
            const size_t i = (size_t(y) * size_t(f.width) + size_t(x)) * 4;
            if (s.display_panel.over_panel(x, y, 0) && std::memcmp(&shown[i], &frame[i], 3) != 0) ++n;
        }
    return n;
}

// Pixels that differ from the frame's corner (the helper's background).
int64_t model_pixels(const std::vector<uint8_t>& px) {
    int64_t n = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4)
        if (std::abs(int(px[i]) - px[0]) + std::abs(int(px[i + 1]) - px[1]) + std::abs(int(px[i + 2]) - px[2]) > 24) ++n;
    return n;
}

// A 320 x 240 window whose pane shows the tetrahedron, painted once.
HWND tetrahedron_pane() {
    HWND w = make_viewer_window(0, 320, 240);
    if (!w) return nullptr;
    ViewerState& s = *viewer_state_of(w);
    s.scene = tetrahedron();
    s.file_path = L"tetrahedron.obj";
    s.content_kind = ContentKind::model;
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    return w;
}

// Pumps until the pane shows a frame or its cannot-open card.
bool frame_or_card(const ViewerState& s) {
    return pump_until([&] { return s.shown_frame || s.cannot_open_card.kind == PaneStatusCard::CannotOpen; },
                      kFirstFrameMs);
}

TEST(ModelPane, RendersAtPaneSizeStretchesWhileResizingAndIsSharpAfter) {
    use_slow_deadlines();
    HWND w = tetrahedron_pane();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    EXPECT_FALSE(pane_picture_painted(w)) << "a pane without its frame counts as painted";
    ASSERT_TRUE(frame_or_card(s));
    ASSERT_TRUE(s.shown_frame) << "the card says: " << std::string(s.pane_frame.helper_text);
    ASSERT_EQ(s.frame_width, 320);
    ASSERT_EQ(s.frame_height, 240);
    UpdateWindow(w);
    std::vector<uint8_t> shown = dib_copy(s);
    ASSERT_EQ(shown.size(), s.shown_frame->size());
    EXPECT_EQ(beside_panel(s, shown), beside_panel(s, *s.shown_frame)) << "the current frame is not shown 1:1";
    EXPECT_GT(panel_pixels(s, shown, *s.shown_frame), 0) << "the side panel is not painted over the frame";
    const int64_t covered = model_pixels(shown);
    EXPECT_GT(covered, 320 * 240 / 50) << "the pane shows no model";
    EXPECT_LT(covered, 320 * 240) << "the pane shows no background";
    EXPECT_NE(GetPropW(w, L"Tarnwick.FrameShown"), nullptr);
    EXPECT_TRUE(pane_picture_painted(w));

    // A resize: the stored frame stretches to the new size and nothing is asked.
    const uint64_t requests = s.pane_frame.request_counter;
    const auto old_frame = s.shown_frame;
    SetWindowPos(w, nullptr, 0, 0, 480, 360, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(w);
    EXPECT_TRUE(s.pane_frame.resizing);
    ASSERT_EQ(s.pane_dcs[0].width, 480);
    ASSERT_EQ(s.pane_dcs[0].height, 360);
    EXPECT_EQ(s.pane_frame.request_counter, requests);
    std::vector<uint8_t> stretched(size_t(480) * 360 * 4);
    blit_picture(stretched.data(), 480, 480, 360, ui::PixelView{old_frame->data(), old_frame->size(), 320, 240});
    EXPECT_EQ(beside_panel(s, dib_copy(s)), beside_panel(s, stretched))
        << "the old frame is not what the resized pane shows";

    // 150 ms after the last change the pane asks for, and shows, a frame of its size.
    ASSERT_TRUE(pump_until(
        [&] {
            return (s.frame_width == 480 && !s.pane_frame.resizing) ||
                   s.cannot_open_card.kind == PaneStatusCard::CannotOpen;
        },
        kFirstFrameMs));
    ASSERT_EQ(s.frame_width, 480) << "the card says: " << s.pane_frame.helper_text;
    EXPECT_GT(s.pane_frame.request_counter, requests);
    UpdateWindow(w);
    const std::vector<uint8_t> sharp = dib_copy(s);
    EXPECT_EQ(beside_panel(s, sharp), beside_panel(s, *s.shown_frame)) << "the new frame is not shown 1:1";
    EXPECT_NE(sharp, stretched);
    EXPECT_GT(model_pixels(sharp), 480 * 360 / 50);
    DestroyWindow(w);
}

// Under a deadline no frame can meet, a pane without a picture asks for its
// first frame again a few times, then its card says why and it asks no more.
TEST(ModelPane, AFirstFrameThatMissesItsTimeIsAskedAgainThenTheCardSaysWhy) {
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"1");
    HWND w = tetrahedron_pane();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(frame_or_card(s));
    ASSERT_FALSE(s.shown_frame) << "a frame met a 1 ms deadline";
    EXPECT_EQ(s.pane_frame.helper_text, "the graphics card did not finish this frame inside the pane's time budget");
    EXPECT_EQ(s.pane_frame.missed_retries, 3);
    const uint64_t asked = s.pane_frame.request_counter;
    EXPECT_EQ(asked, 4u) << "the first request and three more";
    pump_until([] { return false; }, 500);
    EXPECT_EQ(s.pane_frame.request_counter, asked) << "the pane asked again behind its card";
    DestroyWindow(w);
}

// Opens a tetrahedron through the opening road of a ready window; false when
// the open did not end with the model shown.
bool open_tetrahedron(HWND w, const std::filesystem::path& folder) {
    const std::string obj = "v -0.6 -0.4 -0.3\nv 0.7 -0.4 -0.2\nv 0.0 -0.4 0.6\nv 0.1 0.8 0.0\n"
                            "f 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    tw_test::write_all(folder / "tetrahedron.obj", std::vector<uint8_t>(obj.begin(), obj.end()));
    return open_when_ready(w, folder / "tetrahedron.obj", kFirstFrameMs).shown;
}

// The decode job's first frame shows at once; the pane then asks once, for
// its still frame, and never again for the frame it holds.
TEST(ModelPane, TheFirstFrameShowsAtOnceAndOnlyThePanesStillFrameFollows) {
    use_slow_deadlines();
    tw_test::TempDir dir;
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_tetrahedron(w, dir.path()));
    ASSERT_TRUE(s.shown_frame) << "the decode rendered no first frame";
    const auto first = s.shown_frame;
    UpdateWindow(w);
    EXPECT_TRUE(pane_picture_painted(w));
    EXPECT_EQ(beside_panel(s, dib_copy(s)), beside_panel(s, *first)) << "the first frame is not shown 1:1";
    ASSERT_TRUE(pump_until(
        [&] { return s.shown_frame != first || s.cannot_open_card.kind == PaneStatusCard::CannotOpen; },
        kFirstFrameMs));
    ASSERT_NE(s.shown_frame, first) << "the card says: " << s.pane_frame.helper_text;
    EXPECT_GE(s.pane_frame.asked_samples, 2u);
    pump_until([] { return false; }, 500);
    EXPECT_EQ(s.pane_frame.request_counter, 1u) << "the pane asked again for the frame it holds";
    UpdateWindow(w);
    EXPECT_EQ(beside_panel(s, dib_copy(s)), beside_panel(s, *s.shown_frame));
    DestroyWindow(w);
}

// A model opened without the decode job's first frame (as a scene file's
// first model is): while a scene read over it is in flight the pane asks
// nothing; after it, the pane's first still of the model is drawn at one
// sample and its full still follows.
TEST(ModelPane, APaneWithoutAFrameWaitsForTheSceneReadThenAsksAQuickStillAndTheFullOne) {
    use_slow_deadlines();
    tw_test::TempDir dir;
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const std::string obj = "v -0.6 -0.4 -0.3\nv 0.7 -0.4 -0.2\nv 0.0 -0.4 0.6\nv 0.1 0.8 0.0\n"
                            "f 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    tw_test::write_all(dir.path() / "tetrahedron.obj", std::vector<uint8_t>(obj.begin(), obj.end()));
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }));
    bool ended = false, shown = false;
    OpenOptions options;
    options.first_frame = false;
    // Where a scene file's open starts its read: before the pane paints.
    options.then = [&](bool ok) {
        ended = true;
        shown = ok;
        ++s.scene_box->in_flight;
    };
    const std::wstring path = (dir.path() / "tetrahedron.obj").wstring();
    ASSERT_TRUE(open_file(s, w, path.c_str(), options));
    ASSERT_TRUE(pump_until([&] { return ended; }, kFirstFrameMs) && shown);
    EXPECT_FALSE(s.shown_frame) << "the decode job rendered a first frame it was not asked for";
    pump_until(
        [&] {
            UpdateWindow(w);
            return false;
        },
        700);
    EXPECT_EQ(s.pane_frame.request_counter, 0u) << "the pane asked a frame of the model while the scene was read";
    EXPECT_EQ(s.cannot_open_card.kind, PaneStatusCard::Loading) << "the pane shows no loading card meanwhile";

    // The read ends (its failure or its scene repaints the window).
    --s.scene_box->in_flight;
    InvalidateRect(w, nullptr, FALSE);
    ASSERT_TRUE(pump_until(
        [&] { return s.pane_frame.frame_count >= 2 || s.cannot_open_card.kind == PaneStatusCard::CannotOpen; },
        kFirstFrameMs))
        << "the card says: " << s.pane_frame.helper_text;
    ASSERT_GE(s.pane_frame.records.size(), 2u);
    EXPECT_EQ(s.pane_frame.records[0].samples, uint32_t(kFirstFrameSamples)) << "the first still is no quick frame";
    EXPECT_GE(s.pane_frame.records[1].samples, 2u) << "the full still did not follow the quick one";
    pump_until([] { return false; }, 500);
    EXPECT_EQ(s.pane_frame.request_counter, 2u) << "the pane asked again for the frame it holds";
    DestroyWindow(w);
}

// The helper keeps what a moving view does not change only while the
// request says the view moves: frames asked during an orbit drag carry
// interaction 3 and one sample, the frame the pane settles on after the
// release neither moving bit (and the settle preview's) and the full count,
// asked on the release's own repaint (the moving frame still drawn is
// stopped for it, not waited for). The helper answers it first with a
// preview marked refining; the pane asks again and ends on the still.
TEST(ModelPane, FramesOfAnOrbitDragSayTheViewMovesAndTheSettledFrameDoesNot) {
    use_slow_deadlines();
    tw_test::TempDir dir;
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_tetrahedron(w, dir.path()));
    const auto first = s.shown_frame;
    ASSERT_TRUE(pump_until([&] { return s.shown_frame != first; }, kFirstFrameMs)) << s.pane_frame.helper_text;
    // A press on the pane beside the side panel.
    int32_t x = 24, y = 200;
    while (s.display_panel.over_panel(x, y, 0) && y > 20) y -= 10;
    ASSERT_FALSE(s.display_panel.over_panel(x, y, 0));
    // A pane whose interactive frames have had time for four samples.
    s.pane_frame.samples_reset = false;
    s.pane_frame.next_moving_samples = 4;
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    const auto before_move = s.shown_frame;
    SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 40, y));
    ASSERT_EQ(s.pane_drag, Drag_Orbit);
    ASSERT_TRUE(pump_until([&] { return s.shown_frame != before_move; }, kFirstFrameMs)) << s.pane_frame.helper_text;
    EXPECT_EQ(s.pane_frame.last_settings.interaction, 3u) << "a frame of the moving view";
    EXPECT_EQ(s.pane_frame.asked_samples, 1u) << "a frame of the moving view";
    // One more move, so that a moving frame may be in flight at the release.
    SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 60, y));
    UpdateWindow(w);
    const uint64_t asked = s.pane_frame.request_counter;
    SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x + 60, y));
    UpdateWindow(w);
    EXPECT_GT(s.pane_frame.request_counter, asked) << "the release's repaint asked no settled frame";
    EXPECT_GE(s.pane_frame.asked_samples, 2u) << "the settled frame is asked at the moving frame's count";
    bool previewed = false;
    EXPECT_TRUE(pump_until(
        [&] {
            const PaneFrameState& p = s.pane_frame;
            previewed = previewed || p.refine_pending;
            return !s.frame_loop.on && p.last_settings.interaction == wire::INTERACTION_SETTLE_PREVIEW &&
                   !p.refine_pending && p.shown_key != 0 && p.requested_key == p.shown_key;
        },
        kFirstFrameMs))
        << "the settled frame still says the view moves: " << s.pane_frame.last_settings.interaction;
    EXPECT_TRUE(previewed) << "the still came without its preview";
    DestroyWindow(w);
}

// What the pane's own request holds that the first frame's does not: the
// camera's fields and the settings' differing byte offsets.
std::string what_the_pane_asks_otherwise(const ViewerState& s, const DecodeRequest& request) {
    const uint32_t w = uint32_t(request.width), h = uint32_t(request.height);
    const Camera first = pane_orbit_camera(s.scene, w, h, request.vertical_fov), own = orbit_camera_for(s, w, h);
    const wire::RenderSettings a = setup_frame_settings(s.scene, request.setup.get(), request.pane_gamma, w, h);
    const wire::RenderSettings b = pane_render_settings(s, w, h);
    std::ostringstream out;
    out << "\n  samples asked " << s.pane_frame.asked_samples << ", frame loop " << s.frame_loop.on << ", playing "
        << s.ticks.playback.playing;
    // The camera's fields are all four bytes wide: each differing one by
    // its offset, as a float.
    static_assert(sizeof(Camera) % 4 == 0);
    for (size_t i = 0; i < sizeof first; i += 4)
        if (std::memcmp(reinterpret_cast<const char*>(&first) + i, reinterpret_cast<const char*>(&own) + i, 4) != 0) {
            float fa, fb;
            std::memcpy(&fa, reinterpret_cast<const char*>(&first) + i, 4);
            std::memcpy(&fb, reinterpret_cast<const char*>(&own) + i, 4);
            out << std::setprecision(9) << "\n  camera byte " << i << ": " << fa << " / " << fb;
        }
    out << "\n  near fit: panel toggle " << (s.display_panel.mc.near_auto_toggle ? int(s.display_panel.mc.near_auto_toggle->on) : -1)
        << ", slider " << (s.display_panel.near_clip_slider ? s.display_panel.near_clip_slider->value : -99.0f)
        << ", nearest " << s.near_surface.distance << ", free " << s.view_cameras.free_camera;
    const auto* pa = reinterpret_cast<const uint8_t*>(&a);
    const auto* pb = reinterpret_cast<const uint8_t*>(&b);
    int shown = 0;
    for (size_t i = 0; i < sizeof a && shown < 40; ++i)
        if (pa[i] != pb[i]) out << (shown++ == 0 ? "\n  settings differ at bytes " : " ") << i;
    return out.str();
}

// A first frame rendered from the very request the pane builds (its still
// frame's four samples) is taken as the pane's own: it asks the helper for
// nothing. So it is for a model that brings lights of its own: the first
// frame carries the lights and the balance the pane's frame carries.
// Hands `file` to the window as the decode job would and lets the window
// settle for half a second, counting the pane's requests from zero.
bool adopt_as_decoded(ViewerState& s, HWND w, std::unique_ptr<LoadedFile> file) {
    const uint64_t ticket = s.decode_ticket + 1;
    s.decode_ticket = ticket;
    s.decode_slot->begin(ticket);
    auto open = std::make_unique<PendingOpen>();
    open->ticket = ticket;
    s.pending_open = std::move(open);
    file->ticket = ticket;
    if (!s.decode_slot->put(std::move(file))) return false;
    s.pane_frame.request_counter = 0;
    adopt_decoded(s, w);
    UpdateWindow(w);
    pump_until([] { return false; }, 500);
    return true;
}

TEST(ModelPane, AFirstFrameOfThePanesOwnRequestIsTakenAsIs) {
    use_slow_deadlines();
    // The request below is the default one: a fresh profile's window builds
    // the same (stored settings, such as the floor switched off, would not).
    tw_test::Profile profile;
    tw_test::TempDir dir;
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_tetrahedron(w, dir.path()));  // the helper runs and the window is ready

    SceneLight lamp, sun;
    lamp.name = "Lamp";
    lamp.position = {0, 2, 0};
    sun.name = "Sun";
    sun.type = 1;
    sun.intensity = 3;
    const struct {
        const char* what;
        std::vector<SceneLight> lights;
    } cases[] = {{"no lights of its own", {}}, {"a lamp and a sun", {lamp, sun}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeRequest request;
        request.path = (dir / "tetrahedron.obj").wstring();
        request.width = 320;
        request.height = 240;
        request.first_frame_samples = 4;
        auto file = std::make_unique<LoadedFile>(decode_file(request, nullptr, nullptr));
        ASSERT_EQ(file->kind, Load_Model);
        file->scene.lights = c.lights;
        render_first_frame(*file, request, nullptr, nullptr);
        ASSERT_FALSE(file->first_frame.empty()) << "no first frame was rendered";
        ASSERT_NE(file->first_frame_key, 0u) << "the helper wanted another pass of the first frame";

        ASSERT_TRUE(adopt_as_decoded(s, w, std::move(file)));
        EXPECT_EQ(s.pane_frame.request_counter, 0u) << "the pane asked the helper again for the frame it holds"
                                                    << what_the_pane_asks_otherwise(s, request);
        EXPECT_EQ(beside_panel(s, dib_copy(s)), beside_panel(s, *s.shown_frame))
            << "the first frame is not shown 1:1";
        EXPECT_EQ(s.cannot_open_card.kind, PaneStatusCard::None);
    }
    DestroyWindow(w);
}

// Stored settings that change the look (exposure, the model's gamma, a
// lens) are in the window's setup before the first file opens, and the
// decode job renders its first frame with them: the pane takes it as its
// own and asks the helper for nothing.
TEST(ModelPane, AFirstFrameRenderedWithTheStoredSettingsIsTakenAsIs) {
    use_slow_deadlines();
    tw_test::Profile profile;
    tw_test::Profile::put(profile.roaming() / "viewer.ini",
                          "version = 1\nexposure_ev = 1.5\nmesh_gamma = 1.8\nlens_focal_mm = 35\n");
    tw_test::TempDir dir;
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }));
    EXPECT_NEAR(s.scene_state.exposure_ev, 1.5f, 1e-6f) << "the window renders without the adopted exposure";
    ASSERT_TRUE(open_tetrahedron(w, dir.path()));

    const std::wstring path = (dir / "tetrahedron.obj").wstring();
    DecodeRequest request = decode_request_for(s, w, path.c_str(), OpenOptions{});
    request.first_frame_samples = 4;
    auto file = std::make_unique<LoadedFile>(decode_file(request, nullptr, nullptr));
    ASSERT_EQ(file->kind, Load_Model);
    render_first_frame(*file, request, nullptr, nullptr);
    ASSERT_FALSE(file->first_frame.empty()) << "no first frame was rendered";
    ASSERT_NE(file->first_frame_key, 0u) << "the helper wanted another pass of the first frame";

    ASSERT_TRUE(adopt_as_decoded(s, w, std::move(file)));
    EXPECT_EQ(s.pane_frame.request_counter, 0u) << "the first frame was rendered again with the stored settings"
                                                << what_the_pane_asks_otherwise(s, request);
    DestroyWindow(w);
}

TEST(ModelPane, ARefusedRenderShowsTheStatusCardWithItsReason) {
    use_slow_deadlines();
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // A model with nothing in it: the service refuses to build its request.
    s.file_path = L"empty.obj";
    s.content_kind = ContentKind::model;
    InvalidateRect(w, nullptr, FALSE);
    ASSERT_TRUE(pump_until([&] { return s.cannot_open_card.kind == PaneStatusCard::CannotOpen; }, kFirstFrameMs));
    EXPECT_FALSE(s.shown_frame);
    EXPECT_FALSE(s.pane_frame.frame_shown);
    EXPECT_FALSE(s.pane_frame.helper_text.empty());
    EXPECT_EQ(s.cannot_open_card.message, utf8_to_utf16(s.pane_frame.helper_text));
    UpdateWindow(w);
    // The card is on the pane, and the pane asks nothing more for it.
    const ui::Rect card = s.cannot_open_card.shown_rect();
    ASSERT_FALSE(card.empty());
    const auto* px = static_cast<const uint8_t*>(s.pane_dcs[0].bits);
    const uint8_t* mid = px + (int64_t(card.y0 + 4) * s.pane_dcs[0].width + (card.x0 + card.x1) / 2) * 4;
    EXPECT_FALSE(mid[0] == 0x20 && mid[1] == 0x20 && mid[2] == 0x20);
    const uint64_t requests = s.pane_frame.request_counter;
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    EXPECT_EQ(s.pane_frame.request_counter, requests);
    DestroyWindow(w);
}

}  // namespace
#endif
