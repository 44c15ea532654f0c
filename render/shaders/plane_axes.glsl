#ifndef PLANE_AXES_GLSL
#define PLANE_AXES_GLSL
// Two unit axes spanning the plane square to the unit normal n: the ground's
// frame (the sky field is laid in it) and a surface's tangent plane for the
// wide shadow filter.
void plane_axes(vec3 n, out vec3 t1, out vec3 t2) {
    vec3 a0 = abs(n.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    t1 = normalize(cross(a0, n));
    t2 = cross(n, t1);
}
#endif
