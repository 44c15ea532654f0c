// The boxes a user reads of a turned model in a live window: the Khronos
// Duck added beside another Duck and turned half a right angle, whose box
// in "list boxes" hugs its turned vertices rather than boxing its resting
// box, which stands out past them at the turned corners.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "stores/profile.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/script/script_text.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/handles/vec_ops.h"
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

// The box "list boxes" gives node `node`; invalid when it is not listed.
Bounds listed_box(ViewerState& s, HWND w, const std::string& node) {
    const std::string text = read_text(s, w, "list boxes");
    const size_t line = text.find(node + " min ");
    Bounds b;
    if (line == std::string::npos) return b;
    std::sscanf(text.c_str() + line + node.size(), " min %f %f %f max %f %f %f", &b.min_x, &b.min_y, &b.min_z,
                &b.max_x, &b.max_y, &b.max_z);
    return b;
}

}  // namespace

TEST(PartBoxes, ATurnedModelsBoxHugsItsVertices) {
    const fs::path bird = duck();
    if (bird.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(bird);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    open_control_session(s.control, nullptr, {});
    commit_history_step(s);
    const Edited adding = apply_batch(s, w, "add model " + script::quote_word(bird.string()) + " as B at 3 0 0");
    ASSERT_EQ(adding.status, uint32_t(tp::ControlStatus::Ok)) << adding.text;
    ASSERT_TRUE(pump_until([&] { return s.objects.size() == 2 && !composition_in_flight(s); }, 60000));
    const std::string node = script::node_id_text(uint32_t(s.objects[1].id));
    const Edited turning = apply_batch(s, w, "turn " + node + " 0 45 0");
    ASSERT_EQ(turning.status, uint32_t(tp::ControlStatus::Ok)) << turning.text;

    const Bounds listed = listed_box(s, w, node);
    ASSERT_TRUE(listed.valid()) << read_text(s, w, "list boxes");
    // The turned Duck's own vertices, each under its row's placement.
    Bounds hull;
    for (uint64_t row : rows_of_object(s.objects, 1)) {
        ASSERT_LT(row, s.scene.nodes.size());
        const SceneNode& n = s.scene.nodes[size_t(row)];
        for (uint64_t v = n.first_vertex; v < uint64_t(n.first_vertex) + n.vertex_count; ++v) {
            const Vec3 p = vec::transform_point(n.pending_transform, s.scene.positions[size_t(v)]);
            hull.min_x = std::min(hull.min_x, p.x), hull.max_x = std::max(hull.max_x, p.x);
            hull.min_y = std::min(hull.min_y, p.y), hull.max_y = std::max(hull.max_y, p.y);
            hull.min_z = std::min(hull.min_z, p.z), hull.max_z = std::max(hull.max_z, p.z);
        }
    }
    ASSERT_TRUE(hull.valid());
    const float size = std::max({hull.max_x - hull.min_x, hull.max_y - hull.min_y, hull.max_z - hull.min_z});
    const float tolerance = 0.005f * size;
    EXPECT_NEAR(listed.min_x, hull.min_x, tolerance);
    EXPECT_NEAR(listed.max_x, hull.max_x, tolerance);
    EXPECT_NEAR(listed.min_y, hull.min_y, tolerance);
    EXPECT_NEAR(listed.max_y, hull.max_y, tolerance);
    EXPECT_NEAR(listed.min_z, hull.min_z, tolerance);
    EXPECT_NEAR(listed.max_z, hull.max_z, tolerance);
    // A row outside the scene's parts stands for the whole scene.
    const Bounds outside = cached_part_bounds(s, int32_t(s.scene.nodes.size()));
    EXPECT_EQ(outside.min_x, s.scene.bounds.min_x);
    EXPECT_EQ(outside.max_z, s.scene.bounds.max_z);
    DestroyWindow(w);
}
