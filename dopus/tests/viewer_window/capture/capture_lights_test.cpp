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
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"
#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer/capture_render.h"
#include "tarnwick/viewer/registry.h"
#include "test_support.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/frame_lights.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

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
    relight_capture_request(s.scene, s.scene_state, left, pane_keys, 0, cell);
    ASSERT_EQ(cell.lights.size(), 3u + 64u);
    EXPECT_EQ(std::memcmp(cell.lights.data(), rig.data(), sizeof(wire::LightRecord) * 3), 0);
    EXPECT_EQ(near_side(cell.lights, -4), 35u);
    EXPECT_EQ(scene_keys(cell.lights), scene_keys(build_capture_request(s, left, request.fit, 1).lights));
    EXPECT_EQ(cell.rig_word, 6u);

    // A recording's frames, turning from the right to the left: the change
    // fades in over the frames that follow, as in the pane.
    CaptureRequest frame = request;
    LightKeyTable frames;
    relight_capture_request(s.scene, s.scene_state, right, frames, 1, frame);
    relight_capture_request(s.scene, s.scene_state, left, frames, 1, frame);
    EXPECT_EQ(near_side(frame.lights, 4), 35u) << "the frame changed lights at once";
    for (int k = 0; k < 20; ++k) relight_capture_request(s.scene, s.scene_state, left, frames, 1, frame);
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
        frame_render_settings(s.scene, s.scene_state, pane_render_settings(s, W, H), camera, s.pane_frame.light_keys,
                              pane_lights);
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

// A grey box on a grey board, lit by the file's one light: a directional
// sun of `lux` lux (glTF's unit for it), its buffer in a file beside it.
std::filesystem::path write_sun_model(const std::filesystem::path& folder, double lux) {
    std::vector<float> positions, normals;
    std::vector<uint16_t> indices;
    const auto box = [&](const float lo[3], const float hi[3]) {
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side) {
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                const uint16_t first = uint16_t(positions.size() / 3);
                for (int k = 0; k < 4; ++k) {
                    float p[3];
                    p[axis] = side ? hi[axis] : lo[axis];
                    // Counter-clockwise seen from outside.
                    const bool a = k == 1 || k == 2, b = k >= 2;
                    p[u] = (side ? a : b) ? hi[u] : lo[u];
                    p[v] = (side ? b : a) ? hi[v] : lo[v];
                    positions.insert(positions.end(), p, p + 3);
                    float n[3] = {0, 0, 0};
                    n[axis] = side ? 1.0f : -1.0f;
                    normals.insert(normals.end(), n, n + 3);
                }
                for (const int k : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(first + k));
            }
    };
    const float cube_lo[3] = {-0.5f, 0, -0.5f}, cube_hi[3] = {0.5f, 1, 0.5f};
    const float board_lo[3] = {-3, -0.1f, -3}, board_hi[3] = {3, 0, 3};
    box(cube_lo, cube_hi);
    box(board_lo, board_hi);
    std::vector<uint8_t> bin;
    const auto append = [&bin](const void* p, size_t n) {
        bin.insert(bin.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    append(positions.data(), positions.size() * 4);
    append(normals.data(), normals.size() * 4);
    append(indices.data(), indices.size() * 2);
    const size_t vertices = positions.size() / 3, pos_bytes = positions.size() * 4;
    char json[2048];
    std::snprintf(json, sizeof json,
                  R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_lights_punctual"],)"
                  R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"directional","intensity":%g}]}},)"
                  R"("scene":0,"scenes":[{"nodes":[0,1]}],"nodes":[{"mesh":0},)"
                  R"({"rotation":[-0.3826834,0,0,0.9238795],"extensions":{"KHR_lights_punctual":{"light":0}}}],)"
                  R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1},"indices":2,"material":0}]}],)"
                  R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.5,0.5,0.5,1],"metallicFactor":0,)"
                  R"("roughnessFactor":0.8},"doubleSided":true}],"buffers":[{"byteLength":%zu,"uri":"sun.bin"}],)"
                  R"("bufferViews":[{"buffer":0,"byteLength":%zu},{"buffer":0,"byteOffset":%zu,"byteLength":%zu},)"
                  R"({"buffer":0,"byteOffset":%zu,"byteLength":%zu}],)"
                  R"("accessors":[{"bufferView":0,"componentType":5126,"count":%zu,"type":"VEC3",)"
                  R"("min":[-3,-0.1,-3],"max":[3,1,3]},{"bufferView":1,"componentType":5126,"count":%zu,)"
                  R"("type":"VEC3"},{"bufferView":2,"componentType":5123,"count":%zu,"type":"SCALAR"}]})",
                  lux, bin.size(), pos_bytes, pos_bytes, pos_bytes, 2 * pos_bytes, indices.size() * 2, vertices,
                  vertices, indices.size());
    const std::filesystem::path model = folder / "sun.gltf";
    tw_test::write_all(folder / "sun.bin", bin);
    tw_test::write_all(model, std::vector<uint8_t>(json, json + std::strlen(json)));
    return model;
}

// A file's sun is balanced by the exposure whatever its strength: a dim one
// (the frame's exposure raised by 7.8 stops) looks as the sun of 683 lux,
// which needs no balance, and neither it nor a bright one blows the look out.
TEST(CaptureLights, AFileSunLooksAlikeAtAnyStrength) {
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    struct Look {
        double mean = 0, white = 0;  // sRGB levels; the share at 250 or more
    };
    const auto look_at = [](double lux) {
        tw_test::TempDir dir;
        const std::filesystem::path model = write_sun_model(dir.path(), lux);
        HWND w = ready_viewer_window();
        EXPECT_TRUE(w);
        Look out;
        if (!w) return out;
        ViewerState& s = *viewer_state_of(w);
        EXPECT_TRUE(open_in_window(w, model, 60000).shown) << lux << " lux";
        EXPECT_EQ(s.scene.lights.size(), 1u) << lux << " lux";
        const std::shared_ptr<tp::ActivityRing> ring(tp::ActivityRing::create(unique_ring()));
        Image look;
        if (open_control_session(s.control, ring, {}) && take_look(s, w, look)) {
            const auto encoded = [](float v) { return 255.0 * std::pow(std::fmin(std::fmax(v, 0.0f), 1.0f), 1 / 2.2); };
            const size_t n = size_t(look.width) * look.height;
            for (size_t i = 0; i < n; ++i) {
                const double grey = (encoded(look.pixels[i * 4]) + encoded(look.pixels[i * 4 + 1]) +
                                     encoded(look.pixels[i * 4 + 2])) / 3;
                out.mean += grey / double(n);
                if (grey >= 250) out.white += 1.0 / double(n);
            }
        } else {
            ADD_FAILURE() << "no look at " << lux << " lux";
        }
        DestroyWindow(w);
        return out;
    };
    const Look reference = look_at(683);
    ASSERT_GT(reference.mean, 60);
    struct Case {
        double lux;
        bool like_reference;  // the same mean level within 10
    } cases[] = {{3, true}, {683, true}, {100000, false}};
    for (const Case& c : cases) {
        const Look l = c.lux == 683 ? reference : look_at(c.lux);
        EXPECT_LT(l.white, 0.02) << c.lux << " lux: " << 100 * l.white << "% of the look is white";
        if (c.like_reference) {
            EXPECT_NEAR(l.mean, reference.mean, 10) << c.lux << " lux";
        }
    }
}

// An FBX file of a 2 m board (metres, Y up) with a red point lamp of
// `intensity` (the file's Intensity property) 8 m above its middle, whose
// DecayType is `decay` (0 none, 2 quadratic).
std::filesystem::path write_lamp_fbx(const std::filesystem::path& folder, int decay, double intensity) {
    const std::string p = "\t\t\tP: ";
    const std::string text =
        "; FBX 7.4.0 project file\n"
        "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n\tCreator: \"lamp test\"\n}\n"
        "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n\t\tP: \"UnitScaleFactor\", \"double\", "
        "\"Number\", \"\",100\n\t}\n}\n"
        "Objects:  {\n"
        "\tModel: 1, \"Model::Board\", \"Mesh\" {\n\t}\n"
        "\tGeometry: 2, \"Geometry::\", \"Mesh\" {\n"
        "\t\tVertices: *12 {\n\t\t\ta: -1,0,-1,-1,0,1,1,0,1,1,0,-1\n\t\t}\n"
        "\t\tPolygonVertexIndex: *4 {\n\t\t\ta: 0,1,2,-4\n\t\t}\n\t}\n"
        "\tModel: 3, \"Model::Lamp\", \"Light\" {\n\t\tProperties70:  {\n" +
        p + "\"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,8,0\n\t\t}\n\t}\n"
        "\tNodeAttribute: 4, \"NodeAttribute::\", \"Light\" {\n\t\tProperties70:  {\n" +
        p + "\"LightType\", \"enum\", \"\", \"\",0\n" + p + "\"Color\", \"Color\", \"\", \"A\",1,0,0\n" + p +
        "\"Intensity\", \"Number\", \"\", \"A\"," + std::to_string(intensity) + "\n" + p +
        "\"DecayType\", \"enum\", \"\", \"\"," + std::to_string(decay) + "\n\t\t}\n\t}\n"
        "}\nConnections:  {\n\tC: \"OO\",1,0\n\tC: \"OO\",2,1\n\tC: \"OO\",3,0\n\tC: \"OO\",4,3\n}\n";
    const std::filesystem::path path = folder / ("lamp" + std::to_string(decay) + ".fbx");
    tw_test::write_all(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

// An FBX lamp that names no decay lights the board 8 m below it as brightly
// as from nearby: the look of the opened file is far redder than with the
// same lamp decaying with the square of the distance, which at 8 m leaves
// the board to the rig.
TEST(CaptureLights, AnFbxLampWithoutDecayLightsFromAfar) {
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    const auto red_of = [](int decay) {
        tw_test::TempDir dir;
        const std::filesystem::path model = write_lamp_fbx(dir.path(), decay, 40000);
        HWND w = ready_viewer_window();
        EXPECT_TRUE(w);
        double lead = -1e9;
        if (!w) return lead;
        ViewerState& s = *viewer_state_of(w);
        EXPECT_TRUE(open_in_window(w, model, 60000).shown) << "decay " << decay;
        EXPECT_EQ(s.scene.lights.size(), 1u) << "decay " << decay;
        const std::shared_ptr<tp::ActivityRing> ring(tp::ActivityRing::create(unique_ring()));
        Image look;
        if (open_control_session(s.control, ring, {}) && take_look(s, w, look)) lead = red_lead(look);
        else ADD_FAILURE() << "no look with decay " << decay;
        DestroyWindow(w);
        return lead;
    };
    const double quadratic = red_of(2), none = red_of(0);
    EXPECT_GT(none, quadratic + 20) << "without decay " << none << ", quadratic " << quadratic;
}

}  // namespace
#endif
