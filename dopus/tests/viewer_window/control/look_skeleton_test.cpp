// The look verb's skeleton overlay in a real viewer window: the bones are
// drawn where the pane's pose puts them (the shown clip's frame), and in the
// rest pose while no clip is shown.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"
#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/scene/camera.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/control/control_session.h"
#include "viewer_window/input/input_test_support.h"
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

TEST(LookSkeleton, TheBonesAreDrawnInThePoseThePaneShows) {
    const Vec3 rest_tip{0, 2, 0}, bent_tip{-1, 1, 0}, elbow{0, 1, 0};
    struct Case {
        const char* name;
        bool clip_shown;
        Vec3 tip, not_tip;
    };
    const Case cases[] = {
        {"the clip's frame", true, bent_tip, rest_tip},
        {"no clip shown: the rest pose", false, rest_tip, bent_tip},
    };
    for (const Case& c : cases) {
        HiddenViewer v;
        ViewerState& s = v.s;
        show_model(s, bent_arm());
        sync_anim_clips(s, v.w);
        set_clip_playing(s, v.w, false);
        if (!c.clip_shown) s.current_clip = -1;
        ASSERT_EQ(s.current_clip >= 0, c.clip_shown) << c.name;
        const std::shared_ptr<tp::ActivityRing> ring(tp::ActivityRing::create(unique_ring()));
        ASSERT_TRUE(open_control_session(s.control, ring, {}));

        Look plain, overlaid;
        ASSERT_TRUE(take_look(s, v.w, 0, plain)) << c.name;
        ASSERT_TRUE(take_look(s, v.w, 3, overlaid)) << c.name;
        keep_look(overlaid, c.clip_shown ? "-clip.ppm" : "-rest.ppm");
        EXPECT_TRUE(drawn_near(plain, overlaid, elbow)) << c.name << ": the elbow is not marked";
        EXPECT_TRUE(drawn_near(plain, overlaid, c.tip)) << c.name << ": the tip is not marked where the pose has it";
        EXPECT_FALSE(drawn_near(plain, overlaid, c.not_tip)) << c.name << ": a tip is marked where the pose is not";
    }
}

}  // namespace
