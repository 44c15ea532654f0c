/*
 * Picks the destination, bakes the edited clip, copies the model and hands the writing to a
 * detached job that returns a note. The destination comes first, so a cancelled chooser leaves the
 * scene unbaked.
 */
#include "viewer_window/panel_actions/rigged_export_press.h"

#include <memory>
#include <utility>

#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/viewer/file_chooser.h"
#include "viewer_window/anim/edited_clip_bake.h"
#include "viewer_window/exports/rigged_export.h"
#include "viewer_window/exports/save_jobs.h"
#include "viewer_window/sending/host_scene_choice.h"
#include "viewer_window/state/file_stem.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
void export_rigged_model(ViewerState& s, HWND window) {
    if (s.content_kind != ContentKind::model || s.scene.bones.empty() || s.file_path.empty()) return;
    RiggedExport job;
    job.to_host = host_asks_on_a_job();
    job.stem = file_stem(s.file_path);
    if (!job.to_host) {
        const size_t cut = s.file_path.find_last_of(L"\\/");
        const std::wstring folder = cut == std::wstring::npos ? std::wstring() : s.file_path.substr(0, cut + 1);
        const ChoiceResult chosen =
            choose_file_to_save(window, {L"Export the model", L"glTF binary or FBX", L"*.glb;*.fbx"},
                                folder + job.stem + L"_rigged.glb", L".glb", job.path);
        if (chosen != ChoiceResult::chosen || job.path.empty()) return;
        job.fbx = is_fbx_path(job.path);
    }
    if (has_actor_keys(s.animation.tracks)) bake_edited_clip(s, window);
    // Made after the bake so that it holds the edited keys, and shared so that copying `job` into
    // the lambda does not copy the scene.
    job.model = std::make_shared<const Scene>(model_for_export(s.scene, s.current_clip));
    save_detached(s.save_box, window, [job] {
        auto note = std::make_unique<SavedNote>();
        note->kind = 0;
        note->text = run_rigged_export(job);
        return note;
    });
}

}  // namespace tarnwick::dopus
