/*
 * Derives from the skeleton which joints are listed, marked and holdable, and moves the held joint
 * on card presses. The flags build on each other: pose_target_flags drops the bones above the
 * pelvis, shown_joint_mask drops end leaves from that, and marked_joints adds the held joint back.
 * The parent and child walks take the mask as an argument, so it must come from the same skeleton.
 * Presses that pick a joint end in hold_joint, while pose_joint_list_view gathers the card's state
 * and show_pose_joint_list hands it over.
 */
#include "viewer_window/rig/joint_list.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <functional>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/pose_ids.h"
#include "tarnwick/rig/pose_targets.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/posing.h"

namespace tarnwick::dopus {

namespace {

constexpr std::string_view kEndSuffixes[] = {"_End", "_end", "End", "Nub", "_nub", "_tip", "Tip"};

bool valid_bone(const ViewerState& s, int32_t b) { return b >= 0 && size_t(b) < s.scene.bones.size(); }

std::vector<int32_t> child_counts(const std::vector<Bone>& bones) {
    std::vector<int32_t> children(bones.size(), 0);
    for (size_t i = 0; i < bones.size(); ++i) {
        const int32_t p = bones[i].parent;
        if (p >= 0 && size_t(p) < bones.size() && size_t(p) != i) ++children[size_t(p)];
    }
    return children;
}

}  // namespace

namespace {

std::string_view display_part(std::string_view name) {
    const size_t cut = name.find_last_of(":|");
    // The name stays whole when the separator comes last: "rig:Hip" gives "Hip", but "rig:" stays
    // "rig:", so its row is not blank.
    return cut == std::string_view::npos || cut + 1 == name.size() ? name : name.substr(cut + 1);
}

}  // namespace

std::wstring bone_display_name(const ViewerState& s, int32_t bone) {
    if (!valid_bone(s, bone)) return {};
    return widen(display_part(s.scene.bones[size_t(bone)].name));
}

bool is_end_bone_name(std::string_view name) {
    const size_t cut = name.find_last_of(":|");
    if (cut != std::string_view::npos) name = name.substr(cut + 1);
    for (std::string_view suffix : kEndSuffixes)
        if (name.size() > suffix.size() && name.ends_with(suffix)) return true;
    return false;
}

std::vector<bool> shown_joint_mask(const ViewerState& s) {
    const std::vector<Bone>& bones = s.scene.bones;
    const std::vector<int32_t> children = child_counts(bones);
    std::vector<bool> mask = pose_target_flags(s);
    for (size_t b = 0; b < bones.size(); ++b)
        if (mask[b]) mask[b] = children[b] > 0 || !is_end_bone_name(bones[b].name);
    return mask;
}

// Requiring p < at on each step makes the index fall strictly, so the walk ends even if the parent
// links form a loop. A joint it returns is therefore lower than `bone`, which the row building in
// pose_joint_list_view relies on.
int32_t shown_parent_joint(const ViewerState& s, const std::vector<bool>& mask, int32_t bone) {
    const std::vector<Bone>& bones = s.scene.bones;
    if (!valid_bone(s, bone)) return -1;
    int32_t at = bone;
    // Parents come before their children; a parent that does not ends the walk.
    for (int32_t p = bones[size_t(at)].parent; p >= 0 && p < at; at = p, p = bones[size_t(at)].parent)
        if (size_t(p) < mask.size() && mask[size_t(p)]) return p;
    return -1;
}

int32_t main_child_joint(const ViewerState& s, const std::vector<bool>& mask, int32_t bone) {
    const std::vector<Bone>& bones = s.scene.bones;
    if (!valid_bone(s, bone)) return -1;
    std::vector<int32_t> below(bones.size(), 0);
    // Each shown joint adds one to every ancestor its walk reaches, hidden ones included, so
    // below[b] counts the shown joints under b. Under a pelvis, a spine with 6 below it beats a
    // leg with 3.
    for (size_t i = bones.size(); i-- > 0;) {
        if (i >= mask.size() || !mask[i]) continue;
        int32_t at = int32_t(i);
        for (int32_t p = bones[i].parent; p >= 0 && p < at; at = p, p = bones[size_t(at)].parent) ++below[size_t(p)];
    }
    int32_t best = -1;
    for (size_t i = 0; i < bones.size(); ++i) {
        if (i >= mask.size() || !mask[i] || shown_parent_joint(s, mask, int32_t(i)) != bone) continue;
        if (best < 0 || below[i] > below[size_t(best)]) best = int32_t(i);
    }
    return best;
}

std::vector<bool> pose_target_flags(const ViewerState& s) {
    const SkeletonFacts& facts = skeleton_facts(s);
    std::vector<bool> flags(s.scene.bones.size(), true);
    // Flags start out true, so only a bone known to be on the pelvis chain, and not itself a
    // pelvis, is cleared.
    for (size_t b = 0; b < flags.size(); ++b)
        if (b < facts.pelvis_chain.size() && facts.pelvis_chain[b] && !facts.pelvises[b]) flags[b] = false;
    return flags;
}

std::vector<bool> marked_joints(const ViewerState& s) {
    std::vector<bool> marks = shown_joint_mask(s);
    const int32_t held = s.handles.selected_bone;
    // The held joint keeps its mark unless it is hidden above the pelvis.
    if (pose_target_usable(pose_target_flags(s), held)) marks[size_t(held)] = true;
    return marks;
}

JointListView pose_joint_list_view(const ViewerState& s, uint64_t rows_key) {
    JointListView v;
    const std::vector<bool> mask = shown_joint_mask(s);
    const SkeletonFacts& facts = skeleton_facts(s);
    v.key = facts.key;
    if (rows_key != facts.key) {
        v.rebuilt = true;
        const size_t n = s.scene.bones.size();
        std::vector<int32_t> parent_of(n, -1);
        // -2 marks a hidden bone and -1 a shown joint without a shown ancestor, so the last loop
        // starts trees only at the latter.
        for (size_t b = 0; b < n; ++b) parent_of[b] = mask[b] ? shown_parent_joint(s, mask, int32_t(b)) : -2;
        std::vector<::tarnwick::ui::TreeRow>& rows = v.rows;
        // Depth first, children in bone order; a shown parent always comes
        // before its shown children, so the walk ends.
        std::function<void(int32_t, int32_t)> add = [&](int32_t bone, int32_t depth) {
            ui::TreeRow row;
            row.label = utf8_to_utf16(display_part(s.scene.bones[size_t(bone)].name));
            row.id = bone;
            row.depth = depth;
            row.has_first = false;
            // The row is found again by index after the recursion, because pushing child rows can
            // reallocate `rows` and would invalidate a reference.
            const size_t at = rows.size();
            rows.push_back(std::move(row));
            int32_t count = 0;
            // The scan can start after `bone` because a shown parent has a lower index than its
            // children.
            for (size_t c = size_t(bone) + 1; c < n; ++c)
                if (parent_of[c] == bone) {
                    ++count;
                    add(int32_t(c), depth + 1);
                }
            rows[at].count = count;
            rows[at].has_children = count > 0;
            rows[at].expanded = count > 0;
        };
        for (size_t b = 0; b < n; ++b)
            if (parent_of[b] == -1) add(int32_t(b), 0);
    }
    // Worked out on each call, unlike the rows, since the held joint can change while the skeleton
    // stays the same. Not posing counts as holding none, which also turns "Parent" and "Child"
    // off.
    const int32_t held = s.pose_session.active ? s.handles.selected_bone : -1;
    const bool in_range = valid_bone(s, held);
    v.held = in_range ? held : -1;
    v.parent = in_range && shown_parent_joint(s, mask, held) >= 0;
    v.child = in_range && main_child_joint(s, mask, held) >= 0;
    return v;
}

void show_pose_joint_list(JointListView view, PoseSession& p, DisplayPanel& panel) {
    if (view.rebuilt) {
        panel.set_joint_rows(std::move(view.rows));
        p.rows_key = view.key;
    }
    panel.set_joint_walk(view.held, view.parent, view.child);
}

bool hold_joint(ViewerState& s, HWND window, int32_t bone) {
    if (!valid_bone(s, bone) || !s.pose_session.active) return false;
    // The held joint is kept in three places, the same three hold_kept_joint writes; all are set
    // before the marks and the card are refreshed from `s`.
    s.handles.selected_bone = bone;
    s.handles.pose.edit.selected = bone;
    s.handles.pose.chosen_flag = true;
    s.rig.held_joint = bone;
    uint32_t w = 0, h = 0;
    if (window) pane_size(window, w, h);
    relayout_joint_marks(s, s.handles.pose, w, h);
    sync_pose_panel(s);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool joint_list_press(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    using namespace pose_ids;
    // Claiming goes by id range alone, and a claimed press can still return false: "Parent" on a
    // topmost joint leaves `next` at -1, which hold_joint refuses.
    claimed = id >= kParent && id <= kJointTree;
    if (!claimed) return false;
    if (id == kJoints) {
        if (!s.display_panel.toggle_joint_tree()) return false;
        if (window) InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    const std::vector<bool> mask = shown_joint_mask(s);
    const int32_t held = s.handles.selected_bone;
    int32_t next = -1;
    if (id == kParent) next = shown_parent_joint(s, mask, held);
    if (id == kChild) next = main_child_joint(s, mask, held);
    if (id == kJointTree) next = s.display_panel.joint_row_under_pointer();
    return hold_joint(s, window, next);
}

}  // namespace tarnwick::dopus
