/*
 * Works out how finely each texture must be held for a given view. compute_texture_coverage sorts
 * textured triangles, node by node, into grid cells, and records for each cell its bounds, centre
 * and surface area by stretch level, a level being half a power of two of scene length per texture
 * repeat. merge_texture_coverage appends such cells to another set under a placement matrix.
 * coverage_view_need then culls cells against a camera, turns stretch into pixels per repeat and
 * returns one power of two per texture. Levels, areas and first_triangle must keep their meaning
 * across all three steps.
 */
#include "tarnwick/scene/texture_coverage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "tarnwick/scene/material.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {
namespace {

struct D3 {
    double x = 0, y = 0, z = 0;
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
D3 of(const Vec3& v) { return {v.x, v.y, v.z}; }
// A zero-length vector gives the zero vector instead of a division by zero; coverage_view_need
// tests for that result when it builds its right axis.
D3 normalise(D3 v) {
    const double l = std::sqrt(dot(v, v));
    return l > 0 ? v * (1 / l) : D3{};
}

// A cell while its range is still being filled. centroid holds the sum of triangle centroids times
// area until the final division, and entries stay here because cells fill in turns, while the
// finished list needs each cell's entries in one unbroken run.
struct WorkingCell {
    CoverageCell cell;
    double centroid[3] = {0, 0, 0};
    double area = 0;
    std::vector<CoverageEntry> entries;
};

// Takes the longest of the three vectors at elements 4c to 4c + 2, so a matrix that scales by 2, 3
// and 1 gives 3. The translation in elements 12 to 14 plays no part.
double largest_axis_scale(const Mat4& m) {
    double s = 0;
    for (int c = 0; c < 3; ++c)
        s = std::max(s, std::sqrt(double(m.m[4 * c]) * m.m[4 * c] + double(m.m[4 * c + 1]) * m.m[4 * c + 1] +
                                  double(m.m[4 * c + 2]) * m.m[4 * c + 2]));
    return s;
}

// Exact comparison, which relies on a default-constructed Mat4 being the identity. A nearly
// identical matrix counts as a real transform.
bool is_identity(const Mat4& m) {
    static const Mat4 identity;
    return std::equal(std::begin(m.m), std::end(m.m), std::begin(identity.m));
}

// Transforms a point (w = 1) and drops the resulting w without dividing, so it suits affine
// matrices and not projections.
Vec3 place(const Mat4& m, const float p[3]) {
    const Vec4 q = mat4_mul_vec4(m, Vec4{p[0], p[1], p[2], 1});
    return {q.x, q.y, q.z};
}

}  // namespace

// Returns one list per material, left empty when none of its slots names an existing texture. The
// slot and transform tables are read with the same k, so their orders must match.
std::vector<std::vector<TextureSlotScale>> material_slot_scales(const Scene& scene) {
    std::vector<std::vector<TextureSlotScale>> slots(scene.materials.size());
    for (size_t m = 0; m < scene.materials.size(); ++m)
        for (size_t k = 0; k < kMaterialTextureCount; ++k) {
            const Material& material = scene.materials[m];
            const int32_t texture = material.*kMaterialTextureSlots[k];
            if (texture < 0 || size_t(texture) >= scene.textures.size()) continue;
            const float sx = material.*kMaterialUvTransforms[k][3], sy = material.*kMaterialUvTransforms[k][4];
            // A UV scale of 2 repeats the texture twice, so one repeat spans half the surface and
            // the factor is 0.5; -4 gives 0.25, as mirroring does not change size. A scale of 0
            // counts as 1.
            slots[m].push_back({uint32_t(texture), sx == 0 ? 1.0 : 1.0 / std::fabs(double(sx)),
                                sy == 0 ? 1.0 : 1.0 / std::fabs(double(sy))});
        }
    return slots;
}

// Largest singular value of the matrix with columns a and b, that is, the greatest length a unit
// step in UV space can have on the surface. For a = (3, 0, 0) and b = (0, 4, 0), half is -3.5 and
// the result is sqrt(12.5 + 3.5) = 4.
double largest_stretch(const double a[3], const double b[3]) {
    const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2], bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2],
                 ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const double half = (aa - bb) / 2;
    return std::sqrt((aa + bb) / 2 + std::sqrt(half * half + ab * ab));
}

// Finds the first bin at which the running weight reaches 95 percent, so a small share of extreme
// surface cannot raise the answer. With 90 in bin 3 and 10 in bin 5, bin 3 falls short and the
// result is 2^5 = 32. No weight at all gives 0.
double power_of_two_at_95_percent(const std::array<double, 16>& bins) {
    double total = 0;
    for (double b : bins) total += b;
    if (!(total > 0)) return 0;
    double running = 0;
    for (size_t j = 0; j < bins.size(); ++j) {
        running += bins[j];
        if (running >= 0.95 * total) return std::exp2(double(j));
    }
    return 0;
}

std::shared_ptr<TextureCoverage> compute_texture_coverage(const Scene& scene) {
    auto coverage = std::make_shared<TextureCoverage>();
    const size_t vertices = scene.positions.size();
    // UVs are read with the position indices, so the two arrays must be equally long. Otherwise
    // the caller gets an empty coverage, not a null pointer.
    if (scene.textures.empty() || scene.uvs.size() != vertices) return coverage;

    const std::vector<std::vector<TextureSlotScale>> slots = material_slot_scales(scene);

    // Taking the smaller count keeps both the material and all three indices of every triangle t
    // within their arrays.
    const size_t triangles = std::min(scene.triangle_materials.size(), scene.indices.size() / 3);
    struct Range {
        size_t first, count;
    };
    std::vector<Range> ranges;
    // Ranges are cut to the triangles that exist: with 100 triangles, a node that starts at 90 and
    // claims 20 gets 10.
    for (const SceneNode& node : scene.nodes)
        if (node.first_triangle < triangles)
            ranges.push_back({node.first_triangle, std::min<size_t>(node.triangle_count, triangles - node.first_triangle)});
    if (ranges.empty()) ranges.push_back({0, triangles});

    const uint32_t* idx = scene.indices.data();
    // A vertex index out of range reads as the origin here. That only affects the extent pass,
    // since the main loop skips such triangles.
    auto position = [&](uint32_t v) { return v < vertices ? of(scene.positions[v]) : D3{}; };
    std::unordered_map<uint64_t, uint32_t> lookup;
    std::vector<WorkingCell> working;
    for (const Range& range : ranges) {
        if (range.count == 0) continue;
        D3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
        for (size_t t = range.first; t < range.first + range.count; ++t)
            for (int c = 0; c < 3; ++c) {
                const D3 p = position(idx[3 * t + size_t(c)]);
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
        const D3 extent = hi - lo;
        // Aims at about 256 triangles a cell if they filled the box evenly: 16384 triangles give
        // cbrt(64) = 4 cells a side. The cap of 32 keeps grid numbers below 32768, well inside the
        // low half of the key.
        const int64_t n = std::clamp<int64_t>(std::lround(std::cbrt(double(range.count) / 256)), 1, 32);
        auto axis_cell = [&](double c, double low, double ext) -> int64_t {
            if (!(ext > 0)) return 0;
            // The upper bound itself maps to n and is pulled back to n - 1. With n = 4 and an
            // extent of 8 from 0, 5 lands in cell 2 and 8 in cell 3. A flat axis has the single
            // cell 0.
            return std::min<int64_t>(n - 1, int64_t((c - low) / ext * double(n)));
        };
        // Cells never span two ranges, because coverage_view_need applies one node's pending
        // transform to a whole cell.
        lookup.clear();
        working.clear();
        for (size_t t = range.first; t < range.first + range.count; ++t) {
            const uint32_t material = scene.triangle_materials[t];
            if (material >= slots.size() || slots[material].empty()) continue;
            const uint32_t i0 = idx[3 * t], i1 = idx[3 * t + 1], i2 = idx[3 * t + 2];
            if (i0 >= vertices || i1 >= vertices || i2 >= vertices) continue;
            const D3 p0 = position(i0), p1 = position(i1), p2 = position(i2);
            const Vec2 t0 = scene.uvs[i0], t1 = scene.uvs[i1], t2 = scene.uvs[i2];
            const D3 e1 = p1 - p0, e2 = p2 - p0;
            const double du1 = double(t1.x) - t0.x, dv1 = double(t1.y) - t0.y, du2 = double(t2.x) - t0.x,
                         dv2 = double(t2.y) - t0.y;
            const double det = du1 * dv2 - dv1 * du2;
            const D3 normal = cross(e1, e2);
            const double area = std::sqrt(dot(normal, normal)) / 2;
            // A triangle whose UVs collapse to a line or point has no defined stretch, and det is
            // the divisor just below.
            if (std::fabs(det) < 1e-12 || !(area > 0)) continue;
            // Solves e1 = pu * du1 + pv * dv1 and e2 = pu * du2 + pv * dv2, giving the surface
            // movement per unit of u and of v.
            const D3 pu = (e1 * dv2 - e2 * dv1) * (1 / det), pv = (e2 * du1 - e1 * du2) * (1 / det);
            const D3 centroid = p0 + (e1 + e2) * (1.0 / 3);
            const int64_t ix = axis_cell(centroid.x, lo.x, extent.x), iy = axis_cell(centroid.y, lo.y, extent.y),
                          iz = axis_cell(centroid.z, lo.z, extent.z);
            const uint64_t grid = uint64_t(extent.z > 0 ? ix + n * (iy + n * iz) : ix + n * iy);
            // The triangle counts once per slot, so a texture used in two slots of one material
            // receives its area twice.
            for (const TextureSlotScale& slot : slots[material]) {
                const D3 along_u = pu * slot.su, along_v = pv * slot.sv;
                const double av[3] = {along_u.x, along_u.y, along_u.z}, bv[3] = {along_v.x, along_v.y, along_v.z};
                const double s = largest_stretch(av, bv);
                if (!(s > 0) || !std::isfinite(s)) continue;
                // Rounds up to a half power of two: s = 3 gives ceil(3.17) = 4, which later reads
                // back as 2^(4/2) = 4, never below the true stretch.
                const int32_t level = int32_t(std::ceil(2 * std::log2(s)));
                // Texture in the high 32 bits and grid cell in the low 32, so textures sharing a
                // place still get separate cells.
                const uint64_t key = uint64_t(slot.texture) << 32 | grid;
                // The map stores an index, not a pointer, because push_back may move the working
                // cells.
                auto [it, fresh] = lookup.emplace(key, uint32_t(working.size()));
                if (fresh) {
                    WorkingCell w;
                    w.cell.texture = slot.texture;
                    // Triangles arrive in rising order, so this is the cell's lowest one; the view
                    // step finds the owning node through it.
                    w.cell.first_triangle = uint32_t(t);
                    const float f0[3] = {float(p0.x), float(p0.y), float(p0.z)};
                    std::copy(f0, f0 + 3, w.cell.bounds_min);
                    std::copy(f0, f0 + 3, w.cell.bounds_max);
                    working.push_back(std::move(w));
                }
                WorkingCell& w = working[it->second];
                // Triangles are assigned by centroid but the bounds take in whole triangles, so
                // neighbouring boxes may overlap. Culling depends on nothing sticking out.
                for (const D3& p : {p0, p1, p2}) {
                    const float f[3] = {float(p.x), float(p.y), float(p.z)};
                    for (int a = 0; a < 3; ++a) {
                        w.cell.bounds_min[a] = std::min(w.cell.bounds_min[a], f[a]);
                        w.cell.bounds_max[a] = std::max(w.cell.bounds_max[a], f[a]);
                    }
                }
                w.centroid[0] += centroid.x * area, w.centroid[1] += centroid.y * area, w.centroid[2] += centroid.z * area;
                w.area += area;
                auto entry = std::find_if(w.entries.begin(), w.entries.end(),
                                          [&](const CoverageEntry& e) { return e.level == level; });
                if (entry != w.entries.end()) entry->area += float(area);
                else w.entries.push_back({level, float(area)});
            }
        }
        for (WorkingCell& w : working) {
            // The area cannot be zero, as a cell is created only for a triangle with positive
            // area.
            for (int a = 0; a < 3; ++a) w.cell.centre[a] = float(w.centroid[a] / w.area);
            w.cell.first_entry = uint32_t(coverage->entries.size());
            w.cell.entry_count = uint32_t(w.entries.size());
            coverage->entries.insert(coverage->entries.end(), w.entries.begin(), w.entries.end());
            coverage->cells.push_back(w.cell);
        }
    }
    return coverage;
}

// Appends to destination and leaves its existing cells alone. textures maps source texture indices
// to destination ones, and cells without a mapping are dropped. The two coverages must be
// different objects, since growing the vectors would invalidate the loop over source.
void merge_texture_coverage(TextureCoverage& destination, const TextureCoverage& source, const Mat4& placement,
                            const std::vector<uint32_t>& textures, uint32_t triangle_offset) {
    const double s = largest_axis_scale(placement);
    // Doubling the size moves stretch by two half steps and area by four: s = 2 gives shift 2 and
    // factor 4. An uneven scale is treated as its largest axis throughout.
    const int32_t shift = s > 0 ? int32_t(std::ceil(2 * std::log2(s))) : 0;
    const float factor = float(s * s);
    for (const CoverageCell& from : source.cells) {
        if (from.texture >= textures.size()) continue;
        CoverageCell cell = from;
        Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
        // The bits of k choose max or min per axis, so k = 5 is max x, min y, max z. All eight
        // corners are needed because a rotation can make any of them an extreme.
        for (int k = 0; k < 8; ++k) {
            const float corner[3] = {(k & 1) ? from.bounds_max[0] : from.bounds_min[0],
                                     (k & 2) ? from.bounds_max[1] : from.bounds_min[1],
                                     (k & 4) ? from.bounds_max[2] : from.bounds_min[2]};
            const Vec3 p = place(placement, corner);
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        cell.bounds_min[0] = lo.x, cell.bounds_min[1] = lo.y, cell.bounds_min[2] = lo.z;
        cell.bounds_max[0] = hi.x, cell.bounds_max[1] = hi.y, cell.bounds_max[2] = hi.z;
        const Vec3 c = place(placement, from.centre);
        cell.centre[0] = c.x, cell.centre[1] = c.y, cell.centre[2] = c.z;
        cell.texture = textures[from.texture];
        cell.first_triangle = from.first_triangle + triangle_offset;
        cell.first_entry = uint32_t(destination.entries.size());
        // The sum is formed in size_t so that it cannot wrap at 32 bits; a run that reaches past
        // the list is cut short, and the count is therefore taken again below.
        const size_t end = std::min<size_t>(source.entries.size(), size_t(from.first_entry) + from.entry_count);
        for (size_t e = from.first_entry; e < end; ++e)
            destination.entries.push_back({source.entries[e].level + shift, source.entries[e].area * factor});
        cell.entry_count = uint32_t(destination.entries.size() - cell.first_entry);
        destination.cells.push_back(cell);
    }
}

// Result is indexed by texture; 0 means that no cell with weight was in view.
std::vector<double> coverage_view_need(const Scene& scene, const TextureCoverage& coverage, const Camera& camera,
                                       uint32_t viewport_width, uint32_t viewport_height) {
    const size_t texture_count = scene.textures.size();
    std::vector<double> need(texture_count, 0.0);
    if (texture_count == 0 || viewport_width == 0 || viewport_height == 0) return need;
    const D3 eye = of(camera.eye);
    const D3 forward = normalise(of(camera.target) - eye);
    D3 right = normalise(cross(forward, of(camera.up)));
    if (dot(right, right) == 0) right = {1, 0, 0};
    const D3 up = cross(right, forward);
    const double half_height = double(viewport_height) / 2;
    const double t = std::tan(double(camera.fov_y_radians) / 2);
    // Pixels per scene unit at depth 1. A viewport 1080 high with a 90 degree field of view gives
    // 540, hence 54 at depth 10.
    const double focal = half_height / t;
    const double aspect = double(viewport_width) / viewport_height;
    // The floor keeps the later division by depth away from zero.
    const double near_z = std::max(double(camera.near_z), double(std::numeric_limits<float>::min()));
    const bool ortho = camera.projection == 1;
    const double h = camera.view_half_height;
    const double ortho_density = h > 0 ? half_height / h : 0;

    std::vector<const SceneNode*> nodes;
    for (const SceneNode& node : scene.nodes) nodes.push_back(&node);
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const SceneNode* a, const SceneNode* b) { return a->first_triangle < b->first_triangle; });
    std::vector<std::array<double, 16>> bins(texture_count, std::array<double, 16>{});

    for (const CoverageCell& cell : coverage.cells) {
        if (cell.texture >= texture_count) continue;
        const Mat4* m = nullptr;
        // Finds the last node that starts at or before the cell's triangle: with starts 0, 100 and
        // 250, triangle 120 yields the node at 100. The range check that follows rejects triangles
        // in a gap between nodes.
        auto after = std::upper_bound(nodes.begin(), nodes.end(), cell.first_triangle,
                                      [](uint32_t first, const SceneNode* n) { return first < n->first_triangle; });
        if (after != nodes.begin()) {
            const SceneNode* node = *(after - 1);
            if (cell.first_triangle < uint64_t(node->first_triangle) + node->triangle_count &&
                !is_identity(node->pending_transform))
                m = &node->pending_transform;
        }
        // A cell is dropped only when all eight corners lie beyond the same plane, so one that
        // straddles the view stays in.
        bool all_behind = true, all_left = true, all_right = true, all_below = true, all_above = true;
        for (int k = 0; k < 8; ++k) {
            const float corner[3] = {(k & 1) ? cell.bounds_max[0] : cell.bounds_min[0],
                                     (k & 2) ? cell.bounds_max[1] : cell.bounds_min[1],
                                     (k & 4) ? cell.bounds_max[2] : cell.bounds_min[2]};
            const D3 p = m ? of(place(*m, corner)) : D3{corner[0], corner[1], corner[2]};
            const D3 d = p - eye;
            const double x = dot(d, forward), y = dot(d, right), z = dot(d, up);
            const double y_limit = ortho ? h * aspect : x * t * aspect, z_limit = ortho ? h : x * t;
            all_behind = all_behind && x < near_z;
            all_left = all_left && y < -y_limit;
            all_right = all_right && y > y_limit;
            all_below = all_below && z < -z_limit;
            all_above = all_above && z > z_limit;
        }
        if (all_behind || all_left || all_right || all_below || all_above) continue;
        const D3 centre = m ? of(place(*m, cell.centre)) : D3{cell.centre[0], cell.centre[1], cell.centre[2]};
        const double depth = dot(centre - eye, forward);
        // Density is taken at the cell centre for the whole cell; a centre nearer than the near
        // plane, or behind it, counts as lying on it.
        double u = ortho ? ortho_density : focal / std::max(near_z, depth);
        if (m) u *= largest_axis_scale(*m);
        const size_t end = std::min<size_t>(coverage.entries.size(), size_t(cell.first_entry) + cell.entry_count);
        for (size_t e = cell.first_entry; e < end; ++e) {
            // q is the pixels one texture repeat spans. Level 4 at u = 54 gives 4 * 54 = 216, log2
            // is about 7.75, and so bin 8, standing for 256. Anything at or below 1 goes to bin 0
            // and anything huge to bin 15.
            const double q = std::exp2(coverage.entries[e].level / 2.0) * u;
            const size_t bin = q <= 1 ? 0 : std::min<size_t>(15, size_t(std::ceil(std::log2(q))));
            // Weighting by area times u squared approximates the pixels covered, so near surfaces
            // outweigh distant ones.
            bins[cell.texture][bin] += double(coverage.entries[e].area) * u * u;
        }
    }
    for (size_t k = 0; k < texture_count; ++k) need[k] = power_of_two_at_95_percent(bins[k]);
    return need;
}

}  // namespace tarnwick
