// Captures carry the scene's own lights: a recording's frame or a sprite
// cell looking from another side carries the lights near it; and, through
// the real render helper, a still and a control look of a model with a lamp
// of its own are lit as the pane lights it (by the lamp, the rig giving
// way), not by the default rig alone.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"
#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer/capture_render.h"
#include "tarnwick/viewer/registry.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/frame_lights.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// The glowing parts' keys a request carries after the rig.
std::vector<uint32_t> scene_keys(const std::vector<wire::LightRecord>& records) {
    std::vector<uint32_t> keys;
    for (size_t i = 3; i < records.size(); ++i) keys.push_back(records[i].stable_key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// More glowing parts than a request has room for, half on either side of a
// box: a recording's frame or a sprite cell that looks from the other side
// carries the parts on its own side, and counts the others as left out; the
// rig records stay as the request holds them.
TEST(CaptureLights, AFrameFromAnotherSideCarriesTheLightsNearIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    Scene scene = box_mesh({-1, -1, -1}, {1, 1, 1});
    for (int i = 0; i < 70; ++i) {
        SceneLight glow;
        glow.name = "Glow " + std::to_string(i);
        glow.source = 2;
        glow.intensity = 1;
        glow.position = {i % 2 ? 4.0f : -4.0f, 0, float(i / 2) * 0.01f};
        scene.lights.push_back(glow);
    }
    show_model(s, std::move(scene));
    const auto from = [&](float yaw) {
        OrbitPose pose;
        pose.yaw = yaw, pose.pitch = 0;
        return fit_camera_to_bounds(s.scene.bounds, false, 1, pose, kPaneFov, 0);
    };
    const Camera right = from(1.5707964f), left = from(-1.5707964f);
    const auto near_side = [&](const std::vector<wire::LightRecord>& records, float x) {
        size_t n = 0;
        for (size_t i = 3; i < records.size(); ++i) n += records[i].position[0] == x;
        return n;
    };

    CaptureRequest request = build_capture_request(s, right, CaptureFit{64, 64, 1, false}, 1);
    ASSERT_EQ(request.lights.size(), 3u + 64u);
    EXPECT_EQ(near_side(request.lights, 4), 35u);
    EXPECT_EQ(request.rig_word, 6u);
    request.lights[1].intensity = 123;  // the rig records are the request's own
    const std::vector<wire::LightRecord> rig(request.lights.begin(), request.lights.begin() + 3);

    // A sprite cell: the best lights for its camera at once, as a still
    // from there has them.
    CaptureRequest cell = request;
    LightKeyTable pane_keys = s.pane_frame.light_keys;
    relight_capture_request(s, left, pane_keys, 0, cell);
    ASSERT_EQ(cell.lights.size(), 3u + 64u);
    EXPECT_EQ(std::memcmp(cell.lights.data(), rig.data(), sizeof(wire::LightRecord) * 3), 0);
    EXPECT_EQ(near_side(cell.lights, -4), 35u);
    EXPECT_EQ(scene_keys(cell.lights), scene_keys(build_capture_request(s, left, request.fit, 1).lights));
    EXPECT_EQ(cell.rig_word, 6u);

    // A recording's frames, turning from the right to the left: the change
    // fades in over the frames that follow, as in the pane.
    CaptureRequest frame = request;
    LightKeyTable frames;
    relight_capture_request(s, right, frames, 1, frame);
    relight_capture_request(s, left, frames, 1, frame);
    EXPECT_EQ(near_side(frame.lights, 4), 35u) << "the frame changed lights at once";
    for (int k = 0; k < 20; ++k) relight_capture_request(s, left, frames, 1, frame);
    EXPECT_EQ(near_side(frame.lights, -4), 35u);
    EXPECT_EQ(std::memcmp(frame.lights.data(), rig.data(), sizeof(wire::LightRecord) * 3), 0);
}

}  // namespace

#ifdef TW_RENDER_EXE
namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

constexpr uint32_t W = 160, H = 120;
constexpr int32_t kSamples = 2;

// A box under a strong red lamp in front of it and above.
Scene box_under_red_lamp() {
    Scene scene = box_mesh({-1, -1, -1}, {1, 1, 1});
    SceneLight lamp;
    lamp.name = "Lamp";
    lamp.color = {1, 0, 0};
    lamp.intensity = 300;
    lamp.position = {0.5f, 2.5f, 2.5f};
    scene.lights.push_back(lamp);
    return scene;
}

// Whether pixel i of a W x H picture lies in its middle third both ways,
// where the box stands.
bool in_middle(size_t i) {
    const size_t x = i % W, y = i / W;
    return x >= W / 3 && x < 2 * W / 3 && y >= H / 3 && y < 2 * H / 3;
}

// How much red leads blue over the middle of a picture, in byte levels a
// pixel (BGRA).
double red_lead(const std::vector<uint8_t>& bgra) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < size_t(W) * H && i * 4 + 3 < bgra.size(); ++i)
        if (in_middle(i)) sum += double(bgra[i * 4 + 2]) - double(bgra[i * 4]), ++n;
    return n ? sum / double(n) : 0;
}

// The same for a decoded look (linear floats, RGBA), in byte levels of its
// sRGB encoding, so the two compare.
double red_lead(const Image& look) {
    const auto encoded = [](float v) { return 255.0 * std::pow(std::fmin(std::fmax(v, 0.0f), 1.0f), 1 / 2.2); };
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < size_t(W) * H && i * 4 + 3 < look.pixels.size(); ++i)
        if (in_middle(i)) sum += encoded(look.pixels[i * 4]) - encoded(look.pixels[i * 4 + 2]), ++n;
    return n ? sum / double(n) : 0;
}

// The mean largest channel difference a pixel between two BGRA pictures.
double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[i + c]) - int(b[i + c])));
        sum += d;
    }
    return sum / double(a.size() / 4);
}

std::string unique_ring() {
    static std::atomic<int> serial{0};
    return "tw-capture-lights-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(serial.fetch_add(1));
}

// A PNG look of the pane's view at W x H, rendered (samples given).
bool take_look(ViewerState& s, HWND w, Image& out) {
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Look;
    r.connection = 1;
    r.camera = -1;
    r.width = W, r.height = H, r.format = 1, r.samples = kSamples;
    const auto call = std::make_shared<tp::ControlCall>(r);
    perform_control_call(s, w, call);
    if (!pump_until([&] { return call->state() == tp::ControlCall::Answered; }, 120000)) return false;
    const tp::ControlAnswer answer = call->take_answer();
    EXPECT_EQ(answer.status, 0u) << std::string(answer.body.begin(), answer.body.end());
    if (answer.status != 0) return false;
    Result<Image> image = make_stb_decoder()->decode(ByteView(answer.body.data(), answer.body.size()));
    if (!image.ok()) return false;
    out = std::move(image.value());
    return true;
}

TEST(CaptureLights, AStillAndALookAreLitAsThePaneLightsTheModel) {
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_under_red_lamp());
    s.scene.scene_id = next_unique_id();
    const Camera camera = orbit_camera_for(s, W, H);
    tp::RenderService& service = render_service();

    // What the pane renders for this view, and what the default rig alone
    // gives (the still and the look before they took the scene's lights).
    RenderLights pane_lights;
    const wire::RenderSettings pane_settings =
        frame_render_settings(s, s.scene, s.pane_frame.light_keys, camera, W, H, pane_lights);
    const std::vector<uint8_t> pane =
        service.render_with_lights(s.scene, camera, pane_settings, pane_lights.records, lights_left_out(pane_lights),
                                   W, H, nullptr, nullptr, tp::Render_Pane, kSamples);
    ASSERT_EQ(pane.size(), size_t(W) * H * 4) << tp::RenderService::last_refusal_reason();
    const std::vector<uint8_t> rig_alone = service.render_default_rig(
        s.scene, camera, pane_render_settings(s, W, H), W, H, nullptr, nullptr, tp::Render_Pane, kSamples);
    ASSERT_EQ(rig_alone.size(), pane.size()) << tp::RenderService::last_refusal_reason();
    ASSERT_GT(red_lead(pane), red_lead(rig_alone) + 20) << "the lamp does not light the pane red";
    const double rig_apart = mean_difference(pane, rig_alone);

    const CaptureRequest request = build_capture_request(s, camera, CaptureFit{W, H, 1, false}, kSamples);
    std::atomic<bool> cancel{false};
    CaptureCancel stop{&cancel, nullptr};
    const std::vector<uint8_t> still = render_capture(service, s.scene, camera, request, stop, nullptr);
    ASSERT_EQ(still.size(), pane.size()) << tp::RenderService::last_refusal_reason();
    EXPECT_LT(mean_difference(still, pane), rig_apart / 4) << "the still is not lit as the pane";
    EXPECT_GT(red_lead(still), red_lead(rig_alone) + 20) << "the still is lit by the rig alone";

    const std::shared_ptr<tp::ActivityRing> ring(tp::ActivityRing::create(unique_ring()));
    ASSERT_TRUE(open_control_session(s.control, ring, {}));
    Image look;
    ASSERT_TRUE(take_look(s, v.w, look));
    ASSERT_EQ(look.width, W);
    EXPECT_NEAR(red_lead(look), red_lead(pane), std::fabs(red_lead(pane) - red_lead(rig_alone)) / 4)
        << "the look is not lit as the pane";
}

}  // namespace
#endif
