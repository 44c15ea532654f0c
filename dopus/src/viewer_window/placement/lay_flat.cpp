#include "viewer_window/placement/lay_flat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/object_ops.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/jobs/job_start.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/tasks/print_passes.h"

namespace tarnwick::dopus {

namespace {

using vec::cross;
using vec::sub;
using vec::transform_point;

float along(const Vec3& v, bool z_up) { return z_up ? v.z : v.y; }

struct FaceGroup {
    double area = 0;
    double nx = 0, ny = 0, nz = 0;
};

// The scene's nodes under their world matrices, as one triangle list.
void world_triangles(const Scene& scene, std::vector<Vec3>& positions, std::vector<uint32_t>& indices) {
    const size_t index_count = scene.indices.size();
    positions.assign(scene.positions.begin(), scene.positions.end());
    indices.clear();
    if (scene.nodes.empty()) {
        indices.assign(scene.indices.begin(), scene.indices.end());
        return;
    }
    std::vector<PrintPart> parts;
    parts.reserve(scene.nodes.size());
    for (const SceneNode& node : scene.nodes)
        parts.push_back({node.first_vertex, node.vertex_count, node.pending_transform});
    place_parts(positions, parts);
    for (const SceneNode& node : scene.nodes) {
        const uint64_t t0 = uint64_t(node.first_triangle) * 3;
        const uint64_t t1 = std::min<uint64_t>(t0 + uint64_t(node.triangle_count) * 3, index_count);
        for (uint64_t i = t0; i < t1; ++i) indices.push_back(scene.indices[i]);
    }
}

}  // namespace

bool largest_flat_face(std::span<const Vec3> positions, std::span<const uint32_t> indices, Vec3& normal,
                       double& area) {
    Bounds box;
    for (const Vec3& p : positions) {
        box.min_x = std::min(box.min_x, p.x), box.max_x = std::max(box.max_x, p.x);
        box.min_y = std::min(box.min_y, p.y), box.max_y = std::max(box.max_y, p.y);
        box.min_z = std::min(box.min_z, p.z), box.max_z = std::max(box.max_z, p.z);
    }
    if (!box.valid()) return false;
    const double extent = std::max({double(box.max_x - box.min_x), double(box.max_y - box.min_y),
                                    double(box.max_z - box.min_z), 1e-9});
    // Half a degree of normal, a thousandth of the extent of plane offset.
    const double normal_step = 0.5 * 3.14159265358979 / 180, plane_step = extent / 1000;
    std::unordered_map<uint64_t, FaceGroup> groups;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        if (a >= positions.size() || b >= positions.size() || c >= positions.size()) continue;
        const Vec3 n = cross(sub(positions[b], positions[a]), sub(positions[c], positions[a]));
        const double twice = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
        if (!(twice > 0) || !std::isfinite(twice)) continue;
        const double ux = n.x / twice, uy = n.y / twice, uz = n.z / twice;
        const double offset = ux * positions[a].x + uy * positions[a].y + uz * positions[a].z;
        // Keyed by the normal's two angles and the plane's offset.
        const auto q = [](double v, double step) { return uint64_t(int64_t(std::llround(v / step)) & 0x1FFFFF); };
        const uint64_t key = q(std::acos(std::clamp(uz, -1.0, 1.0)), normal_step) << 42 |
                             q(std::atan2(uy, ux) * std::sqrt(std::max(0.0, 1 - uz * uz)), normal_step) << 21 |
                             q(offset, plane_step);
        FaceGroup& g = groups[key];
        g.area += twice / 2;
        g.nx += n.x / 2, g.ny += n.y / 2, g.nz += n.z / 2;
    }
    const FaceGroup* best = nullptr;
    for (const auto& [key, g] : groups)
        if (!best || g.area > best->area) best = &g;
    if (!best) return false;
    const double l = std::sqrt(best->nx * best->nx + best->ny * best->ny + best->nz * best->nz);
    if (!(l > 0)) return false;
    normal = {float(best->nx / l), float(best->ny / l), float(best->nz / l)};
    area = best->area;
    return true;
}

FlatFaceMeasure flat_face_of(const Scene& scene) {
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
    world_triangles(scene, positions, indices);
    FlatFaceMeasure m;
    if (!largest_flat_face(positions, indices, m.normal, m.area)) return FlatFaceMeasure{};
    m.measured = true;
    if (!scene.nodes.empty()) m.frame = scene.nodes[0].pending_transform;
    return m;
}

bool measure_flat_face(const Scene& scene, bool model_shown, PlacementState& placement) {
    placement.flat_face = FlatFaceMeasure{};
    if (!model_shown) return false;
    placement.flat_face = flat_face_of(scene);
    return placement.flat_face.measured;
}

PrintTicket print_ticket(const ViewerState& s) {
    return {s.content_kind == ContentKind::model, s.decode_ticket, s.adopted_ticket, s.file_path};
}

namespace {

void show_flat_face(const PlacementState& placement, DisplayPanel& panel) {
    panel.flat_face_found = placement.flat_face.measured;
    panel.flat_face_area = placement.flat_face.area;
    panel.refresh_print_cards();
}

// The shown print check is the print card's: closed or not, and the volume.
void show_print_check(const PlacementState& placement, DisplayPanel& panel, const PrintCheck& check) {
    panel.health_measured = check.measured;
    panel.model_volume = check.volume;
    panel.open_edges = check.open_edges;
    panel.shared_edges = check.shared_edges;
    show_flat_face(placement, panel);
}

void free_flat_face(WPARAM, LPARAM lparam) { delete reinterpret_cast<FlatFaceMeasured*>(lparam); }

// A result that reaches a window without state (or the teardown drain) is
// freed through the table; installed before any window exists.
const bool g_flat_face_freer_installed = [] {
    set_payload_freer(VWM_PRINT_MEASURED, &free_flat_face);
    return true;
}();

}  // namespace

namespace {

// The measuring job over `geometry`, which it alone holds (its arrays may be
// shared read-only with the shown scene).
bool start_print_job(const PrintTicket& shown, HWND window, std::shared_ptr<const Scene> geometry, bool composed) {
    const uint64_t ticket = shown.decode_ticket, adopted = shown.adopted_ticket;
    const std::wstring path = shown.path;
    return start_record_job<FlatFaceMeasured>(
        window, VWM_PRINT_MEASURED, [geometry = std::move(geometry), ticket, adopted, path, composed] {
            auto result = std::make_unique<FlatFaceMeasured>();
            result->decode_ticket = ticket;
            result->adopted_ticket = adopted;
            result->path = path;
            result->composed = composed;
            if (!composed) result->face = flat_face_of(*geometry);
            result->check = measure_print_guarded(*geometry, pool_print_reductions());
            return result;
        });
}

}  // namespace

bool start_flat_face_measure(const Scene& scene, const PrintTicket& shown, PlacementState& placement,
                             DisplayPanel& panel, HWND window) {
    (void)g_flat_face_freer_installed;
    placement.flat_face = FlatFaceMeasure{};
    show_print_check(placement, panel, PrintCheck{});
    if (!shown.model_shown || scene.indices.empty() || !window) return false;
    // The job reads its own copy: the arrays are shared, the nodes copied.
    auto geometry = std::make_shared<Scene>();
    geometry->positions = scene.positions;
    geometry->indices = scene.indices;
    geometry->nodes = scene.nodes;
    geometry->bounds = scene.bounds;
    const bool started = start_print_job(shown, window, std::move(geometry), false);
    if (!started) TW_WARN("lay flat: no thread to measure the model's largest flat face");
    return started;
}

bool measure_composed_print(const Scene& scene, const PrintTicket& shown, const PlacementState& placement,
                            DisplayPanel& panel, HWND window, std::shared_ptr<Scene> geometry) {
    (void)g_flat_face_freer_installed;
    show_print_check(placement, panel, PrintCheck{});
    if (!shown.model_shown || !window) return false;
    if (!geometry || geometry->positions.size() != scene.positions.size()) {
        geometry = std::make_shared<Scene>();
        geometry->positions = scene.positions;
        geometry->indices = scene.indices;
    }
    geometry->nodes = scene.nodes;
    geometry->bounds = scene.bounds;
    const bool started = start_print_job(shown, window, std::move(geometry), true);
    if (!started) TW_WARN("print: no thread to measure the composed models");
    return started;
}

void flat_face_landed(const PrintTicket& shown, PlacementState& placement, DisplayPanel& panel, HWND window,
                      LPARAM lparam) {
    const std::unique_ptr<FlatFaceMeasured> result = take_record<FlatFaceMeasured>(VWM_PRINT_MEASURED, lparam);
    if (!result) return;
    // A measure of a model no longer shown (another open since), or of a
    // scene a later composition replaced, is dropped.
    if (!shown.model_shown || result->decode_ticket != shown.decode_ticket || result->path != shown.path ||
        result->adopted_ticket != shown.adopted_ticket)
        return;
    if (!result->composed) placement.flat_face = result->face;
    show_print_check(placement, panel, result->check);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

bool height_above_floor(const ViewerState& s, int32_t node, float& height) {
    HeightCache& cache = s.placement.height;
    if (node < 0 || size_t(node) >= s.scene.nodes.size()) return false;
    const SceneNode& n = s.scene.nodes[size_t(node)];
    std::array<float, 16> matrix{};
    std::memcpy(matrix.data(), n.pending_transform.m, sizeof n.pending_transform.m);
    const bool z_up = s.scene.z_up == 1;
    if (!(cache.valid && cache.node == node && cache.content == s.scene_content_serial &&
          std::memcmp(cache.matrix.data(), matrix.data(), sizeof matrix) == 0)) {
        const uint64_t count = s.scene.positions.size();
        const uint64_t first = std::min<uint64_t>(n.first_vertex, count);
        const uint64_t end = std::min<uint64_t>(first + n.vertex_count, count);
        float lowest = std::numeric_limits<float>::infinity();
        for (uint64_t v = first; v < end; ++v)
            lowest = std::min(lowest, along(transform_point(n.pending_transform, s.scene.positions[v]), z_up));
        cache = HeightCache{
            true, std::isfinite(lowest), node, s.scene_content_serial, matrix, lowest, cache.computed + 1};
    }
    if (!cache.has_height) return false;
    height = cache.lowest - floor_height(s);
    return true;
}

int32_t object_first_row(const ViewerState& s, int32_t object) {
    if (object < 0) return -1;
    const std::vector<int32_t> map = node_object_map(s);
    for (size_t n = 0; n < map.size(); ++n)
        if (map[n] == object) return int32_t(n);
    return -1;
}

int32_t picked_object_part(const ViewerState& s) {
    if (s.content_kind != ContentKind::model) return -1;
    const int32_t picked = s.pointer.picked_object;
    if (picked < 0) return -1;
    if (size_t(picked) < s.objects.size() && s.objects[size_t(picked)].is_group) return -1;
    return object_first_row(s, picked);
}

float floor_height(const ViewerState& s) {
    const Bounds& b = s.scene.bounds;
    if (!b.valid()) return s.placement.floor_offset;
    return (s.scene.z_up == 1 ? b.min_z : b.min_y) + s.placement.floor_offset;
}

}  // namespace tarnwick::dopus
