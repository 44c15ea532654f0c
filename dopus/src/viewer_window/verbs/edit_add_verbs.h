// The lines of an edit batch that bring something into the scene or point
// a light at something: "add model", "add light", "aim" and "open". Their
// checks fill the line's VerbPlan and change nothing; "add light" and "aim"
// are then applied with the batch's other verbs, "open" and the "add model"
// lines each start a control job of their own.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <vector>

#include "tarnwick/platform/control_channel.h"
#include "tarnwick/script/edit_line.h"
#include "tarnwick/script/node_refs.h"

namespace tarnwick::dopus {

struct ViewerState;
struct VerbPlan;

// The check of one such line: empty with `plan` filled, else the refusal,
// such as "add model <path> [as <name>] [at x y z]", "add names the
// model's path", "no model is open to add to", "add light
// point|spot|sun|area [as <name>] [at x y z] [aim x y z | aim <node>]",
// "aim <light> at x y z, or aim <light> at <node>", "<node> is not a
// light", "a light cannot aim at itself", "open <path> [replace]", "open
// names the file's path", "open takes a model or a scene file, and <ext>
// is neither" or "the scene holds work an open would replace; open <path>
// replace opens over it". Numbers must be finite.
std::string plan_add_line(const ViewerState& state, const std::vector<std::string>& words,
                          std::span<const script::ControlNode> nodes, VerbPlan& plan);

// A line's relative path taken in the running script's folder, else
// (unless `script_only`) the shown file's, made lexically normal; an
// absolute path or a library name, or a relative one without either
// folder, stays as written.
std::wstring resolved_path(const ViewerState& state, const std::string& written, bool script_only);

// Applies a checked "add light" or "aim" line; notes and the made line go
// to `body`. False for any other verb.
bool apply_light_line(ViewerState& state, HWND window, const script::EditLine& line, const VerbPlan& plan,
                      std::string& body);

// The "open" line: a control job named "open" that ends when the file is
// shown ("opened <name>, <n> objects", then "+ #<id> <name>" of the first
// node) or fails ("<name> could not be opened"); answers "job <id> open
// <name>" at once.
platform::ControlAnswer start_open(ViewerState& state, HWND window, const VerbPlan& plan);

// The "add model" lines: one control job named "add" per line, ended when
// the model lands in the scene ("added #<id> <name>") or fails with the
// read's text; answers "job <id> add <file name>" per line.
platform::ControlAnswer start_adds(ViewerState& state, HWND window, const std::vector<script::EditLine>& lines,
                                   const std::vector<VerbPlan>& plans);

}  // namespace tarnwick::dopus
