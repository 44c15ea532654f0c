// The value records through which a viewer window holds and hands on
// animation: the records posted to the animation writer and back from
// animation file jobs, clips kept under a key, motions asked of the motion
// library, and the rows of the timeline and curve views. The animation
// document is the core's AnimAsset (tracks, cameras, objects, settings,
// motions, drivers); curves, keys, clips and poses are the core's too
// (Curve, CurveKey, AnimClip, BonePose). All are plain values: copies copy
// every member, moves leave the source's texts and lists empty.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/scene/animation_curves.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/scene/timeline_clock.h"
#include "tarnwick/stores/side_record_kinds.h"

namespace tarnwick::dopus {

// True when the document holds anything a file should keep: a keyed curve,
// a camera, a motion, a driver, its own settings, its clip switched off, a
// name or a look. The window saves no animation text for a document that
// holds nothing.
bool anim_holds_something(const AnimAsset& animation);

// How the per-model side record and the own animation files store the
// document: anim_holds_something, the .twanim text and its reader.
RecordCodec<AnimAsset> anim_record_codec();

// The document as the window saves it with a scene: the held document's
// name, tracks, cameras, settings, motions, drivers, clip switch and look,
// its objects the names of the scene's nodes (object curves address nodes
// by their index in that list).
AnimAsset anim_document_for_scene(const AnimAsset& held, const Scene& scene);

// Reads .twanim text for a scene: parsed (false, `out` untouched, when it
// does not parse) and bound to the scene's nodes by name; `dropped` counts
// the object curves and drivers that named no node of the scene.
bool read_anim_for_scene(std::string_view text, const Scene& scene, AnimAsset& out, size_t& dropped);

// An AnimClip kept under a key.
struct KeyedClip {
    uint64_t key = 0;
    uint32_t value = 0;
    AnimClip clip;
};

// Removes every entry whose key equals `key`; the others keep their order.
// Returns how many went.
size_t prune_keyed_clips(std::vector<KeyedClip>& clips, uint64_t key);

// Posted by save_animation to the model's animation writer.
struct AnimRecord {
    std::wstring model_path;
    AnimAsset animation;
};

// What an animation file's load or save job hands back (VWM_ANIM_FILE).
struct AnimFileAnswer {
    uint8_t ok = 0;      // read (and held an animation) or written
    uint8_t loaded = 0;  // 1 for a load, 0 for a save
    std::wstring path;
    std::wstring chosen_path;  // the file chosen through the host's dialog
    std::wstring message;
    uint64_t text_hash = 0;  // animation_text_hash of the text form; 0 when nothing was hashed
    AnimAsset animation;
};

// The hash an AnimFileAnswer and the saved-animation cell carry: FNV-1a over
// the text from the start 0x14650fb0739d0383; a result of 0 becomes 1, so that
// 0 stays free for "no text". The empty text gives the start value.
uint64_t animation_text_hash(std::string_view text);

// A character's own clock: the character (the first bone of its skeleton),
// its clip (-1: the character's current clip) and, once set, the seconds
// its time starts at, its speed and whether it loops.
struct ActorClock {
    int32_t character = -1;
    int32_t clip = -1;
    bool set = false;
    float start = 0;
    float speed = 1;
    bool loop = true;

    bool operator==(const ActorClock&) const = default;
};

// The clock of `character` in `clocks`, appended with the values above
// when it has none.
inline ActorClock& actor_clock(std::vector<ActorClock>& clocks, int32_t character) {
    for (ActorClock& c : clocks)
        if (c.character == character) return c;
    ActorClock made;
    made.character = character;
    return clocks.emplace_back(made);
}

// One motion to make: the clip `clip` of the motion file at `path`, named
// `name`, for the whole model (`first_bone` -1) or for the object whose
// skeleton is the bones first_bone .. first_bone + bone_count - 1.
struct MotionAsk {
    std::wstring path;
    int32_t clip = 0;
    std::wstring name;
    int32_t first_bone = -1;
    uint32_t bone_count = 0;
    uint64_t control_job = 0;  // the control job waiting for the answer; 0 for none
    uint32_t object_id = 0;    // 0 for the whole model
    bool has_settings = false;  // the object's playback settings below apply
    int32_t offset = 0;
    float speed = 1.0f;
    bool loop = true;
    uint64_t key = 0;  // the retarget cache's key; 0 for none
};

// The motion made for a MotionAsk.
struct MotionResult {
    MotionAsk ask;
    bool ok = false;
    AnimClip clip;
    std::wstring error;
    bool from_cache = false;  // the clip came from the retarget cache
};

// Red, green, blue bytes and an alpha.
struct CurveColour {
    uint8_t red = 232;
    uint8_t green = 163;
    uint8_t blue = 61;
    float alpha = 1.0f;
    bool operator==(const CurveColour&) const = default;
};

// One curve row of the timeline's curve view.
struct CurveRow {
    std::wstring label;  // curve_property_label of `property`
    CurveColour colour;  // curve_property_colour of `property`
    uint8_t shown = 1;
    uint8_t target_kind = 1;
    int32_t target_index = -1;
    uint8_t property = 0;
    std::vector<CurveKey> keys;  // a copy of the curve's keys
    int32_t layer_index = -1;    // the curve's track in the document's `tracks`
    int32_t curve_index = -1;    // the curve's place in its track
};

// "Position X" .. "Value" for the properties 0 .. 15 (tx .. value), empty for
// any other.
std::wstring_view curve_property_label(uint32_t property);
// x properties (tx, rx, sx, ax) 232, 72, 88; y 120, 214, 96; z 88, 150, 246,
// each with alpha 0.95; the default colour for every other property.
CurveColour curve_property_colour(uint32_t property);

// The curve view's rows for one target: one row for each curve that has
// keys, lies in an enabled track and addresses the target, in track order
// and within a track in curve order.
std::vector<CurveRow> curve_rows_for_target(const AnimAsset& animation, uint8_t target_kind, int32_t target_index);

}  // namespace tarnwick::dopus
