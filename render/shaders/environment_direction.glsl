// A world direction in the environment's own frame, where +Y is up: y and z
// exchanged for a Z-up world, then turned about +Y against the environment
// yaw. The key light that follows the environment's sun turns the sun's
// direction by the yaw (x cos + z sin, y, z cos - x sin) and exchanges y and
// z for a Z-up world; this is the inverse, so the sun seen in the backdrop,
// its light and its reflections stand where the key light comes from.
vec3 environment_direction(vec3 d, float yaw, bool z_up) {
    if (z_up) d = d.xzy;
    float c = cos(yaw), s = sin(yaw);
    return vec3(c * d.x - s * d.z, d.y, s * d.x + c * d.z);
}
