// Copies of a posed model: the objects of a composition that were made from
// the shown model (a duplicate, a paste) wear its skeleton again, bone for
// bone, in a range of the composed skeleton of their own. The composition
// gives them the rest pose; once a frame or a capture has landed, the pose
// the pane draws for the shown model is shared with them, so that every copy
// stands as the model does.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// After a pane frame or a capture landed. When the shown model (the first
// drawn object of the shown file, else the first drawn object with bones) is
// skinned and the pose the pane draws (the edited pose while posing, else
// the shown "Pose" clip's keys) is one entry per bone of the composed
// skeleton, every other drawn object whose model has the same skeleton
// (bone count and bone records equal) and the same scale takes the shown
// model's bones' poses for its own bones; an object that shared the pose and
// no longer matches gets its rest pose back. The edited pose and the "Pose"
// clip take the change, and the pane is asked for a frame that draws it.
// True when any bone changed; nothing changes when no copy matches.
bool share_pose_with_copies(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
