// Keyframed animation: curves of keys, their evaluation and editing, and the
// blending of a target's enabled tracks into sixteen property channels.
//
// Times are seconds. Two keys closer than kSameKeyTime are the same key, and a
// segment no longer than that jumps to its end value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

inline constexpr float kSameKeyTime = 3e-4f;

// Segment shapes (CurveKey::interpolation); any other value holds like step.
enum : uint8_t {
    kInterpStep = 0,
    kInterpLinear = 1,
    kInterpBezier = 2,
    kInterpBounce = 3,
    kInterpElastic = 4,
};

// Automatic tangent rules (CurveKey::tangent_mode).
enum : uint8_t {
    kTangentSmooth = 0,
    kTangentNoOvershoot = 1,
    kTangentFlatAtPlateau = 2,
    kTangentFlat = 3,
    kTangentLinear = 4,
    kTangentManual = 5,
};

// Ease sides of the bounce and elastic shapes (CurveKey::ease_mode).
enum : uint8_t {
    kEaseIn = 0,
    kEaseOut = 1,
    kEaseInOut = 2,
};

struct CurveKey {
    float time = 0;
    float value = 0;
    uint8_t interpolation = kInterpLinear;  // shape of the segment to the next key
    uint8_t tangent_mode = kTangentSmooth;
    float in_dt = 0;  // incoming handle offset; in_dt <= 0
    float in_dv = 0;
    float out_dt = 0;  // outgoing handle offset; out_dt >= 0
    float out_dv = 0;
    uint8_t ease_mode = kEaseOut;
    // The key's kind: 0 key, 1 breakdown, 2 hold, 3 extreme. Breakdowns (1)
    // are moved together with their neighbours by retiming.
    uint8_t link = 0;

    bool operator==(const CurveKey&) const = default;
};

struct Curve {
    uint8_t target_kind = 0;
    uint32_t target_index = 0;
    uint8_t channel = 0;  // 0..15, see PropertySet
    std::vector<CurveKey> keys;  // in time order, never two within kSameKeyTime

    // The value at time t: the first key's value before it, the last key's
    // after it, 0 without keys.
    float evaluate(float t) const;

    // Inserts k in time order, overwriting the first key within kSameKeyTime of
    // it; returns the index k landed at.
    size_t set_key(const CurveKey& k);

    // Removes the first key within kSameKeyTime of t; false when none is.
    bool remove_key_at(float t);

    // Moves the key at `from` to `to`. An unlinked key carries the linked keys
    // between it and its nearest unlinked neighbours along, keeping their
    // fractions of the spans; keys that land on another key merge with it (the
    // moved key wins). Tangents are recomputed. False when no key is at `from`.
    bool move_key(float from, float to);

    // Removes interior keys that the curve reproduces within `tolerance`
    // without them; returns how many were removed.
    size_t simplify(float tolerance);

    // True when the curve's value changes by more than 1e-5 anywhere.
    bool has_motion() const;

    // Shapes segment i (keys i and i + 1) as a Bezier ease from the presets
    // 0..6; side 0 eases both ends, 1 the start, 2 the end. False when the
    // segment does not exist, is too short, or the preset is unknown.
    bool set_segment_ease_preset(size_t index, int preset, int side);

    // Replaces every bounce and elastic segment by Bezier keys at the ease's
    // turning points (on whole frames); returns the number of keys added.
    size_t bake_eased_segments(float frame_rate);
    // The same for the one segment that starts at key i (nothing unless it
    // is a bounce or elastic segment); returns the keys added after key i.
    size_t bake_eased_segment(size_t i, float frame_rate);

    bool operator==(const Curve&) const = default;
};

// Recomputes the handles of every key whose tangent mode is not manual.
void update_auto_tangents(Curve& curve);

// b moved by whole turns of 360 degrees to lie nearest to a.
float nearest_turn(float a, float b);

// Each value from the second key on becomes its nearest turn to the previous
// key's (already unwrapped) value.
void unwrap_angle_curve(Curve& curve);

// Unwraps three Euler-angle curves together, choosing per key between the
// nearest turns and the equivalent rotation (x + 180, 180 - y, z + 180).
// Nothing happens unless the three have the same key count and key times.
void unwrap_euler_curves(Curve& x, Curve& y, Curve& z);

// One track of curves. The curve list is shared between copies until one of
// them is edited; a null list is an empty one.
struct Track {
    std::string name;
    bool enabled = true;
    float weight = 1.0f;
    uint8_t group = 0;  // which evaluation pass the track belongs to
    std::shared_ptr<std::vector<Curve>> curves;

    bool operator==(const Track& other) const;
};

// The track list of an animation document.
using Timeline = std::vector<Track>;

// Channels 0-2 translation, 3-5 rotation in degrees, 6-8 scale (1 when
// unanimated), 9 a scalar whose rest value is 1, 10-15 scalars at rest 0.
// The weights say how much animation reached each channel.
struct PropertySet {
    float values[16] = {};
    float weights[16] = {};

    bool operator==(const PropertySet&) const = default;
};

// Blends the curves of one target from the enabled, positively weighted tracks
// of `group`, in track order.
PropertySet evaluate_property_tracks(const std::vector<Track>& tracks, uint8_t target_kind,
                                     uint32_t target_index, float time, uint8_t group);

bool any_weight_positive(const PropertySet& set);

}  // namespace tarnwick
