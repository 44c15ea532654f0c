#version 450

// The volume over the frame: the view ray of each pixel, from the near
// plane to the scene depth, clipped to the volume's unit cube and marched in
// steps; each step scatters the key light (its transmittance from the light
// volume, the droplet phase function, the light scattered more than once
// from the halved levels, while the inner glow is on) and the sky (the
// ambient volume), and glows by its heat when the grid has a second
// channel. The medium is written premultiplied (its colour over the
// frame), and its coverage, one minus the ray's transmittance, into the
// veil.
layout(set = 0, binding = 0) uniform Volume {
    mat4 inverse_view_projection;
    mat4 world_to_volume;
    vec4 eye_sigma;
    vec4 light_direction;
    vec4 light_colour;
    vec4 sky_scatter;  // sky light, scatter albedo, diffusion, inner glow (1 on, 0 off)
    vec4 albedo_steps;
    vec4 size_jitter;  // width, height, the sample's jitter, 1
    vec4 phase;        // g_HG, g_D, alpha, w_D
    vec4 glow_voxel;   // glow, mean voxel size, 0, 0
    vec4 blackbody[16];
} u;
layout(set = 0, binding = 1) uniform sampler3D density;
layout(set = 0, binding = 2) uniform sampler3D light_volume;
layout(set = 0, binding = 3) uniform sampler2D scene_depth;
layout(set = 0, binding = 4) uniform sampler3D ambient_volume;
layout(set = 0, binding = 5) uniform sampler3D down0;
layout(set = 0, binding = 6) uniform sampler3D down1;
layout(set = 0, binding = 7) uniform sampler3D down2;
layout(set = 0, binding = 8) uniform sampler3D down3;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
layout(location = 1) out vec4 coverage;

const float PI = 3.14159265;

float henyey_greenstein(float g, float c) {
    float d = 1.0 + g * g - 2.0 * g * c;
    return (1.0 - g * g) / (4.0 * PI * d * sqrt(max(d, 1e-6)));
}

float draine(float g, float a, float c) {
    float d = 1.0 + g * g - 2.0 * g * c;
    return (1.0 - g * g) * (1.0 + a * c * c) /
           (4.0 * PI * (1.0 + a * (1.0 + 2.0 * g * g) / 3.0) * d * sqrt(max(d, 1e-6)));
}

vec3 world_of(vec2 ndc, float depth) {
    vec4 p = u.inverse_view_projection * vec4(ndc, depth, 1.0);
    return p.xyz / p.w;
}

vec3 heat_colour(float heat) {
    float x = clamp(heat, 0.0, 1.0) * 15.0;
    int i = int(floor(x));
    int j = min(i + 1, 15);
    return mix(u.blackbody[i].rgb, u.blackbody[j].rgb, x - float(i));
}

// The ray's entry and exit parameters of the unit cube, t0 > t1 for a miss.
vec2 cube_span(vec3 origin, vec3 direction) {
    vec3 inv = 1.0 / direction;
    vec3 a = (vec3(0.0) - origin) * inv, b = (vec3(1.0) - origin) * inv;
    vec3 lo = min(a, b), hi = max(a, b);
    return vec2(max(max(lo.x, lo.y), max(lo.z, 0.0)), min(min(hi.x, hi.y), min(hi.z, 1.0)));
}

float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

void main() {
    // Drawn with an unflipped viewport: uv (0, 0) is the first texel, the
    // top of the picture, which the main pass's flipped viewport gives
    // clip y = +1.
    vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    float depth = texture(scene_depth, uv).r;
    vec3 near_world = world_of(ndc, 0.0);
    vec3 far_world = world_of(ndc, depth);
    vec3 a = (u.world_to_volume * vec4(near_world, 1.0)).xyz;
    vec3 b = (u.world_to_volume * vec4(far_world, 1.0)).xyz;
    vec3 ab = b - a;
    vec2 span = cube_span(a, ab);
    colour = vec4(0.0);
    coverage = vec4(0.0);
    if (!(span.x < span.y)) return;
    float steps = max(u.albedo_steps.w, 1.0);
    float world_length = length(far_world - near_world) * (span.y - span.x);
    float ds = world_length / steps;
    float sigma = u.eye_sigma.w;
    vec3 view_dir = normalize(far_world - near_world);
    float c = dot(view_dir, normalize(u.light_direction.xyz));
    float phase = mix(henyey_greenstein(u.phase.x, c), draine(u.phase.y, u.phase.z, c), u.phase.w);
    vec3 albedo = u.albedo_steps.rgb;
    float scatter_albedo = u.sky_scatter.y;
    float offset = hash(gl_FragCoord.xy + u.size_jitter.z);
    float transmittance = 1.0;
    vec3 light = vec3(0.0);
    for (int i = 0; i < int(steps); ++i) {
        float t = mix(span.x, span.y, (float(i) + offset) / steps);
        vec3 p = a + ab * t;
        vec2 grid = texture(density, p).rg;
        float extinction = max(grid.r, 0.0) * sigma;
        if (extinction <= 0.0 && u.glow_voxel.x <= 0.0) continue;
        float key_t = texture(light_volume, p).r;
        // The light scattered more than once, one order a level: order k + 1
        // has scattered k more times (scatter_albedo^k of it is left), has
        // spread as far as level k - 1 reaches, and has lost its direction
        // (it is seen alike from every side). Each order has been turned
        // aside from the beam, so it crosses less of the medium on its way
        // in: the level's transmittance counts 1, 1/2, 1/4, 1/8 of its
        // optical depth.
        // Droplets throw the key forward, away from a viewer on the lit
        // side, so these orders carry most of what such a viewer sees, and
        // their fall into the far side is what shows the volume's shape.
        // Without the inner glow the medium scatters the key once: its
        // inside takes only what reaches it straight through, and the
        // orders below are left out.
        float k1 = scatter_albedo * u.sky_scatter.w;
        float k2 = k1 * scatter_albedo, k3 = k2 * scatter_albedo, k4 = k3 * scatter_albedo;
        float multiple = k1 * max(texture(down0, p).r, 0.0) + k2 * sqrt(max(texture(down1, p).r, 0.0)) +
                         k3 * pow(max(texture(down2, p).r, 0.0), 0.25) + k4 * pow(max(texture(down3, p).r, 0.0), 0.125);
        // The lights are scaled so that a unit light falling straight onto
        // a white diffuse surface gives white (as the surfaces beside the
        // volume are lit): the irradiance a unit light brings is pi, which
        // the phase function shares out per steradian.
        vec3 direct = u.light_colour.rgb * PI * (key_t * phase + multiple / (4.0 * PI));
        // The ambient volume holds the environment's irradiance map, already
        // the mean over the sky, as a surface's ambient reads it: what the
        // medium scatters of it towards the eye is that value, with no
        // further share of the sphere (the phase function sums to one).
        vec3 sky = texture(ambient_volume, p).rgb * u.sky_scatter.x;
        vec3 source = albedo * (direct + sky) * extinction;
        if (u.glow_voxel.x > 0.0) source += heat_colour(grid.g) * grid.g * u.glow_voxel.x * max(grid.r, 0.0);
        float step_t = exp(-extinction * ds);
        // The source integrated over the step against its own extinction.
        vec3 gathered = extinction > 1e-6 ? source * (1.0 - step_t) / extinction : source * ds;
        light += transmittance * gathered;
        transmittance *= step_t;
        if (transmittance < 1e-3) break;
    }
    float cover = 1.0 - transmittance;
    colour = vec4(light, cover);
    coverage = vec4(cover, 0.0, 0.0, cover);
}
