/*
 * Keeps the scene card's list in step with the shown model while the folder scan runs off the
 * window's thread. sync_scene_list notes the model in listed_model_path and starts the job; the
 * job posts a SceneListRecord to the window, and scene_list_landed takes it over and refreshes the
 * card. That noted path ties an answer to its request.
 */
#include "viewer_window/cards/scene_list.h"

#include <memory>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// The static's initializer runs once, so repeated calls register the freer a single time.
void register_once() {
    static const bool once = [] {
        set_payload_freer(VWM_SCENE_LIST, [](WPARAM, LPARAM p) { delete reinterpret_cast<SceneListRecord*>(p); });
        return true;
    }();
    (void)once;
}

void empty_list(SceneFileRecords& files, DisplayPanel& panel) {
    files.listed.clear();
    refresh_scene_list(files, panel);
}

}  // namespace

void refresh_scene_list(const SceneFileRecords& files, DisplayPanel& panel) {
    std::vector<std::u16string> names;
    names.reserve(files.listed.size());
    for (const SceneFileEntry& e : files.listed) names.emplace_back(e.name.begin(), e.name.end());
    panel.set_scene_names(std::move(names));
}

void sync_scene_list(ContentKind kind, const std::wstring& file_path, SceneFileRecords& f, DisplayPanel& panel,
                     HWND window) {
    if (kind != ContentKind::model || file_path.empty()) {
        empty_list(f, panel);
        f.listed_model_path.clear();
        return;
    }
    // Another model: its list starts empty until the job answers.
    if (file_path != f.listed_model_path) empty_list(f, panel);
    // Set only after the comparison above, which needs the previous path. For the same model the
    // old names stay up until the new answer lands.
    f.listed_model_path = file_path;
    // Without a window there is nowhere to post the answer.
    if (!window) return;
    register_once();
    // The job may outlive this call, so it captures its own copy of the path and not the
    // reference.
    const std::wstring model = file_path;
    const bool started = run_detached([window, model] {
        std::wstring folder;
        try {
            folder = export_folder();
        } catch (...) {
            // A failed folder lookup still leads to a scan with an empty folder name and a posted
            // record.
            folder.clear();
        }
        auto record = std::make_unique<SceneListRecord>();
        record->model_path = model;
        record->entries = scan_scene_folder(folder, model);
        post_record(window, VWM_SCENE_LIST, std::move(record));
    });
    if (!started) TW_WARN("scene: no thread to list the scenes this model stands in");
}

void scene_list_landed(const std::wstring& file_path, SceneFileRecords& files, DisplayPanel& panel, HWND window,
                       LPARAM lparam) {
    // Ownership is taken before the checks, so each early return below frees the record.
    std::unique_ptr<SceneListRecord> record = take_record<SceneListRecord>(VWM_SCENE_LIST, lparam);
    if (!record) return;
    // A list made for a model no longer shown comes too late.
    if (record->model_path != files.listed_model_path || record->model_path != file_path) return;
    files.listed = std::move(record->entries);
    refresh_scene_list(files, panel);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
