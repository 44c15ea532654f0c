// Between the track view and the animation document's tracks: the view's
// rows built from the document (a row of camera cuts, then one foldable group
// row per keyed object, camera or setting with a row per channel group under
// it), the keys a selection of marks stands for, pasting copied keys at a
// time (onto another object when asked), applying a key drag, and the span
// of all keys. Only enabled tracks take part, except that a paste writes into
// the track a key came from whatever its flag. Nothing here keeps state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/scene/animation_curves.h"
#include "tarnwick/ui/track_view.h"

namespace tarnwick::ui {

// Two key times this close are one time of a row.
inline constexpr float kRowKeyReach = 3e-4f;

struct SettingName {
    int32_t id = 0;
    std::u16string name;
};

// What the window knows of the targets: object names by object index, camera
// names by slot, setting names by id.
struct TrackNames {
    std::vector<std::u16string> objects;
    std::vector<std::u16string> cameras;
    std::vector<SettingName> settings;
};

// One copied key: its curve's target and channel, the document track it came
// from, and the key (its time relative to the earliest copied key once
// make_times_relative has run).
struct KeyCopy {
    uint8_t target_kind = 1;
    int32_t target = -1;
    uint8_t channel_type = 0;
    int32_t track = 0;
    CurveKey key;
};

// Kind 3: the setting's name, else "Setting " and id + 1; kind 2: the
// camera's name, else "Camera " and slot + 1; any other kind: the object's
// name, else "Object " and index + 1.
std::u16string target_name(uint8_t target_kind, int32_t target, const TrackNames& names);

// "Position", "Rotation", "Scale", "Aim", "Lens", "Value" for their channels;
// "Visible" for 9, 14 and every channel above 15.
std::u16string channel_name(uint8_t channel_type);

// The row shows the curve: same target kind and target, and, for a row with
// a channel, the curve's channel group is that channel.
bool track_row_matches(const TrackRow& row, const Curve& curve);

// The rows, unfolded: "Cuts" first when the document cuts between cameras,
// then per target (in order of first appearance) its group row and its
// channel rows. Bone curves have no rows (the track view shows objects,
// cameras and settings), nor has the camera switch beyond the cuts row.
std::vector<TrackRow> build_track_rows(const Timeline& timeline, const TrackNames& names);

// The document keys the selected marks stand for, one copy per key, sorted
// by track, target kind, target, channel and time, with times relative to
// the earliest.
std::vector<KeyCopy> copy_track_keys(const Timeline& timeline, std::span<const TrackRow> rows,
                                     std::span<const KeyRef> selection);
void make_times_relative(std::vector<KeyCopy>& keys);

// The object every copied key belongs to; -1 when they are not all keys of
// one object (or there are none).
int32_t single_object(std::span<const KeyCopy> keys);

// Writes the keys at `time` on: object keys onto `object` when it is 0 or
// more, every key into its own track (track 0 when that is gone; a track is
// made for an empty document). An object key whose object is not below
// `object_count` is left out, so a clipboard from an older scene makes no
// curve for an object that is gone. False when no key was written.
bool paste_keys(Timeline& timeline, std::span<const KeyCopy> keys, float time, int32_t object,
                int32_t object_count);

// A rig-light channel's name: ids 0x100000 + 16 x light + parameter, light
// 0 to 2 ("Key", "Fill", "Rim") and parameter 0 to 8 ("On", "Azimuth",
// "Elevation", "Distance", "Intensity", "Size", "Red", "Green", "Blue"),
// give "Key light Intensity" and the like; false for any other id.
bool rig_light_channel_name(int32_t id, std::u16string& out);

// Folds the group rows as the view opens them: a fold state the view
// remembers for the same kind and target wins; otherwise, with more than one
// group row, every group is folded except the object rows whose target is
// in `open_objects`.
void fold_track_rows(std::vector<TrackRow>& rows, std::span<const CollapseMemo> memo,
                     std::span<const int32_t> open_objects);

// The selection carried onto rebuilt rows: each selected key whose time
// plus `offset` is a key of the row with the same kind, target, channel and
// depth among the new rows. Sorted, without repeats.
std::vector<KeyRef> carry_selection(std::span<const TrackRow> old_rows, std::span<const KeyRef> selection,
                                    std::span<const TrackRow> new_rows, float offset = 0.0f);

// Moves every document key the selected marks stand for by `offset`, each
// key once even when its group row and its channel row are both selected;
// keys are moved from the far end of the move first, so that no key moved
// lands on one still to move. The cuts row moves the camera switch's keys.
// False for a zero or non-finite offset or when nothing moved.
bool move_selected_keys(Timeline& timeline, std::span<const TrackRow> rows, std::span<const KeyRef> selection,
                        float offset);

// The first and last key time of the enabled tracks; false without keys.
bool key_time_extent(const Timeline& timeline, float& first, float& last);

}  // namespace tarnwick::ui
