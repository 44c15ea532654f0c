/*
 * Carries the turntable, recording, capture and sprite setup between the live scene state and the
 * stored settings. On the way out numbers are limited to their ranges and switches become 0 or 1.
 * On the way back a negative integer means "not set" and leaves the state's value alone, and no
 * upper limits are applied there.
 */
#include "tarnwick/viewer_records/capture/setup_settings.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::dopus {

namespace {

// Clamps while still unsigned, so a huge value becomes the upper limit instead of turning negative
// in the conversion.
int32_t within(uint32_t value, uint32_t low, uint32_t high) { return int32_t(std::clamp(value, low, high)); }
int32_t flag(bool on) { return on ? 1 : 0; }

}  // namespace

// The result reports only whether record_samples was in range; other corrections are silent.
// Fields that get skipped keep what `v` already held, so it should arrive filled.
bool copy_setup_settings(const SceneState& st, ViewerSettings& v) {
    v.turntable_frames = within(st.spin_frames, 1, 100000);
    v.turntable_reverse = flag(st.spin_reverse);
    // A choice outside its list has no nearest meaning, so the earlier setting stays, unlike the
    // counts, which are clamped.
    if (st.spin_lighting < 2) v.turntable_lighting = int32_t(st.spin_lighting);
    if (std::isfinite(st.spin_rate)) v.turntable_rate = st.spin_rate;
    v.record_fps = within(st.record_fps, 1, 120);
    if (st.record_format < 4) v.record_format = int32_t(st.record_format);
    if (st.record_size < 4) v.record_size = int32_t(st.record_size);
    const bool band = st.record_samples <= 2;
    v.record_samples = band ? int32_t(st.record_samples) : 1;
    v.capture_scale = within(st.capture_scale, 1, 4);
    v.capture_transparent = flag(st.capture_transparent);
    v.capture_ground_shadow = flag(st.capture_shadow);
    v.capture_allow_large = flag(st.capture_large);

    if (st.sprite_directions < 3) v.sprite_directions = int32_t(st.sprite_directions);
    v.sprite_frames = within(st.sprite_frames, 2, 24);
    v.sprite_cell = within(st.sprite_cell, 6, 11);
    v.sprite_poles = flag(st.sprite_poles);
    v.sprite_parallel = flag(st.sprite_parallel);
    v.sprite_transparent = flag(st.sprite_transparent);
    v.sprite_snap = flag(st.sprite_snap);
    // Only the low four bits are kept: 19 is stored as 3.
    v.sprite_maps = int32_t(st.sprite_maps & 15u);
    v.sprite_engines = int32_t(st.sprite_engines & 15u);
    v.sprite_lock = flag(st.sprite_lock);
    // std::clamp would let a NaN through, so it is tested first; infinities end at 0 or 90.
    if (!std::isnan(st.sprite_pitch)) v.sprite_pitch = std::clamp(st.sprite_pitch, 0.0f, 90.0f);
    v.sprite_padding = within(st.sprite_padding, 0, 64);
    v.sprite_scene_light = flag(st.sprite_scene_light);
    return band;
}

void settings_into_setup(const ViewerSettings& v, SceneState& st) {
    const auto count = [](int32_t value, uint32_t& into) {
        if (value >= 0) into = uint32_t(value);
    };
    const auto on = [](int32_t value, bool& into) {
        if (value >= 0) into = value != 0;
    };
    count(v.turntable_frames, st.spin_frames);
    on(v.turntable_reverse, st.spin_reverse);
    count(v.turntable_lighting, st.spin_lighting);
    // A negative rate is accepted here, so only a non-finite one counts as not set.
    if (std::isfinite(v.turntable_rate)) st.spin_rate = v.turntable_rate;
    count(v.record_fps, st.record_fps);
    count(v.record_format, st.record_format);
    count(v.record_size, st.record_size);
    count(v.record_samples, st.record_samples);
    count(v.capture_scale, st.capture_scale);
    on(v.capture_transparent, st.capture_transparent);
    on(v.capture_ground_shadow, st.capture_shadow);
    on(v.capture_allow_large, st.capture_large);

    count(v.sprite_directions, st.sprite_directions);
    count(v.sprite_frames, st.sprite_frames);
    count(v.sprite_cell, st.sprite_cell);
    on(v.sprite_poles, st.sprite_poles);
    on(v.sprite_parallel, st.sprite_parallel);
    on(v.sprite_transparent, st.sprite_transparent);
    on(v.sprite_snap, st.sprite_snap);
    count(v.sprite_maps, st.sprite_maps);
    count(v.sprite_engines, st.sprite_engines);
    on(v.sprite_lock, st.sprite_lock);
    // The comparison turns away negatives and NaN, leaving isfinite to stop positive infinity.
    if (v.sprite_pitch >= 0 && std::isfinite(v.sprite_pitch)) st.sprite_pitch = v.sprite_pitch;
    count(v.sprite_padding, st.sprite_padding);
    on(v.sprite_scene_light, st.sprite_scene_light);
}

}  // namespace tarnwick::dopus
