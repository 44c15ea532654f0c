// What lies under a pixel of a look the control session keeps: the ray
// through it, and the point of the model at rest there, which the pick and
// the paint lines share.
#pragma once

#include <cstdint>
#include <string>

#include "tarnwick/scene/camera.h"

namespace tarnwick {
struct Scene;
}

namespace tarnwick::script {
struct KeptLook;
}

namespace tarnwick::dopus {

struct ControlSession;

// The ray through the centre of pixel (x, y) of a look's picture, cast with
// the camera and frame size kept for the look (the crop shifts the pixel
// into the frame), so that it stays exact after the view has moved.
Ray look_pixel_ray(const script::KeptLook& look, uint32_t x, uint32_t y);

// A pixel (x, y) of the picture of the kept look `look_id`.
struct LookPixel {
    uint64_t look_id = 0;
    uint32_t x = 0, y = 0;
};

// The point of `scene` at rest under `pixel` of the session's kept looks
// (using the look counts as a use of it): the pixel's ray cast as
// the pick casts it, the hit's place on its triangle as the scene places it
// now carried to the same triangle's corners at rest; a scene without nodes
// counts its triangles as one node's, placed where they stand. False with a
// text saying why when no look of that id is kept, it is a contact sheet, it
// does not hold the pixel or nothing is under it.
bool rest_point_under_look_pixel(ControlSession* session, const Scene& scene, const LookPixel& pixel, Vec3& point,
                                 std::string& error);

}  // namespace tarnwick::dopus
