/*
 * Carries weight painting over the moment a composed scene replaces the shown one. The work comes
 * in two halves joined by a PaintCarry: paint_before_compose must run while the old scene is still
 * in the state, and paint_after_compose once the new one is there. The first half copies the
 * weights and works out where parts and bones go; the second writes the weights onto the new skin,
 * moves the hand's bone and locks, and restarts the surface and weight view work that was built
 * from the old scene.
 */
#include "viewer_window/rig/paint_compose.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/tasks/paint_workers.h"

namespace tarnwick::dopus {

namespace {

// An empty result doubles as "nothing to carry": a list that does not hold one influence per
// vertex cannot be matched to vertices, and carried() passes the emptiness on.
std::vector<SkinInfluence> per_vertex(std::span<const SkinInfluence> skin, size_t vertices) {
    if (skin.size() != vertices) return {};
    return {skin.begin(), skin.end()};
}

// `kept` (weights of the scene before) on the composed scene's own skin.
std::vector<SkinInfluence> carried(const PaintCarry& c, const std::vector<SkinInfluence>& kept,
                                   std::span<const SkinInfluence> composed) {
    if (kept.empty()) return {};
    // The copy starts as the composed skin, so whatever carry_influences does not write keeps the
    // composed scene's own weights.
    std::vector<SkinInfluence> onto(composed.begin(), composed.end());
    carry_influences(kept, c.before, c.after, c.remap, onto);
    return onto;
}

}  // namespace

PaintCarry paint_before_compose(const ViewerState& s, std::span<const SceneObjectSource> composed_from,
                                const Scene& composed, std::span<const SceneObjectSource> sources) {
    PaintCarry c;
    if (!s.weight_painting) return c;
    c.painting = true;
    c.before = composed_parts(s.scene, composed_from);
    // The part made here holds the address of the first source's model, not a copy of it, and
    // spans the whole shown scene, so the remap has a part to match against.
    if (composed_from.empty() && !s.scene.bones.empty() && !sources.empty()) {
        ComposedPart whole;
        whole.model = &sources.front().effective_model();
        whole.name = sources.front().effective_name();
        whole.vertex_count = uint32_t(s.scene.positions.size());
        whole.bone_count = uint32_t(s.scene.bones.size());
        c.before.push_back(std::move(whole));
    }
    c.after = composed_parts(composed, sources);
    // The remap is indexed by the old scene's bones and gives the new index, so it needs both part
    // lists and the old bone count.
    c.remap = remap_composed_bones(c.before, c.after, s.scene.bones.size());
    const size_t vertices = s.scene.positions.size();
    c.painted = per_vertex({s.scene.skin.begin(), s.scene.skin.end()}, vertices);
    c.weights_before = per_vertex(s.painting.weights_before, vertices);
    c.weights_without_draft = per_vertex(s.painting.weights_without_draft, vertices);
    c.bone = s.painting.hand.bone;
    c.locks = s.painting.hand.locks;
    return c;
}

void paint_after_compose(ViewerState& s, HWND window, PaintCarry c) {
    if (!c.painting || !s.weight_painting) return;
    PaintSession& p = s.painting;
    Scene& scene = s.scene;
    const size_t bones = scene.bones.size();
    // Without one influence per vertex in the new scene there is nothing to carry onto, so the two
    // reference skins are emptied and not left at the old scene's length.
    if (scene.skin.size() == scene.positions.size() && !scene.positions.empty()) {
        // This span looks into the scene's skin. All three carries read it before the skin is
        // replaced below; replacing it first would pull the composed weights from under the later
        // ones.
        const std::span<const SkinInfluence> own{scene.skin.begin(), scene.skin.end()};
        std::vector<SkinInfluence> painted = carried(c, c.painted, own);
        p.weights_before = carried(c, c.weights_before, own);
        p.weights_without_draft = carried(c, c.weights_without_draft, own);
        if (!painted.empty()) scene.skin = SharedVec<SkinInfluence>(std::move(painted));
        scene.skin_revision = next_unique_id();
    } else {
        p.weights_before.clear();
        p.weights_without_draft.clear();
    }
    // Gives a bone's index in the new scene, or -1. With a remap of {0, -1, 5} and four bones now,
    // bone 0 stays 0, bone 1 is gone, and bone 2 also gives -1 because 5 is out of range.
    auto follow = [&](int32_t bone) {
        if (bone < 0 || size_t(bone) >= c.remap.bones.size()) return -1;
        const int32_t to = c.remap.bones[size_t(bone)];
        return to >= 0 && size_t(to) < bones ? to : -1;
    };
    p.hand.bone = follow(c.bone);
    s.rig.paint_bone = p.hand.bone;
    // Starting from all unlocked at the new size leaves added bones unlocked and drops the locks
    // of bones that are gone.
    p.hand.locks.assign(bones, 0);
    for (size_t b = 0; b < c.locks.size(); ++b) {
        const int32_t to = follow(int32_t(b));
        if (to >= 0) p.hand.locks[size_t(to)] = c.locks[b];
    }
    // The strokes name vertices of the scene going out.
    if (!c.remap.unchanged) {
        reset_paint_session(s.painting, s.pane_drag);
        TW_INFO("rig: the painted weights follow the composed scene; its strokes can no longer be undone");
    }
    std::vector<std::u16string> names;
    names.reserve(bones);
    for (const Bone& b : scene.bones) names.push_back(utf8_to_utf16(b.name));
    s.display_panel.set_bone_names(std::move(names));
    s.display_panel.set_bone_locks(p.hand.locks, p.hand.bone);
    start_paint_surface_task(s, scene, [](const Scene& model) { return build_weight_paint_surface(model); });
    // The workers are made once and kept; they must exist and be started on the new scene before
    // the request below hands them on.
    if (!s.paint_workers) s.paint_workers = std::make_shared<WeightViewJob>();
    s.paint_workers->start(scene, weight_view_ready_notifier(window));
    p.view_signature = 0;
    request_weight_view(weight_view_ask(s, window, true), s.painting, s.paint_workers.get());
    show_paint_session(s.painting, s.scene, s.display_panel);
    sync_rig_binding(s);
}

}  // namespace tarnwick::dopus
