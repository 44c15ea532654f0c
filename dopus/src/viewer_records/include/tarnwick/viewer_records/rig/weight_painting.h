// The window's weight painting where it does not need the window: the
// checks a scripted paint line must pass before it may paint, one stroke
// line of dabs with its report, the brush's size on screen turned into
// scene units, the signature that keeps identical pick-view requests from
// being sent twice, and the draft made from and taken back onto a model.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/rig/skin/paint_draft.h"
#include "tarnwick/rig/skin/weight_paint.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

// A line paints at most this many dabs, so a script cannot hold the window
// on one line.
inline constexpr size_t kPaintLineDabLimit = 4096;

// The numbers of one parsed paint line a script gave.
struct PaintLineValues {
    std::optional<float> weight, strength, smoothing, size_px;
    float radius = 0;  // scene units; 0 when not given
    std::vector<Vec3> points;
    size_t pixel_points = 0;  // points given in a look's pixels
};

// Empty when the line may paint; else the refusal: "paint: the weight is
// not a finite number" (likewise strength, smoothing, size and radius),
// "paint: point N is not a finite point" (N from 1), "paint: a line paints
// at most 4096 points".
std::string paint_line_refusal(const PaintLineValues& line);

// One line of dabs as one stroke: each point a dab (a Fill when `fill`),
// each radius from `radius_at` (no dab where it is not positive).
struct StrokeLine {
    std::span<const Vec3> points;
    bool fill = false;
    int32_t bone = -1;
    BrushSettings brush;
    std::span<const uint8_t> locks;
};
struct StrokeLineReport {
    size_t touched = 0;    // vertices changed, each counted once
    float farthest = 0;    // of them, the largest distance to its nearest dab point
    size_t strokes = 0;    // strokes the painter holds afterwards
};
template <typename RadiusAt>
StrokeLineReport paint_stroke_line(WeightPaint& paint, Scene& scene, const WeldedTopology& topology,
                                   const StrokeLine& line, RadiusAt radius_at);

// "painted thigh_l: 12 vertices, the farthest 0.05 from its dab, stroke 3\n"
// ("filled" for a fill line).
std::string stroke_line_text(bool fill, const std::string& bone_name, const StrokeLineReport& report);

// The brush's size on screen (pixels) in scene units at `point`: an
// orthographic view gives 2 S half_height / H, a perspective one
// tan(fov / 2) max(near, depth) 2 S / H with depth along the view; 0 for a
// pane without height or a size that is not positive.
float brush_radius_at(const Camera& camera, uint32_t pane_height, float size_px, const Vec3& point);

// FNV-1a over the camera, the pane size, the refresh counter and the bone
// matrices: two requests with one signature show the same picture.
uint64_t weight_view_signature(const Camera& camera, uint32_t width, uint32_t height, uint64_t revision,
                               std::span<const Mat4> matrices);

// The brush's surface of one model, built once off the UI thread and then
// shared read-only.
struct WeightPaintSurface {
    WeldedTopology topology;
};
inline WeightPaintSurface build_weight_paint_surface(const Scene& model) { return {build_welded_topology(model)}; }

// What painting holds besides the model's weights.
struct PaintHand {
    int32_t bone = -1;
    std::vector<uint8_t> locks;  // one per bone
    BrushSettings brush;
};

// The draft of the model's current weights: `loaded_digest` is the digest
// of the model as it was loaded (the rig's tie to its file).
WeightPaintDraft make_paint_draft(const Scene& scene, uint64_t loaded_digest, const PaintHand& hand,
                                  size_t strokes, uint64_t now);

// Takes a draft back onto the model when its rig fits (one influence per
// position, the model's vertex count and digest, the same bones by count
// and by name, and only bones that exist named): the influences become the
// skin (a new skin revision), the bone is kept when in range, the locks are
// sized to the bones, the brush is taken. False, nothing changed, when it
// does not fit.
bool take_paint_draft(const WeightPaintDraft& draft, Scene& scene, uint64_t loaded_digest, PaintHand& hand);
// Whether take_paint_draft would take the draft: one weight entry per
// vertex, the model's mesh digest, the same bones by count and name, every
// weighted influence on one of them.
bool paint_draft_fits(const WeightPaintDraft& draft, const Scene& scene, uint64_t loaded_digest);

// --- template bodies ---

template <typename RadiusAt>
StrokeLineReport paint_stroke_line(WeightPaint& paint, Scene& scene, const WeldedTopology& topology,
                                   const StrokeLine& line, RadiusAt radius_at) {
    StrokeLineReport report;
    const size_t n = scene.positions.size();
    std::vector<uint8_t> seen(n, 0);
    std::vector<uint32_t> touched;
    paint.begin_stroke();
    for (const Vec3& p : line.points) {
        BrushSettings b = line.brush;
        if (line.fill) b.mode = BrushMode::Fill;
        b.radius = radius_at(p);
        if (b.mode != BrushMode::Fill && !(b.radius > 0)) continue;
        for (uint32_t v : paint.dab(scene, topology, p, line.bone, b, line.locks))
            if (v < n && !seen[v]) {
                seen[v] = 1;
                touched.push_back(v);
            }
    }
    paint.end_stroke();
    report.touched = touched.size();
    const Vec3* pos = scene.positions.data();
    for (uint32_t v : touched) {
        float nearest = -1;
        for (const Vec3& p : line.points) {
            const float dx = pos[v].x - p.x, dy = pos[v].y - p.y, dz = pos[v].z - p.z;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (nearest < 0 || d < nearest) nearest = d;
        }
        report.farthest = std::max(report.farthest, nearest);
    }
    report.strokes = paint.undo_depth();
    return report;
}

}  // namespace tarnwick::dopus
