/*
 * Finds the digits of a hand or foot as chains of points that run outward from a centre. One
 * reader works on digits built from separate pieces: it gives every elongated piece an axis and
 * links pieces that continue each other. The other fills the region with cells, cuts it into
 * slices across the direction and follows the blobs from slice to slice, which also works on a
 * connected surface. Both start from crop_near_point and return at most five chains, longest
 * first. The piece reader alone fills in knuckles.
 */
#include "tarnwick/rig/fit/digit_chains.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

#include "scene/scene_math.h"
#include "tarnwick/rig/fit/shape_grid.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick {

using namespace sm;

namespace {

// The axis of one piece, with the start on the side of the centre. The width is twice the largest
// distance of a vertex from the axis.
struct DigitSegment {
    Vec3 start, end;
    float width = 0;
};

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t v) {
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

void attach(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
    const uint32_t ra = find_root(parent, a), rb = find_root(parent, b);
    if (ra != rb) parent[ra] = rb;
}

// Chains of equal length keep their order, and those after the fifth are dropped.
void sort_longest_first(std::vector<DigitChain>& chains) {
    std::stable_sort(chains.begin(), chains.end(), [](const DigitChain& a, const DigitChain& b) {
        return polyline_length(a) > polyline_length(b);
    });
    if (chains.size() > 5) chains.resize(5);
}

}  // namespace

// The point at distance x along the chain. A negative x goes back from the first point along e,
// which must have unit length for x to be a distance; an x past the end gives the last point. With
// points at 0, 2 and 5 on a line, x = 3 uses up the first 2 and lands a third of the way into the
// second stretch, at 3.
Vec3 DigitChain::point_at(float x, const Vec3& e) const {
    if (points.empty()) return {};
    if (x <= 0) return add(points[0], mul(e, x));
    float walked = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const float l = length(sub(points[i], points[i - 1]));
        // Repeated points are skipped, as the interpolation divides by this length.
        if (!(l > 0)) continue;
        if (walked + l >= x) return lerp(points[i - 1], points[i], (x - walked) / l);
        walked += l;
    }
    return points.back();
}

// Overwrites the joint positions for which the chain has evidence and leaves the rest as they came
// in. Without knuckles, as in chains from slices, nothing changes.
void DigitChain::snap_to_knuckles(Vec3 positions[3], bool thumb) const {
    if (knuckles.empty()) return;
    if (thumb) {
        const Vec3 d = points.size() >= 2 ? sub(points[1], points[0]) : Vec3{};
        // The first thumb joint lies inside the palm, where no separate segment shows it, so it is
        // placed one segment length behind the first knuckle.
        positions[0] = sub(knuckles[0], d);
        positions[1] = knuckles[0];
        positions[2] = knuckles.size() >= 2 ? knuckles[1] : add(knuckles[0], mul(d, 0.55f));
        return;
    }
    positions[0] = knuckles[0];
    if (knuckles.size() >= 2) positions[1] = knuckles[1];
    if (knuckles.size() >= 3)
        positions[2] = knuckles[2];
    else if (knuckles.size() == 2 && !points.empty())
        positions[2] = add(knuckles[1], mul(sub(points.back(), knuckles[1]), 0.55f));
}

float polyline_length(const DigitChain& chain) {
    float sum = 0;
    for (size_t i = 1; i < chain.points.size(); ++i) sum += length(sub(chain.points[i], chain.points[i - 1]));
    return sum;
}

// Copies the triangles whose three corners lie in the half ball in front of the centre. Vertices
// are renumbered in the order they are first used, so indices of the result do not fit the source
// scene.
Scene crop_near_point(const Scene& scene, const Vec3& centre, const Vec3& direction, float radius) {
    Scene out;
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
    std::unordered_map<uint32_t, uint32_t> copied;
    const size_t n = scene.positions.size();
    const float r2 = radius * radius;
    auto inside = [&](uint32_t v) {
        if (v >= n) return false;
        // Corners may lie up to 2 percent of the radius behind the centre, which keeps triangles
        // that sit right on the cutting plane.
        const Vec3 d = sub(scene.positions[v], centre);
        return dot(d, d) <= r2 && dot(direction, d) >= -0.02f * radius;
    };
    for (size_t t = 0; t + 2 < scene.indices.size(); t += 3) {
        const uint32_t c[3] = {scene.indices[t], scene.indices[t + 1], scene.indices[t + 2]};
        if (!inside(c[0]) || !inside(c[1]) || !inside(c[2])) continue;
        for (uint32_t v : c) {
            auto [it, fresh] = copied.emplace(v, uint32_t(positions.size()));
            if (fresh) {
                positions.push_back(scene.positions[v]);
                grow(out.bounds, scene.positions[v]);
            }
            indices.push_back(it->second);
        }
    }
    out.positions = SharedVec<Vec3>(std::move(positions));
    out.indices = SharedVec<uint32_t>(std::move(indices));
    return out;
}

std::vector<DigitChain> digit_chains_from_pieces(const Scene& scene, const Vec3& centre, const Vec3& direction,
                                                 float radius, float height) {
    const Scene region = crop_near_point(scene, centre, direction, radius);
    const size_t n = region.positions.size();
    if (n == 0) return {};
    std::vector<uint32_t> parent(n);
    for (uint32_t i = 0; i < n; ++i) parent[i] = i;
    // Weld by rounded keys: one sort of the key records.
    struct Record {
        int64_t k[3];
        uint32_t v;
    };
    // Corners that round to the same cell, a hundred-thousandth of the height wide, count as one:
    // for a height of 2 the cell is 0.00002. This joins faces that have their own copies of a
    // corner.
    const double cell = double(height) * 1e-5;
    std::vector<Record> records(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Vec3 p = region.positions[i];
        auto key = [&](float c) {
            const double q = cell > 0 ? std::nearbyint(double(c) / cell) : 0.0;
            // The clamp keeps the value within the range of a 64-bit integer, and a coordinate
            // that is not finite falls to key 0; converting either directly would be undefined.
            return std::isfinite(q) ? int64_t(std::clamp(q, -9.0e18, 9.0e18)) : int64_t(0);
        };
        records[i] = {{key(p.x), key(p.y), key(p.z)}, i};
    }
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        if (a.k[0] != b.k[0]) return a.k[0] < b.k[0];
        if (a.k[1] != b.k[1]) return a.k[1] < b.k[1];
        if (a.k[2] != b.k[2]) return a.k[2] < b.k[2];
        return a.v < b.v;
    });
    // Equal keys are neighbours after the sort, so one pass over adjacent records joins each
    // group.
    for (size_t i = 1; i < n; ++i)
        if (records[i].k[0] == records[i - 1].k[0] && records[i].k[1] == records[i - 1].k[1] &&
            records[i].k[2] == records[i - 1].k[2])
            attach(parent, records[i].v, records[i - 1].v);
    for (size_t t = 0; t + 2 < region.indices.size(); t += 3) {
        attach(parent, region.indices[t], region.indices[t + 1]);
        attach(parent, region.indices[t + 1], region.indices[t + 2]);
    }
    // Pieces in ascending order of their root, vertices ascending.
    std::vector<uint32_t> root(n);
    for (uint32_t i = 0; i < n; ++i) root[i] = find_root(parent, i);
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    // Groups the vertices of a piece into one run, which the loop below takes from first to end.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return root[a] < root[b]; });

    std::vector<DigitSegment> segments;
    for (size_t first = 0; first < n;) {
        size_t end = first;
        while (end < n && root[order[end]] == root[order[first]]) ++end;
        Vec3 c{0, 0, 0};
        for (size_t i = first; i < end; ++i) c = add(c, region.positions[order[i]]);
        c = mul(c, 1.0f / float(end - first));
        Vec3 v = direction;
        // Power iteration for the longest axis: each round multiplies v by the scatter of the
        // vertices around their mean, which turns it towards the direction of greatest spread. It
        // starts from the given direction and keeps the last v if the product vanishes.
        for (int it = 0; it < 12; ++it) {
            Vec3 w{0, 0, 0};
            for (size_t i = first; i < end; ++i) {
                const Vec3 d = sub(region.positions[order[i]], c);
                w = add(w, mul(d, dot(d, v)));
            }
            if (!(length(w) > 0)) break;
            v = normalize_or_up(w);
        }
        // The axis found may point either way; it is turned outward so that start and end have a
        // fixed meaning for the linking.
        if (dot(v, direction) < 0) v = mul(v, -1.0f);
        float tmin = 1e30f, tmax = -1e30f, r = 0;
        for (size_t i = first; i < end; ++i) {
            const Vec3 d = sub(region.positions[order[i]], c);
            const float t = dot(v, d);
            tmin = std::min(tmin, t);
            tmax = std::max(tmax, t);
            r = std::max(r, length(sub(d, mul(v, t))));
        }
        // Keeps pieces that are longer than wide. A piece 3 long with a radius of 0.5 passes,
        // since 3 is above 1.1; a ball of radius 1 is 2 long and falls short of 2.2.
        if (tmax - tmin >= 1.1f * (2 * r)) segments.push_back({add(c, mul(v, tmin)), add(c, mul(v, tmax)), 2 * r});
        first = end;
    }
    // Five digits need at least five pieces. A hand with one connected surface ends here with no
    // chains.
    if (segments.size() < 5) return {};
    // Linking is quadratic in the segments: keep the longest ones, in their
    // order.
    if (segments.size() > kMaxDigitSegments) {
        std::vector<size_t> by_length(segments.size());
        for (size_t i = 0; i < by_length.size(); ++i) by_length[i] = i;
        std::stable_sort(by_length.begin(), by_length.end(), [&](size_t a, size_t b) {
            return length(sub(segments[a].end, segments[a].start)) > length(sub(segments[b].end, segments[b].start));
        });
        by_length.resize(kMaxDigitSegments);
        // Sorting the chosen indices restores the original order of the segments, which the greedy
        // linking below depends on.
        std::sort(by_length.begin(), by_length.end());
        std::vector<DigitSegment> kept;
        for (size_t i : by_length) kept.push_back(segments[i]);
        segments.swap(kept);
    }

    const size_t m = segments.size();
    // link holds the segment that follows, or -1. claimed marks segments that already follow
    // another, so no segment gets two predecessors and the chains cannot merge.
    std::vector<int32_t> link(m, -1);
    std::vector<uint8_t> claimed(m, 0);
    for (size_t j = 0; j < m; ++j) {
        const Vec3 dj = normalize_or_up(sub(segments[j].end, segments[j].start));
        // A gap between two segments must be below 4 percent of the height, 0.08 for a height of
        // 2, and the nearest candidate wins.
        float best = 0.04f * height;
        for (size_t k = 0; k < m; ++k) {
            if (k == j || claimed[k]) continue;
            const Vec3 dk = normalize_or_up(sub(segments[k].end, segments[k].start));
            // A cosine of 0.7 allows a bend of about 45 degrees between neighbouring segments.
            if (dot(dk, dj) < 0.7f) continue;
            const Vec3 g = sub(segments[k].start, segments[j].end);
            // Splits the gap into a part along the segment and a part sideways. The next segment
            // has to start ahead of this one's end and no more than 0.6 of its width off the axis,
            // which keeps the neighbouring finger out.
            const float a = dot(g, dj);
            if (a < 0) continue;
            if (length(sub(g, mul(dj, a))) > 0.6f * segments[j].width) continue;
            if (length(g) < best) {
                best = length(g);
                link[j] = int32_t(k);
            }
        }
        if (link[j] >= 0) claimed[size_t(link[j])] = 1;
    }
    std::vector<DigitChain> chains;
    for (size_t head = 0; head < m; ++head) {
        // A chain starts at a segment that follows no other.
        if (claimed[head]) continue;
        DigitChain chain;
        std::vector<uint8_t> seen(m, 0);
        for (int32_t u = int32_t(head); u >= 0 && !seen[size_t(u)]; u = link[size_t(u)]) {
            seen[size_t(u)] = 1;
            if (chain.knuckles.size() >= 3) break;
            const DigitSegment& s = segments[size_t(u)];
            // A wide gap stands for a bone of its own, so the end before it counts as a knuckle
            // too. If one segment ends at 3 and the next runs from 5 to 8, the gap of 2 exceeds
            // half of 3 and both 3 and 5 become knuckles; a next segment from 4 to 7 adds only the
            // 4.
            if (!chain.points.empty() &&
                length(sub(s.start, chain.points.back())) > 0.5f * length(sub(s.end, s.start)))
                chain.knuckles.push_back(chain.points.back());
            if (chain.knuckles.size() < 3) chain.knuckles.push_back(s.start);
            chain.points.push_back(s.start);
            chain.points.push_back(s.end);
        }
        // A single knuckle is too little to tell a digit from a stray piece.
        if (chain.knuckles.size() < 2) continue;
        // How far in front of the centre the chain begins, measured along the direction.
        chain.base = dot(sub(chain.points[0], centre), direction);
        chains.push_back(std::move(chain));
    }
    sort_longest_first(chains);
    return chains;
}

std::vector<DigitChain> digit_chains_from_slices(const Scene& scene, const Vec3& centre, const Vec3& direction,
                                                 float radius, float height) {
    const Scene region = crop_near_point(scene, centre, direction, radius);
    if (region.indices.size() < 3) return {};
    const ShapeGrid grid = fill_shape_grid(region, 128);
    if (grid.cells.empty()) return {};
    const float c = grid.cell;
    const Vec3 n = normalize_or_up(direction);
    // The helper axis must not be close to parallel with n, or the cross product would nearly
    // vanish.
    const Vec3 side = std::fabs(n.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 u = normalize_or_up(cross(n, side));
    const Vec3 v = cross(n, u);
    // The number of slices that covers the radius, plus one: a radius of 1 with cells of 0.25
    // gives 5, and 11 pixels across. The negated test also rejects a value that is not a number,
    // and a cell size of zero fails the upper limit.
    const double t_d = std::ceil(double(radius) / double(c)) + 1;
    if (!(t_d > 0) || t_d > 4096) return {};
    const int64_t t = int64_t(t_d);
    const int64_t w = 2 * t + 1;
    // Per slice, per pixel: the cells' centre sum and count. Only the pixels
    // and slices the filled cells reach are kept: a crop much smaller than
    // the radius would otherwise take t * (2t + 1)^2 pixels, most of them
    // empty (gigabytes on a fine figure).
    struct Pixel {
        Vec3 sum;
        uint32_t count = 0;
    };
    struct Hit {
        int64_t cell, slice, col, row;
    };
    std::vector<Hit> hits;
    // These start out inverted, so without a single hit the box and the slice count come out as
    // zero.
    int64_t col0 = w, col1 = -1, row0 = w, row1 = -1, last_slice = -1;
    for (int64_t z = 0; z < grid.nz; ++z)
        for (int64_t y = 0; y < grid.ny; ++y)
            for (int64_t x = 0; x < grid.nx; ++x) {
                const int64_t idx = (int64_t(grid.ny) * z + y) * grid.nx + x;
                if (grid.cells[size_t(idx)] == ShapeOutside) continue;
                const Vec3 p = cell_centre(grid, idx);
                const Vec3 r = sub(p, centre);
                const float a = dot(n, r);
                if (a < 0) continue;
                const int64_t s = int64_t(a / c);
                if (s >= t) continue;
                // Rounding down keeps pixels of equal width on both sides of the axis; plain
                // truncation would merge offsets of -0.5 and 0.5 into one column. Adding t moves
                // the range to 0..2t.
                const int64_t col = t + int64_t(std::floor(dot(u, r) / c));
                const int64_t row = t + int64_t(std::floor(dot(v, r) / c));
                if (col < 0 || col > 2 * t || row < 0 || row > 2 * t) continue;
                hits.push_back({idx, s, col, row});
                col0 = std::min(col0, col);
                col1 = std::max(col1, col);
                row0 = std::min(row0, row);
                row1 = std::max(row1, row);
                last_slice = std::max(last_slice, s);
            }
    const int64_t bw = std::max<int64_t>(0, col1 - col0 + 1), bh = std::max<int64_t>(0, row1 - row0 + 1);
    std::vector<std::vector<Pixel>> slices(size_t(last_slice + 1), std::vector<Pixel>(size_t(bw * bh)));
    for (const Hit& h : hits) {
        Pixel& px = slices[size_t(h.slice)][size_t((h.col - col0) + (h.row - row0) * bw)];
        px.sum = add(px.sum, cell_centre(grid, h.cell));
        ++px.count;
    }
    // The smallest blob that counts is an area relative to the height, expressed in cells. For a
    // height of 1, cells of 1/512 give 4; cells of 1/128 would give 0 and are raised to 2.
    const uint32_t min_cells =
        uint32_t(std::max(2.0, std::floor(1.6e-5 * double(height) * double(height) / (double(c) * double(c)))));
    std::vector<std::vector<Vec3>> blobs(static_cast<size_t>(t));
    std::vector<uint8_t> visited;
    std::vector<int64_t> stack;
    // Flood fill over the eight neighbours of a pixel. Pixels are marked when pushed, so none
    // enters the stack twice, and each blob is reduced to the mean of its cell centres.
    for (int64_t s = 0; s <= last_slice; ++s) {
        const std::vector<Pixel>& px = slices[size_t(s)];
        visited.assign(px.size(), 0);
        for (int64_t i = 0; i < int64_t(px.size()); ++i) {
            if (!px[size_t(i)].count || visited[size_t(i)]) continue;
            Vec3 sum{0, 0, 0};
            uint32_t count = 0;
            visited[size_t(i)] = 1;
            stack.assign(1, i);
            while (!stack.empty()) {
                const int64_t q = stack.back();
                stack.pop_back();
                sum = add(sum, px[size_t(q)].sum);
                count += px[size_t(q)].count;
                const int64_t qx = q % bw, qy = q / bw;
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dx = -1; dx <= 1; ++dx) {
                        const int64_t nx = qx + dx, ny = qy + dy;
                        if (nx < 0 || ny < 0 || nx >= bw || ny >= bh) continue;
                        const int64_t m = nx + ny * bw;
                        if (px[size_t(m)].count && !visited[size_t(m)]) {
                            visited[size_t(m)] = 1;
                            stack.push_back(m);
                        }
                    }
            }
            if (count >= min_cells) blobs[size_t(s)].push_back(mul(sum, 1.0f / float(count)));
        }
    }
    // H is the last slice with a blob. J is the slice with the most blobs between 45 percent of H
    // and H, the first one on a tie; the digits are most clearly apart there. With H = 10 the
    // search starts at slice 4.
    int64_t H = -1;
    for (int64_t s = 0; s < t; ++s)
        if (!blobs[size_t(s)].empty()) H = s;
    if (H < 0) return {};
    int64_t J = int64_t(std::floor(0.45 * double(H)));
    for (int64_t s = J; s <= H; ++s)
        if (blobs[size_t(s)].size() > blobs[size_t(J)].size()) J = s;
    if (blobs[size_t(J)].size() < 2) return {};

    // The nearest blob of slice s, measured across the direction only, so slices missed on the way
    // do not count against it. A blob three cells or more to the side is not taken, and -1 means
    // none.
    auto candidate = [&](const Vec3& q, int64_t s) -> int64_t {
        int64_t best = -1;
        float best_d = 3 * c;
        for (size_t b = 0; b < blobs[size_t(s)].size(); ++b) {
            const Vec3 d = sub(blobs[size_t(s)][b], q);
            const float off = length(sub(d, mul(n, dot(d, n))));
            if (off < best_d) {
                best_d = off;
                best = int64_t(b);
            }
        }
        return best;
    };
    // One number per blob: blob 2 of slice 3 is 3074. The numbers stay distinct while a slice
    // holds fewer than 1024 blobs.
    auto blob_id = [](int64_t s, int64_t b) { return s * 1024 + b; };
    struct Track {
        std::vector<Vec3> forward, backward;
        // Ids of the blobs in backward, entry for entry. The forward part has none.
        std::vector<int64_t> ids;
    };
    // A walk from q through the slices first, first + step, ... while inside
    // 0..H: each found candidate becomes q and goes to `take`, which may end
    // the walk; more than 3 misses in a row end it too.
    auto walk = [&](Vec3 q, int64_t first, int64_t step, auto&& take) {
        int misses = 0;
        for (int64_t s = first; s >= 0 && s <= H && misses <= 3; s += step) {
            const int64_t b = candidate(q, s);
            if (b < 0) {
                ++misses;
                continue;
            }
            if (!take(s, b)) return;
            misses = 0;
            q = blobs[size_t(s)][size_t(b)];
        }
    };
    // One track per blob of slice J, followed outward to the tip and back towards the centre.
    std::vector<Track> tracks(blobs[size_t(J)].size());
    for (size_t o = 0; o < tracks.size(); ++o) {
        Track& tr = tracks[o];
        walk(blobs[size_t(J)][o], J + 1, 1, [&](int64_t s, int64_t b) {
            tr.forward.push_back(blobs[size_t(s)][size_t(b)]);
            return true;
        });
        walk(blobs[size_t(J)][o], J - 1, -1, [&](int64_t s, int64_t b) {
            tr.backward.push_back(blobs[size_t(s)][size_t(b)]);
            tr.ids.push_back(blob_id(s, b));
            return true;
        });
    }
    // Asks whether a backward walk other than self passed this blob. Passing tracks.size() as self
    // excludes none of them.
    auto in_other = [&](int64_t id, size_t self) {
        for (size_t k = 0; k < tracks.size(); ++k) {
            if (k == self) continue;
            if (std::find(tracks[k].ids.begin(), tracks[k].ids.end(), id) != tracks[k].ids.end()) return true;
        }
        return false;
    };
    std::vector<DigitChain> chains;
    for (size_t o = 0; o < tracks.size(); ++o) {
        const Track& tr = tracks[o];
        // Going back, digits run into the same blob where they join the palm. The track is cut at
        // the first shared blob, so the chain begins where the digit stands alone.
        size_t cut = tr.ids.size();
        for (size_t i = 0; i < tr.ids.size(); ++i)
            if (in_other(tr.ids[i], o)) {
                cut = i;
                break;
            }
        DigitChain chain;
        // The backward part was collected from J towards the centre, so it is added in reverse to
        // make the points run outward.
        for (size_t i = cut; i-- > 0;) chain.points.push_back(tr.backward[i]);
        chain.points.push_back(blobs[size_t(J)][o]);
        chain.points.insert(chain.points.end(), tr.forward.begin(), tr.forward.end());
        // Fewer than four points are too short for a digit.
        if (chain.points.size() < 4) continue;
        chain.base = dot(sub(chain.points[0], centre), n);
        chains.push_back(std::move(chain));
    }
    // A digit that ends before slice J, such as a short thumb, has no track. The longest walk
    // outward through blobs that no backward walk has passed is taken as one more chain, if it has
    // four points or more.
    if (chains.size() < 5) {
        auto tracked = [&](int64_t id) { return in_other(id, tracks.size()); };
        std::vector<Vec3> best;
        for (int64_t s = 1; s < J; ++s)
            for (size_t b = 0; b < blobs[size_t(s)].size(); ++b) {
                if (tracked(blob_id(s, int64_t(b)))) continue;
                std::vector<Vec3> points{blobs[size_t(s)][b]};
                walk(points[0], s + 1, 1, [&](int64_t k, int64_t cb) {
                    if (tracked(blob_id(k, cb))) return false;
                    points.push_back(blobs[size_t(k)][size_t(cb)]);
                    return true;
                });
                if (points.size() > best.size()) best = std::move(points);
            }
        if (best.size() >= 4) {
            DigitChain chain;
            chain.points = std::move(best);
            chain.base = dot(sub(chain.points[0], centre), n);
            chains.push_back(std::move(chain));
        }
    }
    sort_longest_first(chains);
    return chains;
}

}  // namespace tarnwick
