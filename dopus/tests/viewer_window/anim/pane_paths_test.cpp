// A motion path projected into the pane: what counts as travelled and as the
// current key near the playhead, a path too short to draw, and a point
// behind the eye.
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/scene/camera.h"
#include "viewer_window/anim/pane_paths.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

constexpr uint32_t kWidth = 200, kHeight = 100;

// A camera on the unit box, the path along its x axis.
Camera box_camera() { return frame_bounds_default(Bounds{-1, -1, -1, 1, 1, 1}, false, 2.0f, 0.8f, 0); }

WorldPath along_x(std::vector<float> times, std::vector<float> key_times) {
    WorldPath p;
    for (size_t i = 0; i < times.size(); ++i) p.points.push_back({-1 + 2 * float(i) / float(times.size()), 0, 0});
    p.times = std::move(times);
    for (size_t k = 0; k < key_times.size(); ++k) p.key_points.push_back({float(k) * 0.5f - 0.5f, 0, 0});
    p.key_times = std::move(key_times);
    return p;
}

TEST(PanePaths, ThePlayheadTravelsAndMarksWithinItsSlack) {
    struct Row {
        double now;
        std::vector<uint8_t> travelled;
        std::vector<bool> current;
    };
    // Points at 0, 1 and 1.0004 s; keys at 1 and 1.0005 s.
    const WorldPath path = along_x({0, 1, 1.0004f}, {1, 1.0005f});
    for (const Row& row : {Row{0.9999, {1, 1, 0}, {true, false}},  // 1 s is within 3e-4 s ahead
                           Row{1.0, {1, 1, 0}, {true, false}}, Row{1.0004, {1, 1, 1}, {false, true}},
                           Row{0.9990, {1, 0, 0}, {false, false}}}) {
        SCOPED_TRACE(row.now);
        const ScreenPath s = project_path(path, box_camera(), kWidth, kHeight, row.now);
        EXPECT_EQ(s.travelled, row.travelled);
        ASSERT_EQ(s.keys.size(), row.current.size());
        for (size_t k = 0; k < s.keys.size(); ++k) EXPECT_EQ(s.keys[k].current, row.current[k]) << k;
    }
}

TEST(PanePaths, AShortPathOrAPointBehindTheEyeDrawsNothingThere) {
    const Camera camera = box_camera();
    for (const WorldPath& one : {along_x({0}, {0}), WorldPath{}}) {
        const ScreenPath s = project_path(one, camera, kWidth, kHeight, 0);
        EXPECT_TRUE(s.xs.empty());
        EXPECT_TRUE(s.keys.empty());
        EXPECT_TRUE(IsRectEmpty(&s.bounds));
    }
    // The last point lies behind the eye: not seen, and outside the bounds
    // the seen ones give.
    WorldPath path = along_x({0, 1, 2}, {});
    const ScreenPath before = project_path(path, camera, kWidth, kHeight, 0);
    const Vec3 behind{2 * camera.eye.x - camera.target.x, 2 * camera.eye.y - camera.target.y,
                      2 * camera.eye.z - camera.target.z};
    path.points[2] = behind;
    const ScreenPath s = project_path(path, camera, kWidth, kHeight, 0);
    EXPECT_EQ(s.seen, (std::vector<uint8_t>{1, 1, 0}));
    EXPECT_LE(s.bounds.right - s.bounds.left, before.bounds.right - before.bounds.left);
    EXPECT_GT(s.bounds.right, s.bounds.left);
}

}  // namespace
