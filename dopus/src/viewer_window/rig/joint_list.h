// Which joints of a posed model the pane marks and the pose card lists: a
// bone that has children is shown, a leaf is shown unless its name marks it
// as a chain's end ("_End", "Nub", "Tip", ...), and the bones above the
// pelvis (a root or a carrier bone) are hidden with the pelvis itself kept.
// The list is a tree of the shown joints (a hidden bone's shown children
// hang on its nearest shown ancestor) with "Parent" and "Child" walking it;
// "Child" goes to the child with the most shown joints below it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/scene/scene.h"
#include "tarnwick/ui/tree.h"
#include "viewer_window/rig/posing.h"

namespace tarnwick::dopus {

struct ViewerState;
struct PoseSession;
class DisplayPanel;

// The bone's name without a namespace prefix (the text through the last ':'
// or '|'), kept whole when that character is its last; empty for an index
// that is not a bone.
std::wstring bone_display_name(const ViewerState& state, int32_t bone);

// The name, its namespace prefix dropped (a name ending in ':' or '|' leaves
// nothing), is longer than one of the end suffixes and ends with it
// (case-sensitive).
bool is_end_bone_name(std::string_view name);

// One flag per bone of the shown skeleton, as described above.
std::vector<bool> shown_joint_mask(const ViewerState& state);

// The nearest ancestor of `bone` whose flag is set; -1 for none or an index
// that is not a bone.
int32_t shown_parent_joint(const ViewerState& state, const std::vector<bool>& mask, int32_t bone);

// Of the shown joints whose shown parent is `bone`, the one with the most
// shown joints below it (the first in bone order on a tie); -1 for none.
int32_t main_child_joint(const ViewerState& state, const std::vector<bool>& mask, int32_t bone);

// The joints a pose can be held at, one flag per bone: every bone but those
// hidden above the pelvis (a chain's end can be held, though it is not
// listed).
std::vector<bool> pose_target_flags(const ViewerState& state);

// The marks a pose shows: the shown joints and the held one unless it is no
// pose target.
std::vector<bool> marked_joints(const ViewerState& state);

// The pose card's joint tree (its rows only when the skeleton's key differs
// from `rows_key`, the key they were built for), its selected row, and
// whether "Parent" and "Child" go anywhere.
struct JointListView {
    uint64_t key = 0;
    bool rebuilt = false;
    std::vector<::tarnwick::ui::TreeRow> rows;
    int32_t held = -1;
    bool parent = false, child = false;
};
JointListView pose_joint_list_view(const ViewerState& state, uint64_t rows_key);
// Hands the card `view`; `session` is the window's pose session (the rows'
// skeleton key follows).
void show_pose_joint_list(JointListView view, PoseSession& session, DisplayPanel& panel);

// Holds `bone` while posing: it becomes the window's picked joint, the
// marks are laid out again and the card follows. False, nothing changed,
// for an index that is not a bone or while not posing.
bool hold_joint(ViewerState& state, HWND window, int32_t bone);

// The pose card's joint presses (`pose_ids`): "Parent", "Child", "Joints"
// (the tree shown or hidden) and a row of the joint tree. `claimed` is false
// for any other id.
bool joint_list_press(ViewerState& state, HWND window, uint32_t id, bool& claimed);

}  // namespace tarnwick::dopus
