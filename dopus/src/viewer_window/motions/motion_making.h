// Motions for the shown model: the motion library's listing, motions read
// from their files and retargeted onto the model's skeleton on a detached
// job, the retarget cache that makes the same motion on the same skeleton
// again without a thread, and the results taken on the UI thread
// (VWM_MOTION_BOX), where a motion joins the model's clips, is recorded in
// the animation document and plays.
//
// Texts: "That file holds no clip that could be read", "Cannot drive this
// skeleton: <joints>", "the model changed first" (to a waiting control job),
// "Playing <name>" (the motion card's status).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "tarnwick/viewer_records/lists/anim_rules.h"
#include "viewer_window/state/motion_making_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

struct MotionBox;
struct ViewerState;

// The retarget cache's key: FNV-1a (64-bit) over the path in UTF-8, "#",
// the clip index, " repair" when repairing, " up " and the up-axis value, a
// line feed, then each bone's name, " ", parent, " " and its 40 rest bytes.
uint64_t motion_cache_key(const MotionAsk& ask, const Scene& skeleton, bool repair);

// A recorded motion's path may be read: an absolute local drive path (no
// device, "\\.\", "\\?\" or UNC name, no stream), as the store reads paths.
bool motion_path_readable(const std::wstring& path);

// Reads and retargets one motion onto `target` (a skeleton); with `repair`
// the retargeted clip is mended as mend_retargeted_clips (anim/clip_mending.h)
// does. Never throws.
MotionResult make_one_motion(const MotionAsk& ask, const Scene& target, bool repair);


// The library's rows: ".bvh" rows of the catalogue in the motion folder, and
// one row per clip of every other row's model in the characters folder.
std::vector<MotionLibraryEntry> read_motion_library();
// Lists the library once per window (a job posting VWM_MOTION_BOX into
// `box`, the window's motion box); `motions` is the window's own record
// (s.motions), marked as asked.
void list_motion_library(MotionMaking& motions, const std::shared_ptr<MotionBox>& box, HWND window);

// The shown model a motion is made for: its skeleton (the bones and the up
// axis), the scene's id and bone count that a result must still match, and
// whether retargeted clips are mended. No bones when no model is shown.
struct MotionTarget {
    Scene skeleton;
    uint64_t scene_id = 0;
    bool repair = false;
};
// The target of the window's shown model.
MotionTarget motion_target(const ViewerState& state);

// Makes the motions for `target`: cache hits at once (a box posted without
// a thread), the rest on one job. `restoring`: made again from the
// animation document, neither recorded again nor selected. `motions` is the
// window's own record (s.motions): its retarget cache is read and its job
// count raised; the results land in `box`, the window's motion box, which
// the jobs share.
void make_motions_detached(MotionMaking& motions, const std::shared_ptr<MotionBox>& box, HWND window,
                           MotionTarget target, std::vector<MotionAsk> asks, bool restoring);
// The library's row `index` onto the shown model (the motion card's press).
bool make_library_motion(MotionMaking& motions, const std::shared_ptr<MotionBox>& box, HWND window,
                         MotionTarget target, size_t index);
// A motion file the user chose onto the shown model, named by its stem.
bool make_file_motion(MotionMaking& motions, const std::shared_ptr<MotionBox>& box, HWND window,
                      MotionTarget target, const std::wstring& path);
// remake_file_motions, the document's motion records made again after a
// model was adopted, is declared in state/window_hooks.h (the opening road
// calls it).

// The clip binding of the object whose skeleton starts at `first_bone`,
// added at the end with no clip and the default playback settings when the
// object has none yet.
ObjectClipBinding& object_motion_entry(MotionMaking& motions, int32_t first_bone);

// VWM_MOTION_BOX.
void motion_box_landed(ViewerState& s, HWND window);

}  // namespace tarnwick::dopus
