// Keying from the animation card: "Add key" (516), "Remove key" (554), the
// "Key everything" the user confirmed, and the keying of a whole panel card
// or a scene camera. Every key is set at the playhead into the window's
// tracks; afterwards the document is autosaved and the window repaints.
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tarnwick/panels/display/scene_list.h"
#include "tarnwick/scene/animation_curves.h"
#include "viewer_window/anim/anim_document.h"

namespace tarnwick {
struct AnimAsset;
}

namespace tarnwick::dopus {

class DisplayPanel;
struct PanelConfirm;
struct ViewerState;

// Key-target ids of whole panel cards (0x10000001 .. 0x10000006) and of the
// scene cameras (0x10000040 + n, n < 8).
inline constexpr int32_t kKeyCardGroupFirst = 0x10000001;
inline constexpr int32_t kKeyCardGroupLast = 0x10000006;
inline constexpr int32_t kKeySceneCameraFirst = kCameraRowBase;
inline constexpr int32_t kKeySceneCameraCount = 8;

// The channel mask of the key-what choice 0 .. 3 (translation, rotation and
// scale; translation; rotation; scale); 7 for any other choice.
uint32_t key_channel_mask(int32_t choice);

// The node to key for the current pick; -1 when there is none.
int32_t key_object_index(const ViewerState& state);
// Every node index to key for the current pick (empty when there is none).
std::vector<int32_t> key_object_nodes(const ViewerState& state);
// The first node of the scene object with that id; without scene objects 0
// for the id of the window's own model (0) and -1 otherwise.
int32_t node_of_object(const ViewerState& state, int32_t id);

// "Add key" with no key picked in the graph (that is add_graph_key,
// timeline/track_rows_window.h): keys the pick at the playhead (a rig light
// picked in the scene list in its nine channels), or asks "KEY EVERYTHING?"
// (in the window's `confirm`) when several things could be keyed and none is
// picked. True.
bool add_key(ViewerState& state, HWND window);
// "Remove key" with nothing selected on the timeline (the selection is
// remove_selected_keys, timeline/track_rows_window.h): removes the keys at
// the playhead from the keyed nodes' channels. True.
bool remove_key(ViewerState& state, HWND window);
// Keys every node of the model and every scene camera at the playhead.
void key_everything(ViewerState& state, HWND window);
// The channel that keys card control `id` in the "Settings" layer (the last
// layer of that exact name), or null. With `create` a missing layer is
// appended (enabled, weight 1, normal, no channels) and a missing channel
// added to it; without, nothing is added.
Curve* settings_track(AnimAsset& animation, int32_t id, bool create);

// The follow-up of every panel press: the pressed control's value keyed at
// the playhead into its "Settings" channel, which "Auto key" makes when it
// is missing; a control keyed before is keyed again with Auto key off.
// Nothing while applied settings are being taken in, outside a model pane,
// or for a press the panel describes no value of. True when it keyed.
bool key_pressed_control(ViewerState& state, uint32_t id);

// Keys a card group (every control of the card the panel can describe) into
// the "Settings" layer, or a scene camera; true when something was keyed.
// The values are `panel`'s (the window's), keyed at `time`.
bool key_panel_target(const DisplayPanel& panel, float time, AnimAsset& animation, int32_t target);
// The panel's keying of a selection (two rows or more): at the playhead,
// each selected scene object's nodes with the key-what channels, the nine
// fields of each selected rig-light row (65539 .. 65541) and the card
// groups among the selection; the opened model becomes the first scene
// object when there is none yet. Then the scene is posed at the playhead,
// the document autosaved, the camera list and the track rows refreshed and
// the view repainted.
void key_selected_objects(ViewerState& state, HWND window);

// The breakdown slider at fraction x: the timeline's in-between keys
// (key_tween) of each node to key (the selected objects' nodes, else those
// of the pick) in the transform groups `mask` names (key_channel_mask): in
// every enabled layer each such channel with a key more than the same-key
// span before `time` and another after it gets a breakdown key at `time`
// between the two: previous + (next - previous) x, bezier, easing out, its
// tangents recomputed. True when any key was set.
bool key_breakdown_at(std::vector<Track>& layers, const std::vector<int32_t>& nodes, uint32_t mask, float time, float x);
// The nodes the breakdown keys: the selected objects' nodes without repeats,
// else those a key of the pick would key.
std::vector<int32_t> breakdown_nodes(const ViewerState& state);
// key_breakdown_at for the playhead; when it set a key the keyed nodes are
// posed again, the document is saved and the view repainted. True when it
// set a key.
bool key_breakdown(ViewerState& state, HWND window, float x);

}  // namespace tarnwick::dopus
