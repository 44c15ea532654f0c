#include "viewer_window/open/setup_memory.h"

#include <algorithm>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/scene_memory_store.h"
#include "tarnwick/viewer_records/lists/setup_line_rules.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/store_steps.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/state/user_files_switch.h"
#include "viewer_window/state/view_cameras_state.h"
#include "viewer_window/state/view_members.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

using SetupPairs = std::vector<std::pair<std::string, std::string>>;

SetupPairs pairs_of(const SceneLines& lines) {
    SetupPairs out;
    out.reserve(lines.size());
    for (const SceneLine& l : lines) out.emplace_back(l.key, l.value);
    return out;
}

SceneLines lines_of(const SetupPairs& pairs) {
    SceneLines out;
    out.reserve(pairs.size());
    for (const auto& [key, value] : pairs) out.push_back({key, value});
    return out;
}

bool same_pairs(const SetupPairs& a, const SceneLines& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const SceneLine& y) { return x.first == y.key && x.second == y.value; });
}

// The panel's setup without the composition, which the file's arrangement
// keeps, and with the lens the panel shows now (a line's, the slider's, a
// capture's standing lens) rather than the one it took in last.
SceneState panel_setup(const DisplayPanel& panel) {
    SceneState setup = panel.take_view_state();
    setup.cam_fov = panel.lens.fov;
    setup.sources.clear();
    setup.objects.clear();
    return setup;
}

// A job without lines forgets the file: its record leaves both copies of
// the store, where a write would replace only the first copy's.
StoreStep<SceneMemoryJob> scene_memory_step() {
    return {[](SceneMemoryJob& job) {
                return job.settings.empty() ? forget_scene_memory(job.model_path)
                                            : store_scene_state(job.model_path, lines_of(job.settings));
            },
            scene_memory_failure};
}

}  // namespace

bool may_keep_file_records(const ViewerState& s) {
    return s.content_kind == ContentKind::model && !s.file_path.empty() && !is_scene_file_path(s.file_path) &&
           shows_users_file(s.opening) && !user_files_disabled();
}

SceneLines window_setup_lines(const ViewerState& s) { return scene_memory_lines(panel_setup(s.display_panel)); }

SceneMemorySave scene_memory_save(const ViewerState& s) {
    SceneMemorySave save;
    save.record = scene_record_save(s);
    save.may_keep = may_keep_file_records(s);
    if (!save.may_keep) return save;
    save.file_path = s.file_path;
    save.lines = window_setup_lines(s);
    return save;
}

bool save_scene_memory_now(SceneMemorySave save, FileRecords& records, LatestWriterMap<SceneRecordJob>& record_writers,
                           SetupPairs& memory_written, LatestWriterMap<SceneMemoryJob>& memory_writers) {
    // The file's arrangement goes first, then its setup.
    save_scene_record_now(records, record_writers, std::move(save.record));
    if (!save.may_keep) return false;
    if (same_pairs(memory_written, save.lines)) return false;
    memory_written = pairs_of(save.lines);
    SceneMemoryJob job;
    job.model_path = save.file_path;
    job.settings = memory_written;
    post_latest_counted(latest_writer_for(memory_writers, save.file_path), std::move(job), scene_memory_step());
    return true;
}

SetupToRestore setup_to_restore(const ViewerState& s, SceneLines lines) {
    return {std::move(lines), may_keep_file_records(s), s.scene.has_spawn != 0};
}

size_t restore_remembered_setup(const SetupToRestore& remembered, DisplayPanel& panel, SceneState& setup,
                                CameraViewState& view, SetupPairs& memory_written, std::wstring& setup_note) {
    const SceneLines& stored = remembered.lines;
    memory_written.clear();
    setup_note.clear();
    if (stored.empty() || !remembered.may_keep) return 0;
    SceneMemoryRestore restored = restore_scene_memory(stored, panel_setup(panel), true);
    if (restored.applied_lines > 0) {
        // A capture stands where its open put it (its spawn or its start
        // place) and looks through that place's lens, not the one it was
        // left with; a model gets the lens it was left with back.
        if (remembered.at_spawn) restored.setup.cam_fov = panel.lens.fov;
        panel.take_view(restored.setup);
        // The window renders from its own setup: it takes the restored one.
        adopt_panel_setup(panel, setup);
        // The view looks through the lens the panel took (a parallel view
        // keeps its own narrow field).
        const float fov = panel.lens.fov;
        setup.cam_fov = view.lens_fov = fov;
        if (view.projection != projections::kParallel) view.vertical_fov = fov;
    }
    // What the panel gives back now (the window's panel), so that the next
    // keep compares with the setup as it stands rather than as the store
    // held it.
    memory_written = pairs_of(scene_memory_lines(panel_setup(panel)));
    // A memory of light switches only restores nothing visible, and still
    // says that the file's setup is in force.
    setup_note = kSetupRestoredNote;
    TW_INFO("scene: restored the setup stored for this file, {} keys", stored.size());
    return restored.applied_lines;
}

bool forget_scene_memory(const ViewerState& s, LatestWriterMap<SceneMemoryJob>& memory_writers,
                         SetupPairs& memory_written, std::wstring& setup_note) {
    if (!may_keep_file_records(s)) return false;
    SceneMemoryJob job;
    job.model_path = s.file_path;
    post_latest_counted(latest_writer_for(memory_writers, s.file_path), std::move(job), scene_memory_step());
    memory_written = pairs_of(window_setup_lines(s));
    setup_note.clear();
    TW_INFO("scene: forgot the setup stored for this file");
    return true;
}

}  // namespace tarnwick::dopus
