// The motion paths the pane draws over a model: the picked object's path
// under the timeline's object curves (the centre of its geometry where the
// pane shows it at each time) and the selected joint's trail over the
// current clip (bone_trail.h), each as world points with their times and
// keys; and such a path projected into the pane, with the part the playhead
// has travelled, its keys and the rectangle it covers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick {
struct MotionTrail;
}

namespace tarnwick::dopus {

struct ViewerState;

struct WorldPath {
    std::vector<Vec3> points;
    std::vector<float> times;  // one per point, ascending
    std::vector<Vec3> key_points;
    std::vector<float> key_times;  // one per key point
};

// The picked object's path from its first key to its last, sampled as the
// timeline's motion path samples a node, each point placed as the pane
// places the node's geometry at that time (its placement over the keys'
// offset from rest). Empty outside a model pane, without a picked object,
// or when its keys span no more than 3e-4 s.
WorldPath picked_object_path(const ViewerState& state);
// A joint's kept trail: its points spread evenly over the trail's range,
// its key marks as the keys.
WorldPath trail_path(const MotionTrail& trail);

// A point up to this long after the playhead counts as travelled; a key
// this near the playhead is the current one.
inline constexpr double kPathTimeSlack = 3e-4;

struct PathKeyMark {
    float x = 0, y = 0;
    float dx = 1, dy = 0;  // the path's direction on screen where the key sits
    bool current = false;  // the key at the playhead
};

struct ScreenPath {
    std::vector<float> xs, ys;
    std::vector<uint8_t> seen;       // the point projects into the pane
    std::vector<uint8_t> travelled;  // its time is at most the playhead + kPathTimeSlack
    std::vector<PathKeyMark> keys;   // the keys that project
    RECT bounds{};                   // the points and keys that project, grown by 10 px
};

// Nothing (no points, empty bounds) for a path of fewer than two points.
ScreenPath project_path(const WorldPath& path, const Camera& camera, uint32_t width, uint32_t height, double now);

}  // namespace tarnwick::dopus
