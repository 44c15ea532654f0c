#include "viewer_window/control/window_scene_script.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "composition/lights/placed_light.h"
#include "control/answer_names.h"
#include "scene_state/scene_state.h"
#include "tarnwick/base/utf16.h"
#include "viewer_records/lists/setup_line_rules.h"
#include "viewer_window/scene_edits/script_nodes.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

// Names and paths reach the script's statements and its comment lines: no
// control byte may end a line early (the writers quote, but comments carry
// names as they are).
std::string line_safe(std::string_view text) { return control::answer_name(text, SIZE_MAX); }

std::string file_name_of(const std::wstring& path) {
    return line_safe(narrow(std::filesystem::path(path).filename().wstring()));
}

void copy_matrix(const Mat4& m, float (&out)[16]) {
    static_assert(sizeof(Mat4) == sizeof(out));
    std::memcpy(out, &m, sizeof out);
}

control::SceneScript::Node object_node(const std::vector<SceneObjectSource>& objects, size_t i) {
    const SceneObjectSource& o = objects[i];
    control::SceneScript::Node n;
    n.id = o.id;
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
                n.duplicate_of = int32_t(k);
                break;
            }
    // Hung on a bone of its parent: that bone's name.
    if (n.parent >= 0 && o.carried_bone >= 0) {
        const std::vector<Bone>& bones = objects[size_t(n.parent)].effective_model().bones;
        if (size_t(o.carried_bone) < bones.size()) n.joint = line_safe(bones[size_t(o.carried_bone)].name);
    }
    copy_matrix(o.base, n.base);
    n.t[0] = o.t.x, n.t[1] = o.t.y, n.t[2] = o.t.z;
    n.r[0] = o.r.x, n.r[1] = o.r.y, n.r[2] = o.r.z, n.r[3] = o.r.w;
    n.s[0] = o.s.x, n.s[1] = o.s.y, n.s[2] = o.s.z;
    n.hidden = o.hidden;
    return n;
}

}  // namespace

bool script_can_set(std::string_view key) {
    if (key == "scene.model" || key == "obj.count" || key.starts_with("src.")) return false;
    return !key.starts_with("edit.");
}

control::SceneScript window_scene_script(ViewerState& s) {
    control::SceneScript scene;
    if (s.content_kind != 2) return scene;
    scene.name = file_name_of(s.file_path);
    if (s.objects.empty()) {
        control::SceneScript::Node model;
        model.id = s.composition.next_object_id;
        model.shown_name = scene.name;
        model.path = line_safe(narrow(s.file_path));
        model.opens = !s.file_path.empty();
        scene.nodes.push_back(std::move(model));
    } else {
        assign_object_ids(s.objects, s.composition.next_object_id);
        scene.composed = s.objects.size() > 1;
        for (size_t i = 0; i < s.objects.size(); ++i) {
            scene.nodes.push_back(object_node(s.objects, i));
            // No statement sets an object's texture limits.
            const SceneObjectSource& o = s.objects[i];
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
        for (const SceneLine& f : fresh) same = same || (f.key == line.key && f.value == line.value);
        scene.all_settings.push_back({line.key, line.value});
        if (!same) scene.settings.push_back({line.key, line.value});
    }
    return scene;
}

}  // namespace tarnwick::dopus
