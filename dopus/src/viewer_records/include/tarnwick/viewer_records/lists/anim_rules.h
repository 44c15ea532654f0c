// The rules over an animation document's curves, tracks and the timeline's
// rows: the fixed curve order that makes the document's text the same
// however its curves were made, the key clearing of the animation card's
// actions, the removal of selected keys, and the filter of the timeline rows
// after a rebuild; and the window's cache of retargeted clips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/ui/track_view.h"
#include "tarnwick/viewer_records/anim/anim_records.h"

namespace tarnwick::dopus {

// By target kind (bone, object, camera, control), then target index as a
// signed 32-bit number (-1 before 0), then property, each ascending.
bool curve_order(const Curve& a, const Curve& b);

// Before the document is written as text for a get call: in every track the
// curves without keys go, every handle number that is zero of either sign
// becomes +0, and the curves are stable-sorted by curve_order.
void prepare_animation_text(AnimAsset& animation);

// The animation card's key clearing over every track: 677 removes every
// curve, 678 keeps only the control curves (target kind 3), 679 removes only
// the control curves; a track left without curves goes. Other actions
// change nothing.
void clear_animation_keys(AnimAsset& animation, int action);

// A selected key of the timeline: a row (its kind, id and property name,
// empty for a row of every property of its target) and one of its key times.
struct SelectedKey {
    uint8_t row_kind = 1;
    int32_t row_id = 0;
    std::wstring property;
    float time = 0;
};
// The index of a property name ("tx" .. "value"); -1 for any other name.
int32_t curve_property_index(std::wstring_view name);
// The name of property `index` ("tx" .. "value"); empty outside 0 .. 15.
std::wstring_view curve_property_name(int32_t index);
// Keys within this much time of a selected key's time are the selected key.
inline constexpr float selected_key_reach = 3e-4f;
// Every curve a selected key's row shows (same target kind and index, and
// the row's property when it names one) loses every key at most
// selected_key_reach from the selected time; such a curve gets its automatic
// handles again. When any key went, curves left without keys go from every
// track. Returns whether any key went.
bool delete_selected_keys(AnimAsset& animation, std::span<const SelectedKey> selected);

// After keys were removed from `curve` (an element of one of the document's
// tracks): when it has none left, that very element goes from its track.
void drop_curve_if_empty(AnimAsset& animation, const Curve* curve);

// The timeline's rows after a rebuild. With no collected object id and no
// camera track shown the rows stay as they are; otherwise object rows stay
// when their id was collected, control rows stay when their id is 0x100000 +
// 16 x camera + channel (camera at most 2, channel at most 8) of the shown
// camera track (-1 when none), and every other row goes.
void filter_timeline_rows(std::vector<ui::TrackRow>& rows, std::span<const int32_t> collected_ids,
                          int32_t shown_camera);

// A motion entry joins the document's motions after every entry of the same
// actor left, so the document holds one entry per actor.
void place_motion_entry(AnimAsset& animation, tarnwick::MotionEntry entry);

// A rig light's driver of the simple form, the one the lighting card shows
// and writes: five nodes of the kinds position (of a rig light), position
// (of a scene object), distance, map and output, the output's target the
// intensity 0x100000 + 16 x slot + 4 of one of the rig's three lights.
// `source` is the object; `params` are the map's four numbers (near, far,
// value at near, value at far), the two distances divided by the scale
// (left as they are for a scale that is not a positive number). A driver of
// any other shape or target is none.
inline constexpr int32_t simple_driver_parameter = 4;
inline constexpr int32_t simple_driver_slots = 3;
struct SimpleDriver {
    int32_t slot = 0;
    int32_t source = -1;
    float params[4] = {0, 0, 0, 0};
};
std::optional<SimpleDriver> simple_driver_target(const Driver& driver, float scale);

// Before the slots are set up again from a changed setup: every driver of
// the simple form (exactly those simple_driver_target reads, so what the
// card shows is what goes) leaves the document, the others keep their
// order. Returns how many went.
size_t drop_simple_camera_drivers(AnimAsset& animation);

// The cache of clips made by retargeting, oldest first: the entries of the
// new entry's source (its key) go, then the oldest while more than 15 are
// held, then the new entry is appended; at most 16, one per source.
inline constexpr size_t retarget_cache_limit = 16;
void keep_retargeted_clip(std::vector<KeyedClip>& cache, KeyedClip entry);

}  // namespace tarnwick::dopus
