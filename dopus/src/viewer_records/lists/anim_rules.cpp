/*
 * Edits the keys, curves, motions and drivers of an animation in place, and decides which timeline
 * rows and drivers a view may show. Curves sit in one list per track, and such a list can be
 * shared, so code that only looks reads through the const accessor or the pointer and asks for the
 * mutable list once it has something to change. Timeline rows and selections name a curve by
 * target kind, target index and channel. Control rows and driver outputs pack their target as a
 * base plus 16 for each camera or slot, with the remainder telling the channel.
 */
#include "tarnwick/viewer_records/lists/anim_rules.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace tarnwick::dopus {
namespace {

constexpr uint8_t control_kind = 3;
constexpr int32_t control_row_base = 0x100000;

void drop_curves_without_keys(AnimAsset& animation) {
    for (Track& track : animation.tracks)
        std::erase_if(track_curves(track), [](const Curve& c) { return c.keys.empty(); });
}

// Zero of either sign becomes +0, so the text never shows "-0".
void positive_zero(float& v) {
    // -0.0f compares equal to 0.0f, so the assignment catches both signs and leaves other values
    // alone.
    if (v == 0.0f) v = 0.0f;
}

// A row without a property stands for every channel of its target; a named property narrows it to
// the one channel whose number is the name's place in `property_names`.
bool row_shows(const SelectedKey& row, const Curve& curve) {
    if (curve.target_kind != row.row_kind || int32_t(curve.target_index) != row.row_id) return false;
    if (row.property.empty()) return true;
    return int32_t(curve.channel) == curve_property_index(row.property);
}

}  // namespace

bool curve_order(const Curve& a, const Curve& b) {
    // The index is held unsigned; -1 (no target) sorts before 0 as signed.
    const auto key = [](const Curve& c) {
        return std::make_tuple(c.target_kind, int32_t(c.target_index), c.channel);
    };
    return key(a) < key(b);
}

void prepare_animation_text(AnimAsset& animation) {
    drop_curves_without_keys(animation);
    for (Track& track : animation.tracks) {
        std::vector<Curve>& curves = track_curves(track);
        for (Curve& curve : curves)
            for (CurveKey& k : curve.keys) {
                positive_zero(k.in_dt);
                positive_zero(k.in_dv);
                positive_zero(k.out_dt);
                positive_zero(k.out_dv);
            }
        // Stable, so curves with the same kind, index and channel keep their relative order and
        // the text does not change from one call to the next.
        std::stable_sort(curves.begin(), curves.end(), curve_order);
    }
}

// 677 clears every curve, 678 spares the control curves and 679 clears only those; any other
// action leaves the animation untouched. Tracks left without curves go too.
void clear_animation_keys(AnimAsset& animation, int action) {
    if (action != 677 && action != 678 && action != 679) return;
    for (Track& track : animation.tracks)
        std::erase_if(track_curves(track), [action](const Curve& c) {
            return c.target_kind == control_kind ? action != 678 : action != 679;
        });
    std::erase_if(animation.tracks, [](const Track& track) { return track_curves(track).empty(); });
}

namespace {

// The position is the channel number that curves store: "tx" is 0, "vis" 9, "value" 15. Reordering
// the names would make rows match the wrong curves.
constexpr std::wstring_view property_names[] = {L"tx", L"ty", L"tz", L"rx",  L"ry",   L"rz",  L"sx",  L"sy",
                                                L"sz", L"vis", L"ax", L"ay", L"az", L"lens", L"cam", L"value"};

}  // namespace

int32_t curve_property_index(std::wstring_view name) {
    for (size_t i = 0; i < std::size(property_names); ++i)
        if (property_names[i] == name) return int32_t(i);
    return -1;
}

std::wstring_view curve_property_name(int32_t index) {
    if (index < 0 || size_t(index) >= std::size(property_names)) return {};
    return property_names[size_t(index)];
}

// Returns whether a key went. Each selected entry removes every key within `selected_key_reach` of
// its time, both ends included, so an entry listed twice finds nothing the second time.
bool delete_selected_keys(AnimAsset& animation, std::span<const SelectedKey> selected) {
    bool any = false;
    for (const SelectedKey& key : selected)
        for (Track& track : animation.tracks) {
            // Only a track that holds a curve of the row is written to, so
            // the curve lists of the others stay shared.
            const std::vector<Curve>& shown = track_curves(std::as_const(track));
            if (std::none_of(shown.begin(), shown.end(), [&key](const Curve& c) { return row_shows(key, c); }))
                continue;
            for (Curve& curve : track_curves(track)) {
                if (!row_shows(key, curve)) continue;
                const size_t before = curve.keys.size();
                std::erase_if(curve.keys, [&key](const CurveKey& k) {
                    return std::fabs(k.time - key.time) <= selected_key_reach;
                });
                if (curve.keys.size() == before) continue;
                any = true;
                // The neighbours of a removed key have changed, so automatic tangents are worked
                // out again.
                update_auto_tangents(curve);
            }
        }
    // Emptied curves are dropped only here, since erasing them earlier would invalidate the loops
    // over the curve lists.
    if (any) drop_curves_without_keys(animation);
    return any;
}

// Finds the curve by address, not by value. After a successful drop the caller's pointer no longer
// refers to that curve.
void drop_curve_if_empty(AnimAsset& animation, const Curve* curve) {
    if (!curve || !curve->keys.empty()) return;
    for (Track& track : animation.tracks) {
        if (!track.curves) continue;
        // The element is looked for in the list as it stands: copying a
        // shared list first would move the curve away from `curve`.
        std::vector<Curve>& held = *track.curves;
        const auto it = std::find_if(held.begin(), held.end(), [curve](const Curve& c) { return &c == curve; });
        if (it == held.end()) continue;
        // The position stays valid if the next call replaces a shared list with a copy; the
        // iterator would still point into the old list.
        const size_t at = size_t(it - held.begin());
        std::vector<Curve>& own = track_curves(track);
        own.erase(own.begin() + ptrdiff_t(at));
        return;
    }
}

void filter_timeline_rows(std::vector<ui::TrackRow>& rows, std::span<const int32_t> collected_ids,
                          int32_t shown_camera) {
    // With no collected ids and a negative camera there is no filter, and all rows stay.
    if (collected_ids.empty() && shown_camera < 0) return;
    std::erase_if(rows, [&](const ui::TrackRow& row) {
        if (row.target_kind == 1)
            return std::find(collected_ids.begin(), collected_ids.end(), row.target) == collected_ids.end();
        if (row.target_kind == control_kind) {
            const int64_t offset = int64_t(row.target) - control_row_base;
            // Must come before the division: -1 / 16 truncates to 0, so a target just below the
            // base would pass as camera 0.
            if (offset < 0) return true;
            const int64_t camera = offset / 16;
            const int64_t channel = offset % 16;
            // Target base + 18 gives camera 1, channel 2, and stays only while camera 1 is shown.
            return !(camera <= 2 && channel <= 8 && camera == shown_camera);
        }
        return true;
    });
}

void keep_retargeted_clip(std::vector<KeyedClip>& cache, KeyedClip entry) {
    // Room for one is made before the push, so the cache ends at no more than
    // `retarget_cache_limit` entries, dropping from the front, where the earliest added sit.
    prune_keyed_clips(cache, entry.key);
    while (cache.size() > retarget_cache_limit - 1) cache.erase(cache.begin());
    cache.push_back(std::move(entry));
}

// Keeps one motion per actor; a replacement goes to the end of the list, not to its predecessor's
// place.
void place_motion_entry(AnimAsset& animation, tarnwick::MotionEntry entry) {
    std::erase_if(animation.motions, [&](const tarnwick::MotionEntry& e) { return e.actor == entry.actor; });
    animation.motions.push_back(std::move(entry));
}

// Recognises a driver only by its exact shape: five nodes of these kinds in this order. Anything
// else gives nullopt.
std::optional<SimpleDriver> simple_driver_target(const Driver& driver, float scale) {
    static constexpr uint8_t kinds[] = {kDriverPosition, kDriverPosition, kDriverDistance, kDriverMap, kDriverOutput};
    if (driver.nodes.size() != std::size(kinds)) return std::nullopt;
    for (size_t i = 0; i < std::size(kinds); ++i)
        if (driver.nodes[i].kind != kinds[i]) return std::nullopt;
    // The distance from a rig light to an object; one between two objects
    // or two lights is no card row, and shown it would be written back as
    // another driver.
    if (driver.nodes[0].target_kind != kThingLight || driver.nodes[1].target_kind != kThingObject) return std::nullopt;
    // 64 bits: a target near the top of int32 must not wrap below the base.
    const int64_t offset = int64_t(driver.nodes[4].target) - control_row_base - simple_driver_parameter;
    // The offset must be a whole multiple of 16: 32 is slot 2, while 33 belongs to another channel
    // and is refused.
    if (offset < 0 || offset % 16 != 0 || offset / 16 >= simple_driver_slots) return std::nullopt;
    SimpleDriver out;
    out.slot = int32_t(offset / 16);
    out.source = driver.nodes[1].target;
    std::copy(std::begin(driver.nodes[3].params), std::end(driver.nodes[3].params), out.params);
    // Only the first two parameters are divided, so 10 at scale 2 reads 5; a zero, negative or
    // non-finite scale leaves them as stored.
    if (std::isfinite(scale) && scale > 0) {
        out.params[0] /= scale;
        out.params[1] /= scale;
    }
    return out;
}

// The scale never affects whether a driver matches, so 1 serves here. Returns how many were
// removed.
size_t drop_simple_camera_drivers(AnimAsset& animation) {
    return std::erase_if(animation.drivers,
                         [](const Driver& d) { return simple_driver_target(d, 1.0f).has_value(); });
}

}  // namespace tarnwick::dopus
