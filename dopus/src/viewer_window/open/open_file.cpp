#include "viewer_window/open/open_file.h"

#include <utility>

#include "tarnwick/platform/crash_report.h"
#include "tarnwick/stores/viewer_settings.h"
#include "viewer_window/open/decode_into_pane.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool window_ready(const ViewerState& s) { return s.opening.ready; }

void note_current_file(OpenRecords& opening, const wchar_t* path) {
    if (!path) return;
    opening.file_name = file_name_of(path);
    opening.file_extension_key = extension_word(path);
    opening.file_bytes = 0;
    platform::crash_note_current_file(path, 0);
}

bool open_file(ViewerState& s, HWND window, const wchar_t* path, const OpenOptions& options) {
    if (!path) return false;
    // Only the newest parked open survives; a replaced one hears false.
    if (!s.opening.ready) {
        park_open(s.opening.parked, path, options);
        return true;
    }
    // A scene file goes the scene road: read on a job of its own, then built
    // over the model shown or over its first model (open_scene.h).
    if (is_scene_file_path(path)) return open_recovered_scene(s.scene_files, s.decode_ticket, window, path);
    return decode_into_pane(s, window, path, options);
}

void run_parked_open(ViewerState& s, HWND window) {
    std::optional<ParkedOpen> parked = std::exchange(s.opening.parked, std::nullopt);
    if (!parked) return;
    if (!open_file(s, window, parked->path.c_str(), parked->options)) s.opening.last_open_ok = false;
}

bool open_listed_scene(SceneFileRecords& files, const std::shared_ptr<SceneBox>& box, HWND window,
                       const std::wstring& base_file, int32_t index) {
    const std::vector<SceneFileEntry>& listed = files.listed;
    if (index < 0 || size_t(index) >= listed.size()) return false;
    const std::wstring path = listed[size_t(index)].path;
    return open_scene_detached(files, box, window, base_file, {path, nullptr, false, {}});
}

}  // namespace tarnwick::dopus
