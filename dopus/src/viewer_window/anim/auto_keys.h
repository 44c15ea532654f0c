// Keys the window makes by itself as things change: the panel's numbers
// after an edit, the rig lights after an edit or an aim in the pane, and an
// object moved in the view by the gizmo. Each keys only what moved since the
// last pass, at the playhead, into channels that exist, or that "Auto key"
// makes. Panel presses are keyed by key_pressed_control (anim/panel_keys.h)
// and placed lights by key_light_changes (anim/placed_light_keys.h).
// Nothing is keyed while applied settings or the drivers are being taken
// in: those changes come from the timeline itself. UI thread only.
#pragma once

#include <array>
#include <cstdint>

namespace tarnwick {
struct AnimAsset;
}

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;

// The nine keyed values of rig light `light` as the panel holds them: on
// (1 or 0), azimuth, elevation, distance, intensity, size, red, green, blue.
std::array<float, 9> rig_light_values(const DisplayPanel& panel, uint32_t light);

// Every panel slider whose value moved by more than 0.00001 since the last
// call is keyed as a press of it would be; the first call, one while keying
// is held off, or a panel whose sliders changed in number only notes the
// values. True when something was keyed.
bool key_changed_settings(ViewerState& state);

// Rig light 0 .. 2 of `panel` keyed in all nine channels at `time` (the
// playhead), the channels made as needed: on as a hold key, the numbers as
// bezier keys. False for another light.
bool key_rig_light(const DisplayPanel& panel, float time, AnimAsset& animation, uint32_t light);

// Each rig-light value that moved by more than 0.00001 since the last pass
// keyed at the playhead (into an existing channel, or one Auto key makes);
// the first pass, or one while keying is held off, only notes the values.
// When a key was set the animation is saved and the track rows follow.
bool auto_key_rig_lights(ViewerState& state);

// After a gizmo drag of a scene object: each node the drag moved, when Auto
// key is on or all of the moved nodes hold object keys, is keyed at the
// playhead so that the move lands on top of its animated pose there, and
// the object's placement goes back to where the drag began (the keys now
// carry the move). Otherwise the move stays a change of placement. Nothing
// without tracks and with Auto key off. True when it keyed.
bool auto_key_moved_objects(ViewerState& state);

}  // namespace tarnwick::dopus
