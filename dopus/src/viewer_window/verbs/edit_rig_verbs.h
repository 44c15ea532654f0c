// The skeleton lines of an edit batch: "joint" (a joint of the shown model
// moved, to a point, to the middle of its limb, to where the fit would put
// it or to its mirror twin's image), "bone" (a bone added or removed) and
// "rig" (a bone's skin reach and falloff, rigid binding, the fit taken off,
// the model kept as a character). The check fills the line's VerbPlan and
// changes nothing; the applier edits the skeleton and starts the skin bind
// the change needs. UI thread only.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/platform/control_channel.h"
#include "tarnwick/script/edit_line.h"
#include "tarnwick/script/node_refs.h"

namespace tarnwick::dopus {

struct ViewerState;
struct VerbPlan;

// The check of a rig line: empty with `plan` filled (`index`, `action`,
// `point`, `name`, `flag`, `amount`), else the refusal: "joint <bone> at x y
// z [alone], or joint <bone> centre|refit|mirror", "a fit is running",
// "bone add <bone> [as <name>] [at x y z], or bone remove <bone>", "bone
// remove <bone>", "the root holds the rig and is not removed", "bone add
// <bone> [as <name>] [at x y z]", "a bone is called <name> already", "rig
// reach|falloff <bone> <amount> | rig rigid on|off | rig remove | rig
// character", "rig reach <bone> <amount>", "rig falloff <bone> <amount>",
// "rig rigid on|off", "no fit is there to remove", "a rigged model on disk
// is what becomes a character", or the bone name's refusal.
std::string plan_rig_line(const ViewerState& state, const std::vector<std::string>& words, VerbPlan& plan);

// The check of an "autorig" line: empty with the shape switch, the guides
// and the landmarks in `plan`, else "no model is open to fit", "a fit or a
// re-bind is running", "no guide joint is called <name>; they are Head,
// Neck, Hips, ShoulderL ... AnkleR", "a guide is <Name> x y z, guides apart
// by ,", "a landmark is x y z, landmarks apart by ;" or "autorig [shape]
// [guides <Name> x y z, ...] [landmarks x y z; ...]".
std::string plan_autorig_line(const ViewerState& state, const std::vector<std::string>& words, VerbPlan& plan);

// Starts the fit of a checked "autorig" line as control job "autorig",
// answered "job <id> autorig"; the job ends "<n> bones, <where from>" when
// the fit lands, or fails with the fit's error, "the fit could not start"
// or "the fit was stopped".
platform::ControlAnswer start_autorig(ViewerState& state, const VerbPlan& plan);

// The check of a "motion" line: empty with the character (its bone range),
// the clip's file, index and label in `plan`, else "motion <node> <library
// name | path> [clip <n>] [as <label>]", "<node> has no skeleton", the
// node's refusal, or, for a word that is no title of the motion library and
// no file (a relative path is taken in the shown file's folder), "no motion
// is called <word> and no file is there; " followed by "the library holds
// "<title>", ..." (at most 12, then "and <n> more"), "the motion library
// holds none" or "the motion library is still being listed".
std::string plan_motion_line(const ViewerState& state, const std::vector<std::string>& words,
                             std::span<const script::ControlNode> nodes, VerbPlan& plan);

inline constexpr std::string_view kActorForm = "actor <node> [clip <n>] [start <seconds>] [speed <x>] [loop on|off]";

// The check of an "actor" line: empty with the character, its node and the
// clock values the line gives (each with its set flag) in `plan`, else the
// actor form, "clip <n> belongs to another character", "<node> has no
// skeleton" or the node's refusal. A clip number past the model's clips
// gives the form.
std::string plan_actor_line(const ViewerState& state, const std::vector<std::string>& words,
                            std::span<const script::ControlNode> nodes, VerbPlan& plan);

// Starts one control job "motion" a checked line (a motion batch holds only
// those): each line's clip retargeted onto its character, answered "job
// <id> motion <label>" a line; the jobs end when the motions land.
platform::ControlAnswer start_motion_lines(ViewerState& state, HWND window, const std::vector<script::EditLine>& lines,
                                           const std::vector<VerbPlan>& plans);

// Applies a checked line; "+ bone <index> <name>", "+ character <name>" and
// the notes "the joint stands where it would go", "the bone could not be
// added", "the bone could not be removed", "the character could not be
// kept" go to `body`.
void apply_rig_line(ViewerState& state, HWND window, const script::EditLine& line, const VerbPlan& plan,
                    std::string& body);

}  // namespace tarnwick::dopus
