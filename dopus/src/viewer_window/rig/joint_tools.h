// The rig card's joint rows while joints are adjusted by hand: what the card
// shows of the picked joint (its name and place, whether it can be mirrored
// or removed, its bind reach and falloff, the rigid flag and "Move this
// joint only"), and the presses of the joint tools (`rig_ids`): "Center",
// "Refit", "Mirror", "Add bone" and "Remove bone".
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tarnwick::dopus {

struct ViewerState;
class DisplayPanel;

// "Move this joint only": a joint dragged while joints are adjusted
// moves alone and its children keep their places. The card's switch holds
// the flag (its reset puts it back on); on before the card is built.
bool move_joint_only(const ViewerState& s);

// The picked joint while joints are adjusted on the shown model; -1 when no
// adjustment runs or the pick is no bone.
int32_t adjusted_joint(const ViewerState& s);

// The rig card's joint rows: they show while joints are adjusted on a model
// with bones (`skeleton`); the tools only with a joint picked (`chosen`),
// with its name, world position, mirror partner, whether it can be removed
// and its reach pair; the Move toggle and the rigid flag.
struct JointRows {
    bool skeleton = false, chosen = false;
    std::u16string name;
    float position[3] = {0, 0, 0};
    bool move_only = false, mirror = false, removable = false;
    float reach = 1, falloff = 1;
    bool rigid = false;
};
JointRows joint_rows(const ViewerState& s);
// Hands the rig card `rows`.
void show_joint_rows(DisplayPanel& panel, const JointRows& rows);

// The joint tools' presses: nothing unless joints are adjusted with a
// joint picked. A change of the skeleton is one history step, the skin is
// bound again, the drags go on from the new rest pose and the card, the
// marks and the pane follow. Always true.
bool joint_tool_press(ViewerState& s, HWND window, uint32_t id);

}  // namespace tarnwick::dopus
