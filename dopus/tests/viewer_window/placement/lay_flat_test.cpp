// Laying models flat (real STL files turned at test time), the largest flat
// face, pivots moved without moving the object, and the height above the
// floor with its cache.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "test_support.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/floor_placing.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

constexpr float kPi = 3.14159265358979f;

// Reads and decodes one file of the sample set. A missing folder, an unreadable or empty file and
// a failed decode all come back as nullopt, which the caller turns into a skipped test.
std::optional<Scene> stl_sample(const std::string& file) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-assimp-stl", "fetch-model-samples.sh");
    if (dir.empty()) return std::nullopt;
    const std::vector<uint8_t> bytes = tw_test::read_sample(dir / file);
    if (bytes.empty()) return std::nullopt;
    MeshDecodeOptions options;
    options.skip_texture_maps = true;
    // The decoder is handed bytes, not a file name, so the extension goes along in the options,
    // with its dot and in the file's own case: ".STL" for 3DSMaxExport.STL, ".stl" for the others.
    options.extension = std::filesystem::path(file).extension().string();
    Result<Scene> r = mesh_decoders().decode(bytes, dir.string(), nullptr, nullptr, options);
    if (!r.ok()) return std::nullopt;
    return std::move(r.value());
}

// Turns and shifts the vertices, then rests the bounds on y = 0 (or z = 0).
void turn_and_rest(Scene& s, const Vec4& turn, bool z_up) {
    // The turn is baked into the vertices, not into a node, so the model looks like a file that
    // was saved tilted.
    auto& p = s.positions.write();
    for (Vec3& v : p) v = quat_rotate(turn, v);
    float lowest = INFINITY;
    for (const Vec3& v : p) lowest = std::min(lowest, z_up ? v.z : v.y);
    // The comma makes both changes part of the loop: the lowest point lands on exactly 0 along the
    // up axis, and x moves by 3 so the model stands off the origin. x is the up axis in neither
    // case.
    for (Vec3& v : p) (z_up ? v.z : v.y) -= lowest, v.x += 3;
    s.z_up = z_up ? 1 : 0;
    // The decoded nodes go first, so that the default node is made for the turned vertices. The
    // node bounds come last because they need both.
    s.nodes.clear();
    ensure_default_node(s);
    compute_node_bounds(s);
    // Grown from a default Bounds, which stands for "no bounds". The scene's bounds must be taken
    // anew here, since the floor height is worked out from them.
    Bounds b;
    for (const Vec3& v : p) {
        b.min_x = std::min(b.min_x, v.x), b.max_x = std::max(b.max_x, v.x);
        b.min_y = std::min(b.min_y, v.y), b.max_y = std::max(b.max_y, v.y);
        b.min_z = std::min(b.min_z, v.z), b.max_z = std::max(b.max_z, v.z);
    }
    s.bounds = b;
}

HWND ready_window() { return dopus::testing::ready_viewer_window(); }

// The window shows `scene` as its one object, posed.
void show(ViewerState& s, Scene scene) {
    // Resetting the placement along with the objects matters when one window shows several scenes
    // in turn: a flat face or height measured for the scene before must not answer for this one.
    s.scene = std::move(scene);
    s.content_kind = ContentKind::model;
    s.objects.clear();
    s.placement = PlacementState{};
    // A failed ASSERT here only leaves this helper. The calling test runs on, with nothing posed.
    ASSERT_TRUE(seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition));
    pose_scene_nodes(s.objects, s.scene);
}

float degrees_between(const Vec3& a, const Vec3& b) {
    // Rounding can push the quotient just past 1, where acos gives NaN, hence the clamp on the
    // next line. A zero-length vector still ends in NaN, which fails every "less than" check made
    // on the result.
    const float c = vec::dot(a, b) / (vec::length(a) * vec::length(b));
    return std::acos(std::clamp(c, -1.0f, 1.0f)) * 180 / kPi;
}

TEST(LayFlat, LargestFlatFace) {
    // A square pyramid: the 2 x 2 base (as two or four triangles) outweighs
    // each side face (about 1.118).
    const std::vector<Vec3> pyramid{{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {0, 0.5f, 0}, {0, 0, 0}};
    // Triangles in one plane count as one face: the base is 2 + 2 or 4 x 1, so 4 either way. The
    // winding gives the side the normal points to. For {0, 4, 1} the cross product of the edges
    // (1, 0.5, 1) and (2, 0, 0) is (0, 2, -1), of length 2.236: half of that is the area 1.118,
    // and the unit vector is the normal listed.
    const struct {
        const char* what;
        std::vector<uint32_t> indices;
        bool found;
        Vec3 normal;
        double area;
    } cases[] = {
        {"two-triangle base", {0, 1, 2, 0, 2, 3, 0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0}, true, {0, -1, 0}, 4},
        {"four-triangle base", {0, 1, 5, 1, 2, 5, 2, 3, 5, 3, 0, 5, 0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0}, true,
         {0, -1, 0}, 4},
        {"sides only: one of them", {0, 4, 1}, true, {0, 0.894427f, -0.447214f}, 1.118034},
        {"degenerate triangles", {0, 0, 1, 5, 5, 5}, false, {}, 0},
        {"indices past the vertices", {0, 1, 99}, false, {}, 0},
        {"nothing", {}, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Vec3 n;
        double area = 0;
        ASSERT_EQ(largest_flat_face(pyramid, c.indices, n, area), c.found);
        // Without a face there is no normal or area to compare.
        if (!c.found) continue;
        EXPECT_LT(degrees_between(n, c.normal), 0.01f);
        EXPECT_NEAR(area, c.area, 1e-4);
    }
}

TEST(LayFlat, TurnedStlFilesComeBackWithTheirLargestFaceDown) {
    // Each file's largest flat face as the file holds it, found once from
    // the files' facets: 3DSMaxExport.STL's is a quad of two triangles
    // (facets 1340 and 1341, 13.805 in all, ahead of a single facet of
    // 12.39), Spider_binary.stl's one facet of 0.4071 (the next is 0.3922),
    // triangle.stl's its only facet.
    const Vec3 max_face{0.858547f, 0.077309f, -0.506874f};
    // Both vectors are in the file's own axes, before the case's turn.
    const Vec3 spider_face{-0.083372f, -0.814240f, -0.574511f};
    const struct {
        const char* file;
        Vec3 face;
        double area;
        // The axes need not have unit length. If their length leaked into the turn, the vertices
        // would be scaled and the area check below would miss.
        Vec3 axis;
        float degrees;
        bool z_up;
        size_t new_steps;  // 0 when the face is down already and on the floor
    } cases[] = {
        {"3DSMaxExport.STL", max_face, 13.805, {1, 2, 3}, 37, false, 1},
        {"Spider_binary.stl", spider_face, 0.40707, {0.3f, -1, 0.2f}, 121, false, 1},
        {"Spider_binary.stl", spider_face, 0.40707, {1, 0, 1}, 64, true, 1},
        // Its one face: pointing straight up, then already down.
        {"triangle.stl", {0, 0, 1}, 2, {1, 0, 0}, -90, false, 1},
        {"triangle.stl", {0, 0, 1}, 2, {1, 0, 0}, 90, false, 0},
    };
    // One window serves all cases; show() clears what the case before left behind.
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " turned " + std::to_string(c.degrees));
        std::optional<Scene> scene = stl_sample(c.file);
        // Skipping leaves the whole test, so the cases after a missing file are not run either.
        if (!scene) GTEST_SKIP() << c.file << " not in the sample cache (tools/fetch-model-samples.sh)";
        const Vec4 turn = quat_from_axis_angle(c.axis, c.degrees * kPi / 180);
        turn_and_rest(*scene, turn, c.z_up);
        // The expected face gets the same turn as the vertices, which puts it in the coordinates
        // the node's transform starts from.
        const Vec3 face = quat_rotate(turn, c.face);
        show(s, std::move(*scene));
        // The shown model is where history starts: laying it flat is one
        // step to undo.
        reset_history(s, w);
        commit_history_step(s);
        // A copy, not a reference: lay_flat changes the object itself, and the undo check needs
        // the old values.
        const SceneObjectSource before = s.objects[0];
        EXPECT_FALSE(lay_flat(s, w)) << "nothing measured yet";
        ASSERT_TRUE(measure_flat_face(s.scene, s.content_kind == ContentKind::model, s.placement));
        // The tolerance is a thousandth of the area, tight enough to tell the runner-up apart:
        // 13.805 may be off by 0.014, while the next facet is 12.39.
        EXPECT_NEAR(s.placement.flat_face.area, c.area, 1e-3 * c.area);
        // Also true when the face is down already. That case differs only in adding no undo step.
        ASSERT_TRUE(lay_flat(s, w));
        const Vec3 down = c.z_up ? Vec3{0, 0, -1} : Vec3{0, -1, 0};
        // The node's transform carries the turn that lay_flat chose, so the face sent through it
        // must point down along the scene's own up axis, within one degree.
        EXPECT_LT(degrees_between(vec::transform_direction(s.scene.nodes[0].pending_transform, face), down), 1.0f);
        // The floor stays where the model as shown rested: turn_and_rest put the lowest point on 0
        // and show() cleared the floor offset.
        EXPECT_EQ(floor_height(s), 0.0f);
        // Starts at -1 so that a height never written could not pass for 0.
        float height = -1;
        ASSERT_TRUE(height_above_floor(s, 0, height));
        EXPECT_NEAR(height, 0, 1e-3);
        // The test commits nothing after lay_flat, so the step counted here was recorded by
        // lay_flat itself.
        ASSERT_EQ(s.undo_steps.size(), c.new_steps);
        if (c.new_steps == 0) continue;
        // Undone, the model stands as it was shown.
        ASSERT_TRUE(undo_step(s, w));
        EXPECT_TRUE(s.undo_steps.empty());
        EXPECT_EQ(s.redo_steps.size(), 1u);
        const SceneObjectSource& after = s.objects[0];
        EXPECT_NEAR(after.t.x, before.t.x, 1e-5f);
        EXPECT_NEAR(after.t.y, before.t.y, 1e-5f);
        EXPECT_NEAR(after.t.z, before.t.z, 1e-5f);
        // The dot product of the two quaternions. q and -q are the same turn, so 1 and -1 both
        // mean the object is back, hence the fabs below.
        const float same_turn = after.r.x * before.r.x + after.r.y * before.r.y + after.r.z * before.r.z +
                                after.r.w * before.r.w;
        EXPECT_NEAR(std::fabs(same_turn), 1.0f, 1e-5f);
    }
    DestroyWindow(w);
}

// The pivot is the object's origin, kept in its own coordinates. Moving it has to be made up for
// elsewhere in the object's placing, or the object would jump. The cases build on each other:
// "bottom" starts from the pivot that "centre" left.
TEST(LayFlat, PivotsMoveWithoutMovingTheObject) {
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    Scene t = dopus::testing::tetrahedron();
    ensure_default_node(t);
    show(s, t);
    // Refers into the object list, which grows at the end of the test and may then move its
    // elements. Later code goes through s.objects[0] instead.
    SceneObjectSource& o = s.objects[0];
    o.t = {1, 2, 3};
    // With a turn and a scale of 2 in play, a pivot worked out in world coordinates but stored
    // without converting it would land in the wrong place.
    o.r = quat_from_axis_angle({0, 1, 1}, 0.7f);
    o.s = {2, 2, 2};
    pose_scene_nodes(s.objects, s.scene);
    // Taken after posing, as the expected pivots are points of these world bounds.
    const Bounds before = object_world_bounds(s, 0);
    ASSERT_TRUE(before.valid());
    const struct {
        const char* what;
        int32_t picked;
        bool bottom, done;
        Vec3 world_pivot;
    } cases[] = {
        {"centre", 0, false, true, vec::centre_of(before)},
        {"bottom", 0, true, true, {vec::centre_of(before).x, before.min_y, vec::centre_of(before).z}},
        {"nothing picked", -1, false, false, {}},
        {"picked past the list", 5, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.pointer.picked_object = c.picked;
        const Vec3 origin_before = s.objects[0].origin;
        ASSERT_EQ(set_pivot_to_bounds(s, w, c.bottom), c.done);
        if (!c.done) {
            EXPECT_EQ(s.objects[0].origin.x, origin_before.x);
            continue;
        }
        // The object's matrix brings the stored origin into the world, where it can be compared
        // with the bounds.
        const Vec3 pivot = vec::transform_point(object_world_matrix(s, 0), s.objects[0].origin);
        EXPECT_NEAR(pivot.x, c.world_pivot.x, 1e-4);
        EXPECT_NEAR(pivot.y, c.world_pivot.y, 1e-4);
        EXPECT_NEAR(pivot.z, c.world_pivot.z, 1e-4);
        const Bounds after = object_world_bounds(s, 0);
        EXPECT_NEAR(after.min_x, before.min_x, 1e-4);
        EXPECT_NEAR(after.max_y, before.max_y, 1e-4);
        EXPECT_NEAR(after.min_z, before.min_z, 1e-4);
    }
    // A light and a group keep their pivots.
    for (const bool light : {true, false}) {
        SceneObjectSource other;
        if (light) other.light = PlacedLightSpec{};
        else other.is_group = true;
        s.objects.push_back(other);
        // Picks the entry just added, so the refusal comes from its kind and not from a bad index.
        s.pointer.picked_object = int32_t(s.objects.size() - 1);
        EXPECT_FALSE(set_pivot_to_bounds(s, w, false)) << (light ? "light" : "group");
    }
    DestroyWindow(w);
}

TEST(LayFlat, HeightAboveTheFloorIsMeasuredOnceUntilSomethingChanges) {
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    Scene t = dopus::testing::tetrahedron();
    ensure_default_node(t);
    show(s, t);
    float h = 0;
    // The index is one of the scene's nodes: both -1 and one past the last node are refused.
    EXPECT_FALSE(height_above_floor(s, -1, h));
    EXPECT_FALSE(height_above_floor(s, int32_t(s.scene.nodes.size()), h));
    // Read after the refused calls and compared as a difference, so earlier measuring does not
    // matter.
    const uint64_t before = s.placement.height.computed;
    ASSERT_TRUE(height_above_floor(s, 0, h));
    EXPECT_NEAR(h, 0, 1e-5) << "the model rests on its own bounds";
    ASSERT_TRUE(height_above_floor(s, 0, h));
    // Two questions, one measurement: the second answer came from the cache.
    EXPECT_EQ(s.placement.height.computed, before + 1);
    // Lifted by 0.5 and with the floor 0.25 lower.
    s.objects[0].t.y = 0.5f;
    // A changed position reaches the node only through posing, and the height is that of the posed
    // node.
    pose_scene_nodes(s.objects, s.scene);
    s.placement.floor_offset = -0.25f;
    ASSERT_TRUE(height_above_floor(s, 0, h));
    // The floor does not rise with the object: 0.5 up from its old place and 0.25 down to the
    // lowered floor make 0.75.
    EXPECT_NEAR(h, 0.75f, 1e-5);
    // Lift and floor change together cost one new measurement, made when the height is next asked
    // for.
    EXPECT_EQ(s.placement.height.computed, before + 2);
    ASSERT_TRUE(drop_object_to_floor(s, w, 0));
    ASSERT_TRUE(height_above_floor(s, 0, h));
    EXPECT_NEAR(h, 0, 1e-4);
    EXPECT_FALSE(drop_object_to_floor(s, w, 0)) << "already on the floor";
    // No bounds: the offset alone.
    s.scene.bounds = Bounds{};
    EXPECT_EQ(floor_height(s), -0.25f);
    DestroyWindow(w);
}

}  // namespace

namespace {

// The face measured beside the opening lands on the print card; a measure
// of another scene is dropped.
TEST(LayFlat, AnOpenedModelsFlatFaceIsMeasuredBesideAndShown) {
    // Profile and folder are temporary ones that live as long as the test, and the model opened is
    // a copy in that folder.
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const std::filesystem::path model = dir / "tetra.obj";
    std::filesystem::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), model);
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const std::wstring path = model.wstring();
    ASSERT_TRUE(open_file(s, w, path.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model; }, 30000));
    // Waited for separately, because the measure may arrive after the model is already shown.
    ASSERT_TRUE(pump_until([&] { return s.placement.flat_face.measured; }, 10000));
    // The same measure taken directly on the scene shown serves as the expected answer.
    const FlatFaceMeasure here = flat_face_of(s.scene);
    ASSERT_TRUE(here.measured);
    EXPECT_LT(degrees_between(s.placement.flat_face.normal, here.normal), 0.01f);
    EXPECT_DOUBLE_EQ(s.placement.flat_face.area, here.area);
    EXPECT_TRUE(s.display_panel.flat_face_found);
    EXPECT_DOUBLE_EQ(s.display_panel.flat_face_area, here.area);
    ASSERT_NE(s.display_panel.ms.lay_flat_button, nullptr);
    EXPECT_TRUE(s.display_panel.ms.lay_flat_button->enabled);
    EXPECT_TRUE(lay_flat(s, w));

    // A late answer for another scene leaves the window's measure alone.
    s.placement.flat_face = FlatFaceMeasure{};
    auto stale = std::make_unique<FlatFaceMeasured>();
    // Only the ticket is wrong. Path and face fit the window, so nothing else can be the reason
    // for dropping the answer.
    stale->decode_ticket = s.decode_ticket + 1;
    stale->path = s.file_path;
    stale->face = here;
    ASSERT_EQ(post_record(w, VWM_PRINT_MEASURED, std::move(stale)), PostOutcome::posted);
    // The condition never holds, so this just keeps messages flowing until the time is up, giving
    // the posted record its chance to be handled.
    pump_until([] { return false; }, 200);
    EXPECT_FALSE(s.placement.flat_face.measured);
    DestroyWindow(w);
}

// The print card's health: the opened model is measured closed, and each
// composition is measured again (two copies enclose twice the volume); a
// late answer for an earlier composition is dropped.
TEST(LayFlat, ThePrintCheckFollowsTheOpenedModelAndEachComposition) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const std::filesystem::path model = dir / "tetra.obj";
    std::filesystem::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), model);
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const std::wstring path = model.wstring();
    ASSERT_TRUE(open_file(s, w, path.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model; }, 30000));
    // A reference, so each later check reads what the panel holds at that moment, while the volume
    // below is copied to compare against.
    const DisplayPanel& panel = s.display_panel;
    ASSERT_TRUE(pump_until([&] { return panel.health_measured; }, 10000));
    const double one = panel.model_volume;
    EXPECT_GT(one, 0.0);
    EXPECT_EQ(panel.open_edges, 0u);
    EXPECT_EQ(panel.shared_edges, 0u);
    EXPECT_EQ(panel.measure_texts.health, u"Closed");
    const FlatFaceMeasure face = s.placement.flat_face;
    ASSERT_TRUE(face.measured);

    // Remembered twice over: a changed ticket shows that the new composition was adopted, and the
    // old value later marks the late answer.
    const uint64_t adopted = s.adopted_ticket;
    ASSERT_TRUE(add_scene_object_path(s, w, path, PendingAdd{}));
    ASSERT_TRUE(pump_until([&] { return s.adopted_ticket != adopted && !composition_in_flight(s); }, 30000));
    // This wait counts on health_measured going down when the composition is adopted. Were it
    // still up from the first model, the wait would end at once and the volume could be that of
    // one copy.
    ASSERT_TRUE(pump_until([&] { return panel.health_measured; }, 10000));
    EXPECT_NEAR(panel.model_volume, 2 * one, 1e-5 * one);
    EXPECT_EQ(panel.open_edges, 0u);
    EXPECT_EQ(panel.measure_texts.health, u"Closed");
    // The face stays the one measured on the opened model.
    EXPECT_DOUBLE_EQ(s.placement.flat_face.area, face.area);

    // A late answer for the composition before is dropped.
    auto stale = std::make_unique<FlatFaceMeasured>();
    // The model's ticket is current and only the composition's is old, so the answer can be told
    // apart by adopted_ticket alone.
    stale->decode_ticket = s.decode_ticket;
    stale->adopted_ticket = adopted;
    stale->path = s.file_path;
    stale->composed = true;
    stale->check.measured = true;
    // Volume and open edges both differ from what the panel shows, so taking this answer would
    // halve the volume and report 3 open edges.
    stale->check.volume = one;
    stale->check.open_edges = 3;
    ASSERT_EQ(post_record(w, VWM_PRINT_MEASURED, std::move(stale)), PostOutcome::posted);
    pump_until([] { return false; }, 200);
    EXPECT_NEAR(panel.model_volume, 2 * one, 1e-5 * one);
    EXPECT_EQ(panel.open_edges, 0u);
    DestroyWindow(w);
}

}  // namespace
