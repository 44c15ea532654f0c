// "joint", "bone" and "rig" lines: checked against the shown model's bones
// and the rig job, applied to the skeleton and the skin binding.
#include "viewer_window/verbs/edit_rig_verbs.h"

#include <charconv>
#include <filesystem>

#include "tarnwick/base/utf16.h"
#include "tarnwick/rig/fit/joint_edit.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/script/answer_names.h"
#include "tarnwick/script/controls.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/viewer/character_library.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/characters/character_window.h"
#include "viewer_window/motions/motion_making.h"
#include "viewer_window/rig/bone_keys.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/skeleton_edits.h"
#include "viewer_window/scene_edits/clipboard_objects.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_files.h"
#include "viewer_window/verbs/control_verbs.h"

namespace tarnwick::dopus {
namespace {

constexpr const char* kJointForm = "joint <bone> at x y z [alone], or joint <bone> centre|refit|mirror";
constexpr const char* kBoneForm = "bone add <bone> [as <name>] [at x y z], or bone remove <bone>";
constexpr const char* kRigForm = "rig reach|falloff <bone> <amount> | rig rigid on|off | rig remove | rig character";

// A fit runs while the rig job is busy with something other than a bind.
bool fit_running(const ViewerState& s) { return s.autorig.running() && !s.rig.bind_outstanding; }

std::string plan_joint(const ViewerState& s, const std::vector<std::string>& w, VerbPlan& plan) {
    if (w.size() < 3) return kJointForm;
    std::string why;
    plan.index = bone_by_key(s.scene, w[1], &why);
    if (plan.index < 0) return why;
    plan.action = w[2];
    if (plan.action == "at") {
        const bool alone = w.size() == 7 && w[6] == "alone";
        if (!(w.size() == 6 || alone) || !take_numbers(w, 3, 3, plan.point.data())) return kJointForm;
        plan.has_point = true;
        plan.flag = alone;
    } else if (plan.action != "centre" && plan.action != "refit" && plan.action != "mirror") {
        return kJointForm;
    } else if (w.size() != 3) {
        return kJointForm;
    }
    return fit_running(s) ? "a fit is running" : std::string();
}

std::string plan_bone(const ViewerState& s, const std::vector<std::string>& w, VerbPlan& plan) {
    if (w.size() < 3 || (w[1] != "add" && w[1] != "remove")) return kBoneForm;
    plan.action = w[1];
    std::string why;
    plan.index = bone_by_key(s.scene, w[2], &why);
    if (plan.index < 0) return why;
    if (plan.action == "remove") {
        if (w.size() != 3) return "bone remove <bone>";
        if (s.scene.bones[size_t(plan.index)].parent < 0) return "the root holds the rig and is not removed";
        return fit_running(s) ? "a fit is running" : std::string();
    }
    if (!read_name_and_point(w, 3, plan)) return "bone add <bone> [as <name>] [at x y z]";
    if (!plan.name.empty() && s.scene.bone_index(plan.name) >= 0) return "a bone is called " + plan.name + " already";
    return fit_running(s) ? "a fit is running" : std::string();
}

std::string plan_rig(const ViewerState& s, const std::vector<std::string>& w, VerbPlan& plan) {
    if (w.size() < 2) return kRigForm;
    plan.action = w[1];
    const std::string& a = plan.action;
    if (a == "reach" || a == "falloff") {
        if (w.size() != 4 || !take_numbers(w, 3, 1, &plan.amount) || plan.amount < 0)
            return "rig " + a + " <bone> <amount>";
        std::string why;
        plan.index = bone_by_key(s.scene, w[2], &why);
        return plan.index < 0 ? why : std::string();
    }
    if (a == "rigid") {
        if (w.size() != 3 || (w[2] != "on" && w[2] != "off")) return "rig rigid on|off";
        plan.flag = w[2] == "on";
        return {};
    }
    if (a == "remove") return can_leave_rig(s) ? std::string() : "no fit is there to remove";
    if (a == "character")
        return !s.scene.bones.empty() && !s.file_path.empty() ? std::string()
                                                              : "a rigged model on disk is what becomes a character";
    return kRigForm;
}

// After the skeleton changed the pane asks for a new frame.
void after_skeleton_changed(Scene& scene, PaneFrameState& frame, HWND window) {
    ++scene.pose_revision;
    frame.requested_key = 0;
    if (window) InvalidateRect(window, nullptr, FALSE);
}


}  // namespace

std::string plan_rig_line(const ViewerState& s, const std::vector<std::string>& w, VerbPlan& plan) {
    const std::optional<script::EditVerb> verb = script::edit_verb_named(w[0]);
    if (verb == script::EditVerb::joint) return plan_joint(s, w, plan);
    if (verb == script::EditVerb::bone) return plan_bone(s, w, plan);
    return plan_rig(s, w, plan);
}

void apply_rig_line(ViewerState& s, HWND window, const script::EditLine& line, const VerbPlan& plan,
                    std::string& body) {
    const auto note = [&](std::string_view text) {
        body += "line " + std::to_string(line.line) + ": " + std::string(text) + "\n";
    };
    Scene& scene = s.scene;
    const std::optional<script::EditVerb> verb = script::edit_verb_named(line.words[0]);
    const std::string& a = plan.action;
    if (verb == script::EditVerb::joint) {
        if (plan.index < 0 || size_t(plan.index) >= scene.bones.size()) return note("the joint stands where it would go");
        const Bone before = scene.bones[size_t(plan.index)];
        // The whole skeleton is compared: mirroring moves the joint's twin,
        // not the joint named.
        const std::vector<Bone> bones_before = scene.bones;
        bool moved = false;
        if (a == "at") {
            // A joint already there is left alone: placing it again would
            // rebuild every bind matrix and round them anew.
            const Vec3 to{plan.point[0], plan.point[1], plan.point[2]};
            const Vec3 now = mat4_inverse(before.inverse_bind).translation();
            const float dx = now.x - to.x, dy = now.y - to.y, dz = now.z - to.z;
            if (dx * dx + dy * dy + dz * dz <= 1e-12f) return note("the joint stands where it would go");
            moved = scene.place_node_world(plan.index, to, !plan.flag);
        }
        else if (a == "centre") moved = centre_joint(scene, plan.index);
        else if (a == "refit") moved = refit_joint(scene, plan.index, AutorigRequest{});
        else moved = mirror_joint(scene, plan.index);
        // An operation that put the joint where it already stood moved nothing.
        if (!moved || !skeleton_moved(bones_before, scene.bones)) return note("the joint stands where it would go");
        // The skin follows the moved joint.
        request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
        after_skeleton_changed(s.scene, s.pane_frame, window);
        return;
    }
    if (verb == script::EditVerb::bone) {
        // The skeleton before the change is kept, so that undo can put it
        // back with its skin.
        keep_rig_variant(s.scene, s.rig);
        if (a == "add") {
            const Vec3 at{plan.point[0], plan.point[1], plan.point[2]};
            const int32_t made = add_named_bone(scene, plan.index, plan.name, plan.has_point ? &at : nullptr);
            if (made < 0) return note("the bone could not be added");
            body += "+ bone " + std::to_string(made) + " " + script::answer_name(scene.bones[size_t(made)].name) + "\n";
        } else if (!::tarnwick::remove_bone(scene, plan.index)) {
            return note("the bone could not be removed");
        } else if (size_t(plan.index) < s.rig.reaches.size()) {
            // The reach table follows the bones it is indexed by.
            s.rig.reaches.erase(s.rig.reaches.begin() + plan.index);
        }
        keep_rig_variant(s.scene, s.rig);
        after_skeleton_changed(s.scene, s.pane_frame, window);
        return;
    }
    if (a == "reach" || a == "falloff") {
        if (s.rig.reaches.size() < scene.bones.size()) s.rig.reaches.resize(scene.bones.size());
        s.rig.reaches[size_t(plan.index)].values[a == "reach" ? 0 : 1] = plan.amount;
        request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
    } else if (a == "rigid") {
        s.rig.bind_flags[1] = plan.flag ? 1 : 0;
        request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
    } else if (a == "remove") {
        leave_rig(s, window);
    } else if (a == "character") {
        std::string name;
        if (!link_character(s.file_path, name)) {
            note("the character could not be kept");
        } else {
            request_character_list(s.motion_box, window, nullptr);
            body += "+ character " + script::answer_name(name) + "\n";
        }
    }
    sync_rig_binding(s);
}

}  // namespace tarnwick::dopus

namespace tarnwick::dopus {
namespace {

constexpr const char* kAutorigForm = "autorig [shape] [guides <Name> x y z, ...] [landmarks x y z; ...]";

// `word` without one `mark` at its end, as a number; false when it does
// not read.
bool number_before(std::string word, char mark, float& out) {
    if (!word.empty() && word.back() == mark) word.pop_back();
    return parse_numbers(word, 1, &out);
}

}  // namespace

std::string plan_autorig_line(const ViewerState& s, const std::vector<std::string>& w, VerbPlan& plan) {
    if (s.content_kind != ContentKind::model || !mesh_has_geometry(s.scene)) return "no model is open to fit";
    if (s.autorig.running()) return "a fit or a re-bind is running";
    size_t i = 1;
    if (i < w.size() && w[i] == "shape") {
        plan.fit_shape = true;
        ++i;
    }
    while (i < w.size()) {
        if (w[i] == "guides") {
            ++i;
            while (w.size() - i >= 4 && w[i] != "landmarks") {
                int32_t joint = -1;
                for (uint8_t g = 0; g < kGuideCount && joint < 0; ++g)
                    if (script::words_match(guide_joint_name(g), w[i])) joint = g;
                if (joint < 0) return "no guide joint is called " + w[i] + "; they are Head, Neck, Hips, ShoulderL ... AnkleR";
                Vec3 p;
                if (!parse_numbers(w[i + 1], 1, &p.x) || !parse_numbers(w[i + 2], 1, &p.y) ||
                    !number_before(w[i + 3], ',', p.z))
                    return "a guide is <Name> x y z, guides apart by ,";
                plan.guides.positions[size_t(joint)] = p;
                plan.guides.placed[size_t(joint)] = 1;
                i += 4;
                if (i < w.size() && w[i] == ",") ++i;
            }
        } else if (w[i] == "landmarks") {
            ++i;
            while (w.size() - i >= 3 && w[i] != "guides") {
                Vec3 p;
                if (!parse_numbers(w[i], 1, &p.x) || !parse_numbers(w[i + 1], 1, &p.y) ||
                    !number_before(w[i + 2], ';', p.z))
                    return "a landmark is x y z, landmarks apart by ;";
                plan.landmarks.push_back(p);
                i += 3;
                if (i < w.size() && w[i] == ";") ++i;
            }
        } else {
            return kAutorigForm;
        }
    }
    return {};
}

namespace {

// The rig the store keeps for the open file: the one written in this run,
// else the one read with the file; null when it keeps none.
const RigAsset* stored_rig_of_open_file(const ViewerState& s) {
    if (s.file_path.empty()) return nullptr;
    if (s.rig.last_saved && s.rig.last_saved_path == s.file_path) return &*s.rig.last_saved;
    const SideRigBlock& side = s.rig.side;
    if (side.model_path != s.file_path) return nullptr;
    if (side.kept) return &*side.kept;
    return side.override_rig ? &*side.override_rig : nullptr;
}

// A plain "autorig" on a model shown alone that already wears the rig the
// store keeps for its file: a fit would only make that rig again.
bool wears_stored_rig(const ViewerState& s, const VerbPlan& plan) {
    if (plan.fit_shape || plan.guides.placed_count() > 0 || !plan.landmarks.empty() || s.objects.size() > 1)
        return false;
    const RigAsset* stored = stored_rig_of_open_file(s);
    return stored && !s.scene.bones.empty() && stored->bones.size() == s.scene.bones.size() &&
           same_skeleton(stored->bones, s.scene.bones);
}

}  // namespace

platform::ControlAnswer start_autorig(ViewerState& s, const VerbPlan& plan) {
    const uint64_t id = add_control_job(*s.control, "autorig").id;
    AutorigLandmarks landmarks;
    landmarks.points = plan.landmarks;
    if (wears_stored_rig(s, plan)) {
        update_control_job(s, id, 1, std::to_string(s.scene.bones.size()) + " bones, from the rig store");
    } else {
        s.rig.bind_outstanding = false;
        s.rig.rebind_pending = false;
        if (s.autorig.start(s.scene, landmarks, plan.fit_shape, plan.guides, {}, fitted_clips_step(s)))
            s.rig.fit_control_job = id;
        else
            update_control_job(s, id, 2, "the fit could not start");
    }
    sync_rig_binding(s);
    platform::ControlAnswer answer =
        platform::make_control_answer(platform::ControlStatus::Ok, "job " + std::to_string(id) + " autorig\n");
    answer.job_id = id;
    answer.aux0 = 1;
    return answer;
}

}  // namespace tarnwick::dopus

namespace tarnwick::dopus {

// The character a node word stands for, into `plan.character`,
// `character_extent` and `nodes`: the skeleton of the node's object, or the
// whole skeleton of a model shown alone. Empty, else the refusal.
std::string plan_character(const ViewerState& s, const std::string& word, std::span<const script::ControlNode> nodes,
                           VerbPlan& plan) {
    uint32_t id = 0;
    std::string why;
    if (!word_as_node(nodes, word, id, why)) return why;
    const int32_t node = s.objects.empty() ? -1 : node_of_object(s, int32_t(id));
    if (node >= 0 && size_t(node) < s.scene.nodes.size() && s.scene.nodes[size_t(node)].bone_count > 0) {
        plan.character = int32_t(s.scene.nodes[size_t(node)].first_bone);
        plan.character_extent = int32_t(s.scene.nodes[size_t(node)].bone_count);
    } else if (s.objects.empty() && !s.scene.bones.empty()) {
        plan.character = 0;
        plan.character_extent = int32_t(s.scene.bones.size());
    } else {
        return script::node_id_text(id) + " has no skeleton";
    }
    plan.nodes = {id};
    return {};
}

namespace {

// A motion line's word that is neither a title of the motion library nor
// a file, refused with the titles the library holds.
std::string no_motion_called(const ViewerState& s, const std::string& word) {
    constexpr size_t kTitlesNamed = 12;
    std::string why = "no motion is called " + script::answer_name(word) + " and no file is there; ";
    if (!s.motion_library.listed) return why + "the motion library is still being listed";
    const std::vector<std::wstring>& titles = s.motion_library.entries;
    if (titles.empty()) return why + "the motion library holds none";
    why += "the library holds";
    for (size_t i = 0; i < titles.size() && i < kTitlesNamed; ++i)
        why += (i ? ", \"" : " \"") + script::answer_name(narrow(titles[i])) + "\"";
    if (titles.size() > kTitlesNamed) why += " and " + std::to_string(titles.size() - kTitlesNamed) + " more";
    return why;
}

}  // namespace

std::string plan_motion_line(const ViewerState& s, const std::vector<std::string>& w,
                             std::span<const script::ControlNode> nodes, VerbPlan& plan) {
    constexpr const char* kMotionForm = "motion <node> <library name | path> [clip <n>] [as <label>]";
    if (w.size() < 3) return kMotionForm;
    if (std::string why = plan_character(s, w[1], nodes, plan); !why.empty()) return why;
    plan.clip = 0;
    plan.path.clear();
    for (const MotionLibraryEntry& entry : s.motions.library)
        if (script::words_match(narrow(entry.name), w[2])) {
            plan.path = entry.path;
            plan.clip = entry.clip;
            plan.name = narrow(entry.name);
            break;
        }
    if (plan.path.empty()) {
        // Not a title of the library: a file, taken in the shown file's
        // folder when the name is relative. One that is not there is
        // refused now, with the titles there are, rather than by the job.
        plan.path = destination_path(w[2], s.file_path);
        plan.name = narrow(std::filesystem::path(plan.path).stem().wstring());
        std::error_code ec;
        if (!std::filesystem::is_regular_file(std::filesystem::path(plan.path), ec))
            return no_motion_called(s, w[2]);
    }
    for (size_t i = 3; i < w.size(); i += 2) {
        if (i + 1 >= w.size()) return kMotionForm;
        if (w[i] == "clip") {
            uint32_t n = 0;
            const std::string& v = w[i + 1];
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || end != v.data() + v.size() || n > 0x7FFFFFFF) return kMotionForm;
            plan.clip = int32_t(n);
        } else if (w[i] == "as") {
            plan.name = w[i + 1];
        } else {
            return kMotionForm;
        }
    }
    return {};
}

std::string plan_actor_line(const ViewerState& s, const std::vector<std::string>& w,
                            std::span<const script::ControlNode> nodes, VerbPlan& plan) {
    if (w.size() < 3) return std::string(kActorForm);
    if (std::string why = plan_character(s, w[1], nodes, plan); !why.empty()) return why;
    for (size_t i = 2; i < w.size(); i += 2) {
        if (i + 1 >= w.size()) return std::string(kActorForm);
        const std::string& option = w[i];
        const std::string& value = w[i + 1];
        float number = 0;
        const bool reads = take_numbers(w, i + 1, 1, &number);
        if (option == "clip") {
            if (!reads || number < 0 || number >= float(s.scene.clips.size())) return std::string(kActorForm);
            const size_t clip = size_t(number);
            if (int64_t(s.scene.clips[clip].first_bone) != int64_t(plan.character))
                return "clip " + value + " belongs to another character";
            plan.clip = int32_t(clip);
            plan.clip_set = true;
        } else if (option == "start") {
            if (!reads || number < 0) return std::string(kActorForm);
            plan.start = number;
            plan.start_set = true;
        } else if (option == "speed") {
            if (!reads || !(number > 0)) return std::string(kActorForm);
            plan.speed = number;
            plan.speed_set = true;
        } else if (option == "loop") {
            if (value != "on" && value != "off") return std::string(kActorForm);
            plan.loop = value == "on";
            plan.loop_set = true;
        } else {
            return std::string(kActorForm);
        }
    }
    return {};
}

platform::ControlAnswer start_motion_lines(ViewerState& s, HWND window, const std::vector<script::EditLine>& lines,
                                           const std::vector<VerbPlan>& plans) {
    std::vector<MotionAsk> asks;
    std::string body;
    uint64_t first = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const VerbPlan& plan = plans[i];
        const uint64_t id = add_control_job(*s.control, "motion").id;
        if (!first) first = id;
        MotionAsk ask;
        ask.path = plan.path;
        ask.clip = plan.clip;
        ask.name = widen(plan.name);
        ask.first_bone = plan.character;
        ask.bone_count = uint32_t(plan.character_extent);
        ask.control_job = id;
        ask.object_id = s.objects.empty() || plan.nodes.empty() ? 0 : plan.nodes[0];
        asks.push_back(std::move(ask));
        body += "job " + std::to_string(id) + " motion " + script::answer_name(plan.name) + "\n";
    }
    make_motions_detached(s.motions, s.motion_box, window, motion_target(s), std::move(asks), false);
    platform::ControlAnswer answer = platform::make_control_answer(platform::ControlStatus::Ok, body);
    answer.job_id = first;
    answer.aux0 = uint32_t(lines.size());
    return answer;
}

}  // namespace tarnwick::dopus
