// The window's handler of every EDIT verb, one row a verb in the grammar's
// order: the check that turns a verb line into a plan, the applier that
// carries the plan out once the whole batch has passed, and what the batch
// needs to know of the verb. A verb's word is spelled only in the grammar's
// rows; the window finds its handler by the grammar's verb. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/script/edit_line.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/node_refs.h"

namespace tarnwick::dopus {

struct ViewerState;
struct VerbPlan;

// The check of one verb line's words against the scene: empty with `plan`
// filled, else the refusal.
using PlanVerb = std::string (*)(const ViewerState& state, const std::vector<std::string>& words,
                                 std::span<const script::ControlNode> nodes, VerbPlan& plan);
// Carries out a checked line; `found` holds the objects the plan's nodes
// are, in the plan's order. Notes and made lines go to `body`.
using ApplyVerb = void (*)(ViewerState& state, HWND window, const script::EditLine& line, const VerbPlan& plan,
                           std::span<const int32_t> found, std::string& body);

struct VerbHandler {
    script::EditVerb verb;
    // None for the verbs whose lines the batch checks its own way (undo,
    // redo, paint) or that never reach the check (set and press are control
    // lines, run lines become their templates' lines): such a line is
    // refused as no verb.
    PlanVerb plan;
    // None for the verbs whose batch runs its own way (a file written, open,
    // motion, autorig, add model) or whose later lines change nothing here.
    ApplyVerb apply;
    bool structural = false;   // acts on the scene's nodes: the batch seeds the objects before it applies
    bool writes_file = false;  // the line's job writes a file, in a batch of its own
    bool own_clock = false;    // applied without finding the plan's nodes first (a character's clock)
};

// Every handler, in the order of script::EditVerb.
std::span<const VerbHandler> verb_handlers();
const VerbHandler& verb_handler(script::EditVerb verb);
// The verb of a verb line; none for a key, node or control line.
std::optional<script::EditVerb> verb_of(const script::EditLine& line);

}  // namespace tarnwick::dopus
