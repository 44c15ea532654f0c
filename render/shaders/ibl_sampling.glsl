// Image-based lighting of a forward surface: the diffuse term from the
// irradiance cube (binding 8) and the specular term from the prefiltered
// specular cube (binding 7, roughness across its mips), with an analytic fit
// of the split-sum scale and bias instead of a lookup table. Directions go
// into the environment's frame (environment_direction.glsl: the world's up
// axis from the frame constants' ground normal, and the yaw) before the
// cubes are read. Needs the Surface record of forward_lighting.glsl and the
// frame constants.
layout(set = 0, binding = 7) uniform textureCube specular_environment;
layout(set = 0, binding = 8) uniform textureCube irradiance_environment;
layout(set = 0, binding = 60) uniform sampler environment_sampler;

#include "environment_direction.glsl"

// The ground normal of the frame constants is the world's up axis.
const uint frame_up_axis = 368u;

// The split-sum's scale and bias for roughness and n.v (a widely used fit).
vec2 environment_brdf(float roughness, float n_dot_v) {
    const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * n_dot_v)) * r.x + r.y;
    return vec2(-1.04, 1.04) * a004 + r.zw;
}

// environment: on, specular mips, yaw, intensity.
// The light of the surroundings with a screen-space reflection (colour,
// confidence) in place of the environment's specular light where it is
// confident; it reflects also when no environment lights the frame.
// `probe`: the local irradiance of the environment probes around the
// point and its weight, which takes the place of the environment's diffuse
// light as far as the weight goes.
vec3 environment_light_probed(Surface s, vec4 environment, vec4 screen, vec4 probe) {
    float n_dot_v = clamp(dot(s.normal, s.view), 1e-3, 1.0);
    vec3 f0 = mix(vec3(0.04), s.albedo, s.metallic);
    vec2 ab = environment_brdf(s.roughness, n_dot_v);
    vec3 specular_colour = f0 * ab.x + ab.y;
    // Rough surfaces scatter what they reflect past a sharp image.
    float reflected = clamp(screen.a, 0.0, 1.0) * (1.0 - smoothstep(0.3, 0.7, s.roughness));
    if (environment.x < 0.5) return screen.rgb * specular_colour * reflected;
    float yaw = environment.z;
    bool z_up = frame_float(frame_up_axis + 8u) > 0.5;
    vec3 n = environment_direction(s.normal, yaw, z_up);
    vec3 r = environment_direction(reflect(-s.view, s.normal), yaw, z_up);
    float lod = s.roughness * max(environment.y - 1.0, 0.0);
    vec3 prefiltered = textureLod(samplerCube(specular_environment, environment_sampler), r, lod).rgb;
    vec3 irradiance = cartoon_ambient(texture(samplerCube(irradiance_environment, environment_sampler), n).rgb,
                                      irradiance_environment, environment_sampler);
    vec3 local = mix(irradiance * environment.w, probe.rgb, clamp(probe.a, 0.0, 1.0));
    vec3 diffuse = local * s.albedo * (1.0 - s.metallic) * (1.0 - specular_colour);
    vec3 specular = mix(prefiltered * environment.w, screen.rgb, reflected);
    return diffuse + specular * specular_colour;
}

vec3 environment_light_reflected(Surface s, vec4 environment, vec4 screen) {
    return environment_light_probed(s, environment, screen, vec4(0.0));
}

// `cartoon`: the diffuse light follows the frame's cartoon shading (the
// data views of the environment's light show it as it is).
vec3 environment_light_as(Surface s, vec4 environment, bool cartoon) {
    if (environment.x < 0.5) return vec3(0.0);
    float yaw = environment.z;
    bool z_up = frame_float(frame_up_axis + 8u) > 0.5;
    vec3 n = environment_direction(s.normal, yaw, z_up);
    vec3 r = environment_direction(reflect(-s.view, s.normal), yaw, z_up);
    float n_dot_v = clamp(dot(s.normal, s.view), 1e-3, 1.0);
    vec3 f0 = mix(vec3(0.04), s.albedo, s.metallic);
    vec2 ab = environment_brdf(s.roughness, n_dot_v);
    vec3 specular_colour = f0 * ab.x + ab.y;
    float lod = s.roughness * max(environment.y - 1.0, 0.0);
    vec3 prefiltered = textureLod(samplerCube(specular_environment, environment_sampler), r, lod).rgb;
    vec3 irradiance = texture(samplerCube(irradiance_environment, environment_sampler), n).rgb;
    if (cartoon) irradiance = cartoon_ambient(irradiance, irradiance_environment, environment_sampler);
    vec3 diffuse = irradiance * s.albedo * (1.0 - s.metallic) * (1.0 - specular_colour);
    return (diffuse + prefiltered * specular_colour) * environment.w;
}

vec3 environment_light(Surface s, vec4 environment) { return environment_light_as(s, environment, true); }
