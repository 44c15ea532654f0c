#include "viewer_window/files/named_setups.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer_records/capture/setup_settings.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/capture/recordings.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

constexpr const wchar_t* kSetupModelMissing = L"that setup's model could not be found";

bool same_path_no_case(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

bool apply_setup_lines(ViewerState& s, HWND window, const SceneLines& lines) {
    SetupRecord setup;
    setup.state = read_scene_state(lines, setup_to_keep(s));
    return apply_setup(s, window, setup, false);
}

bool is_view_key(const std::string& key) {
    return key.starts_with("cam.") || key.starts_with("edit.") || key.starts_with("anim.");
}

bool names_key_of(const SceneLines& lines, std::string_view family) {
    return std::any_of(lines.begin(), lines.end(), [&](const SceneLine& l) { return l.key.starts_with(family); });
}

}  // namespace

void apply_view_lines(ViewerState& s, HWND window, const SceneLines& lines) {
    SceneLines view;
    for (const SceneLine& l : lines)
        if (is_view_key(l.key)) view.push_back(l);
    if (s.content_kind != ContentKind::model || view.empty()) return;
    // The placement keys are the first object's: the model shown alone
    // becomes that object.
    if (names_key_of(view, "edit.")) seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition);
    // A glide under way ends where it was going: the camera keys start
    // from the view it gives (during a glide the view is a free camera).
    if (names_key_of(view, "cam."))
        finish_view_glide(s.glide, s.view_cameras, s.frame_loop, window);
    SceneState kept = setup_to_keep(s);
    if (!s.view_cameras.free_camera) {
        // The free camera starts where the orbit shows the model from, so
        // that switching it on alone leaves the view as it is.
        uint32_t width = 0, height = 0;
        pane_size(window, width, height);
        const float aspect = float(std::max<uint32_t>(width, 1)) / float(std::max<uint32_t>(height, 1));
        const WalkPose pose = walk_pose_from_orbit_pose(s.scene.bounds, s.scene.z_up != 0, aspect,
                                                        s.view_cameras.orbit_shown, s.camera_view.vertical_fov);
        kept.cam_eye[0] = pose.position.x, kept.cam_eye[1] = pose.position.y, kept.cam_eye[2] = pose.position.z;
        kept.cam_yaw = pose.yaw;
        kept.cam_pitch = pose.pitch;
    }
    kept.cam_fov = s.camera_view.lens_fov;
    kept.cam_parallel = s.camera_view.projection == projections::kParallel ? 1 : 0;
    SetupRecord setup;
    setup.state = read_scene_state(view, kept);
    // What no line names is left as it is: no camera without a camera
    // key, no clip without a playback key.
    if (!names_key_of(view, "cam.")) setup.state.cam_zoom = 0;
    if (!names_key_of(view, "anim.")) setup.state.anim_clip = -1;
    apply_setup(s, window, setup, true);
}

bool apply_panel_setup(ViewerState& s, HWND window) {
    SceneLines lines;
    if (!s.display_panel.take_chosen_setup(lines)) return false;
    const SceneState named = read_scene_state(lines, SceneState{});
    const std::wstring model = widen(named.model);
    if (!model.empty() && !same_path_no_case(model, s.file_path)) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(std::filesystem::path(model), ec)) {
            // The setup follows the model once it shows.
            OpenOptions options;
            options.then = [window, lines](bool shown) {
                ViewerState* state = viewer_state_of(window);
                if (state && shown) apply_setup_lines(*state, window, lines);
            };
            return open_file(s, window, model.c_str(), options);
        }
        TW_WARN("setup: the model it names is not there: {}", printable_path(model.c_str()));
        s.setup_note = kSetupModelMissing;
        send_host_status(s, window);
    }
    return apply_setup_lines(s, window, lines);
}

}  // namespace tarnwick::dopus
