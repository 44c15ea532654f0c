#include "tarnwick/viewer_records/rig/weight_painting.h"

#include <cmath>
#include <cstdio>

#include "tarnwick/rig/rig_file.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::dopus {

std::string paint_line_refusal(const PaintLineValues& line) {
    const std::pair<const char*, std::optional<float>> named[] = {
        {"weight", line.weight}, {"strength", line.strength}, {"smoothing", line.smoothing}, {"size", line.size_px}};
    for (const auto& [name, value] : named)
        if (value && !std::isfinite(*value)) return std::string("paint: the ") + name + " is not a finite number";
    if (!std::isfinite(line.radius)) return "paint: the radius is not a finite number";
    if (line.points.size() + line.pixel_points > kPaintLineDabLimit)
        return "paint: a line paints at most " + std::to_string(kPaintLineDabLimit) + " points";
    for (size_t i = 0; i < line.points.size(); ++i) {
        const Vec3& p = line.points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return "paint: point " + std::to_string(i + 1) + " is not a finite point";
    }
    return {};
}

std::string stroke_line_text(bool fill, const std::string& bone_name, const StrokeLineReport& report) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %s: %zu vertices, the farthest %.4g from its dab, stroke %zu\n",
                  fill ? "filled" : "painted", bone_name.c_str(), report.touched, double(report.farthest),
                  report.strokes);
    return text;
}

float brush_radius_at(const Camera& camera, uint32_t pane_height, float size_px, const Vec3& point) {
    if (pane_height == 0 || !(size_px > 0)) return 0;
    const float h = float(pane_height);
    if (camera.projection == 1) return 2 * size_px * camera.view_half_height / h;
    const LookAtBasis basis = look_at_basis(camera.eye, camera.target, camera.up);
    const Vec3 d{point.x - camera.eye.x, point.y - camera.eye.y, point.z - camera.eye.z};
    const float depth = d.x * basis.forward.x + d.y * basis.forward.y + d.z * basis.forward.z;
    const float r = std::tan(camera.fov_y_radians / 2) * std::max(camera.near_z, depth) * 2 * size_px / h;
    return std::isfinite(r) ? r : 0;
}

uint64_t weight_view_signature(const Camera& camera, uint32_t width, uint32_t height, uint64_t revision,
                               std::span<const Mat4> matrices) {
    uint64_t h = wire::fnv1a64(wire::FNV_OFFSET_BASIS, &camera, sizeof camera);
    h = wire::fnv1a64_u32(h, width);
    h = wire::fnv1a64_u32(h, height);
    h = wire::fnv1a64_u64(h, revision);
    return wire::fnv1a64(h, matrices.data(), matrices.size_bytes());
}

WeightPaintDraft make_paint_draft(const Scene& scene, uint64_t loaded_digest, const PaintHand& hand, size_t strokes,
                                  uint64_t now) {
    WeightPaintDraft d;
    // The scene's rig under the digest of the model as loaded: the digest of
    // the positions now is not worked out, since it would be replaced. A
    // draft is made after every stroke.
    d.rig.mesh_digest = loaded_digest;
    d.rig.vertex_count = uint32_t(scene.positions.size());
    d.rig.bones = scene.bones;
    d.rig.influences.assign(scene.skin.begin(), scene.skin.end());
    d.bone = hand.bone;
    d.locked = hand.locks;
    if (d.locked.size() > scene.bones.size()) d.locked.resize(scene.bones.size());
    d.brush = hand.brush;
    d.strokes = uint32_t(std::min<size_t>(strokes, UINT32_MAX));
    d.saved_at = now;
    return d;
}

bool paint_draft_fits(const WeightPaintDraft& draft, const Scene& scene, uint64_t loaded_digest) {
    const RigAsset& rig = draft.rig;
    const size_t n = scene.positions.size();
    if (rig.influences.size() != n || rig.vertex_count != n || rig.mesh_digest != loaded_digest) return false;
    if (rig.bones.size() != scene.bones.size()) return false;
    for (size_t i = 0; i < rig.bones.size(); ++i)
        if (rig.bones[i].name != scene.bones[i].name) return false;
    for (const SkinInfluence& s : rig.influences)
        for (int k = 0; k < 4; ++k)
            if (s.weights[k] > 0 && s.bones[k] >= rig.bones.size()) return false;
    return true;
}

bool take_paint_draft(const WeightPaintDraft& draft, Scene& scene, uint64_t loaded_digest, PaintHand& hand) {
    if (!paint_draft_fits(draft, scene, loaded_digest)) return false;
    const RigAsset& rig = draft.rig;
    scene.skin = std::vector<SkinInfluence>(rig.influences);
    ++scene.skin_revision;
    if (draft.bone >= 0 && size_t(draft.bone) < scene.bones.size()) hand.bone = draft.bone;
    hand.locks = draft.locked;
    hand.locks.resize(scene.bones.size(), 0);
    hand.brush = draft.brush;
    return true;
}

}  // namespace tarnwick::dopus
