#include "viewer_window/anim/driven_values.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "tarnwick/panels/cards/control_values.h"
#include "tarnwick/anim/anim_document.h"
#include "tarnwick/scene/clip_frames.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/tiles.h"
#include "viewer_window/anim/clip_placement.h"
#include "viewer_window/anim/light_drivers.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/scene_edits/light_edits.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

bool is_on(float v) { return kDrivenToggleOn <= v; }
bool changed(float a, float b) { return std::fabs(a - b) > kDrivenChange; }

struct LightUpdate {
    int32_t light = 0, field = 0;
    float value = 0;
};

// A toggle switched as a click would show it, its state read back into the
// panel.
bool set_toggle(DisplayPanel& panel, int32_t id, bool on) {
    for (const auto& sheet : panel.card_sheets) {
        ui::Widget* root = sheet && sheet->root.root ? sheet->root.root.get() : nullptr;
        auto* toggle = root ? dynamic_cast<ui::Toggle*>(ui::find_widget(root, id)) : nullptr;
        if (!toggle) continue;
        toggle->on = on;
        panel.apply_edits();
        return true;
    }
    return false;
}

bool set_colour_component(DisplayPanel& panel, int32_t id, float value) {
    for (const auto& sheet : panel.card_sheets) {
        ui::Widget* root = sheet && sheet->root.root ? sheet->root.root.get() : nullptr;
        ui::ColorPicker* picker = root ? find_colour_picker(root, id) : nullptr;
        if (!picker) continue;
        const int32_t channel = int32_t(int64_t(id) - int64_t(picker->base_id)) - ui::ColorPicker::kRed;
        if (channel < 0 || channel > 2) return false;
        ui::LinearRgb c = picker->colour;
        c[size_t(channel)] = value;
        picker->set_colour(c);
        return true;
    }
    return false;
}

void write_light_field(PlacedLightSpec& l, int32_t channel, float raw) {
    const float v = std::max(0.0f, raw);
    switch (channel) {
    case 0: l.intensity = v; break;
    case 1: case 2: case 3: l.colour[channel - 1] = v; break;
    case 4:
        l.cone_outer = v;
        l.cone_inner = 0.7f * v;
        break;
    case 5: l.range = v; break;
    case 6:
        if (l.kind == placed_area) l.width = l.height = v;
        else l.radius = v;
        break;
    default: break;
    }
}

float* rig_light_field(RigLightOverride& l, int32_t field) {
    switch (field) {
    case 1: return &l.azimuth;
    case 2: return &l.elevation;
    case 3: return &l.distance;
    case 4: return &l.intensity;
    case 5: return &l.size;
    case 6: case 7: case 8: return &l.color[field - 6];
    default: return nullptr;
    }
}

}  // namespace

DrivenOutcome apply_driven_values(ViewerState& s, HWND window, const std::vector<std::pair<int32_t, float>>& pairs) {
    DrivenOutcome out;
    DisplayPanel& panel = s.display_panel;
    std::vector<LightUpdate> rig, scene;
    bool edited = false;
    for (const auto& [id, value] : pairs) {
        if (!std::isfinite(value)) continue;
        if (id >= kDrivenSceneLightBase) {
            const int32_t t = id - kDrivenSceneLightBase;
            if (t % 16 < 7 && t / 16 != 0) {
                scene.push_back({t / 16, t % 16, value});
                continue;
            }
        } else if (id >= kDrivenRigLightBase) {
            const int32_t t = id - kDrivenRigLightBase;
            if (t / 16 < 3 && t % 16 < 9) {
                rig.push_back({t / 16, t % 16, value});
                continue;
            }
        }
        // A panel control, also an id of a light family out of its range.
        ControlValue current;
        if (id <= 0 || !panel.control_value(id, current)) continue;
        if (current.is_toggle) {
            if (is_on(value) != is_on(current.value)) {
                // The card that owns the toggle flips it when the press is
                // reported; a toggle nobody flips is set as the click shows
                // it, and pressed again for a dispatch that acts on the
                // state the panel shows.
                panel_action_itself(s, window, uint32_t(id));
                ControlValue now;
                if (panel.control_value(id, now) && is_on(now.value) != is_on(value) &&
                    set_toggle(panel, id, is_on(value)))
                    panel_action_itself(s, window, uint32_t(id));
                ++out.pressed;
                edited = true;
            }
        } else if (current.is_choice) {
            const long want = std::lround(value), have = std::lround(current.value);
            if (want != have && want >= 0 && want < 0x7FFFFFFF) {
                if (const int32_t item = panel.choice_item(id, int32_t(want))) {
                    panel_action_itself(s, window, uint32_t(item));
                    ++out.pressed;
                }
            }
        } else if (current.is_colour) {
            if (changed(value, current.value) && set_colour_component(panel, id, value)) {
                ++out.moved;
                edited = true;
            }
        } else if (changed(value, current.value)) {
            panel.set_control_value(id, value);
            panel_action_itself(s, window, uint32_t(id));
            ++out.moved;
            ++out.pressed;
            edited = true;
        }
    }
    if (edited) on_panel_edit(s, window);

    if (!rig.empty()) {
        LightRigRecord record = panel.lighting.rig;
        bool any = false;
        for (const LightUpdate& u : rig) {
            RigLightOverride& l = record.lights[size_t(u.light)];
            if (u.field == 0) {
                if (l.on != is_on(u.value)) {
                    l.on = is_on(u.value);
                    any = true;
                }
            } else if (float* f = rig_light_field(l, u.field); f && changed(*f, u.value)) {
                *f = u.value;
                any = true;
            }
        }
        if (any) {
            panel.apply_light_rig(record);
            on_panel_edit(s, window);
            out.rig_lights = true;
        }
    }

    // Placed lights: each light once, in the order first met; all its
    // updates in list order, so the last of one channel wins.
    std::vector<int32_t> done;
    for (const LightUpdate& first : scene) {
        if (std::find(done.begin(), done.end(), first.light) != done.end()) continue;
        done.push_back(first.light);
        int32_t index = -1;
        for (size_t i = 0; i < s.objects.size(); ++i)
            if (s.objects[i].id == first.light && s.objects[i].is_light()) index = int32_t(i);
        if (index < 0) continue;
        PlacedLightSpec copy = *s.objects[size_t(index)].light;
        for (const LightUpdate& u : scene)
            if (u.light == first.light) write_light_field(copy, u.field, u.value);
        if (copy == *s.objects[size_t(index)].light) continue;
        if (set_object_light(s, window, index, copy)) ++out.scene_lights;
    }
    return out;
}

std::vector<std::pair<int32_t, float>> animated_setting_values(const std::vector<Track>& tracks, float t) {
    std::vector<uint32_t> ids;
    for (const Track& track : tracks) {
        if (!track.curves) continue;
        for (const Curve& c : *track.curves)
            if (c.target_kind == kTargetControl && !c.keys.empty() &&
                std::find(ids.begin(), ids.end(), c.target_index) == ids.end())
                ids.push_back(c.target_index);
    }
    std::vector<std::pair<int32_t, float>> pairs;
    for (uint32_t id : ids) {
        const PropertySet p = evaluate_property_tracks(tracks, kTargetControl, id, t, 0);
        if (p.weights[kPropValue] > 0) pairs.emplace_back(int32_t(id), p.values[kPropValue]);
    }
    return pairs;
}

void apply_animated_settings(ViewerState& s, HWND window) {
    if (!window || s.settings_apply_busy) return;
    bool any_channel = false;
    for (const Track& track : s.animation.tracks) {
        if (!track.curves) continue;
        for (const Curve& c : *track.curves) any_channel |= c.target_kind == kTargetControl && !c.keys.empty();
    }
    if (!any_channel && s.animation.drivers.empty()) return;
    const auto start = std::chrono::steady_clock::now();
    s.settings_apply_busy = true;
    const std::vector<std::pair<int32_t, float>> pairs = animated_setting_values(s.animation.tracks, float(s.anim_time));
    apply_driven_values(s, window, pairs);
    run_drivers(s, window);
    s.display_panel.take_snapshot();
    s.settings_apply_busy = false;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    s.settings_apply_last_us = uint32_t(std::clamp<int64_t>(us, 0, 0xFFFFFFFF));
    s.settings_apply_max_us = std::max(s.settings_apply_max_us, s.settings_apply_last_us);
}

bool clip_travels(const Scene& scene, size_t clip) {
    if (clip >= scene.clips.size()) return false;
    const Bounds pose = posed_bounds(scene, clip, 0);
    const Bounds motion = clip_motion_bounds(scene, clip);
    if (!(pose.max_x >= pose.min_x) || !(motion.max_x >= motion.min_x)) return false;
    const bool z_up = scene.z_up != 0;
    const float height = z_up ? pose.max_z - pose.min_z : pose.max_y - pose.min_y;
    // Growth on the two ground axes.
    const float grow_x = (pose.min_x - motion.min_x) + (motion.max_x - pose.max_x);
    const float grow_g = z_up ? (pose.min_y - motion.min_y) + (motion.max_y - pose.max_y)
                              : (pose.min_z - motion.min_z) + (motion.max_z - pose.max_z);
    return std::max(grow_x, grow_g) > 0.5f * height;
}

std::unique_ptr<ClipPlacement> measure_clip_placement(Scene snapshot, ClipPlace place,
                                                      const std::array<uint64_t, 6>& passed) {
    auto record = std::make_unique<ClipPlacement>();
    record->placement = passed;
    record->placement[5] = (passed[5] & ~uint64_t(0xFF)) | uint64_t(place);
    if (snapshot.clips.empty()) return record;
    const bool travels = place == ClipPlace::on_the_spot || (place == ClipPlace::as_it_moves && clip_travels(snapshot, 0));
    record->travels = travels ? 1 : 0;
    record->root_motion = extract_clip_root_motion(snapshot, 0, travels) ? 1 : 0;
    const AnimClip& clip = snapshot.clips[0];
    const Bounds b = posed_bounds(snapshot, 0, clip.duration);
    if (b.max_x >= b.min_x) record->end_bounds = {b.min_x, b.min_y, b.min_z, b.max_x, b.max_y, b.max_z};
    record->clip = clip;
    return record;
}

bool start_clip_placing(HWND window, Scene snapshot, ClipPlace place, const std::array<uint64_t, 6>& passed) {
    static const bool registered = [] {
        set_payload_freer(VWM_CLIP_PLACED, [](WPARAM, LPARAM p) { delete reinterpret_cast<ClipPlacement*>(p); });
        return true;
    }();
    (void)registered;
    auto shared = std::make_shared<Scene>(std::move(snapshot));
    // Started again by every composition: a pool thread, not a new one.
    return run_pooled([window, shared, place, passed] {
        post_record(window, VWM_CLIP_PLACED, measure_clip_placement(std::move(*shared), place, passed));
    });
}

bool place_clip_in_place(ViewerState& s, HWND window) {
    const int32_t clip = s.current_clip;
    if (s.content_kind != ContentKind::model || clip < 0 || size_t(clip) >= s.scene.clips.size()) return false;
    const ui::Toggle* in_place = s.display_panel.tc.play_in_place;
    const ClipPlace place = in_place && in_place->on ? ClipPlace::on_the_spot : ClipPlace::keep_motion;
    // The user set the toggle: a clip-decided placement leaves it alone.
    s.clip_place.travel_pinned = true;
    place_clip(s, window, uint32_t(clip), place, {});
    return true;
}

}  // namespace tarnwick::dopus
