// The slab test of a ray against an axis-aligned box.
#pragma once

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick {

// True when some t with 0 <= t <= far puts origin + t * direction inside the
// box, faces included. Single-precision slab method over x, y, z: a zero
// direction component gives an infinite reciprocal, and a NaN crossing
// leaves the running interval as it was. The direction need not be unit
// length; far is in multiples of it.
bool ray_hits_box(const Bounds& box, const Ray& ray, float far);

}  // namespace tarnwick
