/*
 * Decides what the model pane is viewed through and keeps the cameras and places cards in step.
 * Looking through a scene camera takes two steps: camera_look_of reads the window's state into a
 * CameraLook, then look_through_camera writes that to the view, the lens and the list. Places go
 * the same way: places_context_of takes a snapshot of the view, and add_place, delete_place or
 * choose_bookmark changes the list, refreshes the card and saves. The near plane is fitted to the
 * nearest visible surface, whose search result is cached in the viewer state.
 */
#include "viewer_window/cameras/view_cameras.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/anim/clip_groups.h"
#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/presets/preset_names.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/text_field.h"
#include "viewer_window/cameras/camera_choice.h"
#include "viewer_window/cameras/places_saving.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/state/scene_tree_rows.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {
namespace {

float pane_aspect_of(HWND window) {
    RECT client{};
    if (window) GetClientRect(window, &client);
    // Sides of at least 1 keep the ratio defined: without a window, or with an empty client area,
    // the aspect is 1.
    const LONG w = std::max<LONG>(1, client.right - client.left), h = std::max<LONG>(1, client.bottom - client.top);
    return float(w) / float(h);
}

// A model with nodes but no mesh geometry still qualifies, so places work for a bare rig too.
bool places_offered(ContentKind kind, const Scene& scene) {
    return kind == ContentKind::model && (!scene.nodes.empty() || mesh_has_geometry(scene));
}

void show_places(const PaneHandles& handles, bool offered, DisplayPanel& panel) {
    std::vector<std::u16string> names;
    for (const CapturePlace& p : handles.capture_places.places) names.emplace_back(p.name.begin(), p.name.end());
    const int32_t current = handles.chosen_place;
    // A chosen place that is in the list becomes the card's pick; with -1 or an index past the end
    // the card keeps the pick it had.
    if (current >= 0 && size_t(current) < names.size()) panel.place_picked = current;
    panel.place_start = handles.capture_places.start;
    panel.set_place_names(std::move(names));
    panel.set_places_available(offered);
}

// After a change of the places: the card shows them and they are saved.
void show_and_save_places(const PaneHandles& handles, DisplayPanel& panel, LatestWriterMap<PlacesJob>& writers,
                          const PlacesContext& shown) {
    show_places(handles, shown.offered, panel);
    save_places(shown.path, shown.content_key, handles.capture_places, writers);
}

}  // namespace

// Shows the places without saving them, unlike the path taken after a change.
void refresh_place_list(const PaneHandles& handles, ContentKind kind, const Scene& scene, DisplayPanel& panel) {
    show_places(handles, places_offered(kind, scene), panel);
}

// The tangent of the half angle is divided, not the angle, so the picture grows by exactly
// `factor`: 90 degrees at factor 2 gives 2 * atan(0.5), about 53 degrees. A factor of 1 or less,
// or NaN, leaves the field as it is.
float zoomed_fov(float fov, float factor) {
    if (!(factor > 1)) return fov;
    return float(2 * std::atan(std::tan(double(fov) / 2) / double(factor)));
}

// Works in order: half the distance to the nearest surface if that surface lies before the near
// plane, then the cap for a rig, then the slider as a power of ten, then a floor. With near 1, far
// 1000 and a surface at 0.4, slider 0 gives 0.2 and slider 1 gives 2.
float fitted_near_distance(float near_z, float far_z, const NearFit& fit) {
    float a = near_z;
    if (fit.fit_on && fit.model_shown && fit.perspective && fit.nearest >= 0 && fit.nearest < near_z)
        a = fit.nearest * 0.5f;
    if (fit.rig_only) a = std::min(a, 0.05f);
    const float scaled = a * std::pow(10.0f, fit.slider);
    // The floor is a ten-thousandth of the far distance, or near_z itself when that is smaller,
    // which bounds the far to near ratio. With near 1 and far 1000 it is 0.1, so a slider of -1
    // that scales 0.2 down to 0.02 still ends at 0.1.
    return std::max(std::min(near_z, far_z * 0.0001f), scaled);
}

// Writes the cache although the state is const. The depth index is rebuilt only when it no longer
// matches the scene, and a rebuild also drops the cached distance.
float nearest_surface_distance(const ViewerState& s, const Camera& camera, float aspect) {
    NearSurfaceCache& c = s.near_surface;
    if (!near_depth_index_is_current(c.index, s.scene)) {
        build_near_depth_index(s.scene, c.index);
        ++c.builds;
        c.valid = false;
    }
    // Hashed on every call, even one the cache answers, so that moved nodes are noticed.
    const uint64_t placements = node_matrix_hash(s.scene);
    // Values are compared exactly: the smallest camera movement searches again, and a NaN never
    // matches. Whatever is added to this test must also be stored below, or the cache would never
    // hit.
    const auto same = [](const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    if (c.valid && same(c.eye, camera.eye) && same(c.aim, camera.target) && c.fov == camera.fov_y_radians &&
        c.far_z == camera.far_z && c.aspect == aspect && c.index_build == c.builds &&
        c.scene_content == s.scene_content_serial && c.model_revision == s.scene.revision && c.placements == placements)
        return c.distance;
    c.distance = nearest_visible_depth(s.scene, c.index, camera, aspect);
    c.valid = true;
    c.eye = camera.eye, c.aim = camera.target;
    c.fov = camera.fov_y_radians, c.far_z = camera.far_z, c.aspect = aspect;
    c.index_build = c.builds, c.scene_content = s.scene_content_serial, c.model_revision = s.scene.revision;
    c.placements = placements;
    return c.distance;
}

// Takes the camera by value, so the caller's own keeps its near plane. While the panel has no
// toggle the fit counts as on, and a missing slider counts as 0, a factor of 1.
Camera with_fitted_near_plane(const ViewerState& s, Camera camera, float aspect) {
    const DisplayPanel& panel = s.display_panel;
    NearFit fit;
    fit.fit_on = !panel.mc.near_auto_toggle || panel.mc.near_auto_toggle->on;
    fit.model_shown = s.content_kind == ContentKind::model;
    fit.perspective = camera.projection != 1;
    fit.rig_only = is_rig_only(s);
    // The surface is looked for only when the fit can use it.
    if (fit.fit_on && fit.model_shown && fit.perspective) {
        const float d = nearest_surface_distance(s, camera, aspect);
        // -1 is what fitted_near_distance reads as no surface found; an infinite or NaN distance
        // must not get through to it.
        fit.nearest = std::isfinite(d) ? d : -1;
    }
    fit.slider = panel.near_clip_slider ? panel.near_clip_slider->value : 0;
    camera.near_z = fitted_near_distance(camera.near_z, camera.far_z, fit);
    return camera;
}

// Counting starts one past the list's size, and names still in use are skipped: with "Place 1" and
// "Place 3" left after a removal, 3 is tried first and "Place 4" is returned.
std::wstring new_place_name(const std::vector<CapturePlace>& places) {
    for (size_t n = places.size() + 1;; ++n) {
        const std::wstring name = L"Place " + std::to_wstring(n);
        if (std::none_of(places.begin(), places.end(), [&](const CapturePlace& p) { return p.name == name; }))
            return name;
    }
}

// Clears the named viewpoint only; the chosen scene camera and the looked-through flag stay as
// they are.
void leave_camera_view(CameraViewState& view) { view.named_viewpoint = -1; }

int32_t shown_camera_index(const ViewerState& s) {
    const std::vector<AnimCamera>& cameras = s.animation.cameras;
    if (cameras.empty()) return -1;
    // A camera chosen by name wins over the cut row's camera at the playhead.
    const int32_t chosen = s.camera_choice;
    if (chosen >= 0 && size_t(chosen) < cameras.size()) return chosen;
    const int32_t cut = active_camera(s.animation.tracks, float(s.anim_time), int32_t(cameras.size()));
    // A cut that names a camera outside the list counts as none, so callers may index the cameras
    // with any result that is not negative.
    return cut >= 0 && size_t(cut) < cameras.size() ? cut : -1;
}

int32_t shown_camera_track(const ViewerState& s) {
    if (s.content_kind != ContentKind::model || !s.camera_card.looked_through) return -1;
    return shown_camera_index(s);
}

// Changes nothing: it gathers all that look_through_camera needs, with the camera evaluated at the
// playhead. None when there is no camera to show.
std::optional<CameraLook> camera_look_of(const ViewerState& s, HWND window) {
    const std::vector<AnimCamera>& cameras = s.animation.cameras;
    const int32_t k = shown_camera_index(s);
    if (k < 0) return std::nullopt;
    const CameraViewState& v = s.camera_view;
    const ViewCameras& views = s.view_cameras;
    const AnimCamera camera = camera_at(cameras, s.animation.tracks, k, float(s.anim_time));
    CameraLook look;
    look.camera = k;
    look.fov = fov_from_focal_length(camera.lens_mm);
    // Only a zoom left for this same camera counts, and only above 1; camera_view_zoom widens the
    // lens itself for smaller factors. This must come before the orbit pose below, which is worked
    // out from the final field of view.
    if (v.pending_zoom_camera == k && v.pending_zoom > 1 && camera.projection != 1)
        look.fov = zoomed_fov(look.fov, v.pending_zoom);
    const bool z_up = s.scene.z_up != 0;
    const WalkPose pose = walk_pose_from_eye(camera.eye, camera_aim_point(s.scene, camera), z_up);
    look.free_camera = views.free_camera;
    if (look.free_camera)
        look.free = pose;
    else
        look.orbit =
            orbit_pose_from_walk_pose(s.scene.bounds, z_up, pane_aspect_of(window), pose, views.orbit_shown, look.fov);
    look.list = camera_list_of(s);
    return look;
}

// `v`, `views` and `panel` are the window's (state.camera_view,
// state.view_cameras, state.display_panel).
bool look_through_camera(CameraViewState& v, ViewCameras& views, DisplayPanel& panel,
                         const std::optional<CameraLook>& look) {
    if (!look) return false;
    v.chosen_scene_camera = look->camera;
    // The pending zoom is used up here, so the next look through a camera starts from its own lens
    // unless a new factor is set first.
    v.pending_zoom_camera = -1;
    v.pending_zoom = 1;
    v.camera_tracks = false;
    panel.set_lens(look->fov);
    v.vertical_fov = v.lens_fov = look->fov;
    // Target and shown pose are set alike, so no movement is left between them and the view is at
    // the camera at once.
    if (look->free_camera)
        views.free_target = views.free_shown = look->free;
    else
        views.orbit_target = views.orbit_shown = look->orbit;
    leave_camera_view(v);
    sync_camera_list(look->list, panel);
    return true;
}

void set_projection(CameraViewState& v, DisplayPanel& panel, FrameLoop& loop, PaneFrameState& frame, HWND window,
                    int mode) {
    // The same mode again is a complete no-op: neither the lens nor the frame loop is touched.
    if (mode == v.projection) return;
    v.projection = mode;
    if (mode == projections::kParallel) {
        v.vertical_fov = kParallelFov;
    } else {
        // Remembers the latest mode that is not parallel. The field of view is read back from the
        // panel because the parallel one has overwritten it in the view.
        v.last_perspective = mode;
        v.vertical_fov = panel.vertical_fov();
    }
    panel.set_parallel(mode == projections::kParallel);
    if (window) start_frame_loop(loop, frame, window);
}

// Acts only when the switch and the projection disagree. A switch that is off therefore leaves any
// other non-parallel mode alone, but leaving parallel goes to kPerspective, not to the last
// perspective mode.
void follow_parallel_switch(CameraViewState& v, DisplayPanel& panel, FrameLoop& loop, PaneFrameState& frame,
                            HWND window, bool parallel) {
    if ((v.projection == projections::kParallel) != parallel)
        set_projection(v, panel, loop, frame, window, parallel ? projections::kParallel : projections::kPerspective);
}

void reset_view(ViewerState& s, HWND window) {
    if (s.content_kind != ContentKind::model) return;
    s.camera_card.looked_through = false;
    // No window is passed, so this call starts no frame loop; that happens at the end, once the
    // glide is set. It must also run before the next line, since a change of projection writes the
    // field of view.
    set_projection(s.camera_view, s.display_panel, s.frame_loop, s.pane_frame, nullptr, projections::kPerspective);
    s.camera_view.vertical_fov = 0.6981317f;  // 40 degrees
    s.camera_view.held_view = false;
    leave_camera_view(s.camera_view);
    s.handles.view_preset = -1;
    // The home orbit frames the model's bounds at zoom 1; the glide ends in
    // the orbit camera, the free camera's walk left behind.
    start_view_glide(s, window, orbit_glide(s, window, OrbitPose{}));
    if (window) start_frame_loop(s.frame_loop, s.pane_frame, window);
}

int32_t selected_camera_index(const ViewerState& s) {
    const int32_t count = int32_t(s.animation.cameras.size());
    const int32_t k = camera_row_index(s.scene_tree_state.selected_special_row);
    // A selected row that is no camera, or whose index lies past the list, falls through to the
    // shown camera.
    if (k >= 0 && k < count) return k;
    // Else the camera the card shows emphasised: the one chosen by name
    // before the cut row's.
    return shown_camera_index(s);
}

CameraList camera_list_of(const ViewerState& s) {
    const std::vector<AnimCamera>& cameras = s.animation.cameras;
    CameraList list;
    for (const AnimCamera& c : cameras) {
        const std::wstring w = widen(c.name);
        list.names.emplace_back(w.begin(), w.end());
    }
    list.shown = shown_camera_index(s);
    list.looked_through = s.camera_card.looked_through;
    // The test for a shown camera comes first because -1 must not be used as an index.
    list.following = list.shown >= 0 && cameras[size_t(list.shown)].aim_node >= 0;
    list.follow_offered = list.shown >= 0 && s.pointer.picked_object >= 0;
    list.all_actors = ::tarnwick::group_clips_by_skeleton(s.scene).size() > 1;
    list.own_clocks = s.anim.own_clocks;
    return list;
}

void sync_camera_list(const CameraList& list, DisplayPanel& panel) {
    // The cameras card is a sheet of the timeline card, which a camera
    // added by a control line would otherwise leave withdrawn.
    if (!list.names.empty()) panel.set_keyed_tracks(true);
    panel.set_camera_list(list.names, list.shown, list.looked_through);
    panel.set_camera_follow(list.following, list.follow_offered);
    panel.show_all_actors_button(list.all_actors, list.own_clocks);
}

// A snapshot for the three functions below, which do not see the viewer state. The view's name is
// left for add_place to fill in.
PlacesContext places_context_of(const ViewerState& s, HWND window) {
    PlacesContext at;
    at.path = s.file_path;
    at.content_key = s.opening.content_key;
    at.offered = places_offered(s.content_kind, s.scene);
    const WalkPose pose = current_view_pose(s, pane_aspect_of(window));
    CapturePlace& place = at.view;
    place.position[0] = pose.position.x;
    place.position[1] = pose.position.y;
    place.position[2] = pose.position.z;
    place.yaw = pose.yaw;
    place.pitch = pose.pitch;
    place.fov = s.camera_view.vertical_fov;
    place.flag = s.camera_view.held_view ? 1 : 0;
    return at;
}

void add_place(PaneHandles& handles, DisplayPanel& panel, LatestWriterMap<PlacesJob>& writers,
               const PlacesContext& shown) {
    std::vector<CapturePlace>& places = handles.capture_places.places;
    if (places.size() >= kMostPlaces) return;
    ui::TextField* field = panel.lists.place_name;
    // While the field is being edited its text is still in the edit buffer, so that is read
    // instead of the field's last text. No field, or nothing left after cleaning, leads to a
    // generated name.
    const std::u16string typed = field ? clean_preset_name(field->editing ? field->edit.text : field->text) : u"";
    CapturePlace place = shown.view;
    place.name = typed.empty() ? new_place_name(places) : std::wstring(typed.begin(), typed.end());
    places.push_back(std::move(place));
    if (field) {
        // Both texts are cleared, or the next place added would take this name again.
        field->text.clear();
        field->edit.text.clear();
    }
    panel.place_picked = int32_t(places.size()) - 1;
    show_and_save_places(handles, panel, writers, shown);
}

// Removes the card's picked place; a pick outside the list changes and saves nothing.
void delete_place(PaneHandles& handles, DisplayPanel& panel, LatestWriterMap<PlacesJob>& writers,
                  const PlacesContext& shown) {
    std::vector<CapturePlace>& places = handles.capture_places.places;
    const int32_t at = panel.place_picked;
    if (at < 0 || size_t(at) >= places.size()) return;
    places.erase(places.begin() + at);
    // The place last gone to and the one the capture opens at follow the
    // places after the removed one down.
    for (int32_t* current : {&handles.chosen_place, &handles.capture_places.start}) {
        // With place 2 removed, an index of 4 becomes 3, 2 becomes -1 and 1 stays.
        if (*current == at) *current = -1;
        else if (*current > at) --*current;
    }
    panel.place_picked = -1;
    show_and_save_places(handles, panel, writers, shown);
}

// Changes only which place is stored as the opening one; the current view is not moved.
void choose_bookmark(PaneHandles& handles, DisplayPanel& panel, LatestWriterMap<PlacesJob>& writers,
                     const PlacesContext& shown) {
    const int32_t picked = panel.place_picked;
    if (picked < 0 || size_t(picked) >= handles.capture_places.places.size()) return;
    // The picked place becomes the one the capture opens at, or none when it
    // already was.
    int32_t& start = handles.capture_places.start;
    start = start == picked ? -1 : picked;
    show_and_save_places(handles, panel, writers, shown);
}

}  // namespace tarnwick::dopus
