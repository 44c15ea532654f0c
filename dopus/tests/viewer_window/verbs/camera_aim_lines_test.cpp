// "camera add ... aim <node>" and "camera aim <name> at <node>" in a live
// window on the Khronos Duck (a file whose node scales its mesh by 0.01)
// and on CesiumMan with the Duck beside it: the camera looks at the centre
// of the node's box as the pane draws it, which "list cameras" reads with
// the same aim the pane's view takes, and a pane looking through a camera
// turns with a camera aim line.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "stores/profile.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/script/script_text.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;
namespace tp = tarnwick::platform;

// The aim "list cameras" gives camera `name`.
Vec3 listed_aim(ViewerState& s, HWND w, const std::string& name) {
    const std::string text = read_text(s, w, "list cameras");
    const size_t line = text.find("\"" + name + "\" eye ");
    Vec3 aim{1e30f, 1e30f, 1e30f};
    if (line == std::string::npos) return aim;
    const size_t at = text.find(" aim ", line);
    if (at == std::string::npos) return aim;
    std::sscanf(text.c_str() + at + 5, "%f %f %f", &aim.x, &aim.y, &aim.z);
    return aim;
}

Vec3 centre_of(const Bounds& b) {
    return {0.5f * (b.min_x + b.max_x), 0.5f * (b.min_y + b.max_y), 0.5f * (b.min_z + b.max_z)};
}

void expect_near(const Vec3& got, const Vec3& want, float size) {
    const float tolerance = 0.05f * size;
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

float size_of(const Bounds& b) { return std::max({b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z}); }

}  // namespace

TEST(CameraAimLines, ACameraAimedAtTheDuckLooksAtTheDuck) {
    const fs::path model = duck();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(model);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    open_control_session(s.control, nullptr, {});
    commit_history_step(s);
    const Bounds box = s.scene.bounds;
    ASSERT_TRUE(box.valid());
    const std::string node = script::node_id_text(uint32_t(s.composition.next_object_id));
    const Edited added = apply_batch(s, w, "camera add Hero eye 3 2 3 aim " + node);
    ASSERT_EQ(added.status, uint32_t(tp::ControlStatus::Ok)) << added.text;
    expect_near(listed_aim(s, w, "Hero"), centre_of(box), size_of(box));

    ASSERT_EQ(apply_batch(s, w, "camera add Low eye 3 2 3 aim 0 0 0").status, uint32_t(tp::ControlStatus::Ok));
    ASSERT_EQ(apply_batch(s, w, "camera aim Low at " + node).status, uint32_t(tp::ControlStatus::Ok));
    expect_near(listed_aim(s, w, "Low"), centre_of(box), size_of(box));
    DestroyWindow(w);
}

// The Duck added beside CesiumMan: a camera added with its node as the aim,
// and a keyed camera aimed at each model afterwards, looks at that model's
// box, CesiumMan's first row being a node of the file without a mesh.
TEST(CameraAimLines, ACameraAimedAtAModelOfASceneLooksAtThatModel) {
    const fs::path man = cesium_man(), bird = duck();
    if (man.empty() || bird.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(man);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    open_control_session(s.control, nullptr, {});
    commit_history_step(s);
    const Edited adding = apply_batch(s, w, "add model " + script::quote_word(bird.string()) + " as B at 3 0 0");
    ASSERT_EQ(adding.status, uint32_t(tp::ControlStatus::Ok)) << adding.text;
    ASSERT_TRUE(pump_until([&] { return s.objects.size() == 2 && !composition_in_flight(s); }, 60000));
    const Bounds man_box = object_world_bounds(s, 0), bird_box = object_world_bounds(s, 1);
    ASSERT_TRUE(man_box.valid());
    ASSERT_TRUE(bird_box.valid());
    const std::string man_node = script::node_id_text(uint32_t(s.objects[0].id));

    ASSERT_EQ(apply_batch(s, w, "camera add Bird eye 3 2 6 aim \"B\"").status, uint32_t(tp::ControlStatus::Ok));
    expect_near(listed_aim(s, w, "Bird"), centre_of(bird_box), size_of(bird_box));

    ASSERT_EQ(apply_batch(s, w, "camera add Hero eye 0 2 6 aim 3 0 0").status, uint32_t(tp::ControlStatus::Ok));
    ASSERT_EQ(apply_batch(s, w, "camera look Hero").status, uint32_t(tp::ControlStatus::Ok));
    ASSERT_EQ(apply_batch(s, w, "camera aim Hero at " + man_node).status, uint32_t(tp::ControlStatus::Ok));
    expect_near(listed_aim(s, w, "Hero"), centre_of(man_box), size_of(man_box));
    // The pane, looking through Hero, looks the way Hero now aims.
    const Camera view = view_camera_for(s, 320, 240);
    const Vec3 aim = centre_of(man_box);
    const Vec3 want = normalize_or_up({aim.x - 0.0f, aim.y - 2.0f, aim.z - 6.0f});
    const Vec3 got = normalize_or_up({view.target.x - view.eye.x, view.target.y - view.eye.y, view.target.z - view.eye.z});
    EXPECT_GT(want.x * got.x + want.y * got.y + want.z * got.z, 0.999f)
        << got.x << " " << got.y << " " << got.z << " against " << want.x << " " << want.y << " " << want.z;
    DestroyWindow(w);
}

// A camera keyed by "camera add" and aimed afterwards, at a point and at the
// Duck's node (whose own part holds no vertices), and by "camera set": the
// pane looking through it and "list cameras" take the new aim, not the aim
// keyed when it was added.
TEST(CameraAimLines, AKeyedCameraTurnsWithItsAimLine) {
    const fs::path model = duck();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(model);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    open_control_session(s.control, nullptr, {});
    commit_history_step(s);
    const Bounds box = s.scene.bounds;
    ASSERT_TRUE(box.valid());
    const std::string node = script::node_id_text(uint32_t(s.composition.next_object_id));
    ASSERT_EQ(apply_batch(s, w, "camera add Hero eye 0 1 6 aim 6 1 0").status, uint32_t(tp::ControlStatus::Ok));
    const struct {
        std::string line;
        Vec3 want;
    } rows[] = {{"camera aim Hero at 0 0.5 0", {0, 0.5f, 0}},
                {"camera aim Hero at " + node, centre_of(box)},
                {"camera set Hero aim 2 1 0", {2, 1, 0}},
                {"camera aim Hero at 6 1 0", {6, 1, 0}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const Edited aimed = apply_batch(s, w, row.line);
        ASSERT_EQ(aimed.status, uint32_t(tp::ControlStatus::Ok)) << aimed.text;
        expect_near(listed_aim(s, w, "Hero"), row.want, size_of(box));
        const Camera view = view_camera_for(s, 320, 240);
        const Vec3 want = normalize_or_up({row.want.x, row.want.y - 1.0f, row.want.z - 6.0f});
        const Vec3 got =
            normalize_or_up({view.target.x - view.eye.x, view.target.y - view.eye.y, view.target.z - view.eye.z});
        EXPECT_GT(want.x * got.x + want.y * got.y + want.z * got.z, 0.999f)
            << got.x << " " << got.y << " " << got.z << " against " << want.x << " " << want.y << " " << want.z;
    }
    DestroyWindow(w);
}
