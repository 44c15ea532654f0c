// The landscape mesh without vertex buffers: vertex k of the draw is corner
// k % 6 of grid quad k / 6 over an m x m grid (m = min(resolution, 1024)),
// its height read from the landscape's height image (bilinearly between
// texels when the grid is coarser than the image), placed by the landscape's
// world matrix. Needs frame_constants.glsl.
layout(set = 0, binding = 53) uniform texture2D landscape_height_map;
layout(set = 0, binding = 60) uniform sampler landscape_clamp_sampler;

const uint frame_landscape_world = 58832u;
const uint frame_landscape_head = 58896u;  // size x, size z, resolution, grid side
const uint frame_landscape_inverse = 58912u;

struct Landscape_Vertex {
    vec3 world;
    vec3 normal;  // world space, unit
    vec2 uv;      // 0..1 over the patch
};

float landscape_texel(ivec2 t, int r) {
    return texelFetch(sampler2D(landscape_height_map, landscape_clamp_sampler), clamp(t, ivec2(0), ivec2(r - 1)), 0).r;
}

float landscape_height_at(vec2 uv, int r) {
    vec2 at = clamp(uv, 0.0, 1.0) * float(r - 1);
    ivec2 c = ivec2(floor(at));
    vec2 f = at - vec2(c);
    float h00 = landscape_texel(c, r), h10 = landscape_texel(c + ivec2(1, 0), r);
    float h01 = landscape_texel(c + ivec2(0, 1), r), h11 = landscape_texel(c + ivec2(1, 1), r);
    return mix(mix(h00, h10, f.x), mix(h01, h11, f.x), f.y);
}

bool landscape_vertex(uint index, out Landscape_Vertex v) {
    vec4 head = frame_vec4(frame_landscape_head);
    uint side = uint(head.w + 0.5);
    int r = int(head.z + 0.5);
    v.world = vec3(0.0);
    v.normal = vec3(0.0, 1.0, 0.0);
    v.uv = vec2(0.0);
    if (side < 2u || r < 2) return false;
    uint cells = side - 1u;
    uint quad = index / 6u, corner = index % 6u;
    const uvec2 corners[6] = uvec2[6](uvec2(0, 0), uvec2(0, 1), uvec2(1, 0), uvec2(1, 0), uvec2(0, 1), uvec2(1, 1));
    uvec2 g = uvec2(quad % cells, quad / cells) + corners[corner];
    vec2 uv = vec2(g) / float(cells);
    float du = 1.0 / float(cells);
    float h = landscape_height_at(uv, r);
    vec2 left = vec2(max(uv.x - du, 0.0), uv.y), right = vec2(min(uv.x + du, 1.0), uv.y);
    vec2 down = vec2(uv.x, max(uv.y - du, 0.0)), up = vec2(uv.x, min(uv.y + du, 1.0));
    vec2 size = head.xy;
    float dx = (right.x - left.x) * size.x, dz = (up.y - down.y) * size.y;
    float sx = dx != 0.0 ? (landscape_height_at(right, r) - landscape_height_at(left, r)) / dx : 0.0;
    float sz = dz != 0.0 ? (landscape_height_at(up, r) - landscape_height_at(down, r)) / dz : 0.0;
    vec3 local = vec3((uv.x - 0.5) * size.x, h, (uv.y - 0.5) * size.y);
    mat4 world = frame_mat4(frame_landscape_world);
    mat4 inverse_world = frame_mat4(frame_landscape_inverse);
    v.world = (world * vec4(local, 1.0)).xyz;
    vec3 n = transpose(mat3(inverse_world)) * vec3(-sx, 1.0, -sz);
    float len = length(n);
    v.normal = len > 0.0 ? n / len : vec3(0.0, 1.0, 0.0);
    v.uv = uv;
    return true;
}
