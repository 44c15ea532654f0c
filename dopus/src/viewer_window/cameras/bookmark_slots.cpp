#include "viewer_window/cameras/bookmark_slots.h"

#include <memory>
#include <string>
#include <vector>

#include "stores/camera_bookmarks.h"
#include "tarnwick/base/log.h"
#include "viewer_records/writers/latest_writer.h"
#include "viewer_records/writers/store_steps.h"
#include "viewer_records/writers/writer_records.h"
#include "viewer_window/handles/camera_readouts.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

const std::shared_ptr<const BookmarkStoreCalls>& store_calls() {
    static const auto calls = std::make_shared<const BookmarkStoreCalls>(BookmarkStoreCalls{
        [](const std::wstring& path, const BookmarkSlots& slots) { return save_camera_bookmarks(path, slots); }});
    return calls;
}

}  // namespace

bool keep_camera_bookmark(ViewerState& s, HWND window, int32_t slot) {
    (void)window;
    if (slot < 0 || slot > 2 || s.content_kind != 2 || s.file_path.empty()) return false;
    const CameraBookmark defaults;
    CameraBookmark kept;
    const bool free = s.view_cameras.free_camera;
    if (free) {
        const WalkPose& walk = s.view_cameras.free_target;
        kept.eye[0] = walk.position.x;
        kept.eye[1] = walk.position.y;
        kept.eye[2] = walk.position.z;
        kept.free_yaw = walk.yaw;
        kept.free_pitch = walk.pitch;
        kept.camera = -1;
    } else {
        const OrbitPose& orbit = s.view_cameras.orbit_target;
        kept.yaw = orbit.yaw;
        kept.pitch = orbit.pitch;
        kept.zoom = orbit.zoom;
        kept.target[0] = orbit.offset.x;
        kept.target[1] = orbit.offset.y;
        kept.target[2] = orbit.offset.z;
        kept.turn = orbit.follow_yaw;
        kept.camera = s.camera_view.named_viewpoint;
    }
    kept.set = true;
    kept.free = free;
    kept.fov = s.camera_view.vertical_fov > 0 ? s.camera_view.vertical_fov : defaults.fov;
    kept.projection = s.camera_view.projection == 1 ? 1 : 0;
    s.opening.camera_bookmarks[size_t(slot)] = kept;

    BookmarksJob job;
    job.model_path = s.file_path;
    job.slots = s.opening.camera_bookmarks;
    post_latest_counted(latest_writer_for(s.bookmark_writers, s.file_path), std::move(job),
                        BookmarkStoreStep{store_calls(), slot});
    refresh_bookmark_names(s);
    TW_INFO("viewer: bookmark {} kept, free={}", slot + 1, free);
    return true;
}

void refresh_bookmark_names(ViewerState& s) {
    std::vector<std::u16string> names;
    for (const CameraBookmark& b : s.opening.camera_bookmarks) {
        const std::wstring text = s.content_kind == 2 ? bookmark_readout(b) : std::wstring();
        names.emplace_back(text.begin(), text.end());
    }
    s.display_panel.set_bookmark_names(std::move(names));
}

}  // namespace tarnwick::dopus
