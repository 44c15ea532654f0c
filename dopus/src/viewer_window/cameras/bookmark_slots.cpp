/*
 * Keeps three camera views per model and brings them back. view_bookmark captures the view as a
 * record, and keep_camera_bookmark puts it in a slot in memory, posts the slots to a writer and
 * refreshes the panel's names. apply_camera_bookmark goes the other way, restoring projection and
 * lens first and then gliding to the stored pose. A bookmark holds either a free camera or an
 * orbit, and its `free` flag decides which fields count.
 */
#include "viewer_window/cameras/bookmark_slots.h"

#include <cmath>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/viewer/camera_bookmarks.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/store_steps.h"
#include "tarnwick/viewer_records/writers/writer_records.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/state/user_files_switch.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

// Rounds to the nearest degree: 0.78 radians is 44.69 and reads 45.
int whole_degrees(float radians) { return int(std::lround(radians * kDegreesPerRadian)); }

// One shared table, held by shared pointer, so a posted step keeps it alive for as long as it
// needs it.
const std::shared_ptr<const BookmarkStoreCalls>& store_calls() {
    static const auto calls = std::make_shared<const BookmarkStoreCalls>(BookmarkStoreCalls{
        [](const std::wstring& path, const BookmarkSlots& slots) { return save_camera_bookmarks(path, slots); }});
    return calls;
}

}  // namespace

// A yaw of 0.5236, a pitch of 0.2618 and a zoom of 1.5 read as 30°/15° and 1.50x. An unset slot
// gives an empty text.
std::wstring bookmark_readout(const CameraBookmark& b) {
    if (!b.set) return {};
    wchar_t text[64];
    if (b.free)
        std::swprintf(text, 64, L"free  %d\u00B0/%d\u00B0", whole_degrees(b.free_yaw), whole_degrees(b.free_pitch));
    else
        std::swprintf(text, 64, L"%d\u00B0/%d\u00B0  \u00B7  %.2fx", whole_degrees(b.yaw),
                      whole_degrees(b.pitch), double(b.zoom));
    return text;
}

std::optional<ViewBookmark> view_bookmark(const ViewerState& s) {
    // Bookmarks are stored by model path, so a model without a file has nothing to keep them
    // under.
    if (s.content_kind != ContentKind::model || s.file_path.empty()) return std::nullopt;
    const CameraBookmark defaults;
    ViewBookmark view{s.file_path, {}};
    CameraBookmark& kept = view.bookmark;
    const bool free = s.view_cameras.free_camera;
    if (free) {
        const WalkPose& walk = s.view_cameras.free_target;
        kept.eye[0] = walk.position.x;
        kept.eye[1] = walk.position.y;
        kept.eye[2] = walk.position.z;
        kept.free_yaw = walk.yaw;
        kept.free_pitch = walk.pitch;
        // A free camera stands at no named viewpoint.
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
    // A field of view of zero or less is replaced by the record's default, so a kept bookmark has
    // a usable one.
    kept.fov = s.camera_view.vertical_fov > 0 ? s.camera_view.vertical_fov : defaults.fov;
    // Any projection other than parallel is stored as plain perspective; which kind it was is not
    // kept.
    const bool parallel = s.camera_view.projection == projections::kParallel;
    kept.projection = parallel ? projections::kParallel : projections::kPerspective;
    return view;
}

bool keep_camera_bookmark(OpenRecords& opening, LatestWriterMap<BookmarksJob>& writers, DisplayPanel& panel,
                          int32_t slot, const std::optional<ViewBookmark>& view) {
    if (slot < 0 || slot > 2 || !view) return false;
    const CameraBookmark& kept = view->bookmark;
    const bool free = kept.free;
    // Set before the job copies the slots, so the new bookmark is in what gets written. With user
    // files disabled it still lives in memory and can be recalled.
    opening.camera_bookmarks[size_t(slot)] = kept;

    if (!user_files_disabled()) {
        BookmarksJob job;
        job.model_path = view->model_path;
        // All the slots go along, not just the changed one, and the job owns its copy.
        job.slots = opening.camera_bookmarks;
        // Kept for the content as well: a copy of the file elsewhere finds them.
        job.content_key = opening.content_key;
        post_latest_counted(latest_writer_for(writers, view->model_path), std::move(job),
                            BookmarkStoreStep{store_calls(), slot});
    }
    // The kind can be fixed to model because view_bookmark yields a view only for model panes.
    refresh_bookmark_names(opening, ContentKind::model, panel);
    TW_INFO("viewer: bookmark {} kept, free={}", slot + 1, free);
    return true;
}

// Stores the slots under the content key alone. The writer is looked up by that key instead of the
// model path, so copies of one model in different folders share a writer.
void share_camera_bookmarks(const OpenRecords& opening, LatestWriterMap<BookmarksJob>& writers,
                            const std::wstring& model_path) {
    if (opening.content_key.empty() || user_files_disabled()) return;
    BookmarksJob job;
    job.model_path = model_path;
    job.slots = opening.camera_bookmarks;
    job.content_key = opening.content_key;
    BookmarkStoreStep step{store_calls(), 0};
    step.content_key_only = true;
    post_latest_counted(latest_writer_for(writers, opening.content_key), std::move(job), step);
}

bool apply_camera_bookmark(ViewerState& s, HWND window, int32_t slot) {
    CameraViewState& v = s.camera_view;
    DisplayPanel& panel = s.display_panel;
    if (slot < 0 || slot > 2 || s.content_kind != ContentKind::model) return false;
    // A copy, so the calls below cannot change the bookmark while it is being applied.
    const CameraBookmark b = s.opening.camera_bookmarks[size_t(slot)];
    if (!b.set) return false;
    const bool parallel = b.projection == projections::kParallel;
    // Switches only between parallel and perspective. A perspective bookmark recalled in a
    // perspective view keeps the kind in use; coming from parallel, the last perspective used
    // returns.
    if (parallel != (v.projection == projections::kParallel))
        set_projection(v, panel, s.frame_loop, s.pane_frame, window, parallel ? projections::kParallel : v.last_perspective);
    // Set before the glide, since the walk pose further down is computed from `vertical_fov`. A
    // stored value that is not finite or not positive leaves the current one, and a parallel view
    // leaves the lens alone.
    if (std::isfinite(b.fov) && b.fov > 0) {
        v.vertical_fov = b.fov;
        if (!parallel) {
            v.lens_fov = b.fov;
            panel.set_lens(b.fov);
        }
    }
    const bool z_up = s.scene.z_up != 0;
    uint32_t width = 0, height = 0;
    if (window) pane_size(window, width, height);
    // A pane of 1600 x 800 gives 2; without a window, or with a side of zero, 1 avoids dividing by
    // zero.
    const float aspect = width && height ? float(width) / float(height) : 1.0f;
    if (b.free) {
        leave_camera_view(v);
        WalkPose target;
        target.position = {b.eye[0], b.eye[1], b.eye[2]};
        target.yaw = b.free_yaw;
        target.pitch = b.free_pitch;
        start_view_glide(s, window, {target, true});
    } else {
        // Starts from the current orbit target so that fields a bookmark does not store keep their
        // values.
        OrbitPose orbit = s.view_cameras.orbit_target;
        orbit.yaw = b.yaw;
        orbit.pitch = b.pitch;
        // A zoom of zero or less is read as 1, and below, a viewpoint outside 0 .. 7 as -1, none.
        orbit.zoom = b.zoom > 0 ? b.zoom : 1;
        orbit.offset = {b.target[0], b.target[1], b.target[2]};
        orbit.follow_yaw = b.turn;
        v.named_viewpoint = b.camera >= 0 && b.camera < 8 ? b.camera : -1;
        v.held_view = false;
        // From a free camera the glide runs to the walk pose that matches the orbit, with the
        // orbit itself handed along; from an orbit view it goes there directly.
        if (s.view_cameras.free_camera)
            start_view_glide(s, window,
                             {walk_pose_from_orbit_pose(s.scene.bounds, z_up, aspect, orbit, v.vertical_fov), true,
                              orbit});
        else
            start_view_glide(s, window, orbit_glide(s, window, orbit));
    }
    if (window) start_frame_loop(s.frame_loop, s.pane_frame, window);
    TW_INFO("viewer: bookmark {} recalled, free={}", slot + 1, b.free);
    return true;
}

// Gives one name per slot, empty ones included, so names and slots stay aligned. Outside a model
// pane all are blank.
void refresh_bookmark_names(const OpenRecords& opening, ContentKind kind, DisplayPanel& panel) {
    std::vector<std::u16string> names;
    for (const CameraBookmark& b : opening.camera_bookmarks) {
        const std::wstring text = kind == ContentKind::model ? bookmark_readout(b) : std::wstring();
        // Copied unit by unit, which is lossless because wchar_t is 16 bits wide on Windows.
        names.emplace_back(text.begin(), text.end());
    }
    panel.set_bookmark_names(std::move(names));
}

}  // namespace tarnwick::dopus
