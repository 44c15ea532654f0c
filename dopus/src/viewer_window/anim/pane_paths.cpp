#include "viewer_window/anim/pane_paths.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/anim/motion_trail.h"
#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/anim/timeline_objects.h"
#include "tarnwick/import/scene_merge.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// The path's bounds are grown by this much: the pieces and key marks are
// drawn a few pixels wide about their points.
constexpr float kPathMargin = 10;

}  // namespace

WorldPath picked_object_path(const ViewerState& s) {
    WorldPath out;
    if (s.content_kind != ContentKind::model || s.pointer.picked_object < 0) return out;
    const int32_t node = key_object_index(s);
    if (node < 0 || size_t(node) >= s.scene.nodes.size()) return out;
    const tarnwick::Timeline& tracks = s.animation.tracks;
    const auto span = object_key_range(tracks, node);
    if (!span) return out;
    const std::vector<SceneNode> rest = rest_nodes(s);
    const MotionPath sampled = motion_path(tracks, rest, s.scene, node, span->first, span->second);
    if (sampled.path.size() < 2) return out;
    // The vertices stay where the node rests: the pane draws them through
    // the node's placement over the keys' offset from rest (the node's and
    // those of the nodes that carry it), as the playback places them.
    const AnimWindowState::NodePoses& held = s.anim.node_poses;
    const bool holds = held.held && held.generation == s.anim.model_generation && size_t(node) < held.base.size();
    const Mat4 placement = holds ? held.base[size_t(node)] : s.scene.nodes[size_t(node)].pending_transform;
    const Vec3 centre = node_geometry_centre(s.scene, node);
    const SceneNode& own = rest[size_t(node)];
    // A node no other node carries is offset by its own keys alone: its
    // keyed transform over its rest one, one evaluation a time. A carried
    // node is posed with the whole list.
    const bool carried = carrier_node(rest, size_t(node)) >= 0;
    const Vec3 at_rest = transform_point(mat4_inverse(own.local_transform), centre);
    std::vector<SceneNode> posed = carried ? rest : std::vector<SceneNode>{};
    const auto shown_at = [&](float t) {
        if (!carried) return transform_point(placement, object_point_at(own, tracks, node, at_rest, t));
        for (size_t i = 0; i < posed.size(); ++i) posed[i].local_transform = rest[i].local_transform;
        pose_objects(tracks, posed, t);
        const std::vector<Mat4> offsets = node_pose_offsets(rest, posed);
        const Mat4 m = size_t(node) < offsets.size() ? mat4_mul(placement, offsets[size_t(node)]) : placement;
        return transform_point(m, centre);
    };
    const size_t n = sampled.path.size() - 1;
    out.points.reserve(n + 1);
    out.times.reserve(n + 1);
    for (size_t i = 0; i <= n; ++i) {
        const float t = float(double(span->first) + double(i) / double(n) * double(span->second - span->first));
        out.times.push_back(t);
        out.points.push_back(shown_at(t));
    }
    out.key_times = sampled.key_times;
    for (float t : out.key_times) out.key_points.push_back(shown_at(t));
    return out;
}

WorldPath trail_path(const MotionTrail& trail) {
    WorldPath out;
    out.points = trail.points;
    const size_t n = out.points.size();
    out.times.resize(n);
    for (size_t i = 0; i < n; ++i)
        out.times[i] = n < 2 ? trail.range_start
                             : float(double(trail.range_start) +
                                     double(trail.range_end - trail.range_start) * double(i) / double(n - 1));
    const size_t keys = std::min(trail.marker_points.size(), trail.marker_times.size());
    out.key_points.assign(trail.marker_points.begin(), trail.marker_points.begin() + std::ptrdiff_t(keys));
    out.key_times.assign(trail.marker_times.begin(), trail.marker_times.begin() + std::ptrdiff_t(keys));
    return out;
}

ScreenPath project_path(const WorldPath& path, const Camera& camera, uint32_t width, uint32_t height, double now) {
    ScreenPath out;
    const size_t n = std::min(path.points.size(), path.times.size());
    if (n < 2) return out;
    out.xs.resize(n);
    out.ys.resize(n);
    out.seen.resize(n);
    out.travelled.resize(n);
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    const auto cover = [&](float x, float y) {
        // A point far off the pane keeps the rectangle within what a RECT holds.
        x = std::clamp(x, -1e7f, 1e7f), y = std::clamp(y, -1e7f, 1e7f);
        x0 = any ? std::min(x0, x) : x, y0 = any ? std::min(y0, y) : y;
        x1 = any ? std::max(x1, x) : x, y1 = any ? std::max(y1, y) : y;
        any = true;
    };
    for (size_t i = 0; i < n; ++i) {
        out.seen[i] = project_to_pixel(camera, width, height, path.points[i], out.xs[i], out.ys[i]) &&
                              std::isfinite(out.xs[i]) && std::isfinite(out.ys[i])
                          ? 1
                          : 0;
        out.travelled[i] = double(path.times[i]) <= now + kPathTimeSlack ? 1 : 0;
        if (out.seen[i]) cover(out.xs[i], out.ys[i]);
    }
    const size_t keys = std::min(path.key_points.size(), path.key_times.size());
    for (size_t k = 0; k < keys; ++k) {
        PathKeyMark mark;
        if (!project_to_pixel(camera, width, height, path.key_points[k], mark.x, mark.y) || !std::isfinite(mark.x) ||
            !std::isfinite(mark.y))
            continue;
        const float at = path.key_times[k];
        mark.current = std::fabs(double(at) - now) <= kPathTimeSlack;
        // Along the piece of the path the key's time falls in.
        const size_t after = size_t(std::upper_bound(path.times.begin(), path.times.begin() + std::ptrdiff_t(n), at) -
                                    path.times.begin());
        const size_t i = std::min(after > 0 ? after - 1 : 0, n - 2);
        if (out.seen[i] && out.seen[i + 1]) {
            const float ex = out.xs[i + 1] - out.xs[i], ey = out.ys[i + 1] - out.ys[i], length = std::hypot(ex, ey);
            if (length > 1e-3f) mark.dx = ex / length, mark.dy = ey / length;
        }
        cover(mark.x, mark.y);
        out.keys.push_back(mark);
    }
    if (any)
        out.bounds = RECT{LONG(std::floor(x0 - kPathMargin)), LONG(std::floor(y0 - kPathMargin)),
                          LONG(std::ceil(x1 + kPathMargin)), LONG(std::ceil(y1 + kPathMargin))};
    return out;
}

}  // namespace tarnwick::dopus
