// The reads of the animation's layers and keys: "list layers" (one line a
// layer with its switch, weight, tracks and keys), "list keys" (each keyed
// channel as the "key" line that would make it) and "get keys <target>"
// (the tracks one target has in each layer, as the animation file writes
// them). They only read. UI thread only.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "viewer_window/verbs/control_nodes.h"

namespace tarnwick::dopus {

struct ViewerState;

// "%zu \"%s\" %s weight %.4g%s %zu tracks %zu keys" for each layer: its
// index, name, "on" or "off", weight, " additive" for an additive layer,
// its channels and the keys over them; "no layers\n" when there is none.
std::string layers_text(const ViewerState& state);

// "list keys": the key line of each record (track_key_lines), "no keys\n"
// when there is none.
std::string key_lines_text(const ViewerState& state);

// `words` are the read's words from "keys" on ("keys", the target words).
// The target is "light.<n>" (a rig light's channels), "bone <name>",
// "camera <name>", a node ("#id" or a name; a light node's own channels
// too), or any other key target as a "key" line names it. True with the
// layers, tracks and keys of that target ("no keys\n" for none); false with
// the reader's refusal in `text`.
// The placed objects have their ids already (give_script_ids).
bool keys_text(const ViewerState& state, std::span<const std::string> words, std::string& text);

}  // namespace tarnwick::dopus
