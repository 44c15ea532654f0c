/*
 * Draws a posed mesh on the CPU into a depth buffer and a buffer of triangle numbers, and turns a
 * pixel back into a mesh point. Rendering poses and projects the vertices, sets up the triangles
 * and bins them into tiles, then lets threads draw whole tiles; each pass reads what the one
 * before finished. Tiles do not overlap, so their pixels need no locks. Picking reads the triangle
 * buffer, posed vertices and camera that rendering left in the view, so it must follow a completed
 * render and get the same scene.
 */
#include "tarnwick/rig/skin/weight_view.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

#include "tarnwick/base/bands.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {

namespace {

constexpr uint32_t kTile = 64;
// Vertex and triangle work spreads over threads only above this many items.
constexpr size_t kSplitAbove = 32767;
constexpr size_t kSplitGrain = 16384;

// A vertex in pixels, with y pointing down and depth taken after the perspective divide. The
// default valid of 0 stands for a vertex the projection pass skipped.
struct ScreenVertex {
    float x = 0, y = 0, depth = 0;
    uint8_t valid = 0;
};

// Left uninitialised when made: the setup pass writes every one, and only
// `valid` is read of one that is not.
struct TriangleSetup {
    // Edge functions: (a[i] * x + b[i] * y + c[i]) * inv_area2 is the weight of corner i at the
    // point (x, y), and the three weights add up to 1.
    double a[3], b[3], c[3];
    double inv_area2;
    float z[3];
    int32_t min_x, min_y, max_x, max_y;
    uint8_t valid;
};

// hardware_concurrency may return 0 when the count is unknown, hence the lower limit of 1.
unsigned hardware_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// How many chunks `split` cuts n items into.
size_t chunks_for(size_t n) { return std::min<size_t>(n > kSplitAbove ? n / kSplitGrain : 1, hardware_threads()); }

// body(chunk, first, end) over [0, n) in k chunks, on this thread and the
// process's workers (run_bands), all done before returning.
template <typename Body>
void split(size_t n, size_t k, Body&& body) {
    // Multiplying before dividing makes the ranges meet without gaps: 10 items in 3 chunks give
    // [0, 3), [3, 6) and [6, 10). Equal n and k give equal ranges, which the two triangle passes
    // depend on.
    const size_t chunks = std::max<size_t>(k, 1);
    run_bands(uint32_t(chunks), [&body, n, chunks](uint32_t band) {
        const size_t i = band;
        body(i, i * n / chunks, (i + 1) * n / chunks);
    });
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// A pixel bound clamped to the pane before it becomes an integer, so a
// corner far outside (or at infinity) costs no more than the pane.
int32_t pixel_bound(float v, uint32_t limit) {
    // limit must be at least 1, or limit - 1 wraps; render_weight_view turns away empty panes
    // first.
    return int32_t(std::clamp(v, 0.0f, float(limit - 1)));
}

void setup_triangle(const ScreenVertex& p0, const ScreenVertex& p1, const ScreenVertex& p2, uint32_t width,
                    uint32_t height, TriangleSetup& t) {
    // Cleared first, because the memory is uninitialised and the early returns leave the other
    // fields unwritten.
    t.valid = 0;
    if (!p0.valid || !p1.valid || !p2.valid) return;
    const double x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
    // For corners (0, 0), (4, 0) and (0, 4), entry 0 is a = -4, b = -4, c = 16 and area2 is 16, so
    // the centre of pixel (0, 0) gets the weights 0.75, 0.125 and 0.125.
    double a[3] = {y1 - y2, y2 - y0, y0 - y1};
    double b[3] = {x2 - x1, x0 - x2, x1 - x0};
    double c[3] = {x1 * y2 - x2 * y1, x2 * y0 - x0 * y2, x0 * y1 - x1 * y0};
    double area2 = a[0] * x0 + b[0] * y0 + c[0];
    if (!(std::fabs(area2) >= 1e-12) || !std::isfinite(area2)) return;  // also NaN
    // Flipping the signs for the opposite winding makes inside weights positive for both, so
    // triangles are drawn from either side.
    if (area2 < 0) {
        for (int i = 0; i < 3; ++i) a[i] = -a[i], b[i] = -b[i], c[i] = -c[i];
        area2 = -area2;
    }
    const float lo_x = std::floor(std::min({p0.x, p1.x, p2.x})), lo_y = std::floor(std::min({p0.y, p1.y, p2.y}));
    const float hi_x = std::ceil(std::max({p0.x, p1.x, p2.x})), hi_y = std::ceil(std::max({p0.y, p1.y, p2.y}));
    // Tested before clamping: a box wholly left of the pane would otherwise clamp to column 0 and
    // be binned there.
    if (!(hi_x >= 0 && hi_y >= 0 && lo_x <= float(width - 1) && lo_y <= float(height - 1))) return;
    for (int i = 0; i < 3; ++i) t.a[i] = a[i], t.b[i] = b[i], t.c[i] = c[i];
    t.inv_area2 = 1 / area2;
    t.z[0] = p0.depth, t.z[1] = p1.depth, t.z[2] = p2.depth;
    t.min_x = pixel_bound(lo_x, width);
    t.min_y = pixel_bound(lo_y, height);
    t.max_x = pixel_bound(hi_x, width);
    t.max_y = pixel_bound(hi_y, height);
    t.valid = t.max_x >= t.min_x && t.max_y >= t.min_y;
}

// Each tile a triangle's box touches, row by row.
template <typename Visit>
void for_each_tile(const TriangleSetup& t, uint32_t tiles_x, Visit&& visit) {
    // A box from x = 60 to 130 visits tile columns 0, 1 and 2. Counting and filling both come
    // through here, so they agree on the tiles.
    for (int32_t ty = t.min_y / int32_t(kTile); ty <= t.max_y / int32_t(kTile); ++ty)
        for (int32_t tx = t.min_x / int32_t(kTile); tx <= t.max_x / int32_t(kTile); ++tx)
            visit(size_t(ty) * tiles_x + size_t(tx));
}

void draw_in_tile(const TriangleSetup& t, uint32_t index, int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1,
                  uint32_t width, WeightView& view) {
    // The tile's limits are inclusive like the box's, and the overlap keeps a thread's writes
    // inside its own tile.
    const int32_t x0 = std::max(t.min_x, tx0), x1 = std::min(t.max_x, tx1);
    const int32_t y0 = std::max(t.min_y, ty0), y1 = std::min(t.max_y, ty1);
    for (int32_t y = y0; y <= y1; ++y) {
        const double cy = y + 0.5;
        float* depth = view.depth.data() + size_t(y) * width;
        uint32_t* tri = view.triangle.data() + size_t(y) * width;
        for (int32_t x = x0; x <= x1; ++x) {
            const double cx = x + 0.5;
            const double b0 = (t.a[0] * cx + t.b[0] * cy + t.c[0]) * t.inv_area2;
            const double b1 = (t.a[1] * cx + t.b[1] * cy + t.c[1]) * t.inv_area2;
            const double b2 = (t.a[2] * cx + t.b[2] * cy + t.c[2]) * t.inv_area2;
            if (b0 < 0 || b1 < 0 || b2 < 0) continue;
            const float z = float(b0 * t.z[0] + b1 * t.z[1] + b2 * t.z[2]);
            // Strictly nearer wins. With the buffer cleared to 1, a depth of 1 or more is not
            // drawn, and on equal depth the lower triangle index stays, since tiles list triangles
            // in index order.
            if (z < depth[x]) {
                depth[x] = z;
                // Stored one higher, so that 0 can mean no triangle.
                tri[x] = index + 1;
            }
        }
    }
}

}  // namespace

// Returns false for input it turns away, with the view untouched, and also when cancelled, where
// the view may have its new size but partly drawn or old pixels.
bool render_weight_view(const Scene& scene, std::span<const Mat4> skin, const Camera& camera, uint32_t width,
                        uint32_t height, WeightView& view, const std::atomic<bool>* cancel) {
    const size_t n = scene.positions.size();
    if (width == 0 || height == 0 || n == 0 || scene.indices.size() < 3) return false;
    // The buffers are sized in 64 bits and held to the largest pane.
    const uint64_t pixels = uint64_t(width) * height;
    if (width > kWeightViewMaxSide || height > kWeightViewMaxSide || pixels > kWeightViewMaxPixels) return false;
    view.width = width;
    view.height = height;
    view.camera = camera;
    // Sized only: each tile is cleared by the worker that draws it.
    view.depth.resize(size_t(pixels));
    view.triangle.resize(size_t(pixels));
    view.posed.resize(n);

    // Skinning and projection, one pass per vertex.
    const Vec3* stored = scene.positions.data();
    // Without a palette, or when the influences do not match the vertex count, the stored
    // positions are drawn as they are.
    const bool skinned = !skin.empty() && scene.skin.size() == n;
    const Mat4 vp = mat4_mul(projection_matrix(camera, width, height), mat4_look_at(camera.eye, camera.target, camera.up));
    std::vector<ScreenVertex> screen(n);
    split(n, chunks_for(n), [&](size_t, size_t first, size_t end) {
        for (size_t v = first; v < end; ++v) {
            if (!skinned) {
                view.posed[v] = stored[v];
            } else {
                const SkinInfluence& s = scene.skin[v];
                const Vec4 p{stored[v].x, stored[v].y, stored[v].z, 1};
                // With weights adding up to 0.5 on unmoved bones, (2, 0, 0) comes out as (1, 0,
                // 0). The total just tells whether any influence counted; with none, the stored
                // position is used.
                Vec3 sum{0, 0, 0};
                float total = 0;
                for (int k = 0; k < 4; ++k) {
                    // The negated test drops NaN as well as zero and negative weights.
                    if (!(s.weights[k] > 0) || s.bones[k] >= skin.size()) continue;
                    const Vec4 q = mat4_mul_vec4(skin[s.bones[k]], p);
                    sum.x += s.weights[k] * q.x;
                    sum.y += s.weights[k] * q.y;
                    sum.z += s.weights[k] * q.z;
                    total += s.weights[k];
                }
                // Not divided by the total: weights that sum below one show so.
                view.posed[v] = total > 0 ? sum : stored[v];
            }
            const Vec4 c = mat4_mul_vec4(vp, {view.posed[v].x, view.posed[v].y, view.posed[v].z, 1});
            // Triangles are not clipped: one corner skipped here makes setup_triangle drop the
            // whole triangle.
            if (!(c.w > 1e-5f)) continue;  // behind the eye
            screen[v] = {(c.x / c.w * 0.5f + 0.5f) * float(width), (1 - (c.y / c.w * 0.5f + 0.5f)) * float(height),
                         c.z / c.w, 1};
        }
    });
    if (cancelled(cancel)) return false;

    // Triangle set-up and binning: each tile lists the triangles whose box
    // touches it, in index order. Every chunk of triangles counts its own
    // per tile; a tile's slots hold the chunks one after another, so each
    // chunk fills its share in order.
    const uint32_t tiles_x = (width + kTile - 1) / kTile, tiles_y = (height + kTile - 1) / kTile;
    const size_t tiles = size_t(tiles_x) * tiles_y;
    const size_t triangles = scene.indices.size() / 3;
    const uint32_t* idx = scene.indices.data();
    const size_t chunks = std::max<size_t>(1, chunks_for(triangles));
    auto setups = std::make_unique_for_overwrite<TriangleSetup[]>(triangles);
    std::vector<uint32_t> cursor(chunks * tiles, 0);  // per chunk: counts, then fill positions
    split(triangles, chunks, [&](size_t chunk, size_t first, size_t end) {
        uint32_t* counts = cursor.data() + chunk * tiles;
        for (size_t i = first; i < end; ++i) {
            TriangleSetup& t = setups[i];
            const uint32_t a = idx[3 * i], b = idx[3 * i + 1], c = idx[3 * i + 2];
            // An index past the vertices drops the triangle, but valid must still be written, as
            // the array is uninitialised.
            if (a >= n || b >= n || c >= n) {
                t.valid = 0;
                continue;
            }
            setup_triangle(screen[a], screen[b], screen[c], width, height, t);
            if (t.valid) for_each_tile(t, tiles_x, [&](size_t tile) { ++counts[tile]; });
        }
    });
    if (cancelled(cancel)) return false;
    std::vector<uint32_t> offsets(tiles + 1, 0);
    uint32_t total = 0;
    // If two chunks count 2 and 3 triangles for the first tile, their slots become 0 and 2, and
    // the next tile starts at 5.
    for (size_t tile = 0; tile < tiles; ++tile) {
        offsets[tile] = total;
        for (size_t chunk = 0; chunk < chunks; ++chunk) {
            uint32_t& slot = cursor[chunk * tiles + tile];
            const uint32_t count = slot;
            slot = total;
            total += count;
        }
    }
    offsets[tiles] = total;
    std::vector<uint32_t> members(total);
    // Must run with the same chunk count as the counting pass, because the start positions belong
    // to those ranges. The slots of different chunks do not overlap, so the writes need no
    // atomics.
    split(triangles, chunks, [&](size_t chunk, size_t first, size_t end) {
        uint32_t* fill = cursor.data() + chunk * tiles;
        for (size_t i = first; i < end; ++i)
            if (setups[i].valid)
                for_each_tile(setups[i], tiles_x, [&](size_t tile) { members[fill[tile]++] = uint32_t(i); });
    });

    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (;;) {
            if (cancelled(cancel)) return;
            // The counter just hands out tile numbers and the earlier passes are complete, so
            // relaxed order is enough.
            const size_t tile = next.fetch_add(1, std::memory_order_relaxed);
            if (tile >= tiles) return;
            const int32_t tx0 = int32_t((tile % tiles_x) * kTile), ty0 = int32_t((tile / tiles_x) * kTile);
            // Inclusive last pixel, cut at the pane's edge: in a pane 100 wide the second tile
            // runs from 64 to 99.
            const int32_t tx1 = std::min<int32_t>(tx0 + int32_t(kTile), int32_t(width)) - 1;
            const int32_t ty1 = std::min<int32_t>(ty0 + int32_t(kTile), int32_t(height)) - 1;
            for (int32_t y = ty0; y <= ty1; ++y) {
                const size_t row = size_t(y) * width;
                std::fill(view.depth.begin() + ptrdiff_t(row + size_t(tx0)),
                          view.depth.begin() + ptrdiff_t(row + size_t(tx1) + 1), 1.0f);
                std::fill(view.triangle.begin() + ptrdiff_t(row + size_t(tx0)),
                          view.triangle.begin() + ptrdiff_t(row + size_t(tx1) + 1), 0u);
            }
            for (uint32_t m = offsets[tile]; m < offsets[tile + 1]; ++m)
                draw_in_tile(setups[members[m]], members[m], tx0, ty0, tx1, ty1, width, view);
        }
    };
    const size_t workers = std::min<size_t>(hardware_threads(), tiles);
    run_bands(uint32_t(workers), [&worker](uint32_t) { worker(); });
    return !cancelled(cancel);
}

// Finds the triangle corner with the largest weight at a pixel, and the point under it. Both
// outputs are written only on success. The point blends the stored positions, not the posed ones,
// so it lies on the unposed mesh.
bool WeightView::pick(const Scene& scene, float x, float y, uint32_t& vertex, Vec3& point) const {
    // Written so that NaN fails. The size is compared in float, before a large value could
    // overflow the conversion to integer.
    if (!(x >= 0) || !(y >= 0) || width == 0) return false;
    const float col_f = std::floor(x), row_f = std::floor(y);
    if (col_f >= float(width) || row_f >= float(height)) return false;
    const uint32_t col = uint32_t(col_f), row = uint32_t(row_f);
    const size_t at = size_t(row) * width + col;
    if (at >= triangle.size()) return false;
    const uint32_t id = triangle[at];
    const size_t n = scene.positions.size();
    // 0 is an empty pixel; the other checks catch a scene with too few triangles or another vertex
    // count than the one drawn.
    if (id == 0 || id - 1 >= scene.indices.size() / 3 || posed.size() != n) return false;
    const uint32_t* corner = scene.indices.data() + 3 * size_t(id - 1);
    float px[3], py[3];
    for (int k = 0; k < 3; ++k)
        if (corner[k] >= n || !project_to_pixel(camera, width, height, posed[corner[k]], px[k], py[k])) return false;
    const double den = double(py[1] - py[2]) * (px[0] - px[2]) + double(px[2] - px[1]) * (py[0] - py[2]);
    if (!(std::fabs(den) >= 1e-12)) return false;
    // The pixel's centre is used, not x and y themselves, as that is where drawing tested
    // coverage.
    const double cx = col + 0.5, cy = row + 0.5;
    const double l0 = (double(py[1] - py[2]) * (cx - px[2]) + double(px[2] - px[1]) * (cy - py[2])) / den;
    const double l1 = (double(py[2] - py[0]) * (cx - px[2]) + double(px[0] - px[2]) * (cy - py[2])) / den;
    const double l2 = 1 - l0 - l1;
    int best = l0 < l1 ? 1 : 0;
    double best_w = best == 1 ? l1 : l0;
    if (l2 > best_w) best = 2;
    vertex = corner[best];
    const Vec3* s = scene.positions.data();
    const Vec3& s0 = s[corner[0]];
    const Vec3& s1 = s[corner[1]];
    const Vec3& s2 = s[corner[2]];
    point = {float(l0 * s0.x + l1 * s1.x + l2 * s2.x), float(l0 * s0.y + l1 * s1.y + l2 * s2.y),
             float(l0 * s0.z + l1 * s1.z + l2 * s2.z)};
    return true;
}

}  // namespace tarnwick
