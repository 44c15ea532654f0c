#include "viewer_window/rig/composition_rigs.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <memory>
#include <string>
#include <unordered_set>

#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/object_rigs.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

bool same_file(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && !b.empty() && path_key(a) == path_key(b);
}

// The opened file's own rig applies to the object: it is of that file and
// its mesh has the vertex count the rig was read with.
bool own_rig_applies(const ViewerState& s, const SceneObjectSource& o) {
    const AsReadRig& read = s.rig.as_read;
    return read.in_model_pane && is_model_object(o) && same_file(o.path, s.file_path) &&
           o.effective_model().positions.size() == read.vertex_count;
}

}  // namespace

NodeRig file_rig(const ViewerState& s, const SceneObjectSource& o) {
    NodeRig rig;
    if (o.path.empty() || !is_model_object(o)) return rig;
    if (own_rig_applies(s, o)) {
        const AsReadRig& read = s.rig.as_read;
        const Scene& model = o.effective_model();
        auto part = std::make_shared<Scene>();
        part->bones = read.bones;
        // Weights painted on the file's own skeleton stay; a file without
        // one gives its skin as read.
        const bool own_weights = same_bone_lists(model.bones, read.bones);
        part->skin = own_weights ? model.skin : read.skin;
        part->skin_revision = own_weights ? model.skin_revision : read.skin_id;
        rig.kind = read.bones.empty() ? kNoBonesRig : kBonesRig;
        rig.value = part->skin_revision;
        rig.shared_part = std::move(part);
        return rig;
    }
    if (!o.kept_rig) return node_rig_of(o);
    // The file has no skeleton: the kept rig comes off (and its skin).
    rig.kind = kNoBonesRig;
    return rig;
}

std::vector<NodeRig> file_rigs(const ViewerState& s) {
    std::vector<NodeRig> rigs;
    rigs.reserve(s.objects.size());
    for (const SceneObjectSource& o : s.objects) rigs.push_back(file_rig(s, o));
    return rigs;
}

bool composition_rigs_changed(const ViewerState& s) {
    if (s.objects.empty() || s.content_kind != ContentKind::model || rig_fits_model(s)) return false;
    const AsReadRig& read = s.rig.as_read;
    for (const SceneObjectSource& o : s.objects) {
        if (!is_model_object(o)) continue;
        const Scene& model = o.effective_model();
        if (own_rig_applies(s, o) &&
            (model.skin_revision != read.skin_id || !same_bone_lists(model.bones, read.bones)))
            return true;
        if (o.kept_rig && !model.bones.empty()) return true;
    }
    return s.scene.skin_revision != s.composition.adopted_skin_id ||
           !same_bone_lists(s.scene.bones, s.composition.adopted_bones);
}

bool restore_composition_rigs(ViewerState& s, HWND window) {
    if (s.objects.empty()) return false;
    set_clip_playing(s, window, false);
    // A running bind weighs a skeleton that is about to go.
    if (s.rig.bind_outstanding && s.autorig.running()) cancel_rig_job(s);
    s.rig.bind_outstanding = false;
    s.rig.rebind_pending = false;
    // The skeleton shown now, for the undo that brings it back.
    keep_rig_variant(s.scene, s.rig);

    // The files whose objects wore a kept rig, each once.
    std::vector<std::wstring> kept_files;
    std::unordered_set<std::wstring> seen;
    for (const SceneObjectSource& o : s.objects)
        if (o.kept_rig && !o.path.empty() && seen.insert(path_key(o.path)).second) kept_files.push_back(o.path);

    std::vector<SceneObjectSource> before = s.objects;
    apply_object_rigs(s.objects, file_rigs(s));
    const bool started = compose_and_adopt(s, window, [&s, window] {
        save_animation(s);
        s.display_panel.set_pose_available(has_skin(s));
        sync_rig_binding(s);
        commit_history_step(s);
        if (window) InvalidateRect(window, nullptr, TRUE);
    });
    if (!started) {
        s.objects = std::move(before);
        return false;
    }

    for (const std::wstring& path : kept_files) forget_kept_rig_for(s.rig_record_writers, path);
    forget_kept_rig(s, s.rig_record_writers);
    forget_override_rig(s, s.model_rig_writers);

    // The rig's editing state from the start. The scene kept from before a
    // rig was given is not the composition's: going back to it would drop
    // the other objects.
    s.rig.pre_rig.reset();
    s.rig.reaches.clear();
    s.rig.bind_flags[1] = 1;
    s.pose_joints = PoseJoints{};
    s.rig.held_joint = -1;
    s.rig.locks.clear();
    s.rig.fitting = false;
    s.rig.manual_placement = false;
    s.rig.guides = AutorigGuides{};
    s.rig.guide_points.clear();
    s.rig.current_guide = 0;
    s.rig.guess_started = false;
    s.rig.fit_history_mark = false;
    s.rig.adjusted_since_bind = false;
    return true;
}

}  // namespace tarnwick::dopus
