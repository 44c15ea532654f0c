#include "tarnwick/scene/ray_box.h"

namespace tarnwick {

bool ray_hits_box(const Bounds& box, const Ray& ray, float far) {
    const float lo[3] = {box.min_x, box.min_y, box.min_z};
    const float hi[3] = {box.max_x, box.max_y, box.max_z};
    const float origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    float near = 0;
    for (int axis = 0; axis < 3; ++axis) {
        // A zero component gives an infinite reciprocal; 0 x infinity is NaN,
        // which the comparisons below leave out of the interval.
        const float r = 1.0f / direction[axis];
        const float t_lo = (lo[axis] - origin[axis]) * r;
        const float t_hi = (hi[axis] - origin[axis]) * r;
        const bool swap = t_lo > t_hi;
        const float entry = swap ? t_hi : t_lo;
        const float exit = swap ? t_lo : t_hi;
        if (entry > near) near = entry;
        if (exit < far) far = exit;
        if (near > far) return false;
    }
    return true;
}

}  // namespace tarnwick
