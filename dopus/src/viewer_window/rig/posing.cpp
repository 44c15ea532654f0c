#include "viewer_window/rig/posing.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "tarnwick/anim/pose_keys.h"
#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/pose_ids.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/rig/standard_skeleton.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/edited_clip_bake.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/rig/joint_choice.h"
#include "viewer_window/rig/joint_list.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/pose_presets_window.h"
#include "viewer_window/rig/skeleton_edits.h"
#include "viewer_window/state/anim_follow_ups.h"
#include "viewer_window/state/history_stacks.h"
#include "viewer_window/state/skeleton_key.h"

namespace tarnwick::dopus {

namespace {

constexpr int32_t kPoseCardId = pose_ids::kCard;
constexpr std::string_view kPoseClipName = "Pose";

constexpr const char* kLimbNames[4][3] = {{"upperarm_l", "lowerarm_l", "hand_l"},
                                          {"upperarm_r", "lowerarm_r", "hand_r"},
                                          {"thigh_l", "calf_l", "foot_l"},
                                          {"thigh_r", "calf_r", "foot_r"}};
constexpr const char* kFingerNames[5] = {"thumb", "index", "middle", "ring", "pinky"};

bool valid_bone(const ViewerState& s, int32_t b) { return b >= 0 && size_t(b) < s.scene.bones.size(); }

bool is_pose_clip(const AnimClip& c) { return c.name == kPoseClipName && c.frame_count == 1; }

int32_t first_pose_clip(const Scene& scene) {
    for (size_t i = 0; i < scene.clips.size(); ++i)
        if (is_pose_clip(scene.clips[i])) return int32_t(i);
    return -1;
}

void relayout_marks(const ViewerState& s, HWND window) {
    uint32_t w = 0, h = 0;
    if (window) pane_size(window, w, h);
    relayout_joint_marks(s, s.handles.pose, w, h);
}

void repaint(HWND window) {
    if (window) InvalidateRect(window, nullptr, FALSE);
}

bool same_pose(const std::vector<BonePose>& a, const std::vector<BonePose>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const BonePose &x = a[i], &y = b[i];
        const float ax[10] = {x.translation.x, x.translation.y, x.translation.z, x.rotation.x, x.rotation.y,
                              x.rotation.z,    x.rotation.w,    x.scale.x,       x.scale.y,    x.scale.z};
        const float bx[10] = {y.translation.x, y.translation.y, y.translation.z, y.rotation.x, y.rotation.y,
                              y.rotation.z,    y.rotation.w,    y.scale.x,       y.scale.y,    y.scale.z};
        for (size_t k = 0; k < 10; ++k)
            if (!(ax[k] == bx[k])) return false;
    }
    return true;
}

// Runs `select`, a choice of clip, with the timeline's range and the
// playhead kept where the user left them (a clip chosen as any clip is
// takes its own range and puts the playhead at its start).
template <typename Select>
void keeping_the_timeline(ViewerState& s, Select select) {
    const double time = s.anim_time;
    const bool kept = s.anim.timeline_settings_kept;
    s.anim.timeline_settings_kept = true;
    select();
    s.anim.timeline_settings_kept = kept;
    if (s.anim_time != time) set_anim_time(s, time);
}

void begin_posing(ViewerState& s, HWND window) {
    PoseSession& p = s.pose_session;
    PoseEdit& edit = s.handles.pose.edit;
    const std::vector<BonePose> rest = rest_pose_of(s.scene.bones);
    // Posing starts from the pose the model shows now.
    std::vector<BonePose> start;
    shown_clip_pose(s, start);
    edit.begin(rest);
    edit.pins.clear();
    edit.pin_targets.clear();
    if (start.size() == rest.size() && !same_pose(start, rest)) {
        edit.pose = start;
        edit.differs_from_rest = 1;
    }
    s.handles.selected_bone = -1;
    edit.selected = edit.hovered = -1;
    s.handles.pose.chosen_flag = false;
    s.handles.pose.dragged = -1;
    s.rig.held_joint = -1;
    p.active = true;
    p.posed = p.edited = false;
    p.clip_before = s.current_clip;
    // The one-frame clip is shown over the timeline as it stands: its range
    // and the playhead stay where the user left them, so that "Key pose"
    // keys at the time chosen before posing began.
    keeping_the_timeline(s, [&] { store_pose_clip(s, window); });
    edit.changed = 0;
    p.revision_at_start = s.scene.revision;
    relayout_marks(s, window);
    sync_pose_panel(s);
}

void end_posing(ViewerState& s, HWND window) {
    PoseSession& p = s.pose_session;
    commit_pose(s, window);
    // Looking without posing leaves the clip selection as it was.
    const int32_t before = p.clip_before;
    if (!p.edited && s.scene.revision == p.revision_at_start && before >= 0 &&
        size_t(before) < s.scene.clips.size() && before != s.current_clip) {
        const double time = s.anim_time;
        select_anim_clip(s, window, uint32_t(before));
        if (s.anim_time != time) set_anim_time(s, time);
    }
    s.handles.pose.edit.clear();
    s.handles.pose.marks.clear();
    s.handles.pose.dragged = -1;
    s.handles.pose.chosen_flag = false;
    s.handles.selected_bone = -1;
    p.active = false;
    p.clip_before = -1;
}

HandChains hand_chains(const ViewerState& s, int32_t hand) {
    HandChains chains;
    chains.wrist = hand;
    const std::vector<Bone> named = bones_with_standard_names(s.scene.bones, s.scene.z_up != 0);
    if (!valid_bone(s, hand)) return chains;
    const std::string side = named[size_t(hand)].name == "hand_r" ? "_r" : "_l";
    auto find = [&named](const std::string& name) {
        for (size_t i = 0; i < named.size(); ++i)
            if (named[i].name == name) return int32_t(i);
        return int32_t(-1);
    };
    for (size_t f = 0; f < 5; ++f) {
        const std::string stem = kFingerNames[f];
        chains.fingers[f] = {find(stem + "_01" + side), find(stem + "_02" + side), find(stem + "_03" + side)};
    }
    return chains;
}

// The held joint's hand when its fingers can be posed (the wrist and the
// index, middle and little finger bases give a palm), else -1: a hand
// without them offers no curl, spread or hand shapes.
int32_t posable_hand_of_held_joint(const ViewerState& s) {
    const int32_t hand = hand_of_held_joint(s);
    return hand >= 0 && hand_is_posable(s.scene.bones, hand, hand_chains(s, hand)) ? hand : -1;
}

bool apply_hand_shape(ViewerState& s, HWND window, const HandShape& shape) {
    const int32_t hand = posable_hand_of_held_joint(s);
    if (hand < 0) return false;
    HandValues values;
    values.curl = shape.curls;
    values.spread = shape.spread;
    PoseEdit& edit = s.handles.pose.edit;
    const std::vector<BonePose> before = edit.pose;
    if (!edit.set_hand(s.scene.bones, hand, hand_chains(s, hand), values)) return false;
    edit.history.push_back(before);
    if (edit.history.size() > PoseEdit::kHistory) edit.history.erase(edit.history.begin());
    s.hand_card.shape = shape;
    // The sliders keep the values they were moved to, not a reading of the
    // pose they made.
    s.pose_session.hand_wrist = hand;
    s.pose_session.hand_revision = edit.revision;
    after_pose_edit(s, window);
    return true;
}

// The clip the timeline lays its tracks over where the pose is keyed: the
// clip posing began on (the clip an edited clip was baked over stands for
// the baked one, which holds the tracks already); -1, the rest pose, for
// none or a "Pose" clip.
int64_t keyed_pose_source(const ViewerState& s) {
    const EditedClipPlace& place = s.file_records.edited_clip;
    const auto holds = [&s](int32_t i) { return i >= 0 && size_t(i) < s.scene.clips.size(); };
    int32_t clip = s.pose_session.clip_before;
    if (holds(clip) && clip == place.baked) clip = holds(place.base) && place.base != place.baked ? place.base : -1;
    if (!holds(clip) || is_pose_clip(s.scene.clips[size_t(clip)])) return -1;
    return clip;
}

// What "Key pose" on the timeline keys: the edited pose at the playhead, for
// the "Pose" track of `tracks` (the window's), against the pose the timeline
// gives there: the source clip with every track laid over it, and under the
// additive Pose track the clip with the normal tracks. `keying.in` looks at
// the two poses `keying` holds, which it fills in place.
struct EditedPoseKeying {
    std::vector<BonePose> base, evaluated;
    PoseKeying in;
};
void edited_pose_keying(const ViewerState& s, const ::tarnwick::Timeline& tracks, EditedPoseKeying& keying) {
    const PoseEdit& edit = s.handles.pose.edit;
    const float time = float(s.anim_time);
    const int64_t source = keyed_pose_source(s);
    pose_at_time(s.scene, source, tracks, time, keying.base);
    pose_at_time(s.scene, source, {}, time, keying.evaluated);
    apply_timeline_to_pose(s.scene, tracks, time, keying.evaluated);
    PoseKeying& in = keying.in;
    in.edited = edit.pose;
    in.evaluated = keying.evaluated;
    in.base = keying.base;
    in.time = time;
    in.selected = valid_bone(s, s.handles.selected_bone) ? s.handles.selected_bone : -1;
}

// After "Key pose": the timeline is baked over the clip the pose was keyed
// against into the edited clip, so that the key plays with it. The baked
// clip is chosen as if it had been shown, and it becomes the clip posing
// stands on: closing the card without a further edit hands back to it,
// while the one-frame "Pose" clip stays shown as long as the card is open,
// the playhead where the user keyed. Nothing without such a clip (posing
// began on the rest pose or on a "Pose" clip).
void bake_keyed_pose(ViewerState& s, HWND window) {
    PoseSession& p = s.pose_session;
    const int64_t source = keyed_pose_source(s);
    if (source < 0) return;
    EditedClipPlace& place = s.file_records.edited_clip;
    place.base = int32_t(source);
    const int32_t shown = s.current_clip;
    keeping_the_timeline(s, [&] {
        s.current_clip = p.clip_before;
        bake_edited_clip(s, window);
        if (s.current_clip != place.baked) s.current_clip = shown;
    });
    const int32_t pose = first_pose_clip(s.scene);
    if (s.current_clip != place.baked || pose < 0) return;
    p.clip_before = place.baked;
    keeping_the_timeline(s, [&] { select_anim_clip(s, window, uint32_t(pose)); });
    p.edited = false;
    p.revision_at_start = s.scene.revision;
}

}  // namespace

const SkeletonFacts& skeleton_facts(const ViewerState& s) {
    SkeletonFacts& f = s.pose_session.facts;
    const bool z_up = s.scene.z_up != 0;
    const uint64_t key = skeleton_key_of(s.scene.bones, z_up);
    if (f.key == key) return f;
    f = SkeletonFacts{};
    f.key = key;
    const std::vector<Bone> named = bones_with_standard_names(s.scene.bones, z_up);
    f.pelvis_chain = mark_pelvis_chain(named);
    f.pelvises.resize(named.size());
    for (size_t i = 0; i < named.size(); ++i) f.pelvises[i] = named[i].name == "pelvis";
    for (size_t l = 0; l < 4; ++l)
        for (size_t k = 0; k < 3; ++k) {
            f.limbs[l][k] = -1;
            for (size_t i = 0; i < named.size(); ++i)
                if (named[i].name == kLimbNames[l][k]) {
                    f.limbs[l][k] = int32_t(i);
                    break;
                }
        }
    return f;
}

bool has_skin(const ViewerState& s) {
    return s.content_kind == ContentKind::model && !s.scene.bones.empty() && s.scene.skin.size() > 0;
}

bool joints_interactive(const ViewerState& s) {
    if (s.content_kind == ContentKind::model && (s.handles.manual_rig || s.rig.manual_placement) && !s.scene.bones.empty()) return true;
    return has_skin(s) && s.display_panel.open_card == kPoseCardId;
}

int32_t pose_clip_index(const Scene& scene) { return first_pose_clip(scene); }

bool pose_clip_shown(const ViewerState& s) {
    const int32_t c = s.current_clip;
    return s.content_kind == ContentKind::model && c >= 0 && size_t(c) < s.scene.clips.size() && is_pose_clip(s.scene.clips[size_t(c)]);
}

void store_pose_clip(ViewerState& s, HWND window) {
    const PoseEdit& edit = s.handles.pose.edit;
    Scene& scene = s.scene;
    if (scene.bones.empty() || edit.pose.size() != scene.bones.size()) return;
    int32_t index = pose_clip_shown(s) ? s.current_clip : first_pose_clip(scene);
    if (index >= 0 && scene.clips[size_t(index)].poses.size() == scene.bones.size()) {
        // The clip keeps its place in the request: only its keys change.
        scene.clips[size_t(index)].poses.write() = edit.pose;
    } else {
        const size_t at = scene.set_pose_clip(index >= 0 ? size_t(index) : scene.clips.size(), edit.pose);
        if (at >= scene.clips.size()) return;
        index = int32_t(at);
        show_clip_names(s.scene, s.anim_clips, s.display_panel);
    }
    ++scene.pose_revision;
    if (s.current_clip != index) select_anim_clip(s, window, uint32_t(index));
    s.pane_frame.requested_key = 0;
    repaint(window);
}

void commit_pose(ViewerState& s, HWND window) {
    PoseEdit& edit = s.handles.pose.edit;
    if (!s.pose_session.active || edit.pose.empty() || !edit.changed) return;
    store_pose_clip(s, window);
    if (pose_clip_shown(s)) edit.changed = 0;
}

void set_pose_mode(ViewerState& s, HWND window) {
    s.display_panel.set_pose_available(has_skin(s));
    const bool want = has_skin(s) && !s.handles.manual_rig && !s.rig.manual_placement &&
                      s.display_panel.open_card == kPoseCardId;
    const bool have = s.pose_session.active;
    if (want && !have) begin_posing(s, window);
    if (!want && have) end_posing(s, window);
    if (want != have) repaint(window);
    if (want && have) sync_pose_panel(s);
}

void posing_for_new_model(ViewerState& s, HWND window) {
    s.pose_session.active = false;
    s.pose_session.clip_before = -1;
    s.pose_session.rows_key = 0;
    s.handles.pose.edit.clear();
    s.handles.pose.marks.clear();
    s.handles.pose.dragged = -1;
    s.handles.pose.chosen_flag = false;
    s.handles.selected_bone = -1;
    set_pose_mode(s, window);
}

PoseCarry pose_before_compose(const ViewerState& s) {
    PoseCarry c;
    if (s.content_kind != ContentKind::model || s.scene.bones.empty()) return c;
    const PoseEdit& edit = s.handles.pose.edit;
    c.shown = pose_clip_shown(s);
    if (s.pose_session.active && edit.pose.size() == s.scene.bones.size()) {
        c.pose = edit.pose;
        c.selected = edit.selected;
        return c;
    }
    const int32_t clip = c.shown ? s.current_clip : first_pose_clip(s.scene);
    if (clip >= 0) {
        const AnimClip& keys = s.scene.clips[size_t(clip)];
        if (keys.poses.size() == s.scene.bones.size()) c.pose.assign(keys.poses.begin(), keys.poses.end());
    }
    if (c.pose.empty()) c.shown = false;
    return c;
}

void pose_after_compose(ViewerState& s, HWND window, PoseCarry c) {
    if (c.pose.empty()) return;
    Scene& scene = s.scene;
    const std::vector<Bone>& bones = scene.bones;
    if (bones.empty() || s.content_kind != ContentKind::model) return;
    const size_t count = bones.size();
    auto fit = [&bones, count](std::vector<BonePose>& pose) {
        const size_t had = std::min(pose.size(), count);
        pose.resize(count);
        for (size_t b = had; b < count; ++b) pose[b] = bones[b].rest;
    };
    auto kept = [count](int32_t bone) { return bone >= 0 && size_t(bone) < count ? bone : -1; };
    fit(c.pose);
    if (s.pose_session.active) {
        PoseEdit& edit = s.handles.pose.edit;
        edit.pose = c.pose;
        edit.rest = rest_pose_of(bones);
        for (std::vector<BonePose>& step : edit.history) fit(step);
        if (edit.pin_targets.size() == edit.pins.size()) {
            size_t out = 0;
            for (size_t i = 0; i < edit.pins.size(); ++i)
                if (kept(edit.pins[i]) >= 0) {
                    edit.pins[out] = edit.pins[i];
                    edit.pin_targets[out] = edit.pin_targets[i];
                    ++out;
                }
            edit.pins.resize(out);
            edit.pin_targets.resize(out);
        } else {
            edit.pins.clear();
            edit.pin_targets.clear();
        }
        edit.hovered = -1;
        edit.changed = 0;
        // A held joint the new skeleton lacks, or holds above its pelvis,
        // moves to the nearest joint it can be posed at.
        edit.selected = c.selected;
        if (const int32_t joint = kept_joint_choice(s); joint >= 0) {
            hold_kept_joint(joint, s.handles, s.rig);
            relayout_marks(s, window);
            repaint(window);
        }
        edit.selected = kept(edit.selected);
        s.handles.selected_bone = kept(s.handles.selected_bone);
        s.handles.pose.dragged = kept(s.handles.pose.dragged);
        s.rig.held_joint = kept(s.rig.held_joint);
    }
    // The clip again: the objects' own "Pose" clip (a model that had one
    // when it became an object) takes the keys, else one is added.
    int32_t index = first_pose_clip(scene);
    if (index >= 0 && scene.clips[size_t(index)].poses.size() == count) {
        scene.clips[size_t(index)].poses.write() = c.pose;
    } else {
        const size_t at = scene.set_pose_clip(index >= 0 ? size_t(index) : scene.clips.size(), c.pose);
        if (at >= scene.clips.size()) return;
        index = int32_t(at);
    }
    show_clip_names(s.scene, s.anim_clips, s.display_panel);
    ++scene.pose_revision;
    if (c.shown && s.current_clip != index) select_anim_clip(s, window, uint32_t(index));
    s.pane_frame.requested_key = 0;
    if (s.pose_session.active) {
        relayout_marks(s, window);
        sync_pose_panel(s);
    }
    repaint(window);
}

void after_pose_edit(ViewerState& s, HWND window) {
    PoseSession& p = s.pose_session;
    if (!p.active) return;
    p.posed = p.edited = true;
    store_pose_clip(s, window);
    if (pose_clip_shown(s)) s.handles.pose.edit.changed = 0;
    ++s.handles.pose.counter;
    relayout_marks(s, window);
    sync_pose_panel(s);
    repaint(window);
}

bool limb_of_held_joint(const ViewerState& s, std::array<int32_t, 3>& out) {
    const int32_t held = s.handles.selected_bone;
    if (!valid_bone(s, held)) return false;
    for (const std::array<int32_t, 3>& limb : skeleton_facts(s).limbs) {
        if (limb[0] < 0 || limb[1] < 0 || limb[2] < 0) continue;
        if (held != limb[1] && held != limb[2]) continue;
        out = limb;
        return true;
    }
    return false;
}

HeldLimb held_limb(const ViewerState& s) {
    HeldLimb out;
    out.joint = s.handles.selected_bone;
    out.on_limb = limb_of_held_joint(s, out.limb);
    return out;
}

std::vector<int32_t> limb_drag_chain(const ViewerState& s, const PoseEdit& edit) {
    return limb_drag_chain(s.scene.bones, held_limb(s), edit);
}

std::vector<int32_t> limb_drag_chain(const std::vector<Bone>& bones, const HeldLimb& held, const PoseEdit& edit) {
    if (held.on_limb) {
        const std::array<int32_t, 3>& limb = held.limb;
        // Up the parents from the held joint to the limb's upper bone, so
        // that a bone between them (a twist bone) is solved with them; the
        // card's chain length may take fewer, never more.
        const std::vector<int32_t> up = ancestor_chain(bones, held.joint, int32_t(bones.size()));
        auto upper = std::find(up.begin(), up.end(), limb[0]);
        const ptrdiff_t depth = std::max<ptrdiff_t>(2, ptrdiff_t(edit.chain_depth));
        if (upper != up.end() && up.end() - upper >= 2) {
            if (up.end() - upper > depth) upper = up.end() - depth;
            return {upper, up.end()};
        }
    }
    return edit.drag_chain(bones);
}

std::u16string pose_hint(const Scene& scene, const PoseSession& session, bool skinned, PaneHandles& handles) {
    if (!skinned) return u"This model has no rig to pose";
    const int32_t held = handles.selected_bone;
    if (!session.active || held < 0 || size_t(held) >= scene.bones.size()) return u"Press a joint on the model";
    const int32_t ring_mode = handles.pose.handle_kind;
    PoseEdit& edit = handles.pose.edit;
    if (!edit.reached && ring_mode == Pose_Handle_Move) {
        edit.selected = held;
        if (edit.drag_chain(scene.bones).size() >= 3) return u"Out of reach - the limb is straight towards it";
    }
    if (ring_mode == Pose_Handle_Move) return u"Drag the joint and the limb follows";
    return u"Drag the ring to turn this bone alone";
}

void sync_pose_panel(ViewerState& s) {
    // A held joint the skeleton cannot pose at (the pose changed under it)
    // gives way to the nearest one it can.
    if (const int32_t joint = kept_joint_choice(s); joint >= 0) {
        hold_kept_joint(joint, s.handles, s.rig);
        relayout_marks(s, s.hwnd);
        repaint(s.hwnd);
    }
    DisplayPanel& panel = s.display_panel;
    const PoseSession& p = s.pose_session;
    const PoseEdit& edit = s.handles.pose.edit;
    const int32_t held = s.handles.selected_bone;
    const bool holding = p.active && valid_bone(s, held) && size_t(held) < edit.pose.size();
    panel.set_held_joint(holding ? utf8_to_utf16(narrow(bone_display_name(s, held))) : std::u16string());
    panel.set_pose_history(p.active && (!edit.pins.empty() || p.posed));
    float angles[3] = {0, 0, 0};
    if (holding) {
        const Vec3 e = quat_to_euler_degrees(edit.pose[size_t(held)].rotation);
        angles[0] = e.x, angles[1] = e.y, angles[2] = e.z;
    }
    panel.set_joint_angles(holding, angles, p.active,
                           holding && bone_name_side(s.scene.bones[size_t(held)].name) != 0);
    panel.set_pose_pin(holding, holding && edit.is_pinned(held));
    const int32_t hand = holding ? posable_hand_of_held_joint(s) : -1;
    PoseSession& session = s.pose_session;
    if (hand >= 0 && (session.hand_wrist != hand || session.hand_revision != edit.revision)) {
        const HandValues read = read_hand(s.scene.bones, edit.pose, hand, hand_chains(s, hand));
        s.hand_card.shape.curls = read.curl;
        s.hand_card.shape.spread = read.spread;
        s.hand_card.curl = hand_shape_curl(s.hand_card.shape);
        s.hand_card.spread = read.spread;
        session.hand_wrist = hand;
        session.hand_revision = edit.revision;
    }
    panel.set_hand_card(hand >= 0, s.hand_card.curl, s.hand_card.spread);
    show_pose_joint_list(pose_joint_list_view(s, s.pose_session.rows_key), s.pose_session, panel);
    show_joint_reach(joint_reach_view(s), s.pose_session, panel);
    panel.set_pose_hint(pose_hint(s.scene, s.pose_session, has_skin(s), s.handles));
}

bool apply_typed_joint_angles(ViewerState& s, HWND window) {
    std::array<float, 3> degrees{};
    if (!s.display_panel.take_axis_triple(1, degrees)) return false;
    PoseEdit& edit = s.handles.pose.edit;
    const int32_t held = s.handles.selected_bone;
    if (!s.pose_session.active || !valid_bone(s, held) || size_t(held) >= edit.pose.size()) return false;
    if (!edit.set_rotation(held, euler_degrees_to_quat({degrees[0], degrees[1], degrees[2]}))) return false;
    after_pose_edit(s, window);
    return true;
}

bool apply_pose_blend(ViewerState& s, HWND window) {
    if (!s.pose_session.active || s.handles.pose.edit.pose.size() != s.scene.bones.size()) return false;
    float curl = 0, spread = 0;
    HandShape shape;
    if (!s.display_panel.hand_card_values(curl, spread) ||
        !follow_hand_sliders(s.hand_card, curl, spread, shape))
        return false;
    return apply_hand_shape(s, window, shape);
}

void take_pose_card_settings(const DisplayPanel& panel, PoseHandles& pose) {
    pose.handle_kind = std::clamp<int32_t>(panel.pose_tool, Pose_Handle_Move, Pose_Handle_Size);
    pose.edit.set_chain_depth(uint32_t(panel.pose_chain_length()));
}

bool pose_card_press(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    DisplayPanel& panel = s.display_panel;
    PoseEdit& edit = s.handles.pose.edit;
    claimed = true;
    if ((id >= uint32_t(kPoseToolBase) && id < uint32_t(kPoseToolBase) + 3) || id == pose_ids::kChain) {
        if (!panel.on_pose_click(int32_t(id))) return false;
        take_pose_card_settings(s.display_panel, s.handles.pose);
        if (s.pose_session.active) sync_pose_panel(s);
        repaint(window);
        return true;
    }
    using namespace pose_ids;
    const bool card_id =
        id == kUndo || id == kClearPose || (id >= kKeyPose && id <= kMirror) || (id >= kPinJoint && id <= kAPose);
    if (!card_id) {
        claimed = false;
        return false;
    }
    // The buttons are the pose card's, and posing runs while the card is
    // open: a press with the card closed (a control line's) opens it first,
    // as a click would have needed, and posing starts.
    if (!s.pose_session.active && panel.open_card != kPoseCardId && panel.available(kPoseCardId)) {
        panel.open_popup(kPoseCardId);
        set_pose_mode(s, window);
    }
    if (!s.pose_session.active || edit.pose.size() != s.scene.bones.size()) return false;
    const int32_t held = s.handles.selected_bone;
    switch (id) {
    case kUndo: {
        // The window's own undo: a drag, a preset or a reset is one step.
        if (!undo_step(s, window)) return false;
        // The step taken back may be a key that the edited clip was baked
        // with: closing the card leaves the pose shown, as after any edit,
        // rather than handing back to that clip.
        s.pose_session.edited = true;
        if (edit.pose.size() != s.scene.bones.size()) edit.begin(rest_pose_of(s.scene.bones));
        store_pose_clip(s, window);
        edit.changed = 0;
        relayout_marks(s, window);
        sync_pose_panel(s);
        return true;
    }
    case kClearPose: {
        const bool had_pins = !edit.pins.empty();
        edit.set_pinned(held, false);
        edit.pins.clear();
        edit.pin_targets.clear();
        const bool reset = edit.reset_all();
        s.pose_session.posed = false;
        if (reset) {
            store_pose_clip(s, window);
            edit.changed = 0;
            s.pose_session.edited = true;
        }
        relayout_marks(s, window);
        sync_pose_panel(s);
        repaint(window);
        return reset || had_pins;
    }
    case kKeyPose: {
        // "Key pose": the pose as it stands is keyed on the timeline at the
        // playhead, and becomes the clip's one frame; the edited clip takes
        // the key.
        EditedPoseKeying keying;
        edited_pose_keying(s, s.animation.tracks, keying);
        const bool keyed = key_pose(s.animation.tracks, s.scene, keying.in) > 0;
        edit.changed = 1;
        commit_pose(s, window);
        if (keyed) {
            bake_keyed_pose(s, window);
            save_animation(s);
            s.display_panel.set_keyed_tracks(true);
            follow_track_rows(s);
        }
        sync_pose_panel(s);
        repaint(window);
        return true;
    }
    case kResetJoint:
        if (!valid_bone(s, held) || !edit.reset_joint(held)) return false;
        after_pose_edit(s, window);
        return true;
    case kMirror:
        if (!valid_bone(s, held)) return false;
        edit.selected = held;
        if (!edit.mirror(s.scene.bones)) return false;
        after_pose_edit(s, window);
        return true;
    case kPinJoint:
        if (!valid_bone(s, held)) return false;
        edit.set_pinned(held, !edit.is_pinned(held));
        edit.capture_pin_targets(s.scene.bones);
        sync_pose_panel(s);
        repaint(window);
        return true;
    case kCurl: case kSpread: return apply_pose_blend(s, window);
    case kFist: case kOpen: case kPoint: {
        const HandShape* shape = hand_shape_for(id);
        if (!shape || posable_hand_of_held_joint(s) < 0) return false;
        s.hand_card.curl = hand_shape_curl(*shape);
        s.hand_card.spread = shape->spread;
        panel.set_hand_card(true, s.hand_card.curl, s.hand_card.spread);
        return apply_hand_shape(s, window, *shape);
    }
    default: break;
    }
    // kStand .. kAPose: the body presets.
    const PosePreset* preset = pose_preset_for(id);
    std::vector<BonePose> pose;
    if (!preset || !apply_pose_preset(s, *preset, pose) || pose.size() != edit.pose.size()) return false;
    edit.push_history();
    if (!edit.set_pose(pose)) return false;
    after_pose_edit(s, window);
    return true;
}

}  // namespace tarnwick::dopus
