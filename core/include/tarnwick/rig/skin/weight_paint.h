// Painting skin weights in strokes: the brush's dabs (Draw, Add, Subtract,
// Smooth, Fill, each optionally mirrored) change the influences of one bone
// around a point of the surface; each stroke is recorded as the influences
// it replaced, so it is undone and redone whole. One WeightPaint serves one
// model on one thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/rig/skin/paint_draft.h"
#include "tarnwick/rig/skin/welded_topology.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// What one stroke changed: the scene vertices in the order first changed
// and the influence each had before (after an undo or redo, the ones it
// replaced, so the record serves the other way).
struct StrokeRecord {
    std::vector<uint32_t> vertices;
    std::vector<SkinInfluence> influences;
};

// 1 at the centre, 0 at the radius and beyond (and for a radius not above
// 0), smooth at both ends.
float brush_falloff(float distance, float radius);

// Swaps the record's influences into the scene; `changed` lists the
// vertices swapped. Entries past the scene's influence list are skipped. A
// change gives the scene's skin a new revision.
void apply_record(Scene& scene, StrokeRecord& record, std::vector<uint32_t>& changed);

class WeightPaint {
public:
    // The views returned below stay valid until the next call on this
    // painter.
    using Changed = std::span<const uint32_t>;

    void begin_stroke();
    // Ends the stroke; true when it changed something, which then becomes
    // the newest undo step and clears the redo steps.
    bool end_stroke();
    // Back to idle with no history.
    void reset();

    // Keeps v's influence for undo the first time this stroke changes it.
    void record_before_change(const Scene& scene, uint32_t v);
    // Writes `influence` to every member of welded vertex w that does not
    // already hold it, recording each first; they join `changed`.
    void write_group(Scene& scene, const WeldedTopology& topology, uint32_t w, const SkinInfluence& influence);

    Changed undo(Scene& scene);
    Changed redo(Scene& scene);

    // One dab of the brush at p (scene coordinates) on bone b, with the
    // locks; a Fill when the mode says so. Nothing changes when the scene
    // has not one influence per position, the topology is not of this
    // scene's vertices or has none, b is no bone or p is not finite.
    Changed dab(Scene& scene, const WeldedTopology& topology, const Vec3& p, int32_t bone,
                const BrushSettings& brush, std::span<const uint8_t> locks);
    // The whole connected piece under p set to the brush's weight, at most
    // once per stroke.
    Changed fill(Scene& scene, const WeldedTopology& topology, const Vec3& p, int32_t bone,
                 const BrushSettings& brush, std::span<const uint8_t> locks);

    bool stroke_active() const { return stroke_active_; }
    size_t undo_depth() const { return undo_.size(); }
    size_t redo_depth() const { return redo_.size(); }
    const StrokeRecord& current() const { return current_; }
    Changed changed() const { return changed_; }

private:
    bool usable(const Scene& scene, const WeldedTopology& topology, const Vec3& p, int32_t bone) const;
    void apply_brush(Scene& scene, const WeldedTopology& topology, const Vec3& p, int32_t bone,
                     const BrushSettings& brush, std::span<const uint8_t> locks);
    void fill_island(Scene& scene, const WeldedTopology& topology, uint32_t start, int32_t bone,
                     const BrushSettings& brush, std::span<const uint8_t> locks);
    void finish_dab(Scene& scene);
    Changed step(Scene& scene, std::vector<StrokeRecord>& from, std::vector<StrokeRecord>& to);

    bool stroke_active_ = false;
    bool fill_done_ = false;
    std::vector<uint8_t> fill_visited_;
    StrokeRecord current_;
    std::vector<uint8_t> recorded_;
    std::vector<StrokeRecord> undo_;
    std::vector<StrokeRecord> redo_;
    std::vector<uint32_t> changed_;
    std::vector<float> distance_;
    std::vector<uint32_t> touched_;
    std::vector<float> falloff_;
    std::vector<SkinInfluence> scratch_;
};

}  // namespace tarnwick
