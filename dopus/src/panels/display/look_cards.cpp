// Building the look cards, in the constructor's order: environment,
// lighting (with the gobo section), tone, effects, rendering, cartoon, pixel
// look, accumulated, volumetric and volume. The last one ends with the look
// block at its defaults and one look sync, which fills every card.
#include "panels/display/card_rows.h"
#include "panels/display/panel_queries.h"
#include "tarnwick/panels/display/look_cards.h"

#include <cmath>
#include <initializer_list>

#include "panels/display/row_builders.h"
#include "panels/display/value_formats.h"
#include "tarnwick/look/look_fields.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/panel_utils.h"
#include "tarnwick/panels/ids/accumulated_ids.h"
#include "tarnwick/panels/ids/cartoon_ids.h"
#include "tarnwick/panels/ids/effects_ids.h"
#include "tarnwick/panels/ids/environment_ids.h"
#include "tarnwick/panels/ids/lighting_ids.h"
#include "tarnwick/panels/ids/pixel_look_ids.h"
#include "tarnwick/panels/ids/rendering_ids.h"
#include "tarnwick/panels/ids/tone_ids.h"
#include "tarnwick/panels/ids/volume_ids.h"
#include "tarnwick/panels/ids/volumetric_ids.h"

namespace tarnwick::dopus {

namespace vt = value_text;

namespace {

// One full turn in radians. It bounds the sun and gobo rotation sliders, and the gobo phase slider
// runs to twice this, about 12.57.
constexpr float kTwoPi = 6.2831855f;

// A slider over a look field's own range.
ui::Slider* add_look_slider(ui::Widget& parent, int32_t id, std::u16string_view label, std::string_view field,
                            ui::Color track, ValueFormatter format) {
    // The limits are looked up by field name, so the slider and the look field share one range and
    // a change of limits is made where the field is defined. The name has to be one that
    // look_range knows.
    const LookRange range = look_range(field);
    return card_rows::add_slider(parent, id, label, range.lo, range.hi, track, std::move(format));
}

}  // namespace

namespace card_rows {

// The parent takes ownership of the slider and the returned pointer does not own it. The builders
// store that pointer in lc so that later code can reach the control, and it must not be used after
// the parent is gone.
ui::Slider* add_slider(ui::Widget& parent, int32_t id, std::u16string_view label, float lo, float hi,
                       ui::Color track, ValueFormatter format, int32_t height) {
    ui::Slider* s = parent.add(make_slider(id, label, lo, hi, track, std::move(format)));
    s->fixed_height = height;
    return s;
}

// Many labels are made with empty text and kept through the returned pointer, because their text
// depends on state that is filled in after the card is built.
ui::Label* add_label(ui::Widget& parent, std::u16string_view text, int32_t style, int32_t height) {
    ui::Label* l = parent.add(make_label(text, style));
    l->fixed_height = height;
    return l;
}

// The grid starts empty and the caller adds tiles afterwards. aspect_w and aspect_h matter as a
// ratio, not as a size in pixels: 256 by 128 asks for cells twice as wide as high, and so would 2
// by 1.
ui::Grid* add_grid(const ui::Theme& theme, ui::Widget& parent, int32_t min_cell, int32_t aspect_w, int32_t aspect_h,
                   int32_t id) {
    auto* g = parent.add(std::make_unique<ui::Grid>());
    g->id = id;
    g->gap = theme.control_gap;
    g->min_cell_width = min_cell;
    g->aspect_w = aspect_w;
    g->aspect_h = aspect_h;
    return g;
}

// Tile ids run upwards from base in caption order, so the list order is part of the meaning. With
// four backdrop captions, "colour" is base + 0 and "image" is base + 3. Inserting a caption in the
// middle shifts the id of every later tile.
void add_tiles(ui::Grid& grid, int32_t base, std::initializer_list<const char16_t*> captions) {
    int32_t i = 0;
    // The post-increment gives the first caption base itself and leaves i one past the last offset
    // used.
    for (const char16_t* c : captions) grid.add(make_tile(base + i++, c));
}

// The two flags choose extra rows. In these cards the sun, light and haze pickers ask for
// temperature, while the backdrop, ink, rim and volume pickers ask for brightness; none asks for
// both.
ui::ColorPicker* add_picker(const ui::Theme& theme, ui::Widget& parent, uint32_t base, bool temperature,
                            bool brightness, const char16_t* title) {
    auto* p = parent.add(std::make_unique<ui::ColorPicker>());
    p->title = title;
    // The title and label width are set before build() so they are already in place when the
    // picker makes its rows. The width is the sliders' own label width, which lines the picker up
    // with the sliders around it.
    p->label_width = kSliderLabelWidth;
    p->build(theme, base, temperature, brightness);
    return p;
}

// A header row: a section label and a fixed-width "On" toggle.
ui::Toggle* add_header_with_switch(ui::Widget& content, std::u16string_view title, int32_t id) {
    auto* row = content.add(std::make_unique<ui::Row>());
    row->fixed_height = 28;
    row->add(make_label(title, 2));
    auto t = std::make_unique<ui::Toggle>();
    t->id = id;
    t->label = u"On";
    t->fixed_width = 76;
    // The row owns the toggle after this move. The caller gets the toggle rather than the row,
    // since its state is what later code reads and sets.
    return row->add(std::move(t));
}

// The height is set after add_toggle returns, so it replaces whatever height that maker chose. No
// on-state is passed by the caller: a card that needs one sets it on the returned toggle.
ui::Toggle* add_plain_toggle(ui::Widget& parent, int32_t id, std::u16string_view label, int32_t height) {
    ui::Toggle* t = add_toggle(parent, id, label, false);
    t->fixed_height = height;
    return t;
}

// left and right are references to the caller's pointers and are overwritten here, so nothing
// needs to be in them beforehand. Both columns belong to the split. stack_below is the width in
// pixels under which the right column goes below the left one.
ui::Split* add_split(ui::Widget& content, ui::Column*& left, ui::Column*& right, int32_t stack_below) {
    auto* split = content.add(std::make_unique<ui::Split>());
    split->gap = 16;
    split->stack_below = stack_below;
    left = split->add(std::make_unique<ui::Column>());
    right = split->add(std::make_unique<ui::Column>());
    return split;
}

}  // namespace card_rows

using namespace card_rows;

// The table order is an interface: a preset's index is the number matching_volume_preset() returns
// and the offset of its tile id in build_volume_card(). Soot, at index 4, has the tile
// kVolumePresetBase + 4. Each row gives caption, density, colour, droplet size and glow.
const std::array<VolumePreset, 7>& volume_presets() {
    // The table is built on the first call and lives until the program ends, so the returned
    // reference stays valid and callers may keep it.
    static const std::array<VolumePreset, 7> presets = {{
        {u"Cloud", 1, {0.99f, 0.99f, 0.99f}, 20, 1},
        {u"Fog", 0.3f, {0.95f, 0.95f, 0.95f}, 8, 1},
        {u"Steam", 0.6f, {0.97f, 0.97f, 0.97f}, 12, 1},
        {u"Smoke", 1, {0.55f, 0.55f, 0.55f}, 5, 1},
        {u"Soot", 2, {0.12f, 0.12f, 0.12f}, 5, 1},
        {u"Fire", 1, {0.45f, 0.42f, 0.4f}, 5, 1.5f},
        {u"Dust", 0.8f, {0.72f, 0.6f, 0.44f}, 30, 1},
    }};
    return presets;
}

// Finds which preset the current volume settings equal. Density, the three colour channels,
// droplet size and glow all have to agree; other volume settings are ignored. Density 1, colour
// 0.55 three times, droplets 5 and glow 1 gives 3, Smoke. Changing the droplets to 6 gives -1.
int32_t matching_volume_preset(const LookSettings::Volume& v) {
    const auto& presets = volume_presets();
    for (size_t i = 0; i < presets.size(); ++i) {
        const VolumePreset& p = presets[i];
        // The floats are compared exactly, which works for values copied from the table. A slider
        // that lands a hair away from a preset value counts as a custom setting. No two rows are
        // equal, so at most one can match.
        if (p.density == v.density && p.colour[0] == v.colour[0] && p.colour[1] == v.colour[1] &&
            p.colour[2] == v.colour[2] && p.droplets == v.droplet_um && p.glow == v.glow)
            return int32_t(i);
    }
    // No row matched, so the settings are custom. Callers have to test for -1 before adding the
    // result to a tile base or using it as an index.
    return -1;
}

// The last number in each row is the sensor height in millimetres, because the fit is vertical.
// The Super 35 row keeps 18.66 while its text rounds it to 18.7, so calculations should take the
// number and not the text.
const std::array<SensorInfo, 5>& sensors() {
    static const std::array<SensorInfo, 5> list = {{
        {u"FF", u"36 \u00d7 24 mm full frame, vertical fit", 24.0f},
        {u"S35", u"24.9 \u00d7 18.7 mm Super 35, vertical fit", 18.66f},
        {u"APS-C", u"23.6 \u00d7 15.6 mm APS-C, vertical fit", 15.6f},
        {u"M4/3", u"17.3 \u00d7 13 mm Four Thirds, vertical fit", 13.0f},
        {u"Phone", u"9.8 \u00d7 7.4 mm phone, vertical fit", 7.4f},
    }};
    return list;
}

// Turns a vertical field of view in radians into a focal length for a sensor h millimetres high:
// half the height divided by the tangent of half the angle. A field of view of 0.698 (40 degrees)
// on a 24 mm high sensor gives 12 / 0.364, about 33 mm.
double focal_length_mm(double fov, double h) {
    // Written as a negated test so that NaN is caught along with infinity, zero and negative
    // heights. All of them fall back to 24, the full-frame height.
    if (!(std::isfinite(h) && h > 0)) h = 24;
    double t = std::tan(fov / 2);
    // A zero angle would divide by zero and one somewhat past half a turn would give a negative
    // length. Such input, and NaN, uses a half angle of 20 degrees instead, so the result stays
    // finite and positive for any ordinary sensor height.
    if (!(std::isfinite(t) && t > 0)) t = std::tan(0.3490658);
    return (h / 2) / t;
}

// The parameter is a reference to an array of exactly four values, so a shorter or longer table
// does not compile. That matches the four captions in each texture row of the rendering card.
int32_t texture_choice(const int32_t (&values)[4], int32_t value) {
    return chip_for_value(0, {values[0], values[1], values[2], values[3]}, value);
}

// Builds the one card that belongs to id and returns whether there was one. Each builder stores
// its controls in lc, and the volume case then syncs all of them, so the volume card has to be
// asked for after the others. A new look card needs its case here and its call before that one.
bool DisplayPanel::build_look_card(int32_t id) {
    switch (id) {
        case environment_ids::kCard: build_environment_card(); return true;
        case lighting_ids::kCard: build_lighting_card(); return true;
        case tone_ids::kCard: build_tone_card(); return true;
        case effects_ids::kCard: build_effects_card(); return true;
        case rendering_ids::kCard: build_rendering_card(); return true;
        case cartoon_ids::kCard: build_cartoon_card(); return true;
        case pixel_look_ids::kCard: build_pixel_card(); return true;
        case accumulated_ids::kCard: build_accumulated_card(); return true;
        case volumetric_ids::kCard: build_volumetric_card(); return true;
        case volume_ids::kCard:
            build_volume_card();
            // The last look card: every look card takes the default look.
            look = default_look_settings();
            // The sync follows the assignment because it shows what look holds; the other way
            // round the controls would show the values from before the reset.
            sync_look_controls();
            return true;
        // Not a look card. Nothing has been built or changed, so the caller can try the id
        // elsewhere.
        default: return false;
    }
}

// lc receives raw pointers into the tree under card->content. The tree is handed to add_card() at
// the end, which moves ownership but not the controls, so the pointers still hold afterwards.
void DisplayPanel::build_environment_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;

    auto* header = c.add(std::make_unique<ui::Row>());
    header->fixed_height = 30;
    header->add(make_label(u"ENVIRONMENT", 2));
    lc.add_hdri_button = header->add(make_icon_button(environment_ids::kAddHdris, u"Add your own HDRIs"));
    lc.add_hdri_button->fixed_width = 28;
    lc.remove_hdri_button = header->add(make_icon_button(environment_ids::kRemoveHdri, u"Remove this HDRI"));
    lc.remove_hdri_button->fixed_width = 28;
    lc.remove_hdri_button->enabled = false;
    header->add(make_label(u"H", 2, 2, 28));

    // The cells are twice as wide as high, the shape of a full latitude-longitude panorama. The
    // grid is empty until fill_environment_tiles() runs further down.
    lc.environment_grid = add_grid(theme, c, 170, 256, 128, environment_ids::kEnvironments);
    lc.environment_grid->pad_right = 10;
    lc.environment_name = add_label(c, u"", 1, 30);
    auto* progress = c.add(std::make_unique<ui::Progress>());
    progress->fixed_height = 12;
    progress->visible = false;
    lc.environment_progress = progress;
    // The panel may already hold a note when the card is built, so the label starts with that text
    // instead of an empty one, and is hidden when there is nothing to say.
    lc.environment_note = add_label(c, environment_note, 0, 24);
    lc.environment_note->visible = !environment_note.empty();

    auto* sun = c.add(std::make_unique<ui::Group>());
    // The angle is held in radians over one full turn, and the formatter turns it into degrees for
    // display. Code that sets this slider has to pass radians.
    lc.sun_slider = sun->add(make_slider(environment_ids::kSun, u"Sun", 0, kTwoPi, kAmber, vt::turn_degrees));
    lc.sun_colour = add_picker(theme, *sun, kSunColourBase, true, false);

    auto* lit = c.add(std::make_unique<ui::Group>());
    lc.environment_lights_toggle = add_plain_toggle(*lit, environment_ids::kLightsTheModel, u"Lights the model");
    lc.environment_strength =
        add_look_slider(*lit, environment_ids::kStrength, u"Strength", "env.intensity", kAmber, vt::decimal);

    // The backdrop group is filled while still detached and joins the card at the end of this
    // block. The pointers stored in lc meanwhile stay good, because the later move hands over the
    // group without copying it.
    auto backdrop = std::make_unique<ui::Group>();
    auto* brow = backdrop->add(std::make_unique<ui::Row>());
    brow->fixed_height = 24;
    brow->add(make_label(u"BACKDROP", 2));
    lc.add_backdrop_button =
        brow->add(make_icon_button(environment_ids::kAddBackdropImages, u"Add your own backdrop images"));
    lc.add_backdrop_button->fixed_width = 28;
    lc.backdrop_kind_grid = add_grid(theme, *backdrop, 80, 3, 1);
    add_tiles(*lc.backdrop_kind_grid, kBackdropKindBase, {u"colour", u"gradient", u"map", u"image"});
    // The colour tile has offset 0, so the base id itself selects it. This has to come after
    // add_tiles, which creates the tile. The image grid below starts hidden to match, as a plain
    // colour needs no picture.
    lc.backdrop_kind_grid->select(kBackdropKindBase);
    // The 160 by 90 ratio gives 16:9 thumbnails. No tiles are added here, unlike in the kind grid
    // above.
    lc.backdrop_image_grid = add_grid(theme, *backdrop, 106, 160, 90, environment_ids::kBackdropImages);
    lc.backdrop_image_grid->pad_right = 10;
    lc.backdrop_image_grid->visible = false;
    lc.backdrop_note = add_label(*backdrop, u"", 0, 24);
    lc.backdrop_note->visible = false;
    lc.backdrop_colour = add_picker(theme, *backdrop, kBackdropColourBase, false, true);
    lc.backdrop_falloff =
        add_look_slider(*backdrop, environment_ids::kBackdropFalloff, u"Falloff", "backdrop.fall", kBlue, vt::percent);
    lc.backdrop_blend =
        add_look_slider(*backdrop, environment_ids::kBackdropBlend, u"Blend", "backdrop.blend", kAmber, vt::percent);
    lc.backdrop_stops =
        add_look_slider(*backdrop, environment_ids::kBackdropStops, u"Stops", "backdrop.ev", kAmber, vt::ev);
    lc.backdrop_blur =
        add_look_slider(*backdrop, environment_ids::kBackdropBlur, u"Blur", "backdrop.blur", kBlue, vt::percent);
    // Adding the group here puts it below the sun and lighting groups. add() returns the group
    // itself, which lets later code treat the whole backdrop section as one.
    lc.backdrop_group = c.add(std::move(backdrop));

    // The grid has no tiles yet, so the choice is recorded as a requested id before the tiles are
    // filled in, rather than selected the way the fixed grids do it.
    lc.environment_grid->requested_id = kEnvironmentTileBase + environment_choice;
    fill_environment_tiles();
    add_card(environment_ids::kCard, u"Environment", 396, std::move(card));
    // The name label was created empty. It is filled last, when the tiles and the card are in
    // place.
    refresh_environment_name();
}

// The left column edits the three-point rig and the right one holds light groups, shadows, lamp
// setup and the gobo. Some controls take their first state from lighting as they are made; the
// closing refresh_lighting() brings the card into line with the final state.
void DisplayPanel::build_lighting_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;

    auto* header = c.add(std::make_unique<ui::Row>());
    header->fixed_height = 28;
    header->add(make_label(u"LIGHTING", 2));
    lc.lights_rig_toggle = header->add(std::make_unique<ui::Toggle>());
    lc.lights_rig_toggle->id = lighting_ids::kPointLights;
    lc.lights_rig_toggle->label = u"Point lights";
    lc.lights_rig_toggle->fixed_width = 146;
    lc.lighting_status = add_label(c, u"", 2, 22);

    ui::Column *left = nullptr, *right = nullptr;
    // 780 px wide the card shows its two columns side by side, 396 px wide
    // one above the other.
    add_split(c, left, right, 560);

    auto* rings_group = left->add(std::make_unique<ui::Group>());
    auto* rings_row = rings_group->add(std::make_unique<ui::Row>());
    rings_row->fixed_height = 214;
    rings_row->gap = theme.control_gap;
    lc.light_rings = rings_row->add(std::make_unique<ui::OrbitRings>());
    lc.light_rings->id = lighting_ids::kRings;
    lc.light_rings->fixed_width = 196;
    auto* toggles = rings_row->add(std::make_unique<ui::Column>());
    const char16_t* names[3] = {u"Key", u"Fill", u"Rim"};
    // One index ties three things together: key, fill and rim are 0, 1 and 2 in the names, in
    // lc.light_toggles and in the ids counted from kLightToggleBase. Reordering the names alone
    // would leave the captions on the wrong lights.
    for (int32_t k = 0; k < 3; ++k) lc.light_toggles[size_t(k)] = add_plain_toggle(*toggles, kLightToggleBase + k, names[k], 34);

    auto* editor = left->add(std::make_unique<ui::Group>());
    lc.light_title = add_label(*editor, u"", 1, 24);
    lc.light_colour = add_picker(theme, *editor, kLightColourBase, true, false);
    lc.light_distance = add_slider(*editor, lighting_ids::kDistance, u"Distance", 1.1f, 8, kAmber, vt::times_tenths);
    lc.light_intensity = add_slider(*editor, lighting_ids::kIntensity, u"Intensity", 0, 4096, kAmber, vt::times_or_off);
    // The track runs in stops from 0.0625 to 4096, that is from 2 to the power -4 up to 2 to the
    // power 12, sixteen doublings. On a plain linear track an intensity of 1 would sit 1/4096 of
    // the way along, too close to the end to set by hand.
    track_in_stops(lc.light_intensity, 0.0625f, 4096);
    lc.light_size = add_slider(*editor, lighting_ids::kSize, u"Size", 0.02f, 1, kBlue, vt::times);

    ui::Group* drive = add_section(*left, u"DRIVE BY");
    lc.drive_grid = add_grid(theme, *drive, 100, 4, 1, lighting_ids::kDriveSources);
    // "None" has offset 0 and is the one source tile made here. The column of drive sliders starts
    // hidden, since without a source there is nothing to map.
    lc.drive_grid->add(make_tile(kDriveTileBase, u"None"));
    lc.drive_column = drive->add(std::make_unique<ui::Column>());
    lc.drive_column->visible = false;
    lc.drive_near = add_slider(*lc.drive_column, lighting_ids::kDriveNear, u"Near", 0, 8, kBlue, vt::times_tenths);
    lc.drive_far = add_slider(*lc.drive_column, lighting_ids::kDriveFar, u"Far", 0, 8, kBlue, vt::times_tenths);
    // At near and At far are light intensities, so they share the range, the formatter and the
    // stops track of the Intensity slider. Near and Far above are in the units of the driving
    // value and keep a linear track.
    lc.drive_at_near =
        add_slider(*lc.drive_column, lighting_ids::kDriveAtNear, u"At near", 0, 4096, kAmber, vt::times_or_off);
    lc.drive_at_far =
        add_slider(*lc.drive_column, lighting_ids::kDriveAtFar, u"At far", 0, 4096, kAmber, vt::times_or_off);
    track_in_stops(lc.drive_at_near, 0.0625f, 4096);
    track_in_stops(lc.drive_at_far, 0.0625f, 4096);

    auto* groups = right->add(std::make_unique<ui::Group>());
    lc.file_lights_toggle = add_plain_toggle(*groups, lighting_ids::kFileLights, u"File");
    // The state comes from the panel's lighting block and not from look, so the look sync that
    // ends card building is not relied on for it.
    lc.file_lights_toggle->on = lighting.file_lights_on;
    lc.glowing_lights_toggle = add_plain_toggle(*groups, lighting_ids::kGlowingLights, u"Glowing");
    lc.glowing_lights_toggle->on = lighting.glowing_lights_on;
    for (ui::Toggle* t : {lc.file_lights_toggle, lc.glowing_lights_toggle}) t->hint = u"The whole group on or off";
    lc.limit_text = add_label(*groups, u"", 0, 24);
    lc.limit_text->visible = false;

    ui::Group* shadows = add_section(*right, u"SHADOWS");
    // Adds a stepper to the SHADOWS group, so the order of the calls is the order on the card: the
    // two toggles made between them land between Casting and Soft. The minimum is always 0 and hi
    // is inclusive. box is the width of the value column, wider for Soft because it shows words.
    auto stepper = [&](int32_t id, std::u16string_view label, int32_t hi, int32_t value, int32_t box,
                       std::u16string_view tip, std::u16string_view minus, std::u16string_view plus) {
        auto* s = shadows->add(std::make_unique<ui::Stepper>());
        s->id = id;
        s->label = label;
        s->minimum = 0;
        s->maximum = hi;
        s->value = value;
        s->fixed_height = 32;
        s->value_column = box;
        s->value_tip = tip;
        s->minus_tip = minus;
        s->plus_tip = plus;
        return s;
    };
    lc.shadow_casters_stepper = stepper(lighting_ids::kCasting, u"Casting", 16, lighting.shadow_casters, 52,
                                        u"Lamps and spots that cast shadows at once", u"One fewer light casts a shadow",
                                        u"One more light casts a shadow");
    lc.shadows_toggle = add_plain_toggle(*shadows, lighting_ids::kShadows, u"Shadows");
    lc.shadows_toggle->hint = u"All shadows on or off";
    lc.contact_shadows_toggle = add_plain_toggle(*shadows, lighting_ids::kContactShadows, u"Contact shadows");
    lc.contact_shadows_toggle->on = lighting.contact_shadows_on;
    lc.contact_shadows_toggle->hint = u"Darkens where a part meets a surface";
    lc.soft_shadows_stepper = stepper(lighting_ids::kSoft, u"Soft", 3, lighting.shadow_soft_level, 64,
                                      u"Softens shadow edges while the camera moves", u"Less softening while moving",
                                      u"More softening while moving");
    // One name for each value from 0 to 3, matching the maximum of 3 passed above. Raising the
    // maximum calls for another name here.
    lc.soft_shadows_stepper->value_names = {u"Off", u"Main", u"Distance", u"All"};
    auto* link_row = shadows->add(std::make_unique<ui::Row>());
    // lc keeps the row rather than the link, so the link can be shown or hidden together with its
    // line.
    lc.rendering_link_row = link_row;
    auto link = std::make_unique<ui::Link>();
    link->id = lighting_ids::kRenderingCardLink;
    link->text = u"Rendering card";
    link_row->add(std::move(link));

    // A column inside the right column that holds setup, falloff, emitters, shadow softness and
    // the gobo, in that order below the SHADOWS group.
    auto* lamps = right->add(std::make_unique<ui::Column>());
    ui::Group* setup = add_section(*lamps, u"SETUP");
    lc.setup_grid = add_grid(theme, *setup, 100, 4, 1);
    // Tile offsets are indices into lighting_setups(), so the first tile stands for setup 0, the
    // one applied at the end of this method.
    for (size_t i = 0; i < lighting_setups().size(); ++i)
        lc.setup_grid->add(make_tile(kSetupTileBase + int32_t(i), lighting_setups()[i].caption));
    ui::Group* falloff = add_section(*lamps, u"FALLOFF");
    lc.falloff_grid = add_grid(theme, *falloff, 80, 3, 1);
    add_tiles(*lc.falloff_grid, kFalloffTileBase, {u"windowed", u"1/d\u00b2", u"linear", u"flat"});
    lc.emitters_group = add_section(*lamps, u"EMITTERS");
    lc.emitters_group->visible = false;
    // The slider holds an exponent and not the factor. Its range of -4 to 10 means 1/16 to 1024
    // times, with 0 leaving the emitters at their own strength.
    lc.emitter_strength = add_slider(*lc.emitters_group, lighting_ids::kEmitterStrength, u"Strength", -4, 10, kAmber,
                                     vt::power_of_two_times);
    ui::Group* soft = add_section(*lamps, u"SHADOW");
    lc.lamp_softness =
        add_slider(*soft, lighting_ids::kLampSoftness, u"Softness", 0.001f, 0.08f, kBlue, vt::full_angle);

    // The gobo section.
    auto* gobo = lamps->add(std::make_unique<ui::Group>());
    auto* grow = gobo->add(std::make_unique<ui::Row>());
    grow->fixed_height = 24;
    grow->add(make_label(u"GOBO", 2));
    lc.add_gobo_button = grow->add(
        make_icon_button(lighting_ids::kAddGoboImages, u"Add your own gobo images - greyscale, white passes light"));
    lc.add_gobo_button->fixed_width = 28;
    lc.remove_gobo_button = grow->add(make_icon_button(lighting_ids::kRemoveGoboImage, u"Remove this gobo image"));
    lc.remove_gobo_button->fixed_width = 28;
    lc.remove_gobo_button->enabled = false;
    lc.gobo_kind_grid = add_grid(theme, *gobo, 80, 3, 1);
    // Each pattern carries its own kind number because the numbers skip 1. add_tiles() would
    // number them by position and give stripes kGoboKindBase + 1 instead of + 2. Kind 1 has no
    // tile in this grid.
    const std::pair<int32_t, const char16_t*> patterns[] = {
        {0, u"none"}, {2, u"stripes"}, {3, u"window"}, {4, u"dapple"}, {5, u"caustics"}, {6, u"leaves"}};
    for (const auto& [kind, caption] : patterns) lc.gobo_kind_grid->add(make_tile(kGoboKindBase + kind, caption));
    lc.gobo_picture_grid = add_grid(theme, *gobo, 64, 256, 256, lighting_ids::kGoboPictures);
    lc.gobo_picture_grid->visible = false;
    lc.gobo_note = add_label(*gobo, u"", 0, 24);
    lc.gobo_note->visible = false;
    // The sliders are gathered in a detached column and added to the gobo group afterwards, so
    // lc.gobo_sliders can show or hide all of them at once.
    auto sliders = std::make_unique<ui::Column>();
    lc.gobo_repeat = add_slider(*sliders, lighting_ids::kGoboRepeat, u"Repeat", 0, 8, kAmber, vt::repeat);
    lc.gobo_outside = add_slider(*sliders, lighting_ids::kGoboOutside, u"Outside", 0, 1, kBlue, vt::outside);
    // The slider holds the natural logarithm of the scale, about -2.30 to 2.08 for 0.1 to 8 times,
    // so equal travel multiplies the scale by an equal factor. A value of 0 means 1 times. Code
    // that writes this slider must take the logarithm, and code that reads it must apply exp.
    lc.gobo_scale =
        add_slider(*sliders, lighting_ids::kGoboScale, u"Scale", std::log(0.1f), std::log(8.0f), kBlue, vt::exp_times);
    lc.gobo_pan_x = add_slider(*sliders, lighting_ids::kGoboPanX, u"Pan X", -4, 4, kAmber, vt::signed_decimal);
    lc.gobo_pan_y = add_slider(*sliders, lighting_ids::kGoboPanY, u"Pan Y", -4, 4, kAmber, vt::signed_decimal);
    lc.gobo_rotation =
        add_slider(*sliders, lighting_ids::kGoboRotation, u"Rotation", 0, kTwoPi, kBlue, vt::turn_degrees);
    lc.gobo_softness = add_slider(*sliders, lighting_ids::kGoboSoftness, u"Softness", 0, 1, kBlue, vt::percent);
    // The range stops at 5 percent, so this slider cannot fade the gobo out completely. The "none"
    // tile is the way to remove it.
    lc.gobo_strength = add_slider(*sliders, lighting_ids::kGoboStrength, u"Strength", 0.05f, 1, kAmber, vt::percent);
    lc.gobo_phase = add_slider(*sliders, lighting_ids::kGoboPhase, u"Phase", 0, 2 * kTwoPi, kBlue, vt::decimal);
    lc.gobo_sliders = gobo->add(std::move(sliders));

    add_card(lighting_ids::kCard, u"Lighting", 396, std::move(card));
    // The controls have to exist before the setup is applied. The rig is switched off after that,
    // so it ends up off whatever the setup leaves in it, and the refresh comes last to show the
    // result of both steps.
    apply_lighting_setup(0);
    // The rig holds the three-point values, but the automatic rig lights.
    lighting.rig.master = false;
    refresh_lighting();
}

// Gamma, operator and channel get their starting values right here, unlike the controls on the
// effects card, which are created without any.
void DisplayPanel::build_tone_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    add_label(c, u"TONE", 2, 28);
    auto* g = c.add(std::make_unique<ui::Group>());
    lc.exposure_slider = add_slider(*g, tone_ids::kExposure, u"Exposure", -5, 5, kAmber, vt::ev);
    // This replaces the vt::ev formatter passed a line earlier, so the readout can take in an
    // offset held by the panel. The lambda captures this and reads the panel each time it runs, so
    // the slider must not outlive the panel.
    lc.exposure_slider->format = [this](float v) { return format_ev_with_offset(*this, v); };
    lc.gamma_slider = add_slider(*g, tone_ids::kGamma, u"Gamma", 1, 3, kBlue, vt::decimal);
    lc.gamma_slider->value = 2.2f;
    ui::Group* op = add_section(c, u"OPERATOR");
    lc.operator_grid = add_grid(theme, *op, 52, 2, 1);
    lc.operator_grid->max_columns = 4;
    // The offset of a tile is the operator number given to tone_operator_name(), 0 to 3. Four
    // tiles and max_columns of 4 let them share one row when there is room. Operator 2 is selected
    // next, once its tile exists.
    for (int32_t n = 0; n < 4; ++n) lc.operator_grid->add(make_tile(kOperatorTileBase + n, tone_operator_name(n)));
    lc.operator_grid->select(kOperatorTileBase + 2);
    ui::Group* ch = add_section(c, u"CHANNEL");
    lc.channel_grid = add_grid(theme, *ch, 32, 1, 1);
    lc.channel_grid->max_columns = 6;
    lc.channel_grid->fixed_cell_height = 34;
    // The offsets are 0 for RGB, 1 to 4 for the single channels R, G, B and A, and 5 for
    // luminance. Six tiles with a limit of six columns can fit on one row.
    add_tiles(*lc.channel_grid, kChannelTileBase, {u"RGB", u"R", u"G", u"B", u"A", u"Lum"});
    lc.channel_grid->select(kChannelTileBase);
    add_card(tone_ids::kCard, u"Tone: exposure, gamma, operator, channel", 320, std::move(card));
}

// No control here is given a value; the sliders get just their ranges from the look fields. The
// values arrive with the look sync after the volume card, so until then the card does not reflect
// the look.
void DisplayPanel::build_effects_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    add_label(c, u"EFFECTS", 2, 28);
    ui::Column *left = nullptr, *right = nullptr;
    // Side by side at 628 px, stacked at 320 px.
    add_split(c, left, right, 460);

    ui::Group* bloom = add_section(*left, u"BLOOM");
    lc.bloom_strength =
        add_look_slider(*bloom, effects_ids::kBloomStrength, u"Strength", "bloom.strength", kAmber, vt::decimal);
    lc.bloom_threshold =
        add_look_slider(*bloom, effects_ids::kBloomThreshold, u"Threshold", "bloom.threshold", kAmber, vt::decimal);
    lc.bloom_size = add_look_slider(*bloom, effects_ids::kBloomSize, u"Size", "bloom.size", kAmber, vt::times);
    lc.bloom_background_toggle = add_plain_toggle(*bloom, effects_ids::kBackgroundGlows, u"Background glows");
    ui::Group* ao = add_section(*left, u"AMBIENT OCCLUSION");
    lc.ao_strength =
        add_look_slider(*ao, effects_ids::kOcclusionStrength, u"Strength", "ao.strength", kBlue, vt::decimal);
    lc.ao_radius = add_look_slider(*ao, effects_ids::kOcclusionRadius, u"Radius", "ao.radius", kBlue, vt::percent);
    ui::Group* gi = add_section(*left, u"GLOBAL ILLUMINATION");
    lc.gi_toggle = add_plain_toggle(*gi, effects_ids::kBouncedLight, u"Bounced light");
    ui::Group* dof = add_section(*left, u"DEPTH OF FIELD");
    lc.dof_toggle = add_plain_toggle(*dof, effects_ids::kDepthOfField, u"Depth of field");
    lc.dof_focus = add_look_slider(*dof, effects_ids::kFocus, u"Focus", "dof.focus", kBlue, vt::signed_decimal);
    lc.dof_range = add_look_slider(*dof, effects_ids::kRange, u"Range", "dof.range", kBlue, vt::percent);
    lc.dof_strength =
        add_look_slider(*dof, effects_ids::kStrength, u"Strength", "dof.strength", kBlue, vt::percent_tenths);
    auto* aperture = dof->add(std::make_unique<ui::Column>());
    add_label(*aperture, u"APERTURE", 2, kSectionHeight);
    lc.aperture_grid = add_grid(theme, *aperture, 56, 2, 1);
    // The offset is not the number of sides. "round" is 0 and "3" is 1, so from there on the
    // number of sides is the offset plus 2: "9" is at offset 7. Code that turns a tile id into an
    // aperture shape has to allow for this.
    add_tiles(*lc.aperture_grid, kApertureTileBase, {u"round", u"3", u"4", u"5", u"6", u"7", u"8", u"9"});
    lc.aperture_rotation = add_look_slider(*aperture, effects_ids::kApertureRotation, u"Rotation", "dof.rotation",
                                           kBlue, vt::turn_degrees);

    ui::Group* lines = add_section(*right, u"LINES");
    lc.silhouettes_toggle = add_plain_toggle(*lines, effects_ids::kSilhouettes, u"Silhouettes");
    lc.creases_toggle = add_plain_toggle(*lines, effects_ids::kCreases, u"Creases");
    lc.against_background_toggle = add_plain_toggle(*lines, effects_ids::kAgainstBackground, u"Against background");
    lc.line_thickness =
        add_look_slider(*lines, effects_ids::kLineThickness, u"Thickness", "line.thickness", kAmber, vt::pixels_tenths);
    lc.line_opacity =
        add_look_slider(*lines, effects_ids::kLineOpacity, u"Opacity", "line.opacity", kAmber, vt::percent);
    lc.line_angle = add_look_slider(*lines, effects_ids::kLineAngle, u"Angle", "line.angle", kAmber, vt::degrees);
    lc.ink_colour = add_picker(theme, *lines, kInkColourBase, false, true, u"INK COLOUR");
    auto* style = lines->add(std::make_unique<ui::Column>());
    add_label(*style, u"LINE STYLE", 2, kSectionHeight);
    lc.line_style_grid = add_grid(theme, *style, 84, 2, 1);
    add_tiles(*lc.line_style_grid, kLineStyleTileBase, {u"solid", u"dashed", u"dotted"});
    ui::Group* aa = add_section(*right, u"ANTIALIASING");
    lc.antialiasing_grid = add_grid(theme, *aa, 60, 5, 2);
    // These offsets are positions too, not sample counts: "2x" is at 2 by coincidence, but "4x" is
    // at 3. The note below starts empty and is kept in lc for later text.
    add_tiles(*lc.antialiasing_grid, kAntialiasTileBase, {u"off", u"jitter", u"2x", u"4x"});
    lc.antialiasing_note = add_label(*aa, u"", 0, 22);
    add_card(effects_ids::kCard, u"Effects", 320, std::move(card));
}

void DisplayPanel::build_rendering_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    add_label(c, u"RENDERING", 2, 28);
    auto* note = c.add(std::make_unique<ui::Prose>());
    note->visible = false;
    lc.traced_note = note;
    // The position in this table is also the index in lc.traced_toggles, so Key shadow is toggle
    // 1. Code that uses the index depends on this order, while the ids travel with their captions.
    const std::pair<int32_t, const char16_t*> traced[] = {
        {rendering_ids::kAmbientOcclusion, u"Ambient occlusion"},
        {rendering_ids::kKeyShadow, u"Key shadow"},
        {rendering_ids::kSpecularOcclusion, u"Specular occlusion"},
        {rendering_ids::kTransmission, u"Transmission"}};
    // The count is written out as 4 to match the table above. A fifth row would be left out unless
    // this number, and the room in lc.traced_toggles, grew with it.
    for (size_t i = 0; i < 4; ++i) lc.traced_toggles[i] = add_plain_toggle(c, traced[i].first, traced[i].second);
    ui::Group* tex = add_section(c, u"TEXTURES");
    // A caption's position stands for the choice, so each list must stay in step with the four
    // values its setting is looked up in by texture_choice(). The special entry is last in the
    // first list ("file") and first in the other two ("auto").
    const std::u16string_view largest[4] = {u"1K", u"2K", u"4K", u"file"};
    const std::u16string_view smallest[4] = {u"auto", u"256", u"512", u"1K"};
    const std::u16string_view budget[4] = {u"auto", u"1 GB", u"2 GB", u"4 GB"};
    // The three rows have separate id bases, so equal captions such as "1K" under Largest and
    // Smallest remain distinct tiles.
    lc.texture_largest_grid = add_texture_choice(theme, *tex, u"Largest", kTextureLargestBase, largest);
    lc.texture_smallest_grid = add_texture_choice(theme, *tex, u"Smallest", kTextureSmallestBase, smallest);
    lc.texture_budget_grid = add_texture_choice(theme, *tex, u"Budget", kTextureBudgetBase, budget);
    add_card(rendering_ids::kCard, u"Traced effects", 320, std::move(card));
}

void DisplayPanel::build_cartoon_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    // The switch for the whole effect sits in the header, apart from the sections below that shape
    // it. The accumulated and volumetric cards are laid out the same way.
    lc.cartoon_on = add_header_with_switch(c, u"CARTOON", cartoon_ids::kCartoon);
    ui::Column *left = nullptr, *right = nullptr;
    // Side by side at 628 px, stacked at 320 px.
    add_split(c, left, right, 460);
    ui::Group* paint = add_section(*left, u"PAINT");
    lc.cartoon_flatten =
        add_look_slider(*paint, cartoon_ids::kFlatten, u"Flatten", "cartoon.flatten", kBlue, vt::percent_or_off);
    ui::Group* cel = add_section(*left, u"CEL");
    lc.cel_bands = add_look_slider(*cel, cartoon_ids::kBands, u"Bands", "cartoon.bands", kBlue, vt::count_or_off);
    lc.cel_softness =
        add_look_slider(*cel, cartoon_ids::kSoftness, u"Softness", "cartoon.softness", kBlue, vt::percent);
    ui::Group* rim = add_section(*left, u"RIM");
    lc.rim_strength = add_look_slider(*rim, cartoon_ids::kRim, u"Rim", "cartoon.rim", kBlue, vt::decimal_or_off);
    lc.rim_width = add_look_slider(*rim, cartoon_ids::kRimWidth, u"Rim width", "cartoon.rim_width", kBlue, vt::percent);
    lc.rim_colour = add_picker(theme, *rim, kRimColourBase, false, true, u"COLOUR");
    ui::Group* half = add_section(*right, u"HALFTONE");
    lc.halftone_strength =
        add_look_slider(*half, cartoon_ids::kHalftone, u"Halftone", "cartoon.halftone", kBlue, vt::percent_or_off);
    lc.halftone_dot_size =
        add_look_slider(*half, cartoon_ids::kDotSize, u"Dot size", "cartoon.halftone_scale", kBlue, vt::pixels_tenths);
    lc.halftone_angle = add_look_slider(*half, cartoon_ids::kScreenAngle, u"Screen angle", "cartoon.halftone_angle",
                                        kBlue, vt::degrees);
    auto* pattern = half->add(std::make_unique<ui::Column>());
    add_label(*pattern, u"PATTERN", 2, kSectionHeight);
    lc.halftone_pattern_grid = add_grid(theme, *pattern, 84, 2, 1);
    add_tiles(*lc.halftone_pattern_grid, kHalftoneTileBase, {u"dots", u"lines", u"cross"});
    ui::Group* post = add_section(*right, u"POSTERISE");
    lc.posterise_levels =
        add_look_slider(*post, cartoon_ids::kLevels, u"Levels", "cartoon.posterize", kBlue, vt::count_or_off);
    // The card is added at 628 px, above the split's limit of 460, so it opens with two columns.
    // The effects card has the same limit but is added at 320 px and opens stacked.
    add_card(cartoon_ids::kCard, u"Cartoon", 628, std::move(card));
}

void DisplayPanel::build_pixel_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    add_label(c, u"PIXEL", 2, kSectionHeight);
    // The toggles on this card come straight from add_toggle() and keep the height it gives them,
    // instead of the fixed height that add_plain_toggle() sets.
    lc.pixel_look_toggle = add_toggle(c, pixel_look_ids::kPixelLook, u"Pixel look", false);
    lc.pixel_height = add_look_slider(c, pixel_look_ids::kHeight, u"Height", "pixel.height", kBlue, vt::rounded_pixels);
    lc.palette_grid = add_grid(theme, c, 84, 2, 1);
    // The palette is identified by position, 0 to 2, so a new one belongs at the end if existing
    // ids are to keep their meaning.
    add_tiles(*lc.palette_grid, kPaletteTileBase, {u"Model", u"PICO-8", u"Endesga 32"});
    lc.pixel_colours = add_look_slider(c, pixel_look_ids::kColours, u"Colours", "pixel.colours", kBlue, vt::rounded);
    lc.pixel_dither = add_toggle(c, pixel_look_ids::kDither, u"Dither", false);
    lc.pixel_outline = add_toggle(c, pixel_look_ids::kOutline, u"Outline", true);
    add_card(pixel_look_ids::kCard, u"Pixel look", 300, std::move(card));
}

// The controls go straight down one column with no split. The lens sliders write accum fields,
// separate from the dof fields behind the depth of field section on the effects card, so the two
// sets do not share values.
void DisplayPanel::build_accumulated_card() {
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    lc.accumulate_on = add_header_with_switch(c, u"ACCUMULATED", accumulated_ids::kAccumulated);
    auto* effects = c.add(std::make_unique<ui::Group>());
    lc.lens_blur_toggle = add_plain_toggle(*effects, accumulated_ids::kLensBlur, u"Lens blur");
    lc.point_shadow_toggle = add_plain_toggle(*effects, accumulated_ids::kPointLightShadows, u"Point light shadows");
    lc.motion_blur_toggle = add_plain_toggle(*effects, accumulated_ids::kMotionBlur, u"Motion blur");
    // Size is the slider in the light editor of the lighting card, which is why point light
    // shadows have a toggle here but no width of their own.
    add_label(c, u"Penumbra width is each light's Size.", 0, 22);
    ui::Group* lens_group = add_section(c, u"LENS");
    lc.lens_aperture = add_look_slider(*lens_group, accumulated_ids::kAperture, u"Aperture", "accum.aperture", kBlue,
                                       vt::percent_tenths);
    lc.lens_focus = add_look_slider(*lens_group, accumulated_ids::kFocus, u"Focus", "accum.focus", kBlue, vt::times);
    lc.lens_blades =
        add_look_slider(*lens_group, accumulated_ids::kBlades, u"Blades", "accum.blades", kBlue, vt::blades);
    lc.lens_rotation = add_look_slider(*lens_group, accumulated_ids::kRotation, u"Rotation", "accum.blade_rotation",
                                       kBlue, vt::turn_degrees);
    ui::Group* motion_group = add_section(c, u"MOTION");
    lc.motion_shutter =
        add_look_slider(*motion_group, accumulated_ids::kShutter, u"Shutter", "accum.shutter", kBlue, vt::degrees);
    add_card(accumulated_ids::kCard, u"Depth of field, soft shadows and motion blur", 320, std::move(card));
}

// The card goes from what lights the haze, to the medium itself, to the quality of the result. Its
// point light toggle has its own id and is separate from the Point lights switch in the lighting
// card's header.
void DisplayPanel::build_volumetric_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    lc.haze_on = add_header_with_switch(c, u"VOLUMETRIC", volumetric_ids::kVolumetric);
    add_label(c, u"Density thickens the air; Glow brightens it alone.", 0, 22);
    ui::Group* sources = add_section(c, u"IN THE AIR");
    lc.haze_key_light_toggle = add_plain_toggle(*sources, volumetric_ids::kKeyLight, u"Key light");
    lc.haze_point_lights_toggle = add_plain_toggle(*sources, volumetric_ids::kPointLights, u"Point lights");
    lc.haze_emissive_toggle = add_plain_toggle(*sources, volumetric_ids::kEmissive, u"Emissive");
    ui::Group* medium = add_section(c, u"MEDIUM");
    lc.haze_density =
        add_look_slider(*medium, volumetric_ids::kDensity, u"Density", "volumetric.density", kAmber, vt::decimal3);
    lc.haze_height =
        add_look_slider(*medium, volumetric_ids::kHeight, u"Height", "volumetric.height", kBlue, vt::height_or_uniform);
    lc.haze_glow =
        add_look_slider(*medium, volumetric_ids::kGlow, u"Glow", "volumetric.intensity", kAmber, vt::decimal);
    lc.haze_scatter =
        add_look_slider(*medium, volumetric_ids::kScatter, u"Scatter", "volumetric.anisotropy", kBlue, vt::scatter);
    lc.haze_colour = add_picker(theme, *medium, kHazeColourBase, true, false);
    ui::Group* quality = add_section(c, u"QUALITY");
    lc.haze_quality_grid = add_grid(theme, *quality, 60, 5, 2);
    // Quality rises with the offset, from draft at 0 to ultra at 3, so the tiles must stay in this
    // order.
    add_tiles(*lc.haze_quality_grid, kHazeQualityBase, {u"draft", u"medium", u"high", u"ultra"});
    lc.haze_bloom_toggle = add_plain_toggle(*quality, volumetric_ids::kBloomTheHaze, u"Bloom the haze");
    add_card(volumetric_ids::kCard, u"Haze in the air, lit by the lamps", 320, std::move(card));
}

// This builder leaves its controls unset, like the others that rely on the look sync. The reset
// and the sync are done by build_look_card() once this method has returned.
void DisplayPanel::build_volume_card() {
    const ui::Theme& theme = toolbar_root.theme;
    auto card = make_card_content(false);
    ui::Column& c = *card->content;
    add_label(c, u"VOLUME", 2, 28);
    ui::Group* presets = add_section(c, u"PRESETS");
    lc.volume_preset_grid = add_grid(theme, *presets, 60, 5, 2);
    // Offsets follow volume_presets(), so the tile to mark for the current settings is
    // kVolumePresetBase plus the result of matching_volume_preset(), provided that is not -1. A
    // preset added to the table gets its tile here without further change.
    for (size_t i = 0; i < volume_presets().size(); ++i)
        lc.volume_preset_grid->add(make_tile(kVolumePresetBase + int32_t(i), volume_presets()[i].caption));
    ui::Group* medium = add_section(c, u"MEDIUM");
    // Density has its range written out here, whereas Droplets below takes its range from the look
    // field. The limit of 4 leaves room above the densest preset, Soot at 2; a preset above 4
    // would not fit on the slider.
    lc.volume_density = add_slider(*medium, volume_ids::kDensity, u"Density", 0, 4, kAmber, vt::times);
    lc.volume_droplets =
        add_look_slider(*medium, volume_ids::kDroplets, u"Droplets", "volume.droplet_um", kBlue, vt::micrometres);
    lc.volume_colour = add_picker(theme, *medium, kVolumeColourBase, false, true);
    ui::Group* light_group = add_section(c, u"LIGHT");
    lc.volume_sky_light = add_slider(*light_group, volume_ids::kSkyLight, u"Sky light", 0, 4, kBlue, vt::times);
    lc.volume_fire_glow = add_slider(*light_group, volume_ids::kFireGlow, u"Fire glow", 0, 4, kAmber, vt::times);
    lc.volume_inner_glow = add_plain_toggle(*light_group, volume_ids::kInnerGlow, u"Inner glow");
    add_card(volume_ids::kCard, u"Volume", 320, std::move(card));
}

}  // namespace tarnwick::dopus
