#include "tarnwick/anim/timeline_cameras.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

bool counts(const Track& t) { return t.enabled && t.weight > 0; }

bool is_switch(const Curve& c) { return c.target_kind == kTargetCamera && curve_index(c) == -1 && c.channel == kPropCam; }

int32_t rounded_slot(float v, int32_t count) {
    const double r = std::round(double(v));  // halves away from zero
    if (!(r >= 0)) return 0;
    return int32_t(std::min(r, double(count - 1)));
}

// The switch curve new cuts go to: the first of the first counting track
// holding one, keys or not.
Curve* switch_for_keying(Timeline& timeline) {
    for (size_t i = timeline.size(); i-- > 0;) {
        Track& t = timeline[i];
        if (!counts(t)) continue;
        const std::vector<Curve>& read = track_curves(static_cast<const Track&>(t));
        if (std::none_of(read.begin(), read.end(), is_switch)) continue;
        for (Curve& c : track_curves(t))
            if (is_switch(c)) return &c;
    }
    return nullptr;
}

CurveKey camera_key(float time, float value) {
    CurveKey k = make_key(time, value, kInterpBezier);
    return k;
}

}  // namespace

Track& editable_track(Timeline& timeline) {
    for (size_t i = timeline.size(); i-- > 0;)
        if (counts(timeline[i]) && !is_imported(timeline[i])) return timeline[i];
    timeline.push_back(make_track("Camera"));
    return timeline.back();
}

const Curve* camera_switch(const Timeline& timeline) {
    for (size_t i = timeline.size(); i-- > 0;) {
        const Track& t = timeline[i];
        if (!counts(t)) continue;
        const std::vector<Curve>& curves = track_curves(t);
        if (std::none_of(curves.begin(), curves.end(), is_switch)) continue;
        for (size_t k = curves.size(); k-- > 0;)
            if (is_switch(curves[k]) && !curves[k].keys.empty()) return &curves[k];
        return nullptr;
    }
    return nullptr;
}

int32_t active_camera(const Timeline& timeline, float time, int32_t camera_count) {
    if (camera_count <= 0) return -1;
    const Curve* c = camera_switch(timeline);
    if (!c) return 0;
    return rounded_slot(c->evaluate(time), camera_count);
}

std::vector<CameraCut> camera_cuts(const Timeline& timeline, int32_t camera_count) {
    std::vector<CameraCut> out;
    const Curve* c = camera_count > 0 ? camera_switch(timeline) : nullptr;
    if (!c) return out;
    for (const CurveKey& k : c->keys) out.push_back({k.time, rounded_slot(k.value, camera_count)});
    return out;
}

Curve& camera_curve(Track& track, int32_t slot, uint8_t property) {
    return track_curve(track, kTargetCamera, slot, property);
}

bool key_camera_pose(Timeline& timeline, int32_t slot, float time, const AnimCamera& camera) {
    if (slot < 0 || slot >= kCameraSlots) return false;
    Track* chosen = nullptr;
    for (size_t i = timeline.size(); i-- > 0 && !chosen;) {
        if (!counts(timeline[i])) continue;
        for (const Curve& c : track_curves(static_cast<const Track&>(timeline[i])))
            if (c.target_kind == kTargetCamera && curve_index(c) == slot && !c.keys.empty()) {
                chosen = &timeline[i];
                break;
            }
    }
    Track& track = chosen ? *chosen : editable_track(timeline);
    auto key = [&](uint8_t property, float value) {
        Curve& c = camera_curve(track, slot, property);
        c.set_key(camera_key(time, value));
        update_auto_tangents(c);
    };
    const float eye[3] = {camera.eye.x, camera.eye.y, camera.eye.z};
    const float aim[3] = {camera.aim.x, camera.aim.y, camera.aim.z};
    for (uint8_t a = 0; a < 3; ++a) {
        key(uint8_t(kPropTx + a), eye[a]);
        key(uint8_t(kPropAx + a), aim[a]);
    }
    key(kPropLens, camera.lens_mm);
    return true;
}

bool key_camera_cut(Timeline& timeline, int32_t slot, float time) {
    if (slot < 0 || slot >= kCameraSlots) return false;
    Curve* c = switch_for_keying(timeline);
    if (!c) c = &camera_curve(editable_track(timeline), -1, kPropCam);
    CurveKey k = make_key(time, float(slot), kInterpStep);
    k.tangent_mode = kTangentFlat;
    c->set_key(k);
    return true;
}

bool camera_has_keys(const Timeline& timeline, int32_t slot) {
    for (const Track& track : timeline)
        for (const Curve& curve : track_curves(track))
            if (curve.target_kind == kTargetCamera && curve_index(curve) == slot && !curve.keys.empty()) return true;
    return false;
}

void remove_camera_slot(Timeline& timeline, int32_t slot) {
    if (slot < 0) return;
    for (Track& t : timeline) {
        const std::vector<Curve>& read = track_curves(static_cast<const Track&>(t));
        if (std::none_of(read.begin(), read.end(), [](const Curve& c) { return c.target_kind == kTargetCamera; }))
            continue;
        for (Curve& c : track_curves(t)) {
            if (c.target_kind != kTargetCamera) continue;
            const int32_t index = curve_index(c);
            if (index == -1) {
                for (CurveKey& k : c.keys) {
                    const double r = std::round(double(k.value));
                    if (r > slot) k.value = float(r - 1);
                }
            } else if (index == slot) {
                c.keys.clear();
            } else if (index > slot) {
                set_curve_index(c, index - 1);
            }
        }
    }
    drop_empty_curves(timeline);
}

AnimCamera camera_at(const std::vector<AnimCamera>& cameras, const Timeline& timeline, int32_t index, float time) {
    if (index < 0 || size_t(index) >= cameras.size()) return AnimCamera{};
    AnimCamera c = cameras[size_t(index)];
    const PropertySet p = evaluate_property_tracks(timeline, kTargetCamera, uint32_t(index), time, kTrackNormal);
    if (!any_weight_positive(p)) return c;
    auto blend = [&](float& v, int property) { v += (p.values[property] - v) * p.weights[property]; };
    blend(c.eye.x, kPropTx);
    blend(c.eye.y, kPropTy);
    blend(c.eye.z, kPropTz);
    blend(c.aim.x, kPropAx);
    blend(c.aim.y, kPropAy);
    blend(c.aim.z, kPropAz);
    blend(c.lens_mm, kPropLens);
    c.lens_mm = std::clamp(c.lens_mm, 12.0f, 400.0f);
    return c;
}

Vec3 node_geometry_centre(const Scene& scene, int32_t index) {
    if (index < 0 || size_t(index) >= scene.nodes.size()) return {};
    const SceneNode& n = scene.nodes[size_t(index)];
    const std::vector<Vec3>& p = scene.positions.view();
    const uint64_t first = n.first_vertex, end = std::min<uint64_t>(p.size(), first + n.vertex_count);
    if (first >= end) return {};
    Vec3 lo = p[size_t(first)], hi = lo;
    for (uint64_t i = first; i < end; ++i) {
        const Vec3& v = p[size_t(i)];
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    return {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
}

Vec3 camera_aim_point(const Scene& scene, const AnimCamera& camera) {
    const int32_t i = camera.aim_node;
    if (i < 0 || size_t(i) >= scene.nodes.size()) return camera.aim;
    const SceneNode& n = scene.nodes[size_t(i)];
    if (n.vertex_count == 0 || n.first_vertex >= scene.positions.view().size()) return camera.aim;
    const Vec3 c = node_geometry_centre(scene, i);
    // The vertices are baked into the scene's space already; the node's
    // world matrix is the placement it is drawn with (a file's own node
    // matrix, applied again, would aim a scaled node's camera at the origin).
    const float* m = n.pending_transform.m;
    return {m[0] * c.x + m[4] * c.y + m[8] * c.z + m[12], m[1] * c.x + m[5] * c.y + m[9] * c.z + m[13],
            m[2] * c.x + m[6] * c.y + m[10] * c.z + m[14]};
}

namespace {

Camera view_of(const AnimCamera& c, const Vec3& target, bool z_up, const Bounds& bounds) {
    return make_camera(bounds, z_up, c.eye, target, fov_from_focal_length(c.lens_mm, 24), c.projection == 1 ? 1 : 0);
}

}  // namespace

Camera camera_view_at(const Scene& scene, const std::vector<AnimCamera>& cameras, const Timeline& timeline,
                      int32_t index, float time, const Bounds& bounds) {
    const AnimCamera c = camera_at(cameras, timeline, index, time);
    return view_of(c, camera_aim_point(scene, c), scene.z_up != 0, bounds);
}

Camera camera_view_at(bool z_up, const std::vector<AnimCamera>& cameras, const Timeline& timeline, int32_t index,
                      float time, const Bounds& bounds) {
    const AnimCamera c = camera_at(cameras, timeline, index, time);
    return view_of(c, c.aim, z_up, bounds);
}

}  // namespace tarnwick
