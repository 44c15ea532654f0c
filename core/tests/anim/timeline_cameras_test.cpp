/*
 * Hand-built timelines check how cameras are keyed, cut between, removed and evaluated.
 * key_camera_pose and key_camera_cut write keys into the tracks' curves, and camera_at,
 * active_camera and camera_cuts read the same timeline back at a given time. A camera is known
 * only by its slot number, so removing one has to renumber the lens curves and the cut values
 * together.
 */
#include <gtest/gtest.h>

#include <utility>

#include "tarnwick/anim/timeline_cameras.h"

namespace {

using namespace tarnwick;

// Sums over the curves of all tracks, so a replaced key leaves the total alone while an added one
// raises it.
size_t key_count(const Timeline& t) {
    size_t n = 0;
    for (const Track& track : t)
        for (const Curve& c : track_curves(track)) n += c.keys.size();
    return n;
}

TEST(TimelineCameras, KeyingPosesAndCuts) {
    Timeline t = {make_track("Imported: Walk"), make_track("Off")};
    // Neither track may take a camera key, one being imported and the other off, so the first pose
    // keyed has to append a third.
    t[1].enabled = false;
    AnimCamera cam;
    cam.eye = {1, 2, 3};
    cam.lens_mm = 50;
    // Slots 8 and -1 are refused before anything is added: the track count stays at two.
    EXPECT_FALSE(key_camera_pose(t, 8, 0, cam));
    EXPECT_FALSE(key_camera_pose(t, -1, 0, cam));
    EXPECT_FALSE(key_camera_cut(t, 8, 0));
    EXPECT_EQ(t.size(), 2u);
    ASSERT_TRUE(key_camera_pose(t, 2, 1, cam));
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2].name, "Camera");
    EXPECT_EQ(key_count(t), 7u);
    cam.eye.x = 5;
    ASSERT_TRUE(key_camera_pose(t, 2, 1.0001f, cam));  // the same time: replaced
    EXPECT_EQ(key_count(t), 7u);
    EXPECT_FLOAT_EQ(camera_at({AnimCamera{}, AnimCamera{}, AnimCamera{}}, t, 2, 1).eye.x, 5);

    EXPECT_EQ(active_camera(t, 0, 0), -1);
    EXPECT_EQ(active_camera(t, 0, 3), 0);  // no cuts
    ASSERT_TRUE(key_camera_cut(t, 3, 1));
    ASSERT_TRUE(key_camera_cut(t, 0, 2));
    EXPECT_EQ(active_camera(t, 1.5f, 4), 3);
    // The cut at time 1 names slot 3, which two cameras cannot supply, so the last one, 1, is
    // used.
    EXPECT_EQ(active_camera(t, 1.5f, 2), 1);  // held within two cameras
    EXPECT_EQ(active_camera(t, 2.5f, 4), 0);
    const std::vector<CameraCut> cuts = camera_cuts(t, 4);
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_EQ(cuts[0].slot, 3);
    EXPECT_FLOAT_EQ(cuts[1].time, 2);
    EXPECT_TRUE(camera_cuts(t, 0).empty());
}

TEST(TimelineCameras, RemovingASlot) {
    Timeline t = {make_track("Camera")};
    for (int32_t slot : {0, 1, 2}) {
        Curve c = make_curve(kTargetCamera, slot, kPropLens);
        c.set_key(make_key(0, 30.0f + float(slot)));
        track_curves(t[0]).push_back(c);
    }
    for (int32_t slot : {0, 1, 2}) key_camera_cut(t, slot, float(slot));
    remove_camera_slot(t, 1);
    const std::vector<Curve>& curves = track_curves(t[0]);
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curve_index(curves[0]), 0);
    EXPECT_EQ(curve_index(curves[1]), 1);
    EXPECT_EQ(curves[1].keys[0].value, 32);  // slot 2's lens is now slot 1's
    const Curve& cut = curves[2];
    ASSERT_EQ(cut.keys.size(), 3u);
    EXPECT_EQ(cut.keys[0].value, 0);
    // This cut named the removed slot and keeps the number 1, now the following camera; the next
    // cut went from 2 to 1.
    EXPECT_EQ(cut.keys[1].value, 1);
    EXPECT_EQ(cut.keys[2].value, 1);
    // A slot counts as keyed by its keys, not by a curve of its own.
    track_curves(t[0]).push_back(make_curve(kTargetCamera, 5, kPropLens));
    const std::pair<int32_t, bool> keyed_slots[] = {{0, true}, {1, true}, {2, false}, {5, false}};
    for (const auto& [slot, keyed] : keyed_slots) EXPECT_EQ(camera_has_keys(t, slot), keyed) << slot;
}

TEST(TimelineCameras, LensBlend) {
    std::vector<AnimCamera> cams(1);
    cams[0].lens_mm = 50;
    Timeline t = {make_track("Camera")};
    Curve lens = make_curve(kTargetCamera, 0, kPropLens);
    lens.set_key(make_key(0, 10));
    track_curves(t[0]).push_back(lens);
    t[0].weight = 0.5f;
    // Half weight goes halfway from the camera's own 50 to the key's 10: 50 + 0.5 * (10 - 50) =
    // 30.
    EXPECT_FLOAT_EQ(camera_at(cams, t, 0, 0).lens_mm, 30);
    track_curves(t[0])[0].keys[0].value = 1000;
    t[0].weight = 1;
    EXPECT_FLOAT_EQ(camera_at(cams, t, 0, 0).lens_mm, 400);
    const AnimCamera none = camera_at(cams, t, 4, 0);
    EXPECT_EQ(none.lens_mm, kDefaultLensMm);
    EXPECT_EQ(none.eye.z, 1);
    EXPECT_EQ(none.aim_node, -1);
}

TEST(TimelineCameras, AimNode) {
    Scene s;
    s.positions = std::vector<Vec3>{{0, 0, 0}, {2, 4, 6}};
    s.nodes.resize(2);
    s.nodes[0].vertex_count = 2;
    s.nodes[0].pending_transform.m[12] = 10;  // drawn 10 along x
    s.nodes[0].local_transform.m[0] = 0.01f;   // the file's own matrix is in the vertices already
    s.nodes[1].first_vertex = 2;  // no vertices
    AnimCamera c;
    c.aim = {7, 7, 7};
    c.aim_node = 0;
    const Vec3 p = camera_aim_point(s, c);
    // The box centre (1, 2, 3) moved by 10 gives 11; applying the 0.01 scale again would give
    // 10.01.
    EXPECT_FLOAT_EQ(p.x, 11);
    EXPECT_FLOAT_EQ(p.y, 2);
    // A node without vertices, or one out of range, has no centre, so the camera's stored aim is
    // used.
    c.aim_node = 1;
    EXPECT_FLOAT_EQ(camera_aim_point(s, c).x, 7);
    c.aim_node = 9;
    EXPECT_FLOAT_EQ(camera_aim_point(s, c).x, 7);
    const Camera view = camera_view_at(s, {c}, {}, 0, 0, Bounds{0, 0, 0, 1, 1, 1});
    EXPECT_FLOAT_EQ(view.target.x, 7);
    EXPECT_FLOAT_EQ(view.eye.z, 1);
}

}  // namespace
