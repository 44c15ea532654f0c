#include "viewer_records/lists/anim_rules.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace tarnwick::dopus {
namespace {

constexpr uint8_t control_kind = 3;
constexpr int32_t control_row_base = 0x100000;

void drop_curves_without_keys(AnimAsset& animation) {
    for (KeyframeList& track : animation.layers)
        std::erase_if(track.curves, [](const Curve& c) { return c.keys.empty(); });
}

// Zero of either sign becomes +0, so the text never shows "-0".
void positive_zero(float& v) {
    if (v == 0.0f) v = 0.0f;
}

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
    for (KeyframeList& track : animation.layers) {
        for (Curve& curve : track.curves)
            for (CurveKey& k : curve.keys) {
                positive_zero(k.in_dt);
                positive_zero(k.in_dv);
                positive_zero(k.out_dt);
                positive_zero(k.out_dv);
            }
        std::stable_sort(track.curves.begin(), track.curves.end(), curve_order);
    }
}

void clear_animation_keys(AnimAsset& animation, int action) {
    if (action != 677 && action != 678 && action != 679) return;
    for (KeyframeList& track : animation.layers)
        std::erase_if(track.curves, [action](const Curve& c) {
            return c.target_kind == control_kind ? action != 678 : action != 679;
        });
    std::erase_if(animation.layers, [](const KeyframeList& track) { return track.curves.empty(); });
}

int32_t curve_property_index(std::wstring_view name) {
    static constexpr std::wstring_view names[] = {L"tx", L"ty", L"tz", L"rx", L"ry", L"rz", L"sx", L"sy",
                                                  L"sz", L"vis", L"ax", L"ay", L"az", L"lens", L"cam", L"value"};
    for (size_t i = 0; i < std::size(names); ++i)
        if (names[i] == name) return int32_t(i);
    return -1;
}

bool delete_selected_keys(AnimAsset& animation, std::span<const SelectedKey> selected) {
    bool any = false;
    for (const SelectedKey& key : selected)
        for (KeyframeList& track : animation.layers)
            for (Curve& curve : track.curves) {
                if (!row_shows(key, curve)) continue;
                const size_t before = curve.keys.size();
                std::erase_if(curve.keys, [&key](const CurveKey& k) {
                    return std::fabs(k.time - key.time) <= selected_key_reach;
                });
                if (curve.keys.size() == before) continue;
                any = true;
                update_auto_tangents(curve);
            }
    if (any) drop_curves_without_keys(animation);
    return any;
}

void drop_curve_if_empty(AnimAsset& animation, const Curve* curve) {
    if (!curve || !curve->keys.empty()) return;
    for (KeyframeList& track : animation.layers) {
        const auto it = std::find_if(track.curves.begin(), track.curves.end(),
                                     [curve](const Curve& c) { return &c == curve; });
        if (it != track.curves.end()) {
            track.curves.erase(it);
            return;
        }
    }
}

void filter_timeline_rows(std::vector<TrackList>& rows, std::span<const int32_t> collected_ids,
                          int32_t shown_camera) {
    if (collected_ids.empty() && shown_camera < 0) return;
    std::erase_if(rows, [&](const TrackList& row) {
        if (row.row_kind == 1)
            return std::find(collected_ids.begin(), collected_ids.end(), row.row_id) == collected_ids.end();
        if (row.row_kind == control_kind) {
            const int64_t offset = int64_t(row.row_id) - control_row_base;
            if (offset < 0) return true;
            const int64_t camera = offset / 16;
            const int64_t channel = offset % 16;
            return !(camera <= 2 && channel <= 8 && camera == shown_camera);
        }
        return true;
    });
}

void keep_retargeted_clip(std::vector<KeyedClip>& cache, KeyedClip entry) {
    std::erase_if(cache, [&entry](const KeyedClip& kept) { return kept.key == entry.key; });
    while (cache.size() > retarget_cache_limit - 1) cache.erase(cache.begin());
    cache.push_back(std::move(entry));
}

void place_motion_entry(AnimAsset& animation, AnimActorEntry entry) {
    std::erase_if(animation.placements, [&](const AnimActorEntry& e) { return e.number == entry.number; });
    animation.placements.push_back(std::move(entry));
}

}  // namespace tarnwick::dopus
