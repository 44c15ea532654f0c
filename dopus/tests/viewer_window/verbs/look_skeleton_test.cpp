// The look verb's skeleton overlay in a real viewer window: the bones are
// drawn where the pane's pose puts them and its own joints stand (the shown
// clip's frame, the rest pose while no clip is shown, the pose card's edited
// pose, the pose solver's answer, the rest pose while the joints are
// adjusted), and with "Show rig" on the look draws the one skeleton.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"
#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/pose.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/rig/joint_list.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/pose_solve.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

// A flat body under a three-joint chain standing up the y axis: the root at
// the origin, the elbow at y 1 and the tip at y 2 in the rest pose. Its one
// clip holds the elbow turned a quarter about z in every frame, which swings
// the tip to (-1, 1, 0).
Scene bent_arm() {
    Scene s = box_mesh({-1.5f, -0.1f, -1}, {1.5f, 0, 1});
    const Vec3 offsets[3] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        Bone b;
        b.name = "joint" + std::to_string(i);
        b.parent = i - 1;
        b.rest.translation = offsets[i];
        b.inverse_bind.m[13] = -float(i);
        s.bones.push_back(b);
    }
    auto& skin = s.skin.write();
    skin.assign(s.positions.size(), SkinInfluence{});
    for (SkinInfluence& i : skin) i.weights[0] = 1;
    AnimClip clip;
    clip.name = "bend";
    clip.duration = 1;
    clip.frame_count = 2;
    auto& poses = clip.poses.write();
    const float half = std::sqrt(0.5f);
    for (int f = 0; f < 2; ++f)
        for (size_t i = 0; i < s.bones.size(); ++i) {
            BonePose p = s.bones[i].rest;
            if (i == 1) p.rotation = {0, 0, half, half};
            poses.push_back(p);
        }
    s.clips.push_back(clip);
    s.bounds = Bounds{-1.5f, -0.1f, -1, 1.5f, 2, 1};
    s.revision = 1;
    return s;
}

std::string unique_ring() {
    static std::atomic<int> serial{0};
    return "tw-look-skeleton-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial.fetch_add(1));
}

bool pump_until_answered(tp::ControlCall& call) {
    return pump_until([&] { return call.state() == tp::ControlCall::Answered; }, 120000);
}

struct Look {
    Image picture;
    Camera camera{};
    uint32_t frame_width = 0, frame_height = 0;
};

// A PNG look of 128 x 96 through a fixed pose, with `overlay`; the picture
// and the camera it was kept with.
bool take_look(ViewerState& s, HWND w, uint32_t overlay, Look& out) {
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Look;
    r.connection = 1;
    r.camera = -2;
    r.text = "eye 0 1 7\naim 0 1 0\n";
    r.width = 128, r.height = 96, r.format = 1, r.samples = 1, r.overlay = overlay;
    const auto call = std::make_shared<tp::ControlCall>(r);
    perform_control_call(s, w, call);
    if (!pump_until_answered(*call)) return false;
    const tp::ControlAnswer answer = call->take_answer();
    EXPECT_EQ(answer.status, 0u) << std::string(answer.body.begin(), answer.body.end());
    if (answer.status != 0 || s.control->kept_looks.empty()) return false;
    Result<Image> image = make_stb_decoder()->decode(ByteView(answer.body.data(), answer.body.size()));
    if (!image.ok()) return false;
    out.picture = std::move(image.value());
    const KeptLook& kept = s.control->kept_looks.back();
    out.camera = kept.camera;
    out.frame_width = kept.frame_width, out.frame_height = kept.frame_height;
    return true;
}

// Whether the overlay changed the picture within 2 pixels of where `point`
// projects.
bool drawn_near(const Look& plain, const Look& overlaid, Vec3 point) {
    float px = 0, py = 0;
    if (!project_to_pixel(overlaid.camera, overlaid.frame_width, overlaid.frame_height, point, px, py)) return false;
    const uint32_t w = overlaid.picture.width, h = overlaid.picture.height;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int x = int(px) + dx, y = int(py) + dy;
            if (x < 0 || y < 0 || uint32_t(x) >= w || uint32_t(y) >= h) continue;
            const size_t i = (size_t(y) * w + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c)
                if (std::fabs(overlaid.picture.pixels[i + c] - plain.picture.pixels[i + c]) > 0.15f) return true;
        }
    return false;
}

// With TW_WRITE_LOOK_SKELETON set, the look into that file with `suffix`.
void keep_look(const Look& look, const char* suffix) {
    const char* base = std::getenv("TW_WRITE_LOOK_SKELETON");
    if (!base || !*base) return;
    std::FILE* out = std::fopen((std::string(base) + suffix).c_str(), "wb");
    if (!out) return;
    std::fprintf(out, "P6\n%u %u\n255\n", look.picture.width, look.picture.height);
    for (size_t i = 0; i < size_t(look.picture.width) * look.picture.height; ++i)
        for (int c = 0; c < 3; ++c) {
            const float v = std::fmin(std::fmax(look.picture.pixels[i * 4 + c], 0.0f), 1.0f);
            std::fputc(int(std::lround(v * 255)), out);
        }
    std::fclose(out);
}

// The tip's world position in the pose the pose card edits.
Vec3 edited_tip(const ViewerState& s) {
    std::vector<Mat4> world;
    pose_world_matrices(s.scene.bones, s.handles.pose.edit.pose, world);
    return world.size() == 3 ? world[2].translation() : Vec3{NAN, NAN, NAN};
}

// The pose card opened on the shown model, as a person opens it: posing
// begins.
bool begin_posing_from_card(ViewerState& s, HWND w) {
    posing_for_new_model(s, w);
    apply_panel_action(s, w, 423);
    return s.pose_session.active;
}

float distance(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

TEST(LookSkeleton, TheBonesAreDrawnInThePoseThePaneShows) {
    const Vec3 rest_tip{0, 2, 0}, bent_tip{-1, 1, 0}, elbow{0, 1, 0};
    const float half = std::sqrt(0.5f);
    // Each case brings the pane to a pose and gives the tip's place in it;
    // it answers what went wrong, empty when the pane took the pose.
    using Posing = std::function<std::string(ViewerState&, HWND, Vec3&)>;
    struct Case {
        const char* name;
        bool clip_shown;
        Posing pose;
        Vec3 not_tip;
    };
    const auto at = [](Vec3 where) { return Posing([where](ViewerState&, HWND, Vec3& tip) { tip = where; return std::string(); }); };
    const Case cases[] = {
        {"the clip's frame", true, at(bent_tip), rest_tip},
        {"no clip shown: the rest pose", false, at(rest_tip), bent_tip},
        {"the pose card's edited pose", true,
         [&](ViewerState& s, HWND w, Vec3& tip) -> std::string {
             // The elbow turned the other way: the tip swings to (1, 1, 0).
             if (!begin_posing_from_card(s, w)) return "posing did not begin";
             if (!s.handles.pose.edit.set_rotation(1, {0, 0, -half, half})) return "the elbow did not turn";
             after_pose_edit(s, w);
             tip = {1, 1, 0};
             return pose_clip_shown(s) ? "" : "the pose clip is not shown";
         },
         bent_tip},
        {"the pose solver's answer", true,
         [&](ViewerState& s, HWND w, Vec3& tip) -> std::string {
             // The tip drawn toward a point right of the chain; the pane
             // shows the pose once the solve's answer is taken.
             if (!begin_posing_from_card(s, w)) return "posing did not begin";
             if (!hold_joint(s, w, 2)) return "the tip could not be held";
             const uint64_t taken = s.pose_solve.taken;
             if (!ask_pose_solve(s.scene, pose_solve_facts(s), s.handles.pose, s.pose_solve, w, {{1.2f, 0.8f, 0}, 0})) return "no solve was asked";
             if (!pump_until([&] { return s.pose_solve.taken > taken; }, 60000)) return "no answer was taken";
             tip = edited_tip(s);
             if (distance(tip, bent_tip) <= 1.5f) return "the solve left the tip where the clip has it";
             return pose_clip_shown(s) ? "" : "the pose clip is not shown";
         },
         bent_tip},
        {"joints being adjusted: the rest pose the drags move", true,
         [&](ViewerState& s, HWND w, Vec3& tip) -> std::string {
             if (!start_joint_adjustment(s, w) || !s.rig.manual_placement) return "the adjustment did not begin";
             tip = rest_tip;
             return "";
         },
         bent_tip},
    };
    for (const Case& c : cases) {
        HiddenViewer v;
        ViewerState& s = v.s;
        show_model(s, bent_arm());
        sync_anim_clips(s, v.w);
        set_clip_playing(s, v.w, false);
        if (!c.clip_shown) s.current_clip = -1;
        ASSERT_EQ(s.current_clip >= 0, c.clip_shown) << c.name;
        Vec3 tip{};
        const std::string failed = c.pose(s, v.w, tip);
        ASSERT_EQ(failed, "") << c.name;
        const std::vector<Vec3> pane_joints = joint_points(s);
        ASSERT_EQ(pane_joints.size(), 3u) << c.name;
        EXPECT_LT(distance(pane_joints[2], tip), 1e-4f) << c.name << ": the pane's own joints stand elsewhere";
        const std::shared_ptr<tp::ActivityRing> ring(tp::ActivityRing::create(unique_ring()));
        ASSERT_TRUE(open_control_session(s.control, ring, {}));

        Look plain, overlaid;
        ASSERT_TRUE(take_look(s, v.w, 0, plain)) << c.name;
        ASSERT_TRUE(take_look(s, v.w, 3, overlaid)) << c.name;
        keep_look(overlaid, (std::string("-") + c.name + ".ppm").c_str());
        EXPECT_TRUE(drawn_near(plain, overlaid, elbow)) << c.name << ": the elbow is not marked";
        EXPECT_TRUE(drawn_near(plain, overlaid, tip)) << c.name << ": the tip is not marked where the pose has it";
        EXPECT_FALSE(drawn_near(plain, overlaid, c.not_tip)) << c.name << ": a tip is marked where the pose is not";
    }
}

// Pixels of the look that are amber (red well above blue), as the render
// helper draws its bones; the look's own skeleton is grey.
int64_t amber_pixels(const Look& look) {
    int64_t n = 0;
    const std::vector<float>& p = look.picture.pixels;
    for (size_t i = 0; i + 3 < p.size(); i += 4)
        if (p[i] - p[i + 2] > 0.25f && p[i + 1] > 0.25f) ++n;
    return n;
}

// Pixels whose colour differs between two looks of one size.
int64_t differing_pixels(const Look& a, const Look& b) {
    if (a.picture.pixels.size() != b.picture.pixels.size()) return -1;
    int64_t n = 0;
    for (size_t i = 0; i + 3 < a.picture.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(a.picture.pixels[i + c] - b.picture.pixels[i + c]) > 0.06f) {
                ++n;
                break;
            }
    return n;
}

TEST(LookSkeleton, WithShowRigOnASkeletonLookDrawsOneSkeleton) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, bent_arm());
    sync_anim_clips(s, v.w);
    set_clip_playing(s, v.w, false);
    const std::shared_ptr<tp::ActivityRing> ring(tp::ActivityRing::create(unique_ring()));
    ASSERT_TRUE(open_control_session(s.control, ring, {}));

    Look plain, overlaid;
    ASSERT_TRUE(take_look(s, v.w, 0, plain));
    ASSERT_TRUE(take_look(s, v.w, 3, overlaid));
    ASSERT_TRUE(apply_panel_action(s, v.w, 326));
    ASSERT_TRUE(s.scene_state.anim_skeleton);
    Look rig, rig_overlaid;
    ASSERT_TRUE(take_look(s, v.w, 0, rig));
    ASSERT_TRUE(take_look(s, v.w, 3, rig_overlaid));
    keep_look(rig, "-show-rig.ppm");
    keep_look(rig_overlaid, "-show-rig-overlay.ppm");

    // A plain look is the pane's picture: the helper's bones are in it.
    EXPECT_GT(amber_pixels(rig), amber_pixels(plain) + 40) << "the pane's bones are not in a plain look";
    // The skeleton look carries its own drawing alone, as with the switch off.
    EXPECT_LE(amber_pixels(rig_overlaid), amber_pixels(overlaid) + 4) << "the helper's bones are drawn as well";
    EXPECT_LE(differing_pixels(rig_overlaid, overlaid), 8) << "the switch changed the skeleton look";
}

}  // namespace
