// Cartoon shading of the lit surfaces, from the frame constants at 448-511:
// cel bands of the lights' diffuse share, paint flattening, a rim light and
// a halftone screen. Each part is off at 0 (the frame's default), and the
// shading then takes exactly the path it takes without any of them. Needs
// the frame constants and `pi`.
const uint frame_cartoon_bands = 448u;      // 2-8, or 0 without bands
const uint frame_cartoon_softness = 452u;   // band edge width, a share of a band
const uint frame_cartoon_rim = 456u;        // strength
const uint frame_cartoon_rim_width = 460u;  // where the rim ends, as n.v
const uint frame_halftone = 464u;           // strength, cell in pixels, angle, pattern
const uint frame_cartoon_tile = 480u;       // the tile's place in the whole frame
const uint frame_cartoon_rim_colour = 496u;
const uint frame_cartoon_flatten = 508u;

float cartoon_bands() { return frame_float(frame_cartoon_bands); }
float cartoon_flatten() { return frame_float(frame_cartoon_flatten); }

// Whether the lights' diffuse share is banded or flattened: without either
// the lights are shaded as they are without cartoon shading.
bool cartoon_light_on() { return cartoon_bands() > 0.0 || cartoon_flatten() > 0.0; }

// The cel bands of a diffuse share t (n.l times the shadow, 0-1): N levels
// evenly from 0 to 1, each share going to the nearest, the step between two
// levels a smoothstep across `softness` of a band. Rounding to the nearest
// level keeps a surface's average brightness; softness 1 joins the steps
// into a nearly smooth ramp. Without bands t is kept.
float cartoon_band(float t) {
    float n = cartoon_bands();
    if (!(n > 0.0)) return t;
    float steps = n - 1.0;
    float half_edge = 0.5 * clamp(frame_float(frame_cartoon_softness), 1e-3, 1.0);
    // Level k holds the shares within half a band of it: the step from k to
    // k + 1 lies at k + 1/2 bands.
    float x = clamp(t, 0.0, 1.0) * steps;
    return (floor(x) + smoothstep(0.5 - half_edge, 0.5 + half_edge, fract(x))) / steps;
}

// The share of a light a flattened surface keeps, whichever way it faces:
// the average of max(n.l, 0) over a round shape's side seen from the camera
// lit from `to_light` (the phase of a diffuse sphere, 2/3 when lit from the
// eye and 0 from straight behind), so that a round model keeps its overall
// brightness while its shading goes. The camera's axis rather than each
// pixel's view keeps the share one value over the whole picture.
float cartoon_flat_share(vec3 to_light, vec3 camera_axis) {
    float c = clamp(dot(to_light, camera_axis), -1.0, 1.0);
    float phase = acos(c);
    return 2.0 / 3.0 * (sin(phase) + (pi - phase) * c) / pi;
}

// The share of a light a surface shows under the bands and the
// flattening, from n.l, the light's shadow and the direction towards it.
float cartoon_light_share(float n_dot_l, float shadow, vec3 to_light, vec3 camera_axis) {
    float flatten = clamp(cartoon_flatten(), 0.0, 1.0);
    float banded = n_dot_l > 0.0 ? cartoon_band(n_dot_l * shadow) : 0.0;
    return (1.0 - flatten) * banded + (flatten > 0.0 ? flatten * cartoon_flat_share(to_light, camera_axis) : 0.0);
}

// The direction from the picture towards the camera, one for the whole
// frame: against the view-projection's w row (the camera's forward axis in
// a perspective); a parallel camera's w row has none, and the pixel's own
// view is taken.
vec3 cartoon_camera_axis(mat4 view_projection, vec3 view) {
    vec3 forward = vec3(view_projection[0][3], view_projection[1][3], view_projection[2][3]);
    return dot(forward, forward) > 1e-12 ? -normalize(forward) : view;
}

// The environment's diffuse light under cartoon shading: with bands it is
// one flat ambient colour (the irradiance's average over the six axes),
// so that only the lights' bands shade the surface; flattening pulls it
// towards that average as far as it goes.
vec3 cartoon_ambient(vec3 irradiance, textureCube cube, sampler cube_sampler) {
    float towards = cartoon_bands() > 0.0 ? 1.0 : clamp(cartoon_flatten(), 0.0, 1.0);
    if (!(towards > 0.0)) return irradiance;
    vec3 average = vec3(0.0);
    for (int axis = 0; axis < 3; ++axis) {
        vec3 d = vec3(0.0);
        d[axis] = 1.0;
        average += texture(samplerCube(cube, cube_sampler), d).rgb + texture(samplerCube(cube, cube_sampler), -d).rgb;
    }
    return mix(irradiance, average / 6.0, towards);
}

// The rim light: the rim colour times its strength, added where the
// surface turns away from the eye: full below n.v = width / 2, fading out
// by n.v = width.
vec3 cartoon_rim(vec3 normal, vec3 view) {
    float strength = frame_float(frame_cartoon_rim);
    if (!(strength > 0.0)) return vec3(0.0);
    float width = clamp(frame_float(frame_cartoon_rim_width), 0.01, 1.0);
    float facing = clamp(dot(normal, view), 0.0, 1.0);
    return frame_vec3(frame_cartoon_rim_colour) * strength * (1.0 - smoothstep(0.5 * width, width, facing));
}

// The halftone screen over a lit colour: ink laid in a screen of cells
// (the cell's side in pixels of the whole frame, turned by the screen
// angle) covering as much of each cell as the surface lies in shade, its
// light being the lit colour over its albedo; fully lit surfaces stay
// clear. Pattern 0 is a screen of dots, 1 of lines, 2 of crossed lines.
// The strength is how dark the ink is.
vec3 cartoon_halftone(vec3 lit, vec3 albedo, vec2 frag_coord) {
    vec4 h = frame_vec4(frame_halftone);
    if (!(h.x > 0.0) || !(h.y > 0.0)) return lit;
    const vec3 luma = vec3(0.2126, 0.7152, 0.0722);
    float light = clamp(dot(lit, luma) / max(dot(albedo, luma), 1e-3), 0.0, 1.0);
    vec2 p = (frag_coord + frame_vec2(frame_cartoon_tile)) / h.y;
    float c = cos(h.z), sn = sin(h.z);
    vec2 q = vec2(c * p.x + sn * p.y, c * p.y - sn * p.x);
    // 1 on a dot's centre or a line's middle, 0 half a cell away.
    vec2 wave = 0.5 + 0.5 * cos(2.0 * pi * q);
    uint pattern = uint(h.w + 0.5);
    float screen = pattern == 1u ? wave.y : pattern == 2u ? max(wave.x, wave.y) : 0.5 * (wave.x + wave.y);
    // About a pixel of the screen's steepest slope: the edge of the ink.
    float edge = 1.6 / h.y;
    float threshold = mix(1.0, -edge, 1.0 - light);
    float ink = smoothstep(threshold, threshold + edge, screen);
    return lit * (1.0 - clamp(h.x, 0.0, 1.0) * ink);
}
