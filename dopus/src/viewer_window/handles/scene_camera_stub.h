// Stand-in for the scene cameras of the animation document, which is built
// separately: the named camera records the pane picks, lists and looks
// through. Until the document lands the list lives in the window, a camera
// is the same at every time, and no camera is shown through a track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/base/vec.h"

namespace tarnwick::dopus {

struct SceneCameraRecord {
    std::string name;
    Vec3 eye, target, up{0, 1, 0};
    float lens = 50;  // focal length in millimetres
    int32_t lens_a = 0, lens_b = 0;
};

// The camera at time `t` (seconds).
inline SceneCameraRecord camera_at(const SceneCameraRecord& camera, double t) {
    (void)t;
    return camera;
}

// The camera shown through its track, -1 for none.
inline int32_t shown_camera_track(const std::vector<SceneCameraRecord>& cameras) {
    (void)cameras;
    return -1;
}

}  // namespace tarnwick::dopus
