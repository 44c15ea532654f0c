/*
 * Builds a bone hierarchy for a mesh from its shape alone. read_shape_skeleton fills the grid,
 * measures how deep each solid cell lies and splits the solid into connected pieces;
 * trace_shape_component then lays a trunk and branches through each large piece, adding to one
 * shared ShapeJoints list. A joint is appended after its parent, an order build_shape_bones relies
 * on when it turns the list into bones. The scene is not changed until tracing has succeeded, so a
 * failed or cancelled run leaves it as it was.
 */
#include "tarnwick/rig/fit/shape_skeleton.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "rig/fit/grid_steps.h"
#include "scene/scene_math.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {

using sm::cross;
using sm::dot;
using sm::length;
using sm::sub;

namespace {

float dist2(const Vec3& a, const Vec3& b) {
    const Vec3 d = sub(a, b);
    return dot(d, d);
}

// The first limit counts the pieces that yielded joints; the second holds for each piece and comes
// on top of its trunk of up to two chains. Together they allow at most 8 * (2 + 12) = 112 chains.
constexpr size_t kMaxTracedPieces = 8;
constexpr int kMaxBranches = 12;

}  // namespace

// Flood-fills the solid cells with an explicit stack, which large pieces would overflow as
// recursion. It also notes the cell of each piece with the greatest boundary distance. A boundary
// field of the wrong size, such as the empty one left by a cancelled run, gives no pieces.
std::vector<ShapeComponent> find_shape_components(const ShapeGrid& g, const std::vector<float>& boundary) {
    std::vector<ShapeComponent> out;
    if (g.cells.empty() || boundary.size() != g.cells.size()) return out;
    std::vector<uint8_t> visited(g.cells.size(), 0);
    std::vector<int64_t> stack;
    for (size_t start = 0; start < g.cells.size(); ++start) {
        if (visited[start] || g.cells[start] == ShapeOutside) continue;
        ShapeComponent comp;
        // Starts below any distance, so that the first cell taken always becomes the deepest so
        // far.
        float deepest = -1;
        visited[start] = 1;
        stack.push_back(int64_t(start));
        while (!stack.empty()) {
            const int64_t c = stack.back();
            stack.pop_back();
            comp.cells.push_back(c);
            if (boundary[size_t(c)] > deepest) {
                deepest = boundary[size_t(c)];
                comp.deepest = c;
            }
            fit::for_each_neighbour(g, c, [&](int64_t n, float) {
                if (visited[size_t(n)] || !fit::solid(g, n)) return;
                // Marked when pushed, not when popped, so that a cell with several visited
                // neighbours is stacked and counted once.
                visited[size_t(n)] = 1;
                stack.push_back(n);
            });
        }
        out.push_back(std::move(comp));
    }
    // Largest piece first, so the limit on traced pieces drops the small ones; pieces of equal
    // size keep their scan order.
    std::stable_sort(out.begin(), out.end(),
                     [](const ShapeComponent& a, const ShapeComponent& b) { return a.cells.size() > b.cells.size(); });
    return out;
}

// Skips infinite values, which mark cells the distance search did not reach. A negative cell in
// the result means that nothing qualified, which is also the outcome for the empty field of a
// cancelled search.
FarthestCell farthest_cell(const std::vector<int64_t>& cells, const std::vector<float>& field) {
    FarthestCell best;
    for (int64_t c : cells) {
        if (c < 0 || size_t(c) >= field.size()) continue;
        const float v = field[size_t(c)];
        if (!std::isfinite(v)) continue;
        if (best.cell < 0 || v > best.distance) {
            best.cell = c;
            best.distance = v;
        }
    }
    return best;
}

// Walks from start to the source of a distance field by moving to the lowest neighbour each time.
// Every step must lower the value, so the path can't loop; it ends at a value of 0 or where no
// neighbour is lower. From 3.0 with neighbours at 2.0 and 1.6 it takes 1.6.
std::vector<int64_t> descent_path(const ShapeGrid& g, const std::vector<float>& field, int64_t start) {
    std::vector<int64_t> path;
    if (start < 0 || size_t(start) >= g.cells.size() || field.size() != g.cells.size()) return path;
    path.push_back(start);
    int64_t at = start;
    for (size_t step = 0; step < g.cells.size(); ++step) {
        if (field[size_t(at)] <= 0) break;
        int64_t best = -1;
        float best_value = field[size_t(at)];
        fit::for_each_neighbour(g, at, [&](int64_t n, float) {
            if (!fit::solid(g, n)) return;
            if (field[size_t(n)] < best_value) {
                best_value = field[size_t(n)];
                best = n;
            }
        });
        if (best < 0) break;
        path.push_back(best);
        at = best;
    }
    return path;
}

// Shortest paths hug the inside of bends, so a joint is moved to the deepest solid cell in the 7 x
// 7 x 7 block around its path cell. On a tie the given cell stays. The cell must be a valid index.
Vec3 medial_cell_near(const ShapeGrid& g, const std::vector<float>& boundary, int64_t cell) {
    int64_t best = cell;
    float best_d = boundary[size_t(cell)];
    const CellCoords c = cell_coords(g, cell);
    for (int dz = -3; dz <= 3; ++dz)
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int64_t x = c.x + dx, y = c.y + dy, z = c.z + dz;
                if (!fit::in_grid(g, x, y, z)) continue;
                const int64_t n = fit::cell_index(g, x, y, z);
                if (fit::solid(g, n) && boundary[size_t(n)] > best_d) {
                    best_d = boundary[size_t(n)];
                    best = n;
                }
            }
    return cell_centre(g, best);
}

void cover_path(const ShapeGrid& g, const std::vector<int64_t>& path, float radius, std::vector<uint8_t>& covered,
                std::vector<int64_t>& seeds) {
    // A radius of 2.5 with a cell of 1 rounds to 3, which covers a cube 7 cells wide around each
    // path cell. The minimum of 1 makes even a tiny radius cover the direct neighbours.
    const int64_t h = std::max<int64_t>(1, int64_t(std::lround(radius / g.cell)));
    for (int64_t cell : path) {
        const CellCoords c = cell_coords(g, cell);
        for (int64_t dz = -h; dz <= h; ++dz)
            for (int64_t dy = -h; dy <= h; ++dy)
                for (int64_t dx = -h; dx <= h; ++dx) {
                    const int64_t x = c.x + dx, y = c.y + dy, z = c.z + dz;
                    if (!fit::in_grid(g, x, y, z)) continue;
                    const int64_t n = fit::cell_index(g, x, y, z);
                    // The covered flags keep a cell from entering seeds twice, although the cubes
                    // of neighbouring path cells overlap heavily. Both lists carry over from call
                    // to call.
                    if (!fit::solid(g, n) || covered[size_t(n)]) continue;
                    covered[size_t(n)] = 1;
                    seeds.push_back(n);
                }
    }
}

// Places joints along a path at roughly even spacing and returns the index of the last one. With a
// parent, path[0] gets no joint, as the parent stands in for it; with parent -1 a root joint is
// made there. first_out receives the joint the chain starts from, so a second chain can share it.
int32_t add_chain_joints(const ShapeGrid& g, const std::vector<float>& boundary, const std::vector<int64_t>& path,
                         int32_t parent, int32_t chain, float spacing, ShapeJoints& joints, int32_t* first_out) {
    if (path.empty()) {
        if (first_out) *first_out = parent;
        return parent;
    }
    auto append = [&](const Vec3& p, int32_t par) {
        joints.positions.push_back(p);
        joints.parents.push_back(par);
        joints.chains.push_back(chain);
        return int32_t(joints.positions.size() - 1);
    };
    int32_t previous = parent;
    if (parent < 0) previous = append(medial_cell_near(g, boundary, path[0]), -1);
    if (first_out) *first_out = previous;
    float sum = 0;
    for (size_t i = 1; i < path.size(); ++i) {
        sum += length(sub(cell_centre(g, path[i]), cell_centre(g, path[i - 1])));
        const bool last = i + 1 == path.size();
        // With spacing 3 and unit steps along 8 cells, joints fall at cells 3 and 6, and at 7
        // because the end of the path always gets one.
        if (!last && sum < spacing) continue;
        const Vec3 p = medial_cell_near(g, boundary, path[i]);
        // Centring can pull a joint back towards the one before it. If less than half the spacing
        // remains, the joint is dropped; sum is not reset, so the next cell is tried at once.
        if (!last && previous >= 0 && length(sub(p, joints.positions[size_t(previous)])) < spacing / 2) continue;
        previous = append(p, previous);
        sum = 0;
    }
    return previous;
}

int32_t nearest_joint(const ShapeJoints& joints, const Vec3& point) {
    int32_t best = -1;
    float best_d = std::numeric_limits<float>::infinity();
    for (size_t j = 0; j < joints.positions.size(); ++j) {
        const float d = dist2(joints.positions[j], point);
        // The test for best < 0 accepts the first joint whatever its distance, so -1 is returned
        // only for an empty list.
        if (best < 0 || d < best_d) {
            best = int32_t(j);
            best_d = d;
        }
    }
    return best;
}

void trace_shape_component(const ShapeGrid& g, const std::vector<float>& B, const ShapeComponent& K, float diag,
                           int32_t& counter, ShapeJoints& joints, const AutorigRequest& request) {
    if (K.deepest < 0) return;
    // Two sweeps find a long axis of the piece: the cell farthest from the deepest one is one end,
    // and the cell farthest from that end is the other. d2 then holds distances from the first
    // end, so descending it from the second gives the trunk.
    const std::vector<float> d1 = geodesic_distance(g, {K.deepest}, 0, request.cancel, request.cancel_user);
    const FarthestCell a = farthest_cell(K.cells, d1);
    if (a.cell < 0) return;
    const std::vector<float> d2 = geodesic_distance(g, {a.cell}, 0, request.cancel, request.cancel_user);
    const FarthestCell e = farthest_cell(K.cells, d2);
    if (e.cell < 0) return;
    const float L = e.distance;
    const float r = B[size_t(K.deepest)];
    // The trunk must be long both for the model and for its own thickness. With diag 10 and r 0.3
    // the limits are 0.8 and 1.5, so L must reach 1.5; a ball-like piece fails and gets no joints.
    if (L < 0.08f * diag || (r > 0 && L < 5 * r)) return;
    const std::vector<int64_t> path = descent_path(g, d2, e.cell);
    if (path.size() < 2) return;

    const Vec3 deep = cell_centre(g, K.deepest);
    size_t m = 0;
    float best = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < path.size(); ++i) {
        const float d = dist2(cell_centre(g, path[i]), deep);
        if (d < best) {
            best = d;
            m = i;
        }
    }
    // The trunk is cut at its cell closest to the deepest point, so that the root sits in the body
    // and not at a tip. Both parts keep that cell and run away from it: 10 cells cut at 4 give 4
    // to 9 and 4 down to 0.
    const std::vector<int64_t> part1(path.begin() + std::ptrdiff_t(m), path.end());
    std::vector<int64_t> part2(path.begin(), path.begin() + std::ptrdiff_t(m) + 1);
    std::reverse(part2.begin(), part2.end());
    const float spacing = 0.09f * diag;

    int32_t hub = -1;
    // Chain numbers come from a counter shared by all pieces, which keeps the bone names built
    // from them distinct.
    add_chain_joints(g, B, part1, -1, counter++, spacing, joints, &hub);
    if (part2.size() >= 2 && hub >= 0) add_chain_joints(g, B, part2, hub, counter++, spacing, joints, nullptr);

    std::vector<uint8_t> covered(g.cells.size(), 0);
    std::vector<int64_t> seeds;
    cover_path(g, path, 2.5f * g.cell, covered, seeds);
    for (int branch_count = 0; branch_count < kMaxBranches; ++branch_count) {
        if (request.cancelled()) return;
        // The distance is measured from everything covered so far, so the farthest cell is the tip
        // of the longest limb still without bones. Each accepted branch adds to the seeds and is
        // not found again.
        const std::vector<float> d = geodesic_distance(g, seeds, 0, request.cancel, request.cancel_user);
        const FarthestCell t = farthest_cell(K.cells, d);
        if (t.cell < 0 || t.distance < 0.08f * diag) return;
        std::vector<int64_t> branch = descent_path(g, d, t.cell);
        if (branch.size() < 2) return;
        // The path ends on covered ground, and J is the depth there. A limb shorter than five
        // times that depth is taken as a bulge of the body: with J 0.2 it has to be at least 1.0
        // long.
        const float J = B[size_t(branch.back())];
        if (J > 0 && t.distance < 5 * J) return;
        // Turned round so that the chain grows from the body out to the tip, with its first cell
        // next to the joint it hangs from.
        std::reverse(branch.begin(), branch.end());
        const int32_t parent = nearest_joint(joints, cell_centre(g, branch.front()));
        add_chain_joints(g, B, branch, parent, counter++, spacing, joints, nullptr);
        cover_path(g, branch, 2.5f * g.cell, covered, seeds);
    }
}

bool read_shape_skeleton(Scene& scene, AutorigReport* report_out, const AutorigRequest& request) {
    AutorigReport report = report_out ? *report_out : AutorigReport{};
    report.ok = 0;
    report.source = 0;
    auto finish = [&](bool result) {
        if (report_out) *report_out = report;
        return result;
    };
    if (scene.positions.empty() || scene.indices.size() < 3) {
        report.message = "there is no geometry to rig";
        return finish(false);
    }
    // Clamped to one above the maximum before the cast: a huge unsigned value can't turn negative,
    // and fill_shape_grid still refuses it.
    const int32_t resolution = int32_t(std::min<uint32_t>(request.resolution, uint32_t(kShapeGridMaxResolution + 1)));
    const ShapeGrid grid = fill_shape_grid(scene, resolution, request.cancel, request.cancel_user);
    if (grid.cells.empty() || request.cancelled()) {
        report.message = "the shape could not be filled in";
        return finish(false);
    }
    const std::vector<float> B = boundary_distance(grid, request.cancel, request.cancel_user);
    if (B.empty()) {  // cancelled
        report.message = "the shape could not be filled in";
        return finish(false);
    }
    // The diagonal is the yardstick for joint spacing and for the shortest limb, so results do not
    // depend on the scale of the model.
    Bounds vb;
    for (const Vec3& p : scene.positions) sm::grow(vb, p);
    const float diag = length(Vec3{vb.max_x - vb.min_x, vb.max_y - vb.min_y, vb.max_z - vb.min_z});
    if (!(diag > 0)) {
        report.message = "the shape has no size";
        return finish(false);
    }
    const std::vector<ShapeComponent> components = find_shape_components(grid, B);
    if (components.empty()) {
        report.message = "the shape could not be filled in";
        return finish(false);
    }
    size_t total = 0;
    for (const ShapeComponent& c : components) total += c.cells.size();
    // Pieces below 2% of all solid cells are passed over: of 10000 cells, those under 200. For
    // small totals this rounds down to 0 and excludes nothing.
    const auto min_cells = size_t(float(total) * 0.02f);

    ShapeJoints joints;
    int32_t counter = 0;
    size_t traced = 0;
    for (const ShapeComponent& c : components) {
        if (traced >= kMaxTracedPieces) break;
        if (c.cells.size() < min_cells || c.deepest < 0) continue;
        if (request.cancelled()) break;
        const size_t before = joints.positions.size();
        trace_shape_component(grid, B, c, diag, counter, joints, request);
        if (joints.positions.size() > before) ++traced;
    }
    if (request.cancelled()) return finish(false);
    if (joints.positions.size() < 2) {
        report.message = "the shape has no limbs long enough to put a skeleton in";
        return finish(false);
    }
    // The first change to the scene, made after the last check that can fail. The old clips go
    // along with the bones they are replaced with.
    build_shape_bones(scene, joints);
    scene.clips.clear();
    ++scene.revision;
    report.ok = 1;
    report.source = RigSourceShape;
    report.message.clear();
    report.height = diag;
    report.bone_count = scene.bones.size();
    return finish(true);
}

// Replaces the scene's bones with one per joint. All frames are computed in scene space first,
// because a bone's rest transform needs its parent's frame as well as its own.
void build_shape_bones(Scene& scene, const ShapeJoints& joints) {
    const size_t n = joints.positions.size();
    std::vector<int32_t> first_child(n, -1);
    for (size_t j = 0; j < n; ++j) {
        const int32_t p = joints.parents[j];
        if (p >= 0 && size_t(p) < j && first_child[size_t(p)] < 0) first_child[size_t(p)] = int32_t(j);
    }
    std::vector<Mat4> frames(n);
    for (size_t j = 0; j < n; ++j) {
        const Vec3 P = joints.positions[j];
        const int32_t parent = joints.parents[j];
        Vec3 d{0, 0, 0};
        // The bone points at its first child. A joint at the end of a chain keeps the direction it
        // was reached from, and one with neither child nor parent, or with both at the same spot,
        // points up along y.
        if (first_child[j] >= 0) d = sub(joints.positions[size_t(first_child[j])], P);
        if (!(length(d) > 0)) d = parent >= 0 ? sub(P, joints.positions[size_t(parent)]) : Vec3{0, 1, 0};
        if (!(length(d) > 0)) d = {0, 1, 0};
        const Vec3 X = sm::normalize_or_z(d);
        // The helper axis must not be nearly parallel to X, or the cross product would shrink
        // towards zero, so a bone close to vertical uses z. For X = (1, 0, 0) the helper is y,
        // giving Z = (0, 0, 1) and Y = (0, 1, 0).
        const Vec3 ref = std::fabs(X.y) > 0.9f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
        const Vec3 Z = sm::normalize_or_z(cross(X, ref));
        const Vec3 Y = cross(Z, X);
        Mat4& f = frames[j];
        f.m[0] = X.x, f.m[1] = X.y, f.m[2] = X.z, f.m[3] = 0;
        f.m[4] = Y.x, f.m[5] = Y.y, f.m[6] = Y.z, f.m[7] = 0;
        f.m[8] = Z.x, f.m[9] = Z.y, f.m[10] = Z.z, f.m[11] = 0;
        f.m[12] = P.x, f.m[13] = P.y, f.m[14] = P.z, f.m[15] = 1;
    }
    scene.bones.clear();
    std::vector<int32_t> place(n, 0);
    for (size_t j = 0; j < n; ++j) {
        const int32_t parent = joints.parents[j];
        const bool same_chain = parent >= 0 && joints.chains[size_t(parent)] == joints.chains[j];
        // Counts a joint's position in its chain, relying on the parent coming earlier in the
        // list. Chain 0 is named root, limb_0_1, limb_0_2, and a branch off it with chain number 2
        // starts again at limb_2_0.
        place[j] = same_chain ? place[size_t(parent)] + 1 : 0;
        Bone b;
        b.name = (j == 0 && parent < 0) ? std::string("root")
                                        : "limb_" + std::to_string(joints.chains[j]) + "_" + std::to_string(place[j]);
        b.inverse_bind = mat4_inverse(frames[j]);
        // The rest transform is relative to the parent, so the parent's frame is divided out; a
        // bone without a parent keeps its scene-space frame.
        const Mat4 local = parent >= 0 ? mat4_mul(mat4_inverse(frames[size_t(parent)]), frames[j]) : frames[j];
        mat4_decompose(local, b.rest.translation, b.rest.rotation, b.rest.scale);
        b.parent = parent;
        scene.bones.push_back(std::move(b));
    }
}

}  // namespace tarnwick
