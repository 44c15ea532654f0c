#version 450

// The beam of a projector light over the tone-mapped frame: for each pixel
// the camera ray's closest approach to the projector's axis; where that
// lies inside the cone and within the reach, the pattern at that place in
// the cone lightens the pixel in the light's colour, most near the axis and
// near the projector, fading to nothing at the reach and the cone's edge.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0) uniform sampler2DArray patterns;
layout(set = 0, binding = 1, std430) buffer Pixels { uint pixels[]; };

layout(push_constant) uniform Projector_Push {
    mat4 inverse_view_projection;
    vec4 position_reach;
    vec4 direction_cone;
    vec4 colour_pattern;
    uint width;
    uint height;
} pc;

vec3 unproject(vec2 ndc, float depth) {
    vec4 p = pc.inverse_view_projection * vec4(ndc, depth, 1.0);
    return p.xyz / p.w;
}

void main() {
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= pc.width || p.y >= pc.height) return;
    // Row 0 is the top of the picture: world up is up.
    vec2 ndc = vec2((float(p.x) + 0.5) / float(pc.width) * 2.0 - 1.0, 1.0 - (float(p.y) + 0.5) / float(pc.height) * 2.0);
    vec3 origin = unproject(ndc, 0.0);
    vec3 ray = unproject(ndc, 1.0) - origin;
    if (!(dot(ray, ray) > 0.0)) return;
    ray = normalize(ray);
    vec3 axis = pc.direction_cone.xyz;
    if (!(dot(axis, axis) > 0.0)) return;
    axis = normalize(axis);
    float reach = pc.position_reach.w, slope = pc.direction_cone.w;
    vec3 w0 = origin - pc.position_reach.xyz;
    float b = dot(ray, axis), d = dot(ray, w0), e = dot(axis, w0);
    float denominator = 1.0 - b * b;
    if (denominator < 1e-6) return;
    float along_ray = (b * e - d) / denominator;
    float along_axis = (e - b * d) / denominator;
    if (along_ray <= 0.0 || along_axis <= 0.0 || along_axis > reach) return;
    vec3 offset = origin + along_ray * ray - (pc.position_reach.xyz + along_axis * axis);
    float radius = slope * along_axis;
    float r = length(offset);
    if (!(radius > 0.0) || r >= radius) return;
    vec3 a0 = abs(axis.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 u = normalize(cross(a0, axis));
    vec3 v = cross(axis, u);
    vec2 uv = vec2(dot(offset, u), dot(offset, v)) / radius * 0.5 + 0.5;
    vec3 pattern = textureLod(patterns, vec3(uv, pc.colour_pattern.w), 0.0).rgb;
    float strength = 0.45 * (1.0 - along_axis / reach) * (1.0 - r / radius) * max(pattern.r, max(pattern.g, pattern.b));
    uint index = p.y * pc.width + p.x;
    uint word = pixels[index];
    vec3 bgr = vec3(float(word & 255u), float((word >> 8) & 255u), float((word >> 16) & 255u)) / 255.0;
    bgr = min(bgr + strength * pc.colour_pattern.bgr, vec3(1.0));
    uvec3 q = uvec3(floor(bgr * 255.0 + 0.5));
    pixels[index] = q.x | (q.y << 8) | (q.z << 16) | (word & 0xFF000000u);
}
