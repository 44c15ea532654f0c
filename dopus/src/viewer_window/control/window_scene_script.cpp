/*
 * Turns the window's present scene into a SceneScript: the nodes first, then the setup lines, then
 * the animation side. The window's state is only read. Nodes refer to each other by their place in
 * the object list, while the lines of text name them by "#" and an id, so the helpers here
 * translate between list places, model rows and ids. Several things that have no statement leave a
 * comment in the script instead. A window that shows no model gives an empty script.
 */
#include "viewer_window/control/window_scene_script.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/script/answer_names.h"
#include "tarnwick/viewer_records/lists/setup_line_rules.h"
#include "viewer_window/anim/key_targets.h"
#include "viewer_window/anim/light_drivers.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/state/script_nodes.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

// Names and paths reach the script's statements and its comment lines: no
// control byte may end a line early (the writers quote, but comments carry
// names as they are).
std::string line_safe(std::string_view text) { return script::answer_name(text, SIZE_MAX); }

std::string file_name_of(const std::wstring& path) {
    return line_safe(narrow(std::filesystem::path(path).filename().wstring()));
}

void copy_matrix(const Mat4& m, float (&out)[16]) {
    // The copy takes the matrix as 16 floats in memory order; a Mat4 of another size fails to
    // compile here instead of overrunning `out`.
    static_assert(sizeof(Mat4) == sizeof(out));
    std::memcpy(out, &m, sizeof out);
}

// Describes object i for the script. `id` is the object's own id, but `parent` and `duplicate_of`
// are places in `objects`, so the nodes must be stored in the same order as the objects.
script::SceneScript::Node object_node(const std::vector<SceneObjectSource>& objects, size_t i) {
    const SceneObjectSource& o = objects[i];
    script::SceneScript::Node n;
    n.id = o.id;
    // A parent outside the list becomes -1, which also keeps the bone lookup below from indexing
    // past the objects.
    n.parent = o.parent >= 0 && size_t(o.parent) < objects.size() ? o.parent : -1;
    n.kind = node_kind_word(o);
    n.name = line_safe(o.given_name);
    n.shown_name = line_safe(o.effective_name());
    n.path = line_safe(narrow(o.path));
    // The first object is the opened file: the script opens it.
    n.opens = i == 0 && !o.path.empty() && o.piece_index < 0;
    if (o.light) {
        n.light_kind = placed_light_kind_name(o.light->kind);
        n.light_spec = light_spec_key(*o.light);
    }
    if (o.piece_index >= 0) {
        n.piece_name = line_safe(o.name);
        // The count takes in the object itself and runs over the whole list, whatever the parents:
        // one piece called "wheel" gives 1 and is unique, two give 2 and neither is.
        size_t same = 0;
        for (const SceneObjectSource& other : objects)
            if (other.piece_index >= 0 && other.name == o.name) ++same;
        n.piece_name_unique = same == 1;
        n.piece_changed = o.hidden || o.has_local_transform();
    }
    // Made from the same loaded model as an earlier object: an instance of
    // the first such one.
    if (o.model && o.piece_index < 0 && !o.is_group)
        for (size_t k = 0; k < i; ++k)
            if (objects[k].model == o.model && objects[k].piece_index < 0 && !objects[k].is_group) {
                // The search goes up from 0 and stops at the first match, so instances do not
                // chain: with objects 0, 2 and 4 on one model, both 2 and 4 refer to 0.
                n.duplicate_of = int32_t(k);
                break;
            }
    // Hung on a bone of its parent: that bone's name.
    if (n.parent >= 0 && o.carried_bone >= 0) {
        // The bone index counts within the parent's own model, not the composed one. An index past
        // its bones leaves `joint` empty.
        const std::vector<Bone>& bones = objects[size_t(n.parent)].effective_model().bones;
        if (size_t(o.carried_bone) < bones.size()) n.joint = line_safe(bones[size_t(o.carried_bone)].name);
    }
    // The base matrix and the move, turn and scale are kept apart, not multiplied together; `r` is
    // a quaternion with w last.
    copy_matrix(o.base, n.base);
    n.t[0] = o.t.x, n.t[1] = o.t.y, n.t[2] = o.t.z;
    n.r[0] = o.r.x, n.r[1] = o.r.y, n.r[2] = o.r.z, n.r[3] = o.r.w;
    n.s[0] = o.s.x, n.s[1] = o.s.y, n.s[2] = o.s.z;
    n.hidden = o.hidden;
    return n;
}

// The selected clip's own layer, as its keys were converted, belongs to
// the clip, which the model brings; a script does not make it.
bool is_clip_layer(const ViewerState& s, const Track& t) {
    // The name alone does not decide: a layer that no longer equals the converted copy counts as
    // an ordinary layer and is written. An empty name means there is no such copy.
    const Track& clip = s.anim.clip_keys_layer;
    return !clip.name.empty() && t.name == clip.name && t == clip;
}

// The node id a script names for part `part` of the composed model (the
// model alone is its one node), 0 for none.
uint32_t node_of_part(const ViewerState& s, uint32_t alone_id, int32_t part) {
    // `part` has to be an object's first row. With objects starting at rows 0, 4 and 9, part 4
    // gives the second object's id, while part 5 matches none and gives 0.
    if (s.objects.empty()) return part == 0 ? alone_id : 0;
    for (size_t i = 0; i < s.objects.size(); ++i)
        if (object_first_row(s, int32_t(i)) == part) return uint32_t(s.objects[i].id);
    return 0;
}

std::string camera_text(const ViewerState& s, uint32_t alone_id, const AnimCamera& c) {
    const float eye[3] = {c.eye.x, c.eye.y, c.eye.z}, aim[3] = {c.aim.x, c.aim.y, c.aim.z};
    std::string text = "eye " + script::format_numbers(eye, 3) + " aim " + script::format_numbers(aim, 3);
    // The aim point is written in either case; " follow #3" is added only when the aimed part
    // belongs to a node, here one with id 3. A part without a node leaves the camera on its fixed
    // aim.
    if (c.aim_node >= 0)
        if (const uint32_t id = node_of_part(s, alone_id, c.aim_node)) text += " follow #" + std::to_string(id);
    text += " lens " + script::format_number(c.lens_mm);
    if (c.projection == 1) text += " parallel";
    return text;
}

const char* loop_mode_word(LoopMode mode) {
    // Whatever is neither Once nor PingPong is written as "loop".
    return mode == LoopMode::Once ? "once" : mode == LoopMode::PingPong ? "pingpong" : "loop";
}

// The character (its skeleton's first bone) a motion's actor plays on: an
// object's skeleton, or the whole model's (actor 0) shown alone.
int32_t character_of_actor(const ViewerState& s, uint32_t actor) {
    if (s.objects.empty()) return actor == 0 && !s.scene.bones.empty() ? 0 : -1;
    // -1 stands for no character: the object has no row in the scene, or its row carries no bones.
    const int32_t node = node_of_object(s, int32_t(actor));
    if (node < 0 || size_t(node) >= s.scene.nodes.size() || s.scene.nodes[size_t(node)].bone_count == 0) return -1;
    return int32_t(s.scene.nodes[size_t(node)].first_bone);
}

// The animation side: layers, cameras, keys, the timeline, the characters'
// motions and clocks, the rig lights' drivers, and a comment for each
// thing no line makes.
void add_animation(const ViewerState& s, uint32_t alone_id, script::SceneScript& scene) {
    for (const Track& t : s.animation.tracks) {
        if (is_clip_layer(s, t)) continue;
        scene.layers.push_back({line_safe(t.name), t.group == kTrackAdditive, t.weight, t.enabled});
    }
    for (const AnimCamera& c : s.animation.cameras)
        scene.cameras.push_back({line_safe(c.name), camera_text(s, alone_id, c)});
    scene.looking = s.camera_card.looked_through && !s.animation.cameras.empty();
    // A choice outside the camera list leaves look_camera empty while `looking` stays set.
    if (scene.looking && s.camera_choice >= 0 && size_t(s.camera_choice) < s.animation.cameras.size())
        scene.look_camera = line_safe(s.animation.cameras[size_t(s.camera_choice)].name);

    const std::string clip_layer = s.anim.clip_keys_layer.name;
    // Key lines know their layer only by name, so the name is used as a filter only while the
    // unchanged clip layer is among the tracks. Once that layer has been changed it was written
    // above, and its keys must follow it.
    const bool clip_layer_shown = std::any_of(s.animation.tracks.begin(), s.animation.tracks.end(),
                                              [&](const Track& t) { return is_clip_layer(s, t); });
    std::vector<std::string> reached;
    for (script::SceneScript::KeyTrack& k : track_key_lines(s)) {
        if (clip_layer_shown && k.layer == clip_layer) continue;
        // The name is copied before the next line moves `k` away. One entry is added for each key
        // line, so the names can be counted below.
        reached.push_back(k.layer);
        scene.keys.push_back(std::move(k));
    }
    // A layer holding keys that no line reaches says so.
    for (const Track& t : s.animation.tracks) {
        if (is_clip_layer(s, t) || !t.curves) continue;
        // Compares the layer's curves that hold keys with the key lines written under its name: 3
        // keyed curves and 2 lines give one comment, however many curves were left out.
        size_t keyed = 0, written = 0;
        for (const Curve& c : *t.curves) keyed += c.keys.empty() ? 0 : 1;
        for (const std::string& name : reached) written += name == t.name ? 1 : 0;
        if (keyed > written)
            scene.comments.push_back("a track on " + line_safe(t.name) + " that no key line reaches is not written");
    }

    const TimelineSettings& range = s.animation.settings;
    const TimelineSettings fresh;
    if (s.animation.has_settings) {
        scene.timeline = "range " + std::to_string(range.start) + " " + std::to_string(range.end) + " rate " +
                         std::to_string(range.fps) + " loop " + loop_mode_word(range.loop_mode);
        // The line is written even when it equals a fresh timeline; this flag tells the two cases
        // apart.
        scene.timeline_is_default =
            range.start == fresh.start && range.end == fresh.end && range.fps == fresh.fps && range.loop_mode == fresh.loop_mode;
        // The preview's start and end count only while the preview is on; bounds left over from
        // one that is off give no comment.
        if (range.preview != fresh.preview || range.show_timecode != fresh.show_timecode ||
            (range.preview && (range.preview_start != fresh.preview_start || range.preview_end != fresh.preview_end)))
            scene.comments.push_back("the timeline's preview range and how it shows time are not written");
    }

    // Each motion on its character, and the character's clock after it.
    std::vector<int32_t> clocked;
    for (size_t i = 0; i < s.animation.motions.size(); ++i) {
        const ::tarnwick::MotionEntry& m = s.animation.motions[i];
        // An actor is an object id, except that 0 stands for the model shown alone, which takes
        // alone_id. Actor 0 beside a list of objects names nothing and is skipped.
        const uint32_t id = s.objects.empty() && m.actor == 0 ? alone_id : m.actor;
        if (id == 0) continue;
        std::string line = "motion #" + std::to_string(id) + " " + script::quote_text(m.path);
        // Parts that say nothing new are left out: clip 0 gets no "clip", and a motion from
        // "walk.fbx" named "walk" gets no "as".
        if (m.clip != 0) line += " clip " + std::to_string(m.clip);
        if (m.name != narrow(std::filesystem::path(widen(m.path)).stem().wstring()))
            line += " as " + script::quote_text(m.name);
        scene.motions.push_back(std::move(line));
        const int32_t character = character_of_actor(s, m.actor);
        // A character has one clock, so the first timed motion on it writes the "actor" line,
        // right after its own motion line; later timed motions on the same character add only
        // their motion lines.
        if (m.timed && std::find(clocked.begin(), clocked.end(), character) == clocked.end()) {
            clocked.push_back(character);
            scene.motions.push_back("actor #" + std::to_string(id) + " start " + script::format_number(m.start) +
                                    " speed " + script::format_number(m.speed) + " loop " + (m.loop ? "on" : "off"));
        }
    }
    // Clocks already covered by a timed motion are passed over. The first other one that is set
    // gives the comment and ends the loop, so three such clocks still give one line.
    for (const ActorClock& c : s.anim.actor_clocks)
        if (c.set && std::find(clocked.begin(), clocked.end(), c.character) == clocked.end()) {
            scene.comments.push_back("a character's own clock set without a motion is not written");
            break;
        }

    const float radius = driver_radius(s.scene.bounds);
    for (const Driver& d : s.animation.drivers) {
        int32_t slot = -1;
        LightDrive drive;
        // `slot` and `drive` are used only after this call has returned true.
        if (!simple_driver_target(d, radius, slot, drive)) {
            scene.comments.push_back("a driver no drive line reaches is not written");
            continue;
        }
        const std::string light = "light." + std::to_string(slot);
        // drive.driver is a place in the object list, while the line needs an id: place 2 holding
        // the object with id 7 is written as "by #7". With no objects at all, each driver that
        // gets this far ends in the comment.
        if (drive.driver < 0 || size_t(drive.driver) >= s.objects.size()) {
            scene.comments.push_back("a Drive by on " + light + " whose node is gone is not written");
            continue;
        }
        scene.drivers.push_back("drive " + light + " by #" + std::to_string(s.objects[size_t(drive.driver)].id) +
                                " near " + script::format_number(drive.near_distance) + " far " +
                                script::format_number(drive.far_distance) + " at-near " +
                                script::format_number(drive.at_near) + " at-far " +
                                script::format_number(drive.at_far));
    }
}

}  // namespace

// Gives one entry for each curve that has keys and whose target can be described, in layer order.
// Curves without a description are dropped silently here; add_animation finds them by counting.
std::vector<script::SceneScript::KeyTrack> track_key_lines(const ViewerState& s) {
    std::vector<script::SceneScript::KeyTrack> out;
    // Listed once for the whole call, since each curve's description looks its target up in the
    // same controls.
    const std::vector<ControlEntry> controls = s.display_panel.list_controls();
    for (const Track& layer : s.animation.tracks) {
        for (const Curve& c : track_curves(layer)) {
            if (c.keys.empty()) continue;
            script::SceneScript::KeyTrack track;
            track.target = describe_key_target(s, c, controls);
            if (track.target.empty()) continue;
            track.layer = layer.name;
            for (const CurveKey& k : c.keys) {
                script::Key key;
                key.time = k.time;
                key.value = k.value;
                key.shape = k.interpolation;
                key.tangent = k.tangent_mode;
                key.in_dt = k.in_dt, key.in_dv = k.in_dv, key.out_dt = k.out_dt, key.out_dv = k.out_dv;
                key.ease = k.ease_mode;
                key.role = k.link;
                track.keys.push_back(key);
            }
            out.push_back(std::move(track));
        }
    }
    return out;
}

// Tells whether a setup line may be written as a setting. "scene.model" and "obj.count" are
// matched whole, "src." and "edit." as beginnings, so "obj.counter" would pass and "edit.x" would
// not.
bool script_can_set(std::string_view key) {
    if (key == "scene.model" || key == "obj.count" || key.starts_with("src.")) return false;
    return !key.starts_with("edit.");
}

script::SceneScript window_scene_script(const ViewerState& s) {
    const std::vector<SceneObjectSource>& objects = s.objects;
    const CompositionRecords& composition = s.composition;
    script::SceneScript scene;
    if (s.content_kind != ContentKind::model) return scene;
    scene.name = file_name_of(s.file_path);
    // A model shown alone has no entry in the object list, so it borrows the next free object id.
    // The node below and the camera and motion lines from add_animation must use this same number,
    // or their "#" would name no node.
    const uint32_t alone_id = uint32_t(composition.next_object_id);
    if (objects.empty()) {
        script::SceneScript::Node model;
        model.id = composition.next_object_id;
        model.shown_name = scene.name;
        model.path = line_safe(narrow(s.file_path));
        model.opens = !s.file_path.empty();
        scene.nodes.push_back(std::move(model));
    } else {
        // One object in the list is still a plain scene; it takes two to be composed.
        scene.composed = objects.size() > 1;
        for (size_t i = 0; i < objects.size(); ++i) {
            scene.nodes.push_back(object_node(objects, i));
            // No statement sets an object's texture limits.
            const SceneObjectSource& o = objects[i];
            if (o.texture_override)
                scene.comments.push_back("the texture limits on " + line_safe(o.effective_name()) +
                                         " are not written");
        }
    }
    // The setup lines a fresh window would not have.
    const SceneLines fresh = current_setup_lines(SceneState{});
    for (const SceneLine& line : current_setup_lines(s.scene_state)) {
        if (!script_can_set(line.key)) continue;
        bool same = false;
        // A line counts as unchanged only when a fresh one has both its key and its value. A value
        // of "2" against a fresh "1" goes into both lists, an equal one only into all_settings,
        // and a key that a fresh state lacks goes into both.
        for (const SceneLine& f : fresh) same = same || (f.key == line.key && f.value == line.value);
        scene.all_settings.push_back({line.key, line.value});
        if (!same) scene.settings.push_back({line.key, line.value});
    }
    add_animation(s, alone_id, scene);
    return scene;
}

}  // namespace tarnwick::dopus
