/*
 * Evaluates and edits keyframe curves, and blends tracks made of them into property values. Keys
 * must stay sorted by time, since evaluation finds its segment by binary search; edits that add or
 * move keys go through set_key, which keeps that order. The left key of a segment decides its
 * shape. update_auto_tangents derives handles from neighbouring keys and must run again when those
 * change; set_key and remove_key_at leave that to the caller.
 */
#include "tarnwick/scene/animation_curves.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {
namespace {

// Four parabolas that meet at 1 and dip to 0.75, 0.9375 and 0.984375 in between. bounce(0.5) falls
// in the second: 7.5625 * 0.04545 squared + 0.75 is about 0.7656.
float bounce(float x) {
    if (x < 0.36363637f) return 7.5625f * x * x;
    if (x < 0.72727275f) {
        x -= 0.54545456f;
        return 7.5625f * x * x + 0.75f;
    }
    if (x < 0.90909094f) {
        x -= 0.8181818f;
        return 7.5625f * x * x + 0.9375f;
    }
    x -= 0.95454544f;
    return 7.5625f * x * x + 0.984375f;
}

// The ends are pinned because the wave has not quite died out: at x = 1 the formula would give
// about 1.0005. In between, the result swings past 1.
float elastic(float x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    return std::sin((x - 0.075f) * 6.2831855f / 0.3f) * std::exp2(-10.0f * x) + 1.0f;
}

// The eased fraction of x for a bounce or elastic segment in the given mode.
float ease(uint8_t interpolation, uint8_t mode, float x) {
    auto f = [interpolation](float v) { return interpolation == kInterpBounce ? bounce(v) : elastic(v); };
    switch (mode) {
        // Ease-in is the ease-out curve turned around: a bounce at 0.5 gives 1 - 0.7656 = 0.2344.
        case kEaseIn: return 1.0f - f(1.0f - x);
        case kEaseOut: return f(x);
        case kEaseInOut:
            // The halves meet at 0.5, since f(0) is 0.
            return x < 0.5f ? (1.0f - f(1.0f - 2.0f * x)) * 0.5f : f(2.0f * x - 1.0f) * 0.5f + 0.5f;
        default: return f(x);
    }
}

float bezier(float p0, float p1, float p2, float p3, float u) {
    float v = 1.0f - u;
    return v * v * v * p0 + 3.0f * v * v * u * p1 + 3.0f * v * u * u * p2 + u * u * u * p3;
}

float bezier_segment(const CurveKey& a, const CurveKey& b, float t) {
    // Holding the handle times between the keys keeps time from running backwards along the curve,
    // which the bisection depends on. The handle values are not limited, so the curve can pass
    // beyond both keys.
    float c1 = std::clamp(a.time + a.out_dt, a.time, b.time);
    float c2 = std::clamp(b.time + b.in_dt, a.time, b.time);
    float lo = 0, hi = 1;
    // Twenty halvings narrow u to about one millionth.
    for (int step = 0; step < 20; ++step) {
        float mid = (lo + hi) * 0.5f;
        if (bezier(a.time, c1, c2, b.time, mid) < t)
            lo = mid;
        else
            hi = mid;
    }
    float u = (lo + hi) * 0.5f;
    return bezier(a.value, a.value + a.out_dv, b.value + b.in_dv, b.value, u);
}

// Halves away from zero, as std::round does.
float round_to_frame(float seconds, float frame_rate) { return std::round(seconds * frame_rate) / frame_rate; }

bool same_time(float a, float b) { return std::fabs(a - b) <= kSameKeyTime; }

}  // namespace

// Outside the keys the end values hold; an empty curve gives 0.
float Curve::evaluate(float t) const {
    if (keys.empty()) return 0;
    auto after = std::upper_bound(keys.begin(), keys.end(), t,
                                  [](float time, const CurveKey& k) { return time < k.time; });
    // The last key at or before t; of several keys at one time, the later one.
    ptrdiff_t i = (after - keys.begin()) - 1;
    if (i < 0) return keys.front().value;
    if (static_cast<size_t>(i) + 1 >= keys.size()) return keys.back().value;
    const CurveKey& a = keys[static_cast<size_t>(i)];
    const CurveKey& b = keys[static_cast<size_t>(i) + 1];
    float g = b.time - a.time;
    switch (a.interpolation) {
        case kInterpLinear:
            // Avoids dividing by a gap near 0; the segment counts as finished.
            if (g <= kSameKeyTime) return b.value;
            return a.value + (t - a.time) / g * (b.value - a.value);
        case kInterpBezier:
            if (g <= kSameKeyTime) return b.value;
            return bezier_segment(a, b, t);
        case kInterpBounce:
        case kInterpElastic: {
            if (g <= kSameKeyTime) return b.value;
            float s = std::clamp((t - a.time) / g, 0.0f, 1.0f);
            return a.value + ease(a.interpolation, a.ease_mode, s) * (b.value - a.value);
        }
        default:
            return a.value;
    }
}

// Replaces a key at the same time, else inserts before the first later one, and returns the index.
// The search for a match comes first, as the matching key may lie slightly after the new time.
size_t Curve::set_key(const CurveKey& k) {
    for (size_t i = 0; i < keys.size(); ++i) {
        if (same_time(keys[i].time, k.time)) {
            keys[i] = k;
            return i;
        }
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].time > k.time) {
            keys.insert(keys.begin() + static_cast<ptrdiff_t>(i), k);
            return i;
        }
    }
    keys.push_back(k);
    return keys.size() - 1;
}

bool Curve::remove_key_at(float t) {
    for (size_t i = 0; i < keys.size(); ++i) {
        if (same_time(keys[i].time, t)) {
            keys.erase(keys.begin() + static_cast<ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

// Moves a key and rescales the linked keys beside it so that they keep their relative places. The
// curve ends up with fewer keys if the key lands on another. Returns false when there is no key at
// from.
bool Curve::move_key(float from, float to) {
    size_t n = keys.size();
    size_t i = n;
    for (size_t k = 0; k < n; ++k) {
        if (same_time(keys[k].time, from)) {
            i = k;
            break;
        }
    }
    if (i == n) return false;

    // lo and hi become the nearest unlinked keys on each side, or the ends of the curve. They stay
    // put while the linked keys between them and i are rescaled.
    size_t lo = i;
    if (i > 0) {
        lo = i - 1;
        while (lo > 0 && keys[lo].link == 1) --lo;
    }
    size_t hi = i;
    if (i + 1 < n) {
        hi = i + 1;
        while (hi + 1 < n && keys[hi].link == 1) ++hi;
    }

    std::vector<CurveKey> moved = keys;
    float t_i = keys[i].time;
    // A linked key moves alone.
    if (keys[i].link != 1) {
        float t_lo = keys[lo].time, t_hi = keys[hi].time;
        if (t_i - t_lo > kSameKeyTime) {
            for (size_t k = lo + 1; k < i; ++k) {
                // With keys at 0, 1 (linked) and 2, moving the last to 4 gives the middle one the
                // fraction 0.5 and the time 2.
                float fraction = (keys[k].time - t_lo) / (t_i - t_lo);
                moved[k].time = t_lo + fraction * (to - t_lo);
            }
        }
        if (t_hi - t_i > kSameKeyTime) {
            for (size_t k = i + 1; k < hi; ++k) {
                float fraction = (keys[k].time - t_i) / (t_hi - t_i);
                moved[k].time = to + fraction * (t_hi - to);
            }
        }
    }
    moved[i].time = to;

    // The moved key goes in last, so that it replaces a key it lands on.
    keys.clear();
    // Rebuilt through set_key, since the moved key may have passed others and the order must be
    // restored.
    for (size_t k = 0; k < n; ++k)
        if (k != i) set_key(moved[k]);
    set_key(moved[i]);
    update_auto_tangents(*this);
    return true;
}

// Sets the handles of keys whose tangents are not manual, each reaching a third of the way to its
// neighbour. It reads the times and values of neighbours, not their handles, so the order of the
// loop does not matter.
void update_auto_tangents(Curve& curve) {
    std::vector<CurveKey>& keys = curve.keys;
    size_t n = keys.size();
    for (size_t i = 0; i < n; ++i) {
        CurveKey& key = keys[i];
        if (key.tangent_mode == kTangentManual) continue;
        bool has_prev = i > 0, has_next = i + 1 < n;
        // A missing neighbour is replaced by the key itself, which makes an end key count as an
        // extreme with slope 0.
        const CurveKey& prev = has_prev ? keys[i - 1] : key;
        const CurveKey& next = has_next ? keys[i + 1] : key;
        float di = has_prev ? (key.time - prev.time) / 3.0f : 0.0f;
        float dn = has_next ? (next.time - key.time) / 3.0f : 0.0f;
        key.in_dt = -di;
        key.out_dt = dn;

        float v = key.value, vp = prev.value, vn = next.value;
        float span = next.time - prev.time;
        bool extreme = (vp <= v && v >= vn) || (vp >= v && v <= vn);
        // Peaks, valleys and plateaus get a flat tangent. Otherwise the slope runs through both
        // neighbours: for keys (0, 0), (1, 1) and (3, 6) it is 2 at the middle key, giving the
        // handles (-0.333, -0.667) and (0.667, 1.333).
        float m = (extreme || span <= kSameKeyTime) ? 0.0f : (vn - vp) / span;

        if (key.tangent_mode == kTangentLinear) {
            key.in_dv = (has_prev && di > 0) ? (v - vp) * -di / (key.time - prev.time) : 0.0f;
            key.out_dv = (has_next && dn > 0) ? (vn - v) * dn / (next.time - key.time) : 0.0f;
            continue;
        }
        if (key.tangent_mode == kTangentFlat) m = 0;
        if (key.tangent_mode == kTangentFlatAtPlateau &&
            (std::fabs(v - vp) <= 1e-4f || std::fabs(v - vn) <= 1e-4f))
            m = 0;
        key.in_dv = -di * m;
        key.out_dv = dn * m;
        if (key.tangent_mode == kTangentNoOvershoot) {
            // Keeps the handle's value between this key's and the neighbour's: a slope of 2.375
            // over a third of a 3 second gap asks for 2.375, but a next key 0.5 higher cuts it to
            // 0.5.
            if (has_prev) key.in_dv = std::clamp(key.in_dv, std::min(0.0f, vp - v), std::max(0.0f, vp - v));
            if (has_next) key.out_dv = std::clamp(key.out_dv, std::min(0.0f, vn - v), std::max(0.0f, vn - v));
        }
    }
}

// Drops inner keys that the rest of the curve reproduces within tolerance at their time, and
// returns how many. The pass is greedy: a key is judged against those already kept and those still
// to come.
size_t Curve::simplify(float tolerance) {
    if (keys.size() < 3 || !(tolerance > 0)) return 0;
    // A key's automatic handles depend only on its two neighbours, so the
    // curve without key i evaluates at key i's time exactly as the window of
    // keys i-2, i-1, i+1, i+2 does: each test costs a constant, not a copy
    // of the whole curve.
    std::vector<CurveKey> kept;
    kept.reserve(keys.size());
    kept.push_back(keys[0]);
    Curve window;
    window.keys.reserve(4);
    for (size_t i = 1; i + 1 < keys.size(); ++i) {
        window.keys.clear();
        // Included for its effect on the automatic handles of the last kept key.
        if (kept.size() >= 2) window.keys.push_back(kept[kept.size() - 2]);
        window.keys.push_back(kept.back());
        window.keys.push_back(keys[i + 1]);
        if (i + 2 < keys.size()) window.keys.push_back(keys[i + 2]);
        update_auto_tangents(window);
        if (std::fabs(window.evaluate(keys[i].time) - keys[i].value) > tolerance) kept.push_back(keys[i]);
    }
    kept.push_back(keys.back());
    const size_t removed = keys.size() - kept.size();
    keys = std::move(kept);
    if (removed) update_auto_tangents(*this);
    return removed;
}

// Samples inside the segments too, because handles or easing can move the curve between keys of
// equal value.
bool Curve::has_motion() const {
    if (keys.size() < 2) return false;
    float reference = evaluate(keys.front().time);
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        float t0 = keys[i].time, t1 = keys[i + 1].time;
        for (int j = 1; j <= 16; ++j) {
            float t = t0 + static_cast<float>(j) / 16.0f * (t1 - t0);
            if (std::fabs(evaluate(t) - reference) > 1e-5f) return true;
        }
    }
    return false;
}

bool Curve::set_segment_ease_preset(size_t index, int preset, int side) {
    static constexpr float kHandleFraction[7] = {0.25f, 0.4f, 0.55f, 0.7f, 0.82f, 0.92f, 0.4f};
    // The second test catches the largest index, whose + 1 wraps to 0 and would pass the first.
    if (index + 1 >= keys.size() || index + 1 == 0) return false;
    if (preset < 0 || preset > 6) return false;
    CurveKey& a = keys[index];
    CurveKey& b = keys[index + 1];
    float g = b.time - a.time;
    if (g <= kSameKeyTime) return false;

    a.interpolation = kInterpBezier;
    // Manual, or the next update_auto_tangents would overwrite the handles set below.
    a.tangent_mode = kTangentManual;
    b.tangent_mode = kTangentManual;
    if (b.interpolation == kInterpStep) b.interpolation = kInterpBezier;

    float c = kHandleFraction[preset];
    float dv = b.value - a.value;
    // For a rise of 10, preset 6 puts the handle 3.5 below the start or 3.5 above the end, so the
    // curve first backs away or runs past its goal.
    float overshoot = preset == 6 ? dv * 0.35f : 0.0f;
    switch (side) {
        case 0:
            // Both handles end up at the same time, the second on the straight line between the
            // keys: with c = 0.7, g = 1 and dv = 10 it sits at time 0.7 and value 7 from the
            // start. Side 1 mirrors this.
            a.out_dt = c * g, a.out_dv = -overshoot;
            b.in_dt = -(1.0f - c) * g, b.in_dv = -dv * (1.0f - c);
            break;
        case 1:
            a.out_dt = (1.0f - c) * g, a.out_dv = dv * (1.0f - c);
            b.in_dt = -c * g, b.in_dv = overshoot;
            break;
        case 2:
            a.out_dt = c * g, a.out_dv = -overshoot;
            b.in_dt = -c * g, b.in_dv = overshoot;
            break;
        default:
            break;
    }
    return true;
}

size_t Curve::bake_eased_segments(float frame_rate) {
    if (!(frame_rate > 0)) return 0;
    size_t added_total = 0;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const size_t added = bake_eased_segment(i, frame_rate);
        added_total += added;
        // If 3 keys were added to segment 0, i becomes 3 and the loop moves on to 4, the segment's
        // old end key.
        i += added;  // the new keys are Bezier segments: step over them
    }
    return added_total;
}

// Replaces one bounce or elastic segment with Bezier pieces that meet at its turning points, and
// returns the number of keys added. 0 can mean that the segment was left alone or that it needed
// no keys in between.
size_t Curve::bake_eased_segment(size_t i, float frame_rate) {
    if (!(frame_rate > 0) || i + 1 >= keys.size() || i + 1 == 0) return 0;
    const uint8_t shape = keys[i].interpolation;
    if (shape != kInterpBounce && shape != kInterpElastic) return 0;
    const float t0 = keys[i].time, t1 = keys[i + 1].time;
    const float va = keys[i].value, vb = keys[i + 1].value;
    const float g = t1 - t0;
    if (g <= kSameKeyTime) return 0;
    const uint8_t mode = keys[i].ease_mode;
    auto e = [&](float s) { return ease(shape, mode, s); };
    // Value change per second at fraction s, from a small forward step; dividing by g turns a
    // slope over the fraction into one over time.
    auto slope = [&](float s) { return (e(s + 1e-4f) - e(s)) / 1e-4f * (vb - va) / g; };

    // Turning points of the eased fraction, kept on whole frames.
    struct Stop {
        float time;
        float s;
    };
    std::vector<Stop> stops;
    int previous_sign = 0;
    float last_used = t0;
    // A turn is where the change flips sign between samples. A one second ease-out bounce at 30
    // frames a second turns near frames 11, 16, 22, 25, 27 and 29.
    for (int k = 1; k <= 1024; ++k) {
        const float d = e(static_cast<float>(k) / 1024.0f) - e(static_cast<float>(k - 1) / 1024.0f);
        if (std::fabs(d) < 1e-7f) continue;
        const int sign = d > 0 ? 1 : -1;
        if (previous_sign != 0 && sign != previous_sign) {
            const float s = static_cast<float>(k - 1) / 1024.0f;
            // The time is rounded to a frame counted from t0, but s stays as found, so the key
            // still takes the value at the turn itself.
            const float time = t0 + round_to_frame(s * g, frame_rate);
            // Turns that round onto an end or onto the last stop are dropped, so the set_key calls
            // below insert keys and do not replace any.
            if (time > t0 + kSameKeyTime && time < t1 - kSameKeyTime && time > last_used + kSameKeyTime) {
                stops.push_back({time, s});
                last_used = time;
            }
        }
        previous_sign = sign;
    }

    const float first_next = stops.empty() ? t1 : stops.front().time;
    const float last_used_time = stops.empty() ? t0 : stops.back().time;
    // a and b refer into keys, so they must be finished with before set_key can move the storage.
    CurveKey& a = keys[i];
    a.interpolation = kInterpBezier;
    a.tangent_mode = kTangentManual;
    a.out_dt = (first_next - t0) / 3.0f;
    a.out_dv = a.out_dt * slope(0.0f);
    CurveKey& b = keys[i + 1];
    b.tangent_mode = kTangentManual;
    b.in_dt = -(t1 - last_used_time) / 3.0f;
    b.in_dv = b.in_dt * slope(1.0f);

    for (size_t k = 0; k < stops.size(); ++k) {
        const float previous = k == 0 ? t0 : stops[k - 1].time;
        const float next = k + 1 < stops.size() ? stops[k + 1].time : t1;
        CurveKey key;
        key.time = stops[k].time;
        key.value = va + e(stops[k].s) * (vb - va);
        key.interpolation = kInterpBezier;
        key.tangent_mode = kTangentManual;
        key.ease_mode = kEaseOut;
        // Linked, so that move_key stretches these keys along with the segment's ends.
        key.link = 1;
        const float s_slope = slope(stops[k].s);
        key.in_dt = -(key.time - previous) / 3.0f;
        key.in_dv = key.in_dt * s_slope;
        key.out_dt = (next - key.time) / 3.0f;
        key.out_dv = key.out_dt * s_slope;
        set_key(key);
    }
    return stops.size();
}

// Adds whole turns to b to bring it within half a turn of a: a = 350 and b = 10 give 370.
float nearest_turn(float a, float b) { return b + 360.0f * std::round((a - b) / 360.0f); }

// Each key follows the already unwrapped one before it, so 350, 10, 30 becomes 350, 370, 390.
void unwrap_angle_curve(Curve& curve) {
    for (size_t i = 1; i < curve.keys.size(); ++i)
        curve.keys[i].value = nearest_turn(curve.keys[i - 1].value, curve.keys[i].value);
}

// The same rotation can also be written as (x + 180, 180 - y, z + 180), and each key takes the
// form closer to the key before. Curves whose keys do not match in count and time are left
// unchanged.
void unwrap_euler_curves(Curve& x, Curve& y, Curve& z) {
    size_t n = x.keys.size();
    if (y.keys.size() != n || z.keys.size() != n) return;
    for (size_t j = 0; j < n; ++j)
        if (!same_time(x.keys[j].time, y.keys[j].time) || !same_time(x.keys[j].time, z.keys[j].time)) return;
    for (size_t j = 1; j < n; ++j) {
        float px = x.keys[j - 1].value, py = y.keys[j - 1].value, pz = z.keys[j - 1].value;
        float xj = x.keys[j].value, yj = y.keys[j].value, zj = z.keys[j].value;
        float ax = nearest_turn(px, xj), ay = nearest_turn(py, yj), az = nearest_turn(pz, zj);
        float bx = nearest_turn(px, xj + 180.0f), by = nearest_turn(py, 180.0f - yj),
              bz = nearest_turn(pz, zj + 180.0f);
        float cost_a = std::fabs(ax - px) + std::fabs(ay - py) + std::fabs(az - pz);
        float cost_b = std::fabs(bx - px) + std::fabs(by - py) + std::fabs(bz - pz);
        // From (0, 80, 0) to (180, 80, 180) the cost is 360 as written but 20 as (0, 100, 0), so
        // the second form is taken.
        bool take_b = cost_b < cost_a;
        x.keys[j].value = take_b ? bx : ax;
        y.keys[j].value = take_b ? by : ay;
        z.keys[j].value = take_b ? bz : az;
    }
}

bool Track::operator==(const Track& other) const {
    if (name != other.name || enabled != other.enabled || weight != other.weight || group != other.group)
        return false;
    // A track without a curve list equals one with an empty list, and lists are compared by
    // content.
    static const std::vector<Curve> kNone;
    const std::vector<Curve>& mine = curves ? *curves : kNone;
    const std::vector<Curve>& theirs = other.curves ? *other.curves : kNone;
    return mine == theirs;
}

// Blends the matching curves of enabled tracks in track order. The first curve to reach a channel
// sets its value outright, whatever its weight; later ones pull the value towards their own.
PropertySet evaluate_property_tracks(const std::vector<Track>& tracks, uint8_t target_kind,
                                     uint32_t target_index, float time, uint8_t group) {
    PropertySet set;
    for (int c : {6, 7, 8, 9}) set.values[c] = 1.0f;
    for (const Track& track : tracks) {
        if (!track.enabled || !(track.weight > 0) || track.group != group || !track.curves) continue;
        float w = std::clamp(track.weight, 0.0f, 1.0f);
        for (const Curve& curve : *track.curves) {
            // An empty curve would evaluate to 0 and count as a real value, so it is passed over.
            if (curve.target_kind != target_kind || curve.target_index != target_index || curve.keys.empty())
                continue;
            if (curve.channel >= 16) continue;
            float v = curve.evaluate(time);
            float& value = set.values[curve.channel];
            float& weight = set.weights[curve.channel];
            // Values of 10 and then 20, both at weight 0.5, give 10 and then 15, while the
            // combined weight goes from 0.5 to 0.75 and cannot pass 1.
            value = weight > 0 ? value + (v - value) * w : v;
            weight = weight + (1.0f - weight) * w;
        }
    }
    return set;
}

bool any_weight_positive(const PropertySet& set) {
    for (float w : set.weights)
        if (w > 0) return true;
    return false;
}

}  // namespace tarnwick
