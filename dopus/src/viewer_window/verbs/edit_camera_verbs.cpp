// "camera" lines: checked against the document's cameras, applied to them
// and to their keys on the timeline (the same operations as the cameras
// card's).
#include "viewer_window/verbs/edit_camera_verbs.h"

#include <algorithm>

#include "tarnwick/anim/timeline_cameras.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timeline/track_rows_window.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_nodes.h"

namespace tarnwick::dopus {
namespace {

// The pane follows the lines' camera choice: through the chosen camera, or
// the cut row's at the playhead, while the cameras are on; its own view
// otherwise. The window's camera view, view cameras and panel follow.
void look_through(ViewerState& s, HWND window) {
    if (s.camera_card.looked_through)
        look_through_camera(s.camera_view, s.view_cameras, s.display_panel, camera_look_of(s, window));
    InvalidateRect(window, nullptr, FALSE);
}

constexpr size_t kMostCameras = 8;
// The name of the camera a scene starts with, as written scenes name it.
constexpr std::string_view kStartingCamera = "Camera";

bool number_at(const std::vector<std::string>& w, size_t at, float& out) { return take_numbers(w, at, 1, &out); }

bool numeric_word(std::string_view w) {
    return !w.empty() && w.find_first_not_of("-+0123456789.e") == std::string_view::npos;
}

// The options of "add" and "set" from word 3 on.
std::string read_camera_options(const std::vector<std::string>& w, std::span<const script::ControlNode> nodes,
                                bool add, VerbPlan& plan) {
    const std::string form(kCameraForm);
    std::string why;
    for (size_t i = 3; i < w.size(); ++i) {
        const std::string& o = w[i];
        if (o == "eye") {
            if (!take_numbers(w, i + 1, 3, plan.eye.data())) return "eye takes x y z";
            plan.has_eye = true;
            i += 3;
        } else if (o == "aim" && i + 1 < w.size() && numeric_word(w[i + 1])) {
            if (!take_numbers(w, i + 1, 3, plan.aim_point.data())) return "aim takes x y z or a node";
            plan.has_camera_aim = true;
            plan.aim_node = 0;
            i += 3;
            if (i + 2 < w.size() && w[i + 1] == "follow") {
                if (!word_as_node(nodes, w[i + 2], plan.follow_node, why)) return why;
                i += 2;
            }
        } else if (o == "aim" && i + 1 < w.size()) {
            if (!word_as_node(nodes, w[i + 1], plan.aim_node, why)) return why;
            plan.has_camera_aim = true;
            ++i;
        } else if (o == "lens" && i + 1 < w.size() && number_at(w, i + 1, plan.lens) && plan.lens > 0) {
            plan.has_lens = true;
            ++i;
        } else if (o == "parallel" || o == "perspective") {
            plan.parallel = o == "parallel" ? 1 : 0;
            plan.has_projection = true;
        } else if (o == "unkeyed" && add) {
            plan.flag = true;
        } else if (o == "at" && !add && i + 1 < w.size()) {
            if (!number_at(w, i + 1, plan.time) || plan.time < 0) return "at takes seconds";
            plan.has_time = true;
            ++i;
        } else {
            return form;
        }
    }
    if (add && !(plan.has_eye && plan.has_camera_aim)) return "a camera is added with its eye and its aim";
    return {};
}

// The part of the composed model that stands for a node: the first row of
// its object that draws vertices, else its first row (the model alone is
// part 0); -1 when none does. A camera follows a part's geometry, and a
// model's first row is often a node of the file without a mesh of its own.
int32_t part_of_node(const ViewerState& s, uint32_t id) {
    if (s.objects.empty()) return 0;
    for (size_t i = 0; i < s.objects.size(); ++i) {
        if (uint32_t(s.objects[i].id) != id) continue;
        const std::vector<int32_t> map = node_object_map(s);
        for (size_t n = 0; n < map.size() && n < s.scene.nodes.size(); ++n)
            if (map[n] == int32_t(i) && s.scene.nodes[n].vertex_count > 0) return int32_t(n);
        return object_first_row(s, int32_t(i));
    }
    return -1;
}

// The line's aim, when it gives one, written into `c`.
void aim_camera_record(const ViewerState& s, const VerbPlan& plan, AnimCamera& c) {
    if (!plan.has_camera_aim) return;
    const Vec3 point{plan.aim_point[0], plan.aim_point[1], plan.aim_point[2]};
    if (plan.follow_node != 0) {
        c.aim = point;
        c.aim_node = part_of_node(s, plan.follow_node);
    } else if (plan.aim_node == 0) {
        c.aim = point;
        c.aim_node = -1;
    } else {
        c.aim_node = part_of_node(s, plan.aim_node);
        // A node removed since gives the model's box.
        const Bounds box = c.aim_node >= 0 ? control_node_box(s, plan.aim_node) : s.scene.bounds;
        if (box.valid())
            c.aim = {0.5f * (box.min_x + box.max_x), 0.5f * (box.min_y + box.max_y), 0.5f * (box.min_z + box.max_z)};
    }
}

float line_time(const ViewerState& s, const VerbPlan& plan) { return plan.has_time ? plan.time : float(s.anim_time); }

// The window's animation, camera choice and camera card follow the drop.
void drop_camera(AnimAsset& animation, int32_t& camera_choice, CameraCardState& card, int32_t index) {
    std::vector<AnimCamera>& cameras = animation.cameras;
    remove_camera_slot(animation.tracks, index);
    cameras.erase(cameras.begin() + index);
    const auto follow = [&](int32_t& chosen) {
        if (chosen == index) chosen = -1;
        else if (chosen > index) --chosen;
    };
    follow(camera_choice);
    follow(card.selected);
    if (cameras.empty()) card.looked_through = false;
}

}  // namespace

int32_t camera_track_named(const ViewerState& s, std::string_view name, std::string& refusal) {
    const std::vector<AnimCamera>& cameras = s.animation.cameras;
    for (size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].name == name) return int32_t(i);
    refusal = "no camera is called " + std::string(name) + "; list cameras names them";
    return -1;
}

std::string plan_camera_line(const ViewerState& s, const std::vector<std::string>& w,
                             std::span<const script::ControlNode> nodes, VerbPlan& plan) {
    const std::string form(kCameraForm);
    if (w.size() < 3) return form;
    const std::string& sub = w[1];
    plan.camera_verb = sub;
    if (sub == "look" && w.size() == 3 && (w[2] == "on" || w[2] == "off")) {
        plan.camera = w[2] == "on" ? -2 : -1;
        return {};
    }
    std::string why;
    const std::vector<std::string>& added = plan.batch_cameras;
    const bool added_before = std::find(added.begin(), added.end(), w[2]) != added.end();
    if (sub == "add") {
        if (s.animation.cameras.size() + added.size() >= kMostCameras)
            return "a scene holds " + std::to_string(kMostCameras) + " cameras";
        if (camera_track_named(s, w[2], why) >= 0 || added_before) return "a camera is called " + w[2] + " already";
        plan.name = w[2];
        return read_camera_options(w, nodes, true, plan);
    }
    if (sub != "set" && sub != "look" && sub != "cut" && sub != "aim" && sub != "drop") return form;
    // The camera every scene starts with is the pane's own view here; a
    // written scene drops it first, which leaves nothing to do.
    if (sub == "drop" && w.size() == 3 && w[2] == kStartingCamera && camera_track_named(s, w[2], why) < 0) {
        plan.camera = -1;
        return {};
    }
    plan.camera = camera_track_named(s, w[2], why);
    if (plan.camera < 0 && added_before) {
        plan.camera_later = true;
        plan.camera = int32_t(s.animation.cameras.size());
    }
    if (plan.camera < 0) return why;
    if (sub == "look" || sub == "drop") return w.size() == 3 ? std::string() : form;
    if (sub == "cut") {
        if (w.size() != 5 || w[3] != "at" || !number_at(w, 4, plan.time) || plan.time < 0)
            return "camera cut <name> at <seconds>";
        plan.has_time = true;
        return {};
    }
    if (sub == "aim") {
        const std::string aim_form = "camera aim <name> at x y z|<node>";
        if (w.size() < 4 || w[3] != "at") return aim_form;
        if (w.size() == 7) {
            if (!take_numbers(w, 4, 3, plan.aim_point.data())) return aim_form;
        } else if (w.size() == 5) {
            if (!word_as_node(nodes, w[4], plan.aim_node, why)) return why;
        } else {
            return aim_form;
        }
        plan.has_camera_aim = true;
        return {};
    }
    return read_camera_options(w, nodes, false, plan);
}

void apply_camera_edit(ViewerState& s, HWND window, const script::EditLine& line, const VerbPlan& plan,
                       std::string& body) {
    if (plan.camera_later) {
        // A camera an earlier line of the batch added: it is there by now.
        std::string why;
        VerbPlan found = plan;
        found.camera_later = false;
        found.camera = line.words.size() > 2 ? camera_track_named(s, line.words[2], why) : -1;
        if (found.camera < 0) {
            body += "line " + std::to_string(line.line) + ": " + why + "\n";
            return;
        }
        return apply_camera_edit(s, window, line, found, body);
    }
    std::vector<AnimCamera>& cameras = s.animation.cameras;
    ::tarnwick::Timeline& timeline = s.animation.tracks;
    const std::string& sub = plan.camera_verb;
    const float time = line_time(s, plan);
    if (sub == "look" && plan.camera < 0) {
        s.camera_card.looked_through = plan.camera == -2 && !cameras.empty();
        if (plan.camera == -2) s.camera_choice = -1;
        look_through(s, window);
    } else if (sub == "add") {
        AnimCamera c;
        c.name = plan.name;
        c.eye = {plan.eye[0], plan.eye[1], plan.eye[2]};
        c.aim = {0, 0, 0};
        c.lens_mm = plan.has_lens ? plan.lens : kDefaultLensMm;
        c.aim_node = -1;
        c.projection = plan.has_projection ? plan.parallel : int32_t(s.scene_state.cam_parallel != 0);
        aim_camera_record(s, plan, c);
        const int32_t slot = int32_t(cameras.size());
        if (!plan.flag) key_camera_pose(timeline, slot, time, c);
        cameras.push_back(c);
        if (!plan.flag) {
            key_camera_cut(timeline, slot, time);
            s.camera_choice = -1;
            s.camera_card.looked_through = true;
            look_through(s, window);
        }
        body += "+ camera " + std::to_string(slot) + " " + plan.name + "\n";
    } else if (sub == "set") {
        AnimCamera pose = camera_at(cameras, timeline, plan.camera, time);
        if (plan.has_eye) pose.eye = {plan.eye[0], plan.eye[1], plan.eye[2]};
        if (plan.has_lens) pose.lens_mm = plan.lens;
        aim_camera_record(s, plan, pose);
        AnimCamera& stored = cameras[size_t(plan.camera)];
        if (plan.has_projection) pose.projection = stored.projection = plan.parallel;
        stored.aim_node = pose.aim_node;
        key_camera_pose(timeline, plan.camera, time, pose);
        // The pane looking through the cameras takes the new pose at once.
        look_through(s, window);
    } else if (sub == "look") {
        s.camera_choice = plan.camera;
        s.camera_card.looked_through = true;
        look_through(s, window);
    } else if (sub == "cut") {
        key_camera_cut(timeline, plan.camera, plan.time);
        s.camera_choice = -1;
        s.camera_card.looked_through = true;
        look_through(s, window);
    } else if (sub == "aim") {
        // A keyed camera shows its keys: the new aim is keyed at the line's
        // time as well, else the keyed aim would go on showing.
        aim_camera_record(s, plan, cameras[size_t(plan.camera)]);
        if (camera_has_keys(timeline, plan.camera)) {
            AnimCamera pose = camera_at(cameras, timeline, plan.camera, time);
            aim_camera_record(s, plan, pose);
            key_camera_pose(timeline, plan.camera, time, pose);
        }
        look_through(s, window);
    } else if (sub == "drop") {
        if (plan.camera < 0) return;
        drop_camera(s.animation, s.camera_choice, s.camera_card, plan.camera);
    } else {
        body += "line " + std::to_string(line.line) + ": no camera command " + sub + "\n";
        return;
    }
    save_animation(s);
    // The scene list's cameras and the track view's rows follow the lines.
    sync_camera_list(camera_list_of(s), s.display_panel);
    sync_track_rows(s);
    if (window) InvalidateRect(window, nullptr, TRUE);
}

}  // namespace tarnwick::dopus
