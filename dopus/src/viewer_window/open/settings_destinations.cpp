#include "viewer_window/open/settings_destinations.h"

// Before the service headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/cards/record_availability.h"
#include "viewer_window/state/viewer_state.h"

#include <cmath>
#include <optional>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/look_cards.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/viewer/thumbnail_settings.h"
#include "tarnwick/viewer_records/capture/setup_settings.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/paint/mesh_requests.h"

namespace tarnwick::dopus {

namespace {

constexpr float kFrameHeightMm = 24.0f;

bool set(int32_t v) { return v != -1; }

int32_t flag(bool on) { return on ? 1 : 0; }

// The on state of a panel control that shows one; -1 when none is built.
int32_t shown_on(const DisplayPanel& p, int32_t id) {
    const ui::Widget* w = p.find_control(id);
    if (const auto* b = dynamic_cast<const ui::IconButton*>(w)) return flag(b->on);
    if (const auto* t = dynamic_cast<const ui::Toggle*>(w)) return flag(t->on);
    if (const auto* button = dynamic_cast<const ui::Button*>(w)) return flag(button->on);
    return -1;
}

// A user floor's record id as its settings text: 16 lower-case hex digits,
// empty for none.
std::string floor_hash_text(uint64_t hash) {
    if (hash == 0) return {};
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (size_t i = 0; i < 16; ++i) text[15 - i] = digits[(hash >> (4 * i)) & 15u];
    return text;
}

// The other way: 1 to 16 hex digits (either case); 0 for anything else.
uint64_t floor_hash_of(const std::string& text) {
    if (text.empty() || text.size() > 16) return 0;
    uint64_t hash = 0;
    for (const char c : text) {
        const int d = c >= '0' && c <= '9' ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return 0;
        hash = hash << 4 | uint64_t(d);
    }
    return hash;
}

bool same_rig(const ThreePointLights& a, const ThreePointLights& b) {
    for (size_t i = 0; i < rig_light_count; ++i)
        if (a.lights[i] != b.lights[i]) return false;
    return a.master == b.master && a.falloff == b.falloff && a.gobo_kind == b.gobo_kind &&
           a.gobo_scale == b.gobo_scale && a.gobo_offset_u == b.gobo_offset_u && a.gobo_offset_v == b.gobo_offset_v &&
           a.gobo_rotation == b.gobo_rotation && a.gobo_softness == b.gobo_softness &&
           a.gobo_intensity == b.gobo_intensity && a.gobo_phase == b.gobo_phase && a.gobo_repeat == b.gobo_repeat &&
           a.gobo_border == b.gobo_border && a.gobo_picture == b.gobo_picture &&
           a.shadow_softness == b.shadow_softness && a.shadow_samples == b.shadow_samples &&
           a.emissive_gain == b.emissive_gain && a.key_color[0] == b.key_color[0] &&
           a.key_color[1] == b.key_color[1] && a.key_color[2] == b.key_color[2];
}

}  // namespace

float lens_vertical_fov(float focal_mm, float frame_height_mm) {
    if (!(focal_mm > 0) || !std::isfinite(focal_mm)) return 0;
    const float h = frame_height_mm > 0 && std::isfinite(frame_height_mm) ? frame_height_mm : kFrameHeightMm;
    return 2.0f * std::atan(h * 0.5f / focal_mm);
}

void show_capture_settings(const ViewerSettings& v, DisplayPanel& p) {
    // Captures, the turntable and recordings.
    if (set(v.capture_scale)) p.set_capture_scale(v.capture_scale);
    if (set(v.capture_transparent)) p.set_transparent_background(v.capture_transparent == 1);
    if (set(v.capture_ground_shadow)) p.set_keep_ground_shadow(v.capture_ground_shadow == 1);
    if (set(v.capture_allow_large)) p.set_allow_large_capture(v.capture_allow_large == 1);
    if (v.turntable_rate > 0) p.set_turntable_speed(v.turntable_rate);
    if (set(v.turntable_reverse)) p.set_turn_direction(v.turntable_reverse == 1);
    if (set(v.turntable_frames)) p.set_turntable_frames(v.turntable_frames);
    if (set(v.turntable_lighting)) p.set_lighting_follows_turn(v.turntable_lighting == 1);
    if (set(v.record_size)) p.select_record_size(v.record_size);
    if (set(v.record_samples)) p.set_record_samples(v.record_samples);
    // The kept format stands when this machine can write it.
    refresh_record_availability(p);
    if (set(v.record_format)) p.select_record_format(v.record_format);
    if (set(v.record_fps)) p.set_record_rate(v.record_fps);
}

CaptureKeys capture_keys(const ViewerState& s) {
    return {current_viewer_settings(s), s.handles.turntable_on ? s.display_panel.turntable_speed() : 0.0f,
            s.display_panel.turntable_elevation()};
}

void capture_keys_into(const CaptureKeys& keys, SceneState& st) {
    settings_into_setup(keys.settings, st);
    st.spin_rate = keys.spin_rate;
    st.spin_elevation = keys.spin_elevation;
}

void apply_viewer_settings(ViewerState& s, HWND window, int32_t environment_position) {
    ViewerSettings& v = s.settings;
    DisplayPanel& p = s.display_panel;

    // The environment: found by name before its number.
    const int32_t env = environment_position >= 1 ? environment_position : v.env_id;
    if (env >= 0) {
        s.libraries.environment_index = env;
        if (env >= 1) p.select_environment(env);
    }
    if (!v.gobo_image_name.empty()) p.set_gobo_note(utf8_to_utf16(v.gobo_image_name));
    // The environment's turn (held to 0 .. 2 pi by the ranges).
    p.set_sun_angle(v.env_yaw);

    // The floor; settings that do not say start with the floor the default
    // render settings show.
    p.set_floor_shown(set(v.ground_on) ? v.ground_on == 1 : default_floor_shown());
    if (set(v.floor_id)) p.select_builtin_floor(v.floor_id);
    FloorTransform floor = p.floor_transform();
    if (v.floor_scale > 0) floor.scale = v.floor_scale;
    floor.pan_x = v.floor_offset_u;
    floor.pan_y = v.floor_offset_v;
    floor.rotation = v.floor_rotation;
    p.set_floor_transform(floor);
    // The user's own floor: chosen now when its library is listed and holds
    // it; otherwise kept until the library arrives, which drops a floor no
    // longer there.
    if (const uint64_t hash = floor_hash_of(v.floor_user_hash); hash != 0) {
        s.libraries.current_floor = hash;
        p.floor_user_hash_taken = hash;
        for (const auto& f : p.floor.user_floors)
            if (f && f->hash == hash) p.select_floor(f);
    }

    // Exposure and the picture's gamma.
    p.set_exposure_value(v.exposure_ev);
    s.image_fit.ev = v.exposure_ev;
    if (v.gamma > 0) s.image_fit.gamma = v.gamma;
    if (v.mesh_gamma > 0) p.set_gamma(v.mesh_gamma);
    if (set(v.mesh_tonemap)) p.select_tone_operator(v.mesh_tonemap);
    if (set(v.mesh_channel)) p.select_channel(v.mesh_channel);

    show_capture_settings(v, p);

    // Tooltips on both panels.
    if (set(v.ui_tooltips)) {
        p.tooltips_on = v.ui_tooltips == 1;
        if (p.mc.model_tooltips_toggle) p.mc.model_tooltips_toggle->on = p.tooltips_on;
        s.image_panel.set_tooltips_on(v.ui_tooltips == 1);
    }

    // The image panel's pixel readout; the removal prompt and the motion
    // repair where their cards are built.
    if (set(v.pixel_readout)) s.image_panel.set_readout_on(v.pixel_readout == 1);
    if (set(v.ask_before_removing) && p.lists.ask_before_removing)
        p.lists.ask_before_removing->on = v.ask_before_removing == 1;
    if (set(v.repair_motion) && p.rc.repair) p.rc.repair->on = v.repair_motion == 1;

    // The docks, the notebook and the scale reference.
    if (set(v.outliner_open)) p.scene_dock_wanted = v.outliner_open == 1;
    if (set(v.time_dock_open)) p.timeline_dock_wanted = v.time_dock_open == 1;
    if (set(v.time_dock_height)) p.timeline_user_height = v.time_dock_height;
    if (set(v.notebook_floating)) p.notebook_floating = v.notebook_floating == 1;
    if (set(v.notebook_width)) p.notebook_user_width = v.notebook_width;
    // A rectangle is taken only whole (the ranges left it unset otherwise).
    if (v.notebook_w >= 1 && v.notebook_h >= 1)
        p.notebook_float_rect = {v.notebook_x, v.notebook_y, v.notebook_x + v.notebook_w, v.notebook_y + v.notebook_h};
    if (set(v.scale_ref)) p.set_scale_reference_on(v.scale_ref == 1);
    // The link chips: floor with grid, scene dock with timeline.
    if (set(v.link_floor_grid)) p.set_floor_and_grid(v.link_floor_grid == 1);
    if (set(v.link_docks)) p.set_scene_and_timeline(v.link_docks == 1);

    // The origin-and-axes button and the two link chips (floor with grid,
    // scene dock with timeline dock).
    if (set(v.gnomon)) p.set_axes_on(v.gnomon == 1);
    if (set(v.link_floor_grid)) p.set_floor_and_grid(v.link_floor_grid == 1);
    if (set(v.link_docks)) p.set_scene_and_timeline(v.link_docks == 1);

    // Moving lights by hand: the rail's button reads the stored flags.
    show_light_editing_on_rail(s.handles, s.settings, model_view_with_geometry(s), s.display_panel);

    // Snapping.
    if (set(v.snap_on)) p.snap.snap = v.snap_on;
    if (set(v.snap_kinds)) p.snap.kinds = uint32_t(v.snap_kinds);
    if (v.snap_move_step > 0 && std::isfinite(v.snap_move_step)) p.snap.move_step = v.snap_move_step;
    if (v.snap_turn_step > 0 && std::isfinite(v.snap_turn_step)) p.snap.turn_step = v.snap_turn_step;
    if (v.snap_size_step > 0 && std::isfinite(v.snap_size_step)) p.snap.size_step = v.snap_size_step;
    p.refresh_snap_bar();

    // The lens, then the projection, which wins: a parallel view has a
    // 5-degree field whatever the lens says.
    CameraViewState& view = s.camera_view;
    if (set(v.camera_body) && v.camera_body >= 0 && size_t(v.camera_body) < sensors().size())
        p.lens.sensor = v.camera_body;
    const int32_t sensor = p.lens.sensor >= 0 && size_t(p.lens.sensor) < sensors().size() ? p.lens.sensor : 0;
    if (const float fov = lens_vertical_fov(v.lens_focal_mm, float(sensors()[size_t(sensor)].height_mm)); fov > 0) {
        p.set_lens(fov);
        view.vertical_fov = view.lens_fov = p.vertical_fov();
    }
    if (set(v.projection)) {
        view.projection = v.projection == projections::kParallel ? projections::kParallel : projections::kPerspective;
        if (view.projection == projections::kParallel) view.vertical_fov = kParallelFov;
        p.set_parallel(view.projection == projections::kParallel);
    }

    // The look block: the panel holds each value to its control's range,
    // and the window takes the held values back.
    p.set_look(v.look);
    v.look = p.look;

    // The rig lights, only when the file holds a setup of them: the panel
    // holds the record to its controls' ranges and the window takes the held
    // values back.
    if (v.lights_present) {
        p.apply_light_rig(v.lights);
        if (set(v.lights_setup)) p.show_lighting_setup(v.lights_setup);
        v.lights = p.lighting.rig;
        v.lights_setup = p.lighting.preset;
    }
    // The three light groups' switches; an unset one stays unset.
    auto flag = [](int32_t x) { return x == -1 ? std::optional<bool>() : std::optional<bool>(x == 1); };
    if (set(v.lights_rig) || set(v.lights_file) || set(v.lights_glowing))
        p.set_group_switches({flag(v.lights_rig), flag(v.lights_file), flag(v.lights_glowing)});

    // The shadow record; an unset value keeps the current one.
    if (set(v.shadowed_lights) || set(v.contact_shadows) || set(v.soft_shadows)) {
        const int64_t casters = set(v.shadowed_lights) ? v.shadowed_lights : p.lighting.shadow_casters;
        const bool contact = set(v.contact_shadows) ? v.contact_shadows == 1 : p.lighting.contact_shadows_on;
        const int64_t soft = set(v.soft_shadows) ? v.soft_shadows : p.lighting.shadow_soft_level;
        p.set_shadows(casters, contact, soft);
    }
    if (window) InvalidateRect(window, nullptr, FALSE);
}

ViewerSettings current_viewer_settings(const ViewerState& s) {
    ViewerSettings v = s.settings;
    const DisplayPanel& p = s.display_panel;
    const SceneState shown = p.take_view_state();

    // The environment by its number and its name (the copy's name while
    // the gallery is not listed).
    if (p.environment_choice >= 0) v.env_id = p.environment_choice;
    if (p.environment_choice == 0)
        v.env_name.clear();
    else if (p.environment_choice >= 1 && size_t(p.environment_choice) <= p.environment_names.size())
        v.env_name = utf16_to_utf8(p.environment_names[size_t(p.environment_choice - 1)]);
    v.env_yaw = shown.env_yaw;

    // The floor.
    v.ground_on = flag(p.floor.on);
    if (p.floor.builtin >= 0 && p.floor.builtin <= 12) v.floor_id = p.floor.builtin;
    v.floor_scale = shown.floor_scale;
    v.floor_offset_u = shown.floor_offset_u;
    v.floor_offset_v = shown.floor_offset_v;
    v.floor_rotation = shown.floor_rotation;
    v.floor_user_hash = floor_hash_text(shown.floor_user_hash);

    // Exposure (a picture's own while a picture is shown) and the gammas.
    v.exposure_ev = s.content_kind == ContentKind::picture ? s.image_fit.ev : shown.exposure_ev;
    if (s.image_fit.gamma > 0) v.gamma = s.image_fit.gamma;
    if (shown.gamma > 0) v.mesh_gamma = shown.gamma;
    v.mesh_tonemap = p.tone_operator;
    v.mesh_channel = p.tone_channel;

    // Captures, the turntable and recordings.
    v.capture_scale = p.capture_scale;
    if (p.cc.transparent) v.capture_transparent = flag(p.transparent_background());
    if (p.cc.ground_shadow) v.capture_ground_shadow = flag(p.keep_ground_shadow());
    if (p.cc.allow_large) v.capture_allow_large = flag(p.large_sizes_allowed());
    if (p.cc.speed) v.turntable_rate = p.turntable_speed();
    if (p.cc.turn_reverse) v.turntable_reverse = flag(p.cc.turn_reverse->on);
    if (p.cc.frames) v.turntable_frames = p.turntable_frames();
    if (p.cc.still_lighting) v.turntable_lighting = flag(p.lighting_turns_with_model());
    v.record_size = p.record_size;
    v.record_samples = p.record_samples;
    v.record_format = p.record_format;
    if (p.tc.rate) v.record_fps = p.record_rate();

    // Tooltips, the readout, the removal prompt and the motion repair.
    v.ui_tooltips = flag(p.tooltips_on);
    v.pixel_readout = flag(s.image_panel.readout_on);
    if (p.lists.ask_before_removing) v.ask_before_removing = flag(p.lists.ask_before_removing->on);
    if (p.rc.repair) v.repair_motion = flag(p.rc.repair->on);

    // The docks, the notebook, the scale reference and the link chips.
    v.outliner_open = flag(p.scene_dock_wanted);
    v.time_dock_open = flag(p.timeline_dock_wanted);
    if (p.timeline_user_height >= 0) v.time_dock_height = p.timeline_user_height;
    v.notebook_floating = flag(p.notebook_floating);
    if (p.notebook_user_width >= 0) v.notebook_width = p.notebook_user_width;
    const ui::Rect& r = p.notebook_float_rect;
    if (r.x1 - r.x0 >= 1 && r.y1 - r.y0 >= 1) {
        v.notebook_x = r.x0;
        v.notebook_y = r.y0;
        v.notebook_w = r.x1 - r.x0;
        v.notebook_h = r.y1 - r.y0;
    }
    if (const int32_t on = shown_on(p, toolbar_ids::kScaleReference); on >= 0) v.scale_ref = on;
    if (const int32_t on = shown_on(p, toolbar_ids::kOriginAndAxes); on >= 0) v.gnomon = on;
    v.link_floor_grid = flag(p.floor.floor_and_grid);
    v.link_docks = flag(p.floor.scene_and_timeline);

    // Snapping.
    v.snap_on = p.snap.snap;
    v.snap_kinds = int32_t(p.snap.kinds);
    v.snap_move_step = p.snap.move_step;
    v.snap_turn_step = p.snap.turn_step;
    v.snap_size_step = p.snap.size_step;

    // The camera body, the lens as a focal length on it, the projection. A
    // length within a hundredth of a millimetre of the copy's is the copy's,
    // so the round trip through the field of view writes nothing new; with
    // no length in the copy, a lens still at the built-in field writes none
    // (a length written for it would come back a few bits off that field,
    // and every opened model's first frame would be rendered again).
    if (p.lens.sensor >= 0 && size_t(p.lens.sensor) < sensors().size()) {
        v.camera_body = p.lens.sensor;
        const float height = float(sensors()[size_t(p.lens.sensor)].height_mm);
        const float fov = p.vertical_fov();
        const bool built_in = !(v.lens_focal_mm > 0) && std::fabs(fov - kPaneFov) < 1e-4f;
        if (height > 0 && fov > 0 && fov < 3.1f && !built_in) {
            const float focal = height * 0.5f / std::tan(fov * 0.5f);
            if (std::isfinite(focal) && !(std::fabs(focal - v.lens_focal_mm) < 0.01f)) v.lens_focal_mm = focal;
        }
    }
    const bool parallel = s.camera_view.projection == projections::kParallel;
    v.projection = parallel ? projections::kParallel : projections::kPerspective;

    // The rig lights and their gobo, once they differ from the copy's; the
    // gobo picture by its name while the gallery is listed.
    if (!same_rig(p.lighting.rig, v.lights) || (p.lighting.preset != v.lights_setup && v.lights_present)) {
        v.lights = p.lighting.rig;
        v.lights_setup = p.lighting.preset;
        v.lights_present = true;
    }
    const std::vector<GoboEntry>& gobos = s.libraries.gobos;
    const uint32_t picture = v.lights.gobo_kind == uint32_t(GoboKind::Picture) ? v.lights.gobo_picture : 0;
    if (picture >= 1 && picture <= gobos.size())
        v.gobo_image_name = gobos[picture - 1].name;
    else if (picture == 0 || !gobos.empty())
        v.gobo_image_name.clear();

    // The look block and the shadow record.
    v.look = p.look;
    v.shadowed_lights = p.lighting.shadow_casters;
    v.contact_shadows = flag(p.lighting.contact_shadows_on);
    v.soft_shadows = p.lighting.shadow_soft_level;
    return v;
}

}  // namespace tarnwick::dopus
