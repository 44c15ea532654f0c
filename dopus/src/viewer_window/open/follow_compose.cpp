#include "viewer_window/open/follow_compose.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "viewer_window/anim/clip_keys.h"
#include "viewer_window/anim/clip_placement.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/edited_clip_bake.h"
#include "viewer_window/anim/light_drivers.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/handles/camera_readouts.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/rig/rig_binding.h"

namespace tarnwick::dopus {

namespace {

// A node named by the document: its name and which repeat of that name it
// is among the document's objects (0 for the first).
struct NamedNode {
    std::string name;
    size_t repeat = 0;
    bool named = false;
};

NamedNode name_of_node(const std::vector<std::string>& objects, int32_t index) {
    NamedNode n;
    if (index < 0 || size_t(index) >= objects.size()) return n;
    n.name = objects[size_t(index)];
    for (int32_t i = 0; i < index; ++i)
        if (objects[size_t(i)] == n.name) ++n.repeat;
    n.named = true;
    return n;
}

int32_t node_named(const Scene& scene, const NamedNode& n) {
    if (!n.named) return -1;
    size_t seen = 0;
    for (size_t i = 0; i < scene.nodes.size(); ++i)
        if (scene.nodes[i].name == n.name && seen++ == n.repeat) return int32_t(i);
    return -1;
}

// The first camera of that name, or none, as the window's camera choice
// (s.camera_choice).
void choose_camera_named(const ViewerState& s, int32_t& camera_choice, const std::string& name) {
    camera_choice = -1;
    if (name.empty()) return;
    for (size_t i = 0; i < s.animation.cameras.size(); ++i)
        if (s.animation.cameras[i].name == name) {
            camera_choice = int32_t(i);
            return;
        }
}

// A node's name led by the id of its object ("\x1f" between them), or the
// name alone for a node of no object.
std::string qualified_name(int32_t id, const std::string& name) {
    if (id < 0) return name;
    std::string out = std::to_string(id);
    out += '\x1f';
    out += name;
    return out;
}

std::vector<std::string> names_by_object(std::span<const SceneObjectSource> objects, const Scene& scene) {
    const std::vector<int32_t> owner = node_object_map(objects, scene, true);
    std::vector<std::string> names;
    names.reserve(scene.nodes.size());
    for (size_t n = 0; n < scene.nodes.size(); ++n) {
        const int32_t o = n < owner.size() ? owner[n] : -1;
        const int32_t id = o >= 0 && size_t(o) < objects.size() ? objects[size_t(o)].id : -1;
        names.push_back(qualified_name(id, scene.nodes[n].name));
    }
    return names;
}

}  // namespace

CarriedAnimation document_to_carry(const ViewerState& s) {
    CarriedAnimation carried;
    carried.document = anim_document_for_scene(s.animation, s.scene);
    const std::vector<SceneObjectSource>& before = s.composition.composed_objects;
    carried.by_object = !before.empty() && !s.objects.empty();
    if (carried.by_object) carried.document.objects = names_by_object(before, s.scene);
    return carried;
}

void follow_compose(ViewerState& s, HWND window, CarriedAnimation carried) {
    AnimAsset& document = carried.document;
    if (s.scene.nodes.empty() && !s.scene.positions.empty()) ensure_default_node(s.scene);
    // The document is bound against the new scene's node names, told by
    // object like the document's when it was taken so.
    Scene names;
    const Scene* bound_to = &s.scene;
    if (carried.by_object) {
        names.nodes = s.scene.nodes;
        const std::vector<std::string> qualified = names_by_object(s.objects, s.scene);
        for (size_t n = 0; n < names.nodes.size(); ++n) names.nodes[n].name = qualified[n];
        bound_to = &names;
    }
    // Camera aims name nodes like the object curves do: taken by name before
    // the binding renumbers the document's objects.
    std::vector<NamedNode> aims;
    aims.reserve(document.cameras.size());
    for (const AnimCamera& c : document.cameras) aims.push_back(name_of_node(document.objects, c.aim_node));
    const size_t dropped = document.rebind_objects(*bound_to);
    if (dropped != 0) TW_INFO("anim: {} track(s) named objects the composition no longer has", dropped);
    for (size_t i = 0; i < document.cameras.size(); ++i)
        if (document.cameras[i].aim_node >= 0) document.cameras[i].aim_node = node_named(*bound_to, aims[i]);
    // The window's document names the scene's nodes as they are.
    document.objects.clear();
    for (const SceneNode& node : s.scene.nodes) document.objects.push_back(node.name);

    s.animation.tracks = std::move(document.tracks);
    s.animation.objects = std::move(document.objects);

    const std::string chosen = chosen_camera_name(s);
    s.animation.cameras = std::move(document.cameras);
    choose_camera_named(s, s.camera_choice, chosen);
    if (s.camera_card.selected >= int32_t(s.animation.cameras.size()))
        s.camera_card.selected = int32_t(s.animation.cameras.size()) - 1;
    if (s.animation.cameras.empty()) s.camera_card.looked_through = false;

    // The drivers are compiled again when they next run (their plans follow
    // their sources); the lighting card's drive rows show them now.
    s.animation.drivers = std::move(document.drivers);
    read_light_drivers(s.scene, s.animation, s.light_drives, s.display_panel);
    sync_camera_list(camera_list_of(s), s.display_panel);

    // No edited clip and no selected key: the keys the selection named may
    // stand elsewhere now.
    s.file_records.edited_clip = EditedClipPlace{};
    if (s.display_panel.tc.tracks) s.display_panel.tc.tracks->selection.clear();

    if (s.current_clip < 0 || size_t(s.current_clip) >= s.scene.clips.size()) {
        s.current_clip = s.scene.clips.empty() ? -1 : 0;
        s.current_clip_name = s.scene.clips.empty() ? std::string() : s.scene.clips[0].name;
    }
    for (ActorClock& clock : s.anim.actor_clocks) clock.clip = -1;

    s.anim.clip_travel = Bounds{};
    if (!s.scene.clips.empty() && s.current_clip >= 0) {
        place_clip(s, window, uint32_t(s.current_clip), window_clip_place(s),
                   [](ViewerState& st, HWND, const Bounds& bounds, bool ok) {
                       if (ok) st.anim.clip_travel = bounds;
                   });
    }

    show_clip_names(s.scene, s.anim_clips, s.display_panel);
    if (s.current_clip >= 0) s.display_panel.select_clip(s.current_clip);
    s.display_panel.set_keyed_tracks(timeline_holds_keys(s.animation.tracks));

    sync_rig_binding(s);
    set_anim_time(s, s.anim_time);
    if (timeline_holds_keys(s.animation.tracks)) bake_edited_clip(s, window);
    request_clip_keys(s, window);
}

}  // namespace tarnwick::dopus
