#version 450

// The backdrop behind the scene (plus 4 in the mode when the world's up is
// +z). Mode 1: a vertical blend from the second colour below the horizon to
// the background colour above it, by the view ray's elevation. Mode 3: the
// backdrop picture filling the view (cropped to keep its proportions),
// blurred by sampling a coarser level, blended over the colours. Mode 2:
// the environment's specular cube along the view ray (brought into the
// environment's frame as the lighting brings it: environment_direction.glsl),
// blurred across its mips; it is selected only while an environment is
// loaded.
layout(push_constant) uniform Backdrop_Push {
    mat4 inverse_view_projection;
    vec3 eye;
    float blend;
    float mode;
    float specular_mips;
    float yaw;
    float exposure;
    vec3 colour;
    float blur;
    vec3 colour2;
    float aspect;
} pc;

#include "environment_direction.glsl"

layout(set = 0, binding = 0) uniform sampler2D picture;
layout(set = 0, binding = 1) uniform samplerCube environment;

layout(location = 0) in vec2 ndc;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_second;

void main() {
    vec4 far_point = pc.inverse_view_projection * vec4(ndc, 1.0, 1.0);
    vec3 world = far_point.xyz / (abs(far_point.w) > 1e-20 ? far_point.w : 1.0);
    vec3 ray = world - pc.eye;
    float len = length(ray);
    ray = len > 0.0 ? ray / len : vec3(0.0, 0.0, -1.0);
    bool z_up = pc.mode >= 4.0;
    float elevation = z_up ? ray.z : ray.y;
    // Blur widens the band where the two colours meet.
    float width = mix(0.02, 1.0, clamp(pc.blur, 0.0, 1.0));
    float t = smoothstep(-width, width, elevation);
    vec3 sky = mix(pc.colour2, pc.colour, mix(1.0, t, pc.blend));
    float source = pc.mode >= 4.0 ? pc.mode - 4.0 : pc.mode;
    if (source > 2.5) {
        vec2 uv = vec2(0.5 + 0.5 * ndc.x, 0.5 - 0.5 * ndc.y);
        ivec2 size = textureSize(picture, 0);
        float picture_aspect = float(size.x) / float(max(size.y, 1));
        if (pc.aspect > picture_aspect)
            uv.y = 0.5 + (uv.y - 0.5) * picture_aspect / pc.aspect;
        else
            uv.x = 0.5 + (uv.x - 0.5) * pc.aspect / picture_aspect;
        float levels = float(textureQueryLevels(picture));
        vec3 texel = textureLod(picture, uv, clamp(pc.blur, 0.0, 1.0) * max(levels - 1.0, 0.0)).rgb;
        sky = mix(pc.colour, texel, pc.blend);
    } else if (source > 1.5) {
        vec3 d = environment_direction(ray, pc.yaw, z_up);
        float lod = clamp(pc.blur, 0.0, 1.0) * max(pc.specular_mips - 1.0, 0.0);
        sky = mix(pc.colour, textureLod(environment, d, lod).rgb, pc.blend);
    }
    out_colour = vec4(sky * pc.exposure, 1.0);
    out_second = vec4(0.0);
}
