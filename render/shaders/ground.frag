#version 450
#include "ground_common.glsl"
#include "lights_common.glsl"

// The ground surface. Shadow catcher (ground mode 1): transparent black
// whose alpha is how much the key light's shadow and the covered sky darken
// the backdrop behind it. Presentation floor (mode 2): an opaque floor of
// the floor colour (or the floor picture) lit by the key light with its
// shadow and by the environment's irradiance, with the planar reflection
// of the scene (binding 11, read in screen space) laid over it by a
// Fresnel weight, darkened where the sky field says the sky is covered;
// both fade out between the plan's fade distances.
// 1 in the soft-shadow form of the pipelines: the key light's shadow on
// the ground widens with the distance to its caster (key_shadow_soft).
layout(constant_id = 5) const uint soft_shadow = 0;

layout(set = 0, binding = 2) uniform samplerCube ground_environment;
layout(set = 0, binding = 3) uniform samplerCube ground_environment_b;
layout(set = 0, binding = 6) uniform sampler2D floor_albedo;
layout(set = 0, binding = 11) uniform sampler2D planar_reflection;
layout(set = 0, binding = 15) uniform sampler2D floor_occluder;
#include "ground_key.glsl"
const float pi = 3.14159265;
#include "cartoon_shading.glsl"

layout(location = 0) in vec3 in_world;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

// The sky field's occlusion at a planar position (0 where there is none).
float sky_occlusion(vec3 world, vec3 n) {
    vec4 sky = frame_vec4(frame_sky_visibility);
    if (sky.x < 0.5) return 0.0;
    vec3 t1, t2;
    plane_axes(n, t1, t2);
    vec3 d = world - frame_vec3(frame_ground_point);
    vec2 cell = (vec2(dot(d, t1), dot(d, t2)) - sky.yz) * sky.w;
    if (any(lessThan(cell, vec2(-0.5))) || any(greaterThan(cell, vec2(63.5)))) return 0.0;
    vec2 c = clamp(cell, vec2(0.0), vec2(63.0));
    ivec2 i0 = ivec2(floor(c));
    ivec2 i1 = min(i0 + 1, ivec2(63));
    vec2 f = c - vec2(i0);
    float o00 = frame_float(frame_sky_field + 12u * uint(i0.y * 64 + i0.x));
    float o10 = frame_float(frame_sky_field + 12u * uint(i0.y * 64 + i1.x));
    float o01 = frame_float(frame_sky_field + 12u * uint(i1.y * 64 + i0.x));
    float o11 = frame_float(frame_sky_field + 12u * uint(i1.y * 64 + i1.x));
    return mix(mix(o00, o10, f.x), mix(o01, o11, f.x), f.y);
}

// How much the model hanging over the floor darkens it (0 to 1), from the
// floor occluder's pyramid: at each level, the covered area of a 3 x 3
// window of texels blocks the sky like a disc of that area at the distance
// of its nearest covered texel (the underside's height over the point and
// the texel's distance along the floor): area / (area + 4 distance^2); the
// level that blocks most counts. The four windows centred on the texels
// around the point are blended bilinearly, so the darkening shows no cells
// or steps of any level's texels. Texels outside the pyramid are uncovered,
// so the floor just beside the model darkens too.
const uint frame_floor_occlusion_box = 58784u;
float floor_contact(vec3 world, vec3 n) {
    vec4 head = frame_vec4(frame_floor_occlusion_box);
    if (head.w < 0.5 || !(head.z > 0.0)) return 0.0;
    vec3 t1, t2;
    plane_axes(n, t1, t2);
    vec3 d = world - frame_vec3(frame_ground_point);
    vec2 s = (vec2(dot(d, t1), dot(d, t2)) - head.xy) / head.z * 0.5 + 0.5;
    if (any(lessThan(s, vec2(-0.25))) || any(greaterThan(s, vec2(1.25)))) return 0.0;
    float h = dot(d, n);
    float contact = 0.0;
    for (int k = 0; k < 6; ++k) {
        int side = 256 >> k;
        float cell = 2.0 * head.z / float(side);
        vec2 at = s * float(side) - 0.5;
        ivec2 low = ivec2(floor(at));
        vec2 f = at - vec2(low);
        // The 4 x 4 texels from low - 1 to low + 2: the area of each and the
        // square of its distance, for the windows centred on low + (0 or 1).
        float area[16], gap[16];
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                ivec2 q = low + ivec2(x - 1, y - 1);
                area[y * 4 + x] = 0.0;
                gap[y * 4 + x] = 1e30;
                if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, ivec2(side)))) continue;
                vec4 texel = texelFetch(floor_occluder, q, k);
                if (texel.w < 0.5) continue;
                float across = max(length(at - vec2(q)) - 0.5, 0.0) * cell;
                float above = max(texel.y - h, 0.0);
                area[y * 4 + x] = texel.z * cell * cell;
                gap[y * 4 + x] = above * above + across * across;
            }
        float blocked[4];
        for (int c = 0; c < 4; ++c) {
            int cx = c & 1, cy = c >> 1;
            float a = 0.0, g = 1e30;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x) {
                    int i = (cy + y) * 4 + cx + x;
                    a += area[i];
                    g = min(g, gap[i]);
                }
            blocked[c] = a > 0.0 ? a / (a + 4.0 * g) : 0.0;
        }
        contact = max(contact, mix(mix(blocked[0], blocked[1], f.x), mix(blocked[2], blocked[3], f.x), f.y));
    }
    return contact;
}

#include "environment_direction.glsl"

void main() {
    // Gradients of the interpolated position only (see the floor picture).
    vec3 world_dx = dFdx(in_world), world_dy = dFdy(in_world);
    vec3 n = frame_vec3(frame_ground_normal);
    bool z_up = n.z > 0.5;
    float fade = ground_fade(in_world);
    float mode = frame_float(frame_ground_mode);
    float occlusion = sky_occlusion(in_world, n);
    // The key light and its shadow.
    float shadow = 1.0;
    vec3 to_light, source;
    vec3 key = ground_key(in_world, n, shadow, to_light, source);
    if (mode < 1.5) {
        // The catcher: darken by the shadow and the covered sky.
        float dark = max(1.0 - shadow, 0.0) * 0.75 + occlusion * 0.5;
        out_colour = vec4(0.0, 0.0, 0.0, clamp(dark, 0.0, 1.0) * fade);
        out_normal = vec4(0.0);
        return;
    }
    vec3 albedo = frame_vec3(frame_floor_color);
    if (frame_float(frame_floor_texture_on) > 0.5) {
        vec3 t1, t2;
        plane_axes(n, t1, t2);
        vec3 d = in_world - frame_vec3(frame_ground_point);
        vec4 tr = frame_vec4(frame_floor_transform);
        float scale = max(frame_float(frame_floor_texture_scale), 1e-4);
        mat2 turn = mat2(tr.x, tr.y, -tr.y, tr.x);
        vec2 uv = turn * (vec2(dot(d, t1), dot(d, t2)) / scale) + tr.zw;
        // A quad's helper invocations need not see the frame constants
        // (lavapipe's read zeros): the gradient is this invocation's map of
        // the position's, not an implicit one of the computed UV.
        vec2 uv_dx = turn * (vec2(dot(world_dx, t1), dot(world_dx, t2)) / scale);
        vec2 uv_dy = turn * (vec2(dot(world_dy, t1), dot(world_dy, t2)) / scale);
        albedo = textureGrad(floor_albedo, uv, uv_dx, uv_dy).rgb;
    }
    vec3 ambient = vec3(0.25);
    if (pc.environment.x > 0.5)
        ambient = texture(ground_environment_b, environment_direction(n, pc.environment.z, z_up)).rgb * pc.environment.w;
    // Binding 3 is the irradiance of the environment; binding 2 its
    // specular cube, which the reflection falls back to off screen.
    float contact = floor_contact(in_world, n);
    // The contact darkening stands for the soft shadow a close model casts
    // from every direction, which the key light's sharp shadow leaves out.
    // The floor follows the model's cartoon shading: the key's share banded
    // or flattened, the halftone over its shade.
    if (cartoon_light_on()) {
        vec3 axis = cartoon_camera_axis(pc.view_projection, normalize(pc.eye - in_world));
        key = source * cartoon_light_share(dot(n, to_light), shadow, to_light, axis);
    }
    vec3 lit = albedo * (key * (1.0 - 0.6 * contact) + ambient * (1.0 - 0.85 * occlusion) * (1.0 - 0.8 * contact));
    lit = cartoon_halftone(lit, albedo, gl_FragCoord.xy);
    vec3 v = normalize(pc.eye - in_world);
    float n_dot_v = clamp(dot(n, v), 0.0, 1.0);
    float fresnel = 0.04 + 0.96 * pow(1.0 - n_dot_v, 5.0);
    float strength = clamp(0.25 + fresnel, 0.0, 1.0);
    // The environment's sky in the floor, and over it the mirrored scene
    // where the planar reflection holds it.
    vec3 reflected = vec3(0.0);
    float weight = 0.0;
    if (pc.environment.x > 0.5) {
        vec3 r = environment_direction(reflect(-v, n), pc.environment.z, z_up);
        reflected = textureLod(ground_environment, r, 0.35 * max(pc.environment.y - 1.0, 0.0)).rgb * pc.environment.w;
        weight = fresnel;
    }
    if (pc.reflection_levels > 0.5) {
        vec4 mirrored = textureLod(planar_reflection, gl_FragCoord.xy * pc.inverse_size, 0.0);
        reflected = mix(reflected, mirrored.rgb, mirrored.a);
        weight = mix(weight, strength, mirrored.a);
    }
    lit = mix(lit, reflected, weight);
    out_colour = vec4(lit * fade, fade);
    out_normal = vec4(n * 0.5 + 0.5, fade);
}
