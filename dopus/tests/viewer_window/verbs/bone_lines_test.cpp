// The bones of a live window on CesiumMan as a client reads and walks them:
// "list bones" gives each joint where the pane draws it, so moving the
// model moves the listed joints with it, and a script's each over the bones
// runs its body once for every bone.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "stores/profile.h"
#include "tarnwick/script/script_text.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;
namespace tp = tarnwick::platform;

// The position "list bones" gives bone 0; a far point when it is not listed.
Vec3 listed_root(ViewerState& s, HWND w) {
    const std::string text = read_text(s, w, "list bones");
    Vec3 at{1e30f, 1e30f, 1e30f};
    const size_t found = text.rfind("0 ", 0) == 0 ? text.find(" at ") : std::string::npos;
    if (found != std::string::npos && found < text.find('\n'))
        std::sscanf(text.c_str() + found + 4, "%f %f %f", &at.x, &at.y, &at.z);
    return at;
}

}  // namespace

TEST(BoneLines, ListedJointsMoveWithTheModelAndAScriptWalksTheBones) {
    const fs::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(model);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    open_control_session(s.control, nullptr, {});
    commit_history_step(s);
    ASSERT_FALSE(s.scene.bones.empty());

    const Vec3 before = listed_root(s, w);
    ASSERT_LT(before.x, 1e29f);
    const std::string node = script::node_id_text(uint32_t(s.composition.next_object_id));
    const Edited moved = apply_batch(s, w, "obj." + node + ".t = 5 0 0");
    ASSERT_EQ(moved.status, uint32_t(tp::ControlStatus::Ok)) << moved.text;
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
    const Vec3 after = listed_root(s, w);
    EXPECT_NEAR(after.x - before.x, 5, 1e-3f);
    EXPECT_NEAR(after.y, before.y, 1e-3f);
    EXPECT_NEAR(after.z, before.z, 1e-3f);

    // The body runs once a bone (this file's bones have no names: each is
    // reached by its empty name, the first bone that bears it).
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Apply;
    r.text = "twd 1.0\neach b in bones:\n  rig reach $b 0.5\n";
    auto call = std::make_shared<tp::ControlCall>(r);
    perform_control_call(s, w, call);
    ASSERT_TRUE(pump_until([&] { return call->state() == tp::ControlCall::Answered; }, 60000));
    const tp::ControlAnswer a = call->take_answer();
    EXPECT_EQ(a.status, uint32_t(tp::ControlStatus::Ok)) << std::string(a.body.begin(), a.body.end());
    EXPECT_EQ(a.aux0, s.scene.bones.size()) << "the lines the run applied";
    ASSERT_FALSE(s.rig.reaches.empty());
    EXPECT_EQ(s.rig.reaches[0].values[0], 0.5f);
    DestroyWindow(w);
}
