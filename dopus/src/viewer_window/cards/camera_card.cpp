/*
 * Carries out the presses of the camera card on the animation's camera list and its timeline.
 * camera_card_press finds the selected camera once, lets one case edit the cameras, their pose
 * keys or the cuts, and sets a flag when something changed; the shared end then saves the
 * animation, refreshes the card's list and repaints. New poses are taken from the current view at
 * the playhead, and after adding, keying or cutting the pane looks through the cameras at once.
 */
#include "viewer_window/cards/camera_card.h"

#include <algorithm>

#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/cameras_ids.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/ui/text_field.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/cameras/camera_choice.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// The view's eye, aim and lens for the pane's size (at least 1 x 1).
AnimCamera view_as_camera(const ViewerState& s, HWND window) {
    // Stays all zero without a window, which the lower bound below turns into a 1 x 1 pane.
    RECT client{};
    if (window) GetClientRect(window, &client);
    const uint32_t w = uint32_t(std::max<LONG>(1, client.right - client.left));
    const uint32_t h = uint32_t(std::max<LONG>(1, client.bottom - client.top));
    const Camera view = view_camera_for(s, w, h);
    AnimCamera c;
    c.eye = view.eye;
    c.aim = view.target;
    c.lens_mm = ::tarnwick::focal_length_mm(view.fov_y_radians);
    c.projection = int32_t(view.projection);
    return c;
}

float playhead(const ViewerState& s) { return float(s.anim_time); }

// The camera the card's actions act on; -1 none.
int32_t selected_camera(const ViewerState& s) {
    const int32_t k = selected_camera_index(s);
    // The index is checked against the list here, so the cases below need only test for a negative
    // value before they use it.
    return k >= 0 && size_t(k) < s.animation.cameras.size() ? k : -1;
}

std::string typed_name(const ViewerState& s) {
    const ui::TextField* field = s.display_panel.tc.camera_name;
    if (!field) return {};
    // While the field is being edited the text typed so far counts, so a name can be taken before
    // the edit has ended.
    const std::u16string& text = field->editing ? field->edit.text : field->text;
    return narrow(std::wstring(text.begin(), text.end()));
}

}  // namespace

std::string next_camera_name(const std::vector<AnimCamera>& cameras) {
    // With "Camera 1" and "Camera 3" the search starts at 3, finds it taken and gives "Camera 4";
    // the gap at 2 is not filled. It ends because a finite list can only take finitely many names.
    for (size_t n = cameras.size() + 1;; ++n) {
        const std::string name = "Camera " + std::to_string(n);
        if (std::none_of(cameras.begin(), cameras.end(), [&](const AnimCamera& c) { return c.name == name; }))
            return name;
    }
}

bool camera_card_press(ViewerState& s, HWND window, int32_t id) {
    std::vector<AnimCamera>& cameras = s.animation.cameras;
    ::tarnwick::Timeline& timeline = s.animation.tracks;
    const int32_t selected = selected_camera(s);
    bool changed = false;
    // The pane looks through the cameras at once: the camera the cut row
    // gives at the playhead (or the one chosen by name) becomes the view,
    // a running glide ended first so that it does not carry the view off
    // the camera again.
    const auto look_through_now = [&] {
        finish_view_glide(s.glide, s.view_cameras, s.frame_loop, window);
        look_through_camera(s.camera_view, s.view_cameras, s.display_panel, camera_look_of(s, window));
    };
    const auto look_through = [&] {
        s.camera_card.looked_through = true;
        look_through_now();
    };
    switch (id) {
    case cameras_ids::kAddCamera: {
        if (cameras.size() >= size_t(cameras_ids::kMostCameras)) break;
        AnimCamera c = view_as_camera(s, window);
        c.name = next_camera_name(cameras);
        c.aim_node = -1;
        const int32_t slot = int32_t(cameras.size());
        // The slot is the index the camera gets from the push below. The pose is keyed first
        // because the push moves the camera out of its local variable.
        key_camera_pose(timeline, slot, playhead(s), c);
        cameras.push_back(std::move(c));
        key_camera_cut(timeline, slot, playhead(s));
        // A camera chosen by name is let go, so that the cut just keyed at the playhead decides
        // which one the pane shows.
        s.camera_choice = -1;
        look_through();
        changed = true;
        break;
    }
    case cameras_ids::kKeyCamera: {
        if (selected < 0) break;
        AnimCamera& c = cameras[size_t(selected)];
        const AnimCamera view = view_as_camera(s, window);
        // Only eye, aim and lens are taken from the view; the camera's name, projection and aim
        // node stay as they were.
        c.eye = view.eye, c.aim = view.aim, c.lens_mm = view.lens_mm;
        key_camera_pose(timeline, selected, playhead(s), c);
        look_through();
        changed = true;
        break;
    }
    case cameras_ids::kLookThrough:
        if (cameras.empty()) break;
        s.camera_card.looked_through = !s.camera_card.looked_through;
        s.camera_card.camera_return = -1;
        // Switching off only clears the flag; the view is not moved here.
        if (s.camera_card.looked_through) look_through_now();
        changed = true;
        break;
    case cameras_ids::kName: {
        const std::string name = typed_name(s);
        if (selected < 0 || name.empty()) break;
        cameras[size_t(selected)].name = name;
        changed = true;
        break;
    }
    case cameras_ids::kRemove:
        if (selected < 0) break;
        remove_camera_track(s, selected);
        changed = true;
        break;
    case cameras_ids::kAimAtSelected: {
        if (selected < 0) break;
        AnimCamera& c = cameras[size_t(selected)];
        if (c.aim_node >= 0) {
            // The aim point is worked out while the node is still set, then stored as a fixed
            // point, so this has to come before the node is cleared.
            c.aim = camera_aim_point(s.scene, c);
            c.aim_node = -1;
            changed = true;
        } else if (const int32_t part = picked_object_part(s); part >= 0) {
            c.aim_node = part;
            changed = true;
        }
        break;
    }
    default:
        // Other ids are read as camera buttons counted from the base: base + 2 cuts to the third
        // camera, and does nothing when there are only two.
        if (const int32_t n = id - cameras_ids::kCameraButtonBase;
            n >= 0 && n < cameras_ids::kMostCameras && size_t(n) < cameras.size()) {
            key_camera_cut(timeline, n, playhead(s));
            s.camera_choice = -1;
            look_through();
            changed = true;
        }
        break;
    }
    if (!changed) return true;
    save_animation(s);
    sync_camera_list(camera_list_of(s), s.display_panel);
    if (window) InvalidateRect(window, nullptr, TRUE);
    return true;
}

}  // namespace tarnwick::dopus
