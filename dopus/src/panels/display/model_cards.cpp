// Building the cards about the open model and how it is looked at, in the
// constructor's order: model info, viewpoint, bookmarks, shading and floor,
// with the toolbar entries that follow the shading and floor cards; and the
// setters that fill their rows afterwards.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "panels/cards/display_modes.h"
#include "panels/display/card_rows.h"
#include "panels/display/panel_queries.h"
#include "panels/display/row_builders.h"
#include "panels/display/value_formats.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/look/look_fields.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/panel_utils.h"
#include "tarnwick/panels/ids/bookmarks_ids.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "tarnwick/panels/ids/model_info_ids.h"
#include "tarnwick/panels/ids/shading_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/panels/ids/viewpoint_ids.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

namespace vt = value_text;
using namespace card_rows;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr double kFullFrameHeight = 24.0;

// The vertical field of view, in degrees, of a focal length on a 24 mm
// frame height.
float fov_degrees_of_focal(double mm) { return float(2 * std::atan(kFullFrameHeight / 2 / mm) * 57.29577951308232); }

}  // namespace

std::u16string shading_mode_name(int32_t mode) {
    const char* name = mode >= 0 ? wire::shading_choice_name(uint32_t(mode)) : nullptr;
    return name ? utf8_to_utf16(name) : u"custom";
}

bool DisplayPanel::build_model_card(int32_t id) {
    switch (id) {
        case model_info_ids::kCard: build_model_info_card(); return true;
        case viewpoint_ids::kCard: build_viewpoint_card(); return true;
        case bookmarks_ids::kCard: build_bookmarks_card(); return true;
        case shading_ids::kCard: build_shading_card(); return true;
        case floor_ids::kCard: build_floor_card(); return true;
        default: return false;
    }
}

void DisplayPanel::build_model_info_card() {
    auto card = make_card_content(true);
    ui::Column& c = *card->content;
    add_label(c, u"MODEL", 2, 30);
    const char16_t* names[7] = {u"Format", u"Triangles", u"Vertices", u"Materials", u"Textures", u"Size", u"Up axis"};
    for (size_t i = 0; i < 7; ++i) mc.model_rows[i] = c.add(make_stat_row(names[i]));
    auto* sep = c.add(std::make_unique<ui::Separator>());
    sep->fixed_height = 14;
    add_label(c, u"H gallery \u00b7 C camera \u00b7 F floor \u00b7 0 reset \u00b7 Esc close", 2, 26);
    mc.model_tooltips_toggle = add_toggle(c, model_info_ids::kTooltips, u"Tooltips", tooltips_on);
    CardSheet* s = add_card(model_info_ids::kCard, u"Model info", 344, std::move(card));
    mc.model_entry = s->entry;
    mc.model_entry->enabled = false;
    toolbar->add(std::make_unique<ui::ToolbarDivider>());
    refresh_model_rows();
}

void DisplayPanel::build_viewpoint_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    auto* header = c.add(std::make_unique<ui::Row>());
    header->fixed_height = 30;
    header->add(make_label(u"VIEWPOINT", 2));
    mc.view_label = header->add(make_label(u"custom", 1, 2));
    mc.view_grid = add_grid(theme, c, 84, 3, 1);
    mc.parallel_toggle = add_toggle(c, viewpoint_ids::kParallel, u"Parallel (orthographic)", false);
    lens_slider = add_slider(c, viewpoint_ids::kLens, u"Lens", float(std::log(12.0)), float(std::log(400.0)), kBlue,
                             vt::lens_millimetres);
    lens_slider->value = float(std::log(focal_length_mm(0.6981317, kFullFrameHeight)));
    fov_slider = add_slider(c, viewpoint_ids::kFieldOfView, u"Field of view", fov_degrees_of_focal(400),
                            fov_degrees_of_focal(12), kBlue, vt::degrees_tenths);
    fov_slider->value = 40;
    mc.focal_grid = add_grid(theme, c, 36, 3, 2);
    focal_chips.clear();
    for (size_t i = 0; i < std::size(kFocalChips); ++i) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.0f", double(kFocalChips[i]));
        focal_chips.push_back(mc.focal_grid->add(
            make_tile(kFocalTileBase + int32_t(i), std::u16string(buffer, buffer + std::strlen(buffer)))));
    }
    mc.sensor_grid = add_grid(theme, c, 44, 3, 2);
    for (size_t i = 0; i < sensors().size(); ++i)
        mc.sensor_grid->add(make_tile(kSensorTileBase + int32_t(i), sensors()[i].caption));
    mc.sensor_grid->select(kSensorTileBase);
    mc.sensor_grid->mark_id = kSensorTileBase;
    mc.sensor_grid->marked = true;
    mc.near_auto_toggle = add_toggle(c, viewpoint_ids::kNearFromSurface, u"Near clip from nearest surface", true);
    near_clip_slider = add_slider(c, viewpoint_ids::kNearClip, u"Near clip", -2, 0, kBlue, vt::near_clip);
    near_clip_slider->value = 0;
    mc.sensor_label = add_label(c, sensors()[0].description, 2, 30);
    mc.sensor_label->alignment = 2;
    add_card(viewpoint_ids::kCard, u"Viewpoint", 304, std::move(card));
    set_lens(0.6981317f);
}

void DisplayPanel::build_bookmarks_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    add_label(c, u"BOOKMARKS", 2, 30);
    for (int32_t i = 0; i < 3; ++i) {
        auto* row = c.add(std::make_unique<ui::Row>());
        row->fixed_height = 34;
        row->gap = theme.control_gap;
        mc.bookmark_buttons[size_t(i)] = add_disabled_button(*row, kBookmarkRecallBase + i, u"empty");
        ui::Button* save = add_button(*row, kBookmarkSaveBase + i, u"Save");
        save->fixed_width = 62;
    }
    add_card(bookmarks_ids::kCard, u"Bookmarks", 304, std::move(card));
    refresh_bookmarks();
}

void DisplayPanel::build_shading_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    auto* header = c.add(std::make_unique<ui::Row>());
    header->fixed_height = 30;
    header->add(make_label(u"SHADING", 2));
    fc.shading_name = header->add(make_label(u"shaded", 1, 2));
    fc.shading_grid = add_grid(theme, c, 60, 4, 3);
    for (const wire::ShadingChoice& r : wire::SHADING_CHOICES) {
        ui::Tile* t = fc.shading_grid->add(make_tile(kShadingTileBase + int32_t(r.mode), utf8_to_utf16(r.name)));
        t->extra = 1;  // the caption's text option
    }
    fc.shading_grid->select(kShadingTileBase + shading_mode);
    const LookRange edge = look_range("wire.width");
    mc.edge_width_slider =
        add_slider(c, shading_ids::kEdgeWidth, u"Edge width", edge.lo, edge.hi, kAmber, vt::pixels_tenths);
    set_slider_clamped(mc.edge_width_slider, look.wire.width);
    mc.edge_width_slider->enabled = shading_draws_wire(shading_mode);
    add_card(shading_ids::kCard, u"Shading mode", 304, std::move(card));
    refresh_shading_label();
    add_rail_entry(toolbar_ids::kOrbitCentre, u"Set orbit centre: click the model");
    add_rail_entry(toolbar_ids::kMoveLights, u"Move lights in the view: drag a light's handle");
    add_rail_entry(toolbar_ids::kFreeCamera, u"Free camera (C)");
    add_rail_entry(toolbar_ids::kWalk, u"Walk");
}

void DisplayPanel::build_floor_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    auto* header = c.add(std::make_unique<ui::Row>());
    header->fixed_height = 30;
    header->add(make_label(u"FLOOR", 2));
    mc.floor_toggle = header->add(std::make_unique<ui::Toggle>());
    mc.floor_toggle->id = floor_ids::kFloor;
    mc.floor_toggle->label = u"Floor";
    mc.floor_toggle->fixed_width = 88;
    mc.floor_toggle->on = floor.on;
    mc.grid_toggle = header->add(std::make_unique<ui::Toggle>());
    mc.grid_toggle->id = floor_ids::kFloorGrid;
    mc.grid_toggle->label = u"Grid";
    mc.grid_toggle->fixed_width = 88;
    mc.grid_toggle->on = grid_shown;
    mc.add_floor_button = header->add(make_icon_button(floor_ids::kAddFloor, u"Add a floor of your own"));
    mc.add_floor_button->fixed_width = 28;
    auto* remove = header->add(make_icon_button(floor_ids::kRemoveFloor, u"Remove this floor"));
    remove->fixed_width = 28;
    remove->enabled = false;
    fc.remove_floor = remove;

    fc.floor_grid = add_grid(theme, c, 85, 1, 1);
    fc.floor_grid->max_columns = 4;
    for (int32_t i = 0; i < kBuiltinFloors; ++i) fc.floor_grid->add(make_tile(kFloorTileBase + i, kBuiltinFloorNames[i]));
    for (size_t n = 0; n < floor.user_floors.size() && n < kMaxUserFloors; ++n)
        fc.floor_grid->add(make_tile(kUserFloorTileBase + int32_t(n), floor.user_floors[n]->name));
    fc.floor_grid->select(kFloorTileBase + floor.builtin);

    auto* group = c.add(std::make_unique<ui::Group>());
    fc.floor_name = add_label(*group, u"", 1, 30);
    refresh_floor_name();
    auto note = make_label(u"", 2);
    note->fixed_height = 30;
    note->visible = false;
    fc.floor_note = note.get();
    fc.scale = add_slider(*group, floor_ids::kScale, u"Scale", 0.1f, 8, kBlue, vt::floor_metres);
    install_scale(*fc.scale, log_range_scale(float(std::log(0.1)), float(std::log(8.0))));
    fc.pan_x = add_slider(*group, floor_ids::kPanX, u"Pan X", -4, 4, kAmber, vt::signed_decimal);
    fc.pan_y = add_slider(*group, floor_ids::kPanY, u"Pan Y", -4, 4, kAmber, vt::signed_decimal);
    fc.rotation = add_slider(*group, floor_ids::kRotation, u"Rotation", 0, kTwoPi, kBlue, vt::turn_degrees);
    fc.height = add_slider(*group, floor_ids::kHeight, u"Height", -0.25f, 0.25f, kBlue,
                           [this](float v) { return format_offset_length(*this, v); });
    install_scale(*fc.height, signed_exp_scale([this] { return floor.height_range; }));
    mc.below_toggle = add_toggle(*group, floor_ids::kSeenFromBelow, u"Seen from below", seen_from_below);
    c.add(std::move(note));
    add_card(floor_ids::kCard, u"Floor", 396, std::move(card));
    set_floor_height_range(1, false);
    set_floor_transform(floor.transform);
    set_floor_note(floor.note);
    add_rail_entry(toolbar_ids::kShowFloor, u"Show floor");
    add_rail_entry(toolbar_ids::kGrid, u"Grid");
    add_rail_entry(toolbar_ids::kFloorAndGrid, u"Floor and grid together");
    add_rail_entry(toolbar_ids::kSceneAndTimeline, u"Scene and timeline together");
}

void DisplayPanel::refresh_shading_label() {
    if (!fc.shading_name) return;
    int32_t shading = shading_override;
    if (shading < 0 && fc.shading_grid) {
        shading = display_mode_of_command(fc.shading_grid->selected_id);
    }
    fc.shading_name->text = shading < 0 ? u"custom" : shading_mode_name(shading);
}

void DisplayPanel::refresh_model_rows() {
    for (size_t i = 0; i < mc.model_rows.size(); ++i)
        if (mc.model_rows[i]) mc.model_rows[i]->value = model_info_lines[i].empty() ? u"\u2014" : model_info_lines[i];
}

void DisplayPanel::refresh_bookmarks() {
    for (size_t i = 0; i < mc.bookmark_buttons.size(); ++i) {
        ui::Button* b = mc.bookmark_buttons[i];
        if (!b) continue;
        const bool named = i < bookmark_names.size() && !bookmark_names[i].empty();
        b->text = named ? bookmark_names[i] : u"empty";
        b->enabled = named;
        b->tooltip_text = named ? bookmark_names[i] : std::u16string();
    }
}

void DisplayPanel::set_view_names(std::vector<std::u16string> names) {
    view_names = std::move(names);
    if (!mc.view_grid) return;
    const int32_t kept = mc.view_grid->selected_id;
    mc.view_grid->clear_children();
    // Views past the family's span would take the shading tiles' ids.
    for (size_t i = 0; i < view_names.size(); ++i)
        if (const int32_t tile = family_id(kViewTileBase, int64_t(i)); tile != 0)
            mc.view_grid->add(make_tile(tile, view_names[i]));
    mc.view_grid->select(kept);
}

void DisplayPanel::select_view(int32_t n) {
    const bool valid = n >= 0 && size_t(n) < view_names.size() && family_id(kViewTileBase, n) != 0;
    if (mc.view_grid) mc.view_grid->select(valid ? kViewTileBase + n : 0);
    if (mc.view_label) mc.view_label->text = valid ? view_names[size_t(n)] : u"custom";
}

}  // namespace tarnwick::dopus
