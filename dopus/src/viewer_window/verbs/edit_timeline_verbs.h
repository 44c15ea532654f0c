// The clock and timeline lines of an edit batch: "time" (the playhead),
// "play" and "stop", "range" (the timeline's frames, rate and loop mode) and
// "layer" (the animation's layers added, switched, weighted or removed).
// The check fills the line's VerbPlan and changes nothing; the applier sets
// the clock, the timeline settings or the layers. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/script/edit_line.h"

namespace tarnwick::dopus {

struct ViewerState;
struct VerbPlan;

inline constexpr std::string_view kRangeForm = "range <start frame> <end frame> [rate <fps>] [loop once|loop|pingpong]";

// The check of a timeline line: empty with `plan` filled, else the refusal:
// "time <seconds>", "play", "stop", the range form, "layer add <name>
// [additive] | layer <name> on|off|remove | layer <name> weight <w>",
// "layer add <name> [additive]", "a layer is called <name> already", "no
// layer is called <name>; list layers names them", "layer <name> weight <0
// to 1>", "layer <name> on|off | layer <name> weight <w> | layer <name>
// remove".
std::string plan_timeline_line(const ViewerState& state, const std::vector<std::string>& words, VerbPlan& plan);

// Applies a checked "actor" line: the character's clock takes the line's
// clip and, when it gives a start, speed or loop, is set (from start 0,
// speed 1, loop on) with them; the characters play on their own clocks
// from then on, and a set clock is given to the document's motions on that
// character's node.
void apply_actor_line(ViewerState& state, HWND window, const VerbPlan& plan);

// Applies a checked line. "play" while playing and a layer name that no
// layer bears change nothing.
void apply_timeline_line(ViewerState& state, HWND window, const script::EditLine& line, const VerbPlan& plan);

}  // namespace tarnwick::dopus
