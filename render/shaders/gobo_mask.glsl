// The includer defines the mask lookup: the red channel of the gobo
// picture at uv, at mip level lod, and the frame_* readers.
float gobo_texel(vec2 uv, float lod);

// The key light's gobo (frame constants 400-447: on, projected size,
// offset, cos and sin of the rotation, softness, intensity, repeat,
// border). The mask is laid over the square of the projected size centred
// on the world origin, across the light's direction; inside it the picture
// repeats `repeat` times a side (once below 1), outside it the light keeps
// 1 - border. Softness blurs through the mask's mip chain; intensity mixes
// between no mask and the full mask. A key that stands at a point (the
// studio rig's) has no direction of its own: its axis is the frame's key
// direction (frame constant 272), from the light towards the scene's centre.
const uint frame_gobo_on = 400u;
const uint frame_gobo_size = 404u;
const uint frame_gobo_key_direction = 272u;
const uint frame_gobo_offset = 416u;
const uint frame_gobo_rotation = 424u;
const uint frame_gobo_shape = 432u;
float key_gobo(vec3 position, vec3 axis) {
    float size = frame_float(frame_gobo_size);
    if (frame_float(frame_gobo_on) < 0.5 || !(size > 0.0)) return 1.0;
    if (!(dot(axis, axis) > 1e-12)) axis = frame_vec3(frame_gobo_key_direction);
    if (!(dot(axis, axis) > 1e-12)) return 1.0;
    axis = normalize(axis);
    vec3 reference = abs(axis.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 t = normalize(cross(reference, axis));
    vec3 b = cross(axis, t);
    vec2 p = vec2(dot(position, t), dot(position, b)) / size;
    vec2 r = frame_vec2(frame_gobo_rotation);
    p = vec2(r.x * p.x - r.y * p.y, r.y * p.x + r.x * p.y) + frame_vec2(frame_gobo_offset);
    vec4 shape = frame_vec4(frame_gobo_shape);
    if (any(greaterThan(abs(p), vec2(0.5)))) return 1.0 - shape.w;
    vec2 uv = (p + 0.5) * max(shape.z, 1.0);
    float mask = gobo_texel(uv, shape.x * 6.0);
    return mix(1.0, mask, shape.y);
}
