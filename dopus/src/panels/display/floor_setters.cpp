// The floor card's setters (switch, gallery of built-in and user floors,
// transform sliders, the height range), the two linking chips, the shading
// mode with what it leaves the tone card, the material variant and the
// mannequin colours. Every setter keeps its value in the panel; widgets of
// a card that is not built are skipped.
#include <algorithm>
#include <cmath>

#include "panels/display/panel_queries.h"
#include "tarnwick/look/clamp.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"

namespace tarnwick::dopus {

namespace {

constexpr float kTwoPi = 6.2831855f;


void set_slider(ui::Slider* s, float v) {
    if (s) s->value = v;
}

void set_switch(ui::Widget* w, bool on) {
    if (auto* t = dynamic_cast<ui::Toggle*>(w)) t->on = on;
    if (auto* b = dynamic_cast<ui::IconButton*>(w)) b->on = on;
    if (auto* b = dynamic_cast<ui::Button*>(w)) b->on = on;
}

}  // namespace

FloorTransform clamp_floor_transform(const FloorTransform& in, float height_range) {
    FloorTransform out;
    const float scale = finite_or(in.scale, 1);
    out.scale = clamp_real(scale > 0 ? scale : 1, 0.1f, 8);
    out.pan_x = clamp_real(finite_or(in.pan_x, 0), -4, 4);
    out.pan_y = clamp_real(finite_or(in.pan_y, 0), -4, 4);
    out.rotation = clamp_real(finite_or(in.rotation, 0), 0, kTwoPi);
    const float range = std::isfinite(height_range) && height_range > 0 ? height_range : 0.25f;
    out.height = clamp_real(finite_or(in.height, 0), -range, range);
    return out;
}

float floor_height_range(float model_size) {
    const float size = std::isfinite(model_size) && model_size > 0 ? model_size : 1;
    return size / 4;
}

bool shading_keeps_exposure(int32_t mode) {
    return !shading_mode_skips_tone(mode);
}

bool shading_keeps_gamma(int32_t mode) {
    return !shading_mode_is_raw(mode);
}

void DisplayPanel::set_floor_shown(bool on) {
    floor.on = on;
    set_switch(find_control(floor_ids::kFloor), on);
    set_switch(find_control(toolbar_ids::kShowFloor), on);
}

void DisplayPanel::set_link_chip(int32_t id, bool on) {
    ui::Widget* chip = find_control(id);
    if (!chip) return;
    set_switch(chip, on);
    if (auto* b = dynamic_cast<ui::IconButton*>(chip)) b->icon = on ? bind_icon : unbind_icon;
}

void DisplayPanel::set_floor_and_grid(bool on) {
    floor.floor_and_grid = on;
    set_link_chip(toolbar_ids::kFloorAndGrid, on);
}

void DisplayPanel::set_scene_and_timeline(bool on) {
    floor.scene_and_timeline = on;
    set_link_chip(toolbar_ids::kSceneAndTimeline, on);
}

void DisplayPanel::select_builtin_floor(int32_t k) {
    if (k < 0 || k >= kBuiltinFloors) return;
    floor.builtin = k;
    if (fc.floor_grid) fc.floor_grid->select(kFloorTileBase + k);
    refresh_floor_name();
}

void DisplayPanel::set_user_floors(std::vector<std::shared_ptr<const UserFloor>> floors) {
    if (floors.size() > kMaxUserFloors) floors.resize(kMaxUserFloors);
    floor.user_floors = std::move(floors);
    if (floor.current &&
        std::find(floor.user_floors.begin(), floor.user_floors.end(), floor.current) == floor.user_floors.end())
        floor.current = nullptr;
}

void DisplayPanel::select_floor(std::shared_ptr<const UserFloor> entry) {
    if (!fc.floor_grid) return;
    floor.current = std::move(entry);
    const auto at = std::find(floor.user_floors.begin(), floor.user_floors.end(), floor.current);
    const bool users_own = floor.current && at != floor.user_floors.end();
    if (users_own)
        fc.floor_grid->select(kUserFloorTileBase + int32_t(at - floor.user_floors.begin()));
    else if (fc.floor_grid->selected_id >= kUserFloorTileBase)
        fc.floor_grid->select(kFloorTileBase);
    enable_remove_floor(users_own);
    refresh_floor_name();
}

void DisplayPanel::enable_remove_floor(bool on) {
    if (fc.remove_floor) fc.remove_floor->enabled = on;
}

void DisplayPanel::set_floor_note(std::u16string note) {
    floor.note = std::move(note);
    if (fc.floor_note) {
        fc.floor_note->text = floor.note;
        fc.floor_note->visible = !floor.note.empty();
    }
}

void DisplayPanel::refresh_floor_name() {
    if (!fc.floor_name) return;
    const auto at = std::find(floor.user_floors.begin(), floor.user_floors.end(), floor.current);
    if (floor.current && at != floor.user_floors.end())
        fc.floor_name->text = floor.current->name;
    else
        fc.floor_name->text = kBuiltinFloorNames[size_t(std::clamp(floor.builtin, 0, kBuiltinFloors - 1))];
}

void DisplayPanel::set_floor_transform(const FloorTransform& t) {
    // Kept as given (a value that is not finite takes its default) while
    // the card is not built; the sliders show the values held to their
    // ranges and are what the card gives back.
    const FloorTransform d;
    floor.transform = {finite_or(t.scale, d.scale), finite_or(t.pan_x, d.pan_x), finite_or(t.pan_y, d.pan_y),
                       finite_or(t.rotation, d.rotation), finite_or(t.height, d.height)};
    const FloorTransform shown = clamp_floor_transform(t, floor.height_range);
    floor.shown = shown;
    set_slider(fc.scale, shown.scale);
    set_slider(fc.pan_x, shown.pan_x);
    set_slider(fc.pan_y, shown.pan_y);
    set_slider(fc.rotation, shown.rotation);
    set_slider(fc.height, shown.height);
}

FloorTransform DisplayPanel::floor_transform() const {
    // A slider still where set_floor_transform put it gives back the value
    // as it was given (a state's scale of 0 stays 0); a moved one its own.
    FloorTransform t = floor.transform;
    auto take = [](const ui::Slider* s, float shown, float& field) {
        if (s && s->value != shown) field = s->value;
    };
    take(fc.scale, floor.shown.scale, t.scale);
    take(fc.pan_x, floor.shown.pan_x, t.pan_x);
    take(fc.pan_y, floor.shown.pan_y, t.pan_y);
    take(fc.rotation, floor.shown.rotation, t.rotation);
    take(fc.height, floor.shown.height, t.height);
    return t;
}

void DisplayPanel::set_floor_height_range(float size, bool flag) {
    // The flag is the one the Height slider's text reads (millimetres and
    // metres instead of plain numbers).
    metres_known = flag;
    floor.height_range = floor_height_range(size);
    if (fc.height) {
        fc.height->minimum = -floor.height_range;
        fc.height->maximum = floor.height_range;
        fc.height->value = clamp_real(fc.height->value, -floor.height_range, floor.height_range);
    }
}

void DisplayPanel::set_exposure_base(float ev) { exposure_base = finite_or(ev, 0); }

void DisplayPanel::select_shading(int32_t shading) {
    shading_mode = shading;
    if (!fc.shading_grid || !fc.shading_name) return;
    fc.shading_grid->select(kShadingTileBase + shading);
    if (lc.exposure_slider) lc.exposure_slider->enabled = shading_keeps_exposure(shading);
    if (lc.operator_grid) {
        lc.operator_grid->enabled = shading_keeps_exposure(shading);
        for (auto& tile : lc.operator_grid->children) tile->enabled = lc.operator_grid->enabled;
    }
    if (lc.gamma_slider) lc.gamma_slider->enabled = shading_keeps_gamma(shading);
    refresh_shading_label();
    refresh_thin_walls();
    refresh_look_cards();
}

void DisplayPanel::set_variants(std::vector<std::u16string> names, int32_t file_default) {
    // At most 256: tile 0x25000 + 256 would be the "File default" tile.
    if (names.size() > kMaxVariants) names.resize(kMaxVariants);
    variant_names = std::move(names);
    variant_default = file_default >= 0 && size_t(file_default) < variant_names.size() ? file_default : -1;
    if (variant_choice >= int32_t(variant_names.size())) variant_choice = -1;
}

bool DisplayPanel::select_variant(int32_t v) {
    // -1 is the file's own default; an index past the list is refused like
    // one below -1.
    if (v < -1 || (v >= 0 && size_t(v) >= variant_names.size())) return false;
    if (v == variant_choice) return false;
    variant_choice = v;
    return true;
}

bool DisplayPanel::reset_mannequin() {
    bool changed = false;
    for (size_t i = 0; i < 3; ++i) {
        changed |= mannequin_body[i] != base_state.mannequin_body[i];
        changed |= mannequin_joints[i] != base_state.mannequin_joints[i];
        mannequin_body[i] = base_state.mannequin_body[i];
        mannequin_joints[i] = base_state.mannequin_joints[i];
    }
    refresh_mannequin();
    return changed;
}

}  // namespace tarnwick::dopus
