// The model, measure and print cards as the constructor builds them: what
// their rows show for a model, a machine and the measure state, the
// viewpoint's track ends, the bookmarks, the shading gallery, the stamp
// settings and the mannequin presets; the texture sizes and the camera
// buttons of the list cards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/measure_texts.h"
#include "tarnwick/panels/ids/cameras_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/scene_state/scene_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

ModelDescription model(float x, float y, float z, int32_t unit_code = 0) {
    ModelDescription d;
    d.present = true;
    d.format = u"STL";
    d.triangles = 12;
    d.vertices = 8;
    d.size = {x, y, z};
    d.up_axis = u"Y";
    d.unit_code = unit_code;
    d.printable = true;
    return d;
}

std::u16string slider_text(const ui::Slider* s, float v) { return s->format(v); }

TEST(MeasureCards, RowsFollowTheModelTheUnitsAndTheMachine) {
    struct Case {
        const char* what;
        bool present;
        std::array<float, 3> size;
        int32_t unit_code;  // 0: the file states none
        int32_t chosen;     // -1: nothing chosen
        float print_scale;
        int32_t machine;    // index into the list below, -1 none
        std::u16string units, size_x, fit;
        bool fit_button, actual_size, sliders;
    } const cases[] = {
        {"no model", false, {0, 0, 0}, 0, -1, 1, -1, u"No model open", u"\u2014", u"", false, false, false},
        {"units not stated", true, {10, 20, 30}, 0, -1, 1, -1, u"Units: not stated", u"10.0 mm", u"", false, false,
         false},
        {"from the file", true, {0.1f, 0.2f, 0.05f}, 2, -1, 1, 0, u"Units: from the file", u"100.0 mm", u"Fits",
         false, false, true},
        {"over on two axes", true, {300, 100, 400}, 0, 0, 1, 0, u"Units: your choice", u"300.0 mm",
         u"X over by 80 mm, Z over by 150 mm \u00b7 fits at 62%", true, false, true},
        {"in centimetres, half size", true, {10, 10, 10}, 0, 1, 0.5f, 0, u"Units: your choice", u"50.0 mm",
         u"Fits \u00b7 at 50.0%", false, true, true},
        {"a scale of 0 is 1", true, {10, 10, 10}, 0, 0, 0, 1, u"Units: your choice", u"10.0 mm", u"Fits", false,
         false, true},
    };
    for (const Case& c : cases) {
        DisplayPanel p;
        p.set_printers({{u"Bed", 220, 220, 250, false}, {u"Round", 180, 0, 300, true}});
        ModelDescription d = model(c.size[0], c.size[1], c.size[2], c.unit_code);
        d.present = c.present;
        p.set_model_description(d, false);
        if (c.chosen >= 0) p.choose_units(c.chosen);
        p.set_print_scale(c.print_scale);
        if (c.machine >= 0) p.select_printer(p.printers[size_t(c.machine)].name);
        EXPECT_EQ(p.ms.units_label->text, c.units) << c.what;
        EXPECT_EQ(p.ms.size_rows[0]->value, c.size_x) << c.what;
        EXPECT_EQ(p.ms.fit_label->text, c.fit) << c.what;
        EXPECT_EQ(p.ms.print_fit_button->visible, c.fit_button) << c.what;
        EXPECT_EQ(p.ms.actual_size_button->visible, c.actual_size) << c.what;
        EXPECT_EQ(p.ms.print_axis_sliders[0]->visible, c.sliders) << c.what;
        EXPECT_EQ(p.ms.no_printer_label->visible, c.machine < 0) << c.what;
        EXPECT_EQ(p.ms.circular_bed_label->visible, c.machine == 1) << c.what;
        // The unit chips show only while the file states no units.
        EXPECT_EQ(p.ms.unit_grid->visible, c.present && c.unit_code == 0) << c.what;
    }
}

TEST(MeasureCards, MachinesAreKeptByNameAndCutAt256) {
    DisplayPanel p;
    p.set_model_description(model(10, 10, 10), false);
    p.choose_units(0);
    std::vector<PrinterEntry> many(300, PrinterEntry{u"same", 100, 100, 100, false});
    many[5].name = u"mine";
    p.set_printers(many);
    EXPECT_EQ(p.printers.size(), 256u);
    EXPECT_EQ(p.ms.printer_grid->children.size(), 256u);
    p.select_printer(u"mine");
    EXPECT_EQ(p.machine, 5);
    EXPECT_EQ(p.ms.printer_grid->selected_id, kPrinterTileBase + 5);
    EXPECT_EQ(p.ms.printer_size_label->text, u"100 \u00d7 100 \u00d7 100 mm");
    // A new list chooses the same machine again by its name, wherever it is.
    std::vector<PrinterEntry> next = {{u"other", 1, 1, 1, false}, {u"mine", 50, 50, 50, false}};
    p.set_printers(next);
    EXPECT_EQ(p.machine, 1);
    EXPECT_EQ(p.ms.fit_label->text, u"Fits");
    p.set_printers({});
    EXPECT_EQ(p.machine, -1);
    EXPECT_TRUE(p.ms.no_printer_label->visible);
}

TEST(MeasureCards, HealthVolumeWeightAndLayers) {
    DisplayPanel p;
    EXPECT_EQ(p.ms.health_label->text, u"Not measured");
    EXPECT_EQ(p.ms.layer_label->text, u"Not measured");
    EXPECT_FALSE(p.ms.layer_slider->enabled);
    EXPECT_EQ(p.ms.layer_slider->maximum, 2);
    p.set_model_description(model(10, 20, 10), false);
    p.choose_units(1);  // cm: 200 mm high
    p.health_measured = true;
    p.open_edges = 3;
    p.model_volume = 1000;  // cm^3 at 1 cm a unit
    p.cut_on = true;
    p.ms.infill_slider->value = 0.2f;
    p.refresh_print_cards();
    EXPECT_EQ(p.ms.health_label->text, u"Not closed");
    EXPECT_EQ(p.ms.open_edges_label->text, u"Open edges: 3");
    EXPECT_TRUE(p.ms.shared_edges_label->visible);
    EXPECT_EQ(p.ms.volume_label->text, u"Volume 1000.0 cm\u00b3");
    EXPECT_EQ(p.ms.weight_label->text, u"Weight 248 g");  // PLA 1.24 x 1000 x 0.2
    p.ms.infill_slider->value = 0;
    p.refresh_print_cards();
    EXPECT_EQ(p.ms.weight_label->text, u"Weight 0 g");
    // 200 mm at 0.2 mm is 1000 layers; the slider spans them and starts half way.
    EXPECT_EQ(p.ms.layer_slider->maximum, 1000);
    EXPECT_EQ(p.ms.layer_slider->value, 500);
    EXPECT_TRUE(p.ms.layer_slider->enabled);
    EXPECT_EQ(p.ms.layer_label->text, u"Layer 500 of 1000, 100.00 mm up");

    // A model of 1e30 mm at the thinnest layer: the count is held, the
    // slider's maximum stays a finite float.
    DisplayPanel huge;
    huge.set_model_description(model(1e30f, 1e30f, 1e30f), false);
    huge.choose_units(3);
    huge.layer_height = 1e-30f;
    huge.cut_on = true;
    huge.refresh_print_cards();
    EXPECT_TRUE(std::isfinite(huge.ms.layer_slider->maximum));
    EXPECT_GE(huge.ms.layer_slider->maximum, 2);
    EXPECT_LE(huge.ms.layer_slider->value, huge.ms.layer_slider->maximum);
}

TEST(ModelCards, InfoRowsViewpointAndBookmarks) {
    DisplayPanel p;
    for (const ui::StatRow* row : p.mc.model_rows) EXPECT_EQ(row->value, u"\u2014");
    p.set_model_description(model(1, 2, 3), false);
    EXPECT_EQ(p.mc.model_rows[0]->value, u"STL");
    EXPECT_EQ(p.mc.model_rows[1]->value, u"12");
    EXPECT_EQ(p.mc.model_rows[6]->value, u"Y");
    EXPECT_TRUE(p.mc.model_entry->enabled);

    // The lens and field-of-view tracks end at 12 and 400 mm.
    EXPECT_EQ(slider_text(p.lens_slider, p.lens_slider->minimum), u"12 mm");
    EXPECT_EQ(slider_text(p.lens_slider, p.lens_slider->maximum), u"400 mm");
    EXPECT_EQ(slider_text(p.fov_slider, p.fov_slider->minimum), u"3.4\u00b0");
    EXPECT_EQ(slider_text(p.fov_slider, p.fov_slider->maximum), u"90.0\u00b0");
    EXPECT_EQ(slider_text(p.near_clip_slider, -2), u"1%");
    EXPECT_EQ(slider_text(p.near_clip_slider, 0), u"100%");
    EXPECT_EQ(p.mc.sensor_grid->selected_id, kSensorTileBase);
    // A 50 mm lens selects its chip.
    p.set_lens(float(2 * std::atan(12.0 / 50.0)));
    EXPECT_EQ(p.mc.focal_grid->selected_id, kFocalTileBase + 3);

    EXPECT_EQ(p.mc.view_label->text, u"custom");
    p.set_view_names({u"front", u"top"});
    p.select_view(1);
    EXPECT_EQ(p.mc.view_label->text, u"top");
    p.select_view(2);
    EXPECT_EQ(p.mc.view_label->text, u"custom");
    EXPECT_EQ(p.mc.view_grid->selected_id, 0);

    p.set_bookmark_names({u"desk", u""});
    EXPECT_EQ(p.mc.bookmark_buttons[0]->text, u"desk");
    EXPECT_TRUE(p.mc.bookmark_buttons[0]->enabled);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(p.mc.bookmark_buttons[i]->text, u"empty");
        EXPECT_FALSE(p.mc.bookmark_buttons[i]->enabled);
    }
}

TEST(ModelCards, ShadingTilesReachTheStateAndTheSwitches) {
    DisplayPanel p;
    EXPECT_EQ(p.fc.shading_name->text, u"shaded");
    ASSERT_TRUE(p.on_look_click(kShadingTileBase + 18));
    EXPECT_EQ(p.take_view_state().display_mode, 18u);
    EXPECT_EQ(p.fc.shading_name->text, u"overhang");
    EXPECT_TRUE(p.ms.overhang_toggle->on);
    EXPECT_FALSE(p.ms.thin_walls_toggle->on);
    ASSERT_TRUE(p.on_look_click(kShadingTileBase + 22));
    EXPECT_TRUE(p.ms.thin_walls_toggle->on);
    // A mode the gallery has no tile for is no click of the shading card.
    EXPECT_FALSE(p.on_look_click(kShadingTileBase + 5));
    EXPECT_EQ(p.take_view_state().display_mode, 22u);
    EXPECT_EQ(std::u16string(shading_mode_name(5)), u"custom");
    // Overhang presets set the angle; the slider reads back into the look.
    ASSERT_TRUE(p.on_look_click(451));
    EXPECT_EQ(p.look.overhang.angle, 55);
    EXPECT_EQ(p.ms.overhang_presets->selected_id, 451);
    p.ms.overhang_slider->value = 41;
    EXPECT_TRUE(p.apply_edits());
    EXPECT_EQ(p.look.overhang.angle, 41);
    EXPECT_EQ(p.ms.overhang_presets->selected_id, 0);
}


// The edge width is a wire's width: it is offered under the four wire modes
// and greyed under every other tile, also after a look block arrives.
TEST(ModelCards, EdgeWidthIsOfferedOnlyUnderTheWireModes) {
    struct Case {
        int32_t mode;
        bool offered;
    };
    const Case cases[] = {{1, true},   {0, false},  {15, true},  {4, false}, {16, true},
                          {18, false}, {17, true},  {22, false}, {2, false}};
    DisplayPanel p;
    ASSERT_NE(p.mc.edge_width_slider, nullptr);
    EXPECT_FALSE(p.mc.edge_width_slider->enabled) << "the panel starts shaded";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(p.on_look_click(kShadingTileBase + c.mode));
        EXPECT_EQ(p.mc.edge_width_slider->enabled, c.offered);
        p.set_look(p.look);
        EXPECT_EQ(p.mc.edge_width_slider->enabled, c.offered);
    }
}

// The floor's Height slider spans a quarter of the model size either way and
// reads in millimetres and metres once the model's units are known: the flag
// given with the size is the one its text reads.
TEST(ModelCards, FloorHeightRangeAndItsText) {
    DisplayPanel p;
    ui::Slider* height = p.fc.height;
    ASSERT_TRUE(height && height->format);
    EXPECT_EQ(height->maximum, 0.25f);
    EXPECT_EQ(height->format(0.05f), u"+0.05");
    struct Case {
        float size;
        bool metres;
        float maximum;
        float value;
        const char16_t* text;
    };
    const Case cases[] = {
        {2, true, 0.5f, 0.05f, u"+50.00 mm"},
        {2, true, 0.5f, 0.2f, u"+0.200 m"},
        {2, true, 0.5f, 0, u"0"},
        {8, false, 2, -0.05f, u"-0.05"},
        {std::numeric_limits<float>::quiet_NaN(), true, 0.25f, 0.05f, u"+50.00 mm"},
        {-3, false, 0.25f, 0.05f, u"+0.05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << ", metres " << c.metres);
        p.set_floor_height_range(c.size, c.metres);
        EXPECT_EQ(height->minimum, -c.maximum);
        EXPECT_EQ(height->maximum, c.maximum);
        EXPECT_EQ(height->format(c.value), c.text);
    }
}
TEST(ModelCards, StampSettingsAndMannequinPresets) {
    DisplayPanel p;
    ASSERT_NE(p.stamp_settings.refresh_button, nullptr);
    p.set_stamp_settings({true, 1, false, u"Made 4 thumbnails"});
    EXPECT_FALSE(p.stamp_settings.refresh_button->enabled);
    EXPECT_EQ(p.stamp_settings.stamp_note->text, u"Refresh needs the export agent");
    EXPECT_EQ(p.stamp_settings.background_choice->selected_id, 87);
    p.set_stamp_settings({false, 3, true, u"Made 4 thumbnails"});
    EXPECT_TRUE(p.stamp_settings.refresh_button->enabled);
    EXPECT_EQ(p.stamp_settings.stamp_note->text, u"Made 4 thumbnails");
    EXPECT_EQ(p.stamp_settings.background_choice->selected_id, 0);
    EXPECT_EQ(stamp_background_of_id(88), 2);
    EXPECT_EQ(stamp_background_of_id(89), -1);

    // The panel starts on the clay colours; a preset tile copies its row.
    EXPECT_EQ(p.lists.mannequin_presets->selected_id, kMannequinPresetBase);
    ASSERT_TRUE(p.mannequin_click(kMannequinPresetBase + 2));
    EXPECT_EQ(p.mannequin_body[0], 0.15f);
    ASSERT_TRUE(p.mannequin_click(kMannequinPartBase + 1));
    EXPECT_EQ(p.mannequin_colour(), p.mannequin_joints);
    // One bit off in one component matches no preset.
    p.mannequin_joints[2] = std::nextafter(p.mannequin_joints[2], 1.0f);
    p.refresh_mannequin();
    EXPECT_EQ(p.lists.mannequin_presets->selected_id, 0);
    p.mannequin_joints[2] = 0.6f;
    p.refresh_mannequin();
    EXPECT_EQ(p.lists.mannequin_presets->selected_id, kMannequinPresetBase + 2);
    p.mannequin_joints[2] = std::numeric_limits<float>::quiet_NaN();
    p.refresh_mannequin();
    EXPECT_EQ(p.lists.mannequin_presets->selected_id, 0) << "a NaN matches no preset";
    EXPECT_FALSE(p.mannequin_click(0x1D004));
}

TEST(ListCards, SceneCardPlacesVariantsAndCharacters) {
    DisplayPanel p;
    // One header row: "SCENE", the title, reset and close buttons, then
    // "Close the scene list".
    const ui::Widget& header = *p.lists.scene_card->root.root->children.front()->children.front();
    EXPECT_EQ(header.id, 382);
    std::vector<int32_t> ids;
    for (const auto& w : header.children) ids.push_back(w->id);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 383, 384, 715, scene_ids::kClose}));
    ASSERT_EQ(p.scene_tree, ui::find_widget(p.lists.scene_card->root.root.get(), scene_ids::kSceneList));

    std::vector<std::u16string> names(30, u"scene");
    p.set_scene_names(names);
    int32_t shown = 0;
    for (const auto& t : p.lists.scenes_list->children) shown += t->visible;
    EXPECT_EQ(shown, 24);
    EXPECT_FALSE(p.lists.scenes_empty->visible);
    EXPECT_TRUE(p.lists.scenes_heading->visible);
    // No scene holds the model: no tiles and no heading, only the line.
    p.set_scene_names({});
    shown = 0;
    for (const auto& t : p.lists.scenes_list->children) shown += t->visible;
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(p.lists.scenes_heading->visible) << "the SCENES heading stands over nothing";
    EXPECT_TRUE(p.lists.scenes_empty->visible);
    // Largest "file" and smallest "auto" for limits of 0.
    EXPECT_EQ(p.lists.texture_largest->selected_id, kObjectTextureLargestBase + 3);
    EXPECT_EQ(p.lists.texture_smallest->selected_id, kObjectTextureSmallestBase);

    EXPECT_EQ(p.lists.places_note->text, u"");
    p.set_place_names({u"hall", u"yard"});
    p.place_start = 1;
    p.refresh_places();
    EXPECT_EQ(p.lists.places_note->text, u"Opens at yard");
    EXPECT_FALSE(p.lists.place_remove->enabled);
    p.place_picked = 0;
    p.refresh_places();
    EXPECT_TRUE(p.lists.place_remove->enabled && p.lists.place_start_here->enabled);

    p.set_variants({u"red", u"blue"}, -1);
    p.refresh_variants();
    EXPECT_EQ(p.lists.variants_note->text, u"The file's own: File default");
    p.select_variant(1);
    p.refresh_variants();
    EXPECT_EQ(p.lists.variants_note->text, u"The file's own: blue");

    EXPECT_TRUE(p.lists.character_note_lines[0]->visible);
    p.set_character_note(u"");
    std::u16string note;
    for (const ui::Label* l : p.lists.character_note_lines)
        if (l->visible) note += (note.empty() ? u"" : u" ") + l->text;
    EXPECT_EQ(note, u"A clip with no mesh of its own plays on the character picked here");
}

// The object's texture sizes are chosen only while their "Override global"
// can be: the catalogue offers the tiles as the switch is.
TEST(ListCards, TextureSizeTilesAreUsableAsTheirSwitch) {
    DisplayPanel p;
    const auto usable = [&](int32_t id) {
        for (const ControlEntry& e : p.card_control_list())
            if (e.id == id) return e.enabled;
        ADD_FAILURE() << "no control " << id;
        return false;
    };
    for (const bool possible : {false, true}) {
        SCOPED_TRACE(possible);
        p.texture_override_possible = possible;
        p.refresh_texture_limits();
        ASSERT_EQ(p.lists.texture_override->enabled, possible);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(usable(kObjectTextureLargestBase + i), possible) << "largest " << i;
            EXPECT_EQ(usable(kObjectTextureSmallestBase + i), possible) << "smallest " << i;
        }
    }
}

// A document with more cameras than the card keeps shows buttons for the
// first eight: a ninth would take the id of the control after them.
TEST(ListCards, TheCamerasCardShowsAtMostEightCameraButtons) {
    DisplayPanel p;
    p.set_camera_list(std::vector<std::u16string>(11, u"shot"), 0, false);
    std::vector<int32_t> buttons;
    for (const auto& b : p.tc.camera_list->children) buttons.push_back(b->id);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < cameras_ids::kMostCameras; ++i) expected.push_back(cameras_ids::kCameraButtonBase + i);
    EXPECT_EQ(buttons, expected);
}

}  // namespace

namespace {

TEST(ListCards, PlacedLightEditor) {
    DisplayPanel p;
    LightEditRecord out;
    // Hidden: no clicks, nothing handed back.
    EXPECT_FALSE(p.lists.light_section->visible);
    EXPECT_FALSE(p.on_light_edit_click(kSceneLightKindBase + 1));
    EXPECT_FALSE(p.take_light_edit(out));

    LightEditRecord light;
    light.number = 7;
    light.kind = 9;      // held to area
    light.pattern = 1;   // no pattern 1: none
    light.brightness = 2;
    p.show_light_editor(light);
    EXPECT_TRUE(p.lists.light_section->visible);
    EXPECT_EQ(p.light_edit.kind, 3);
    EXPECT_EQ(p.lists.light_kinds->selected_id, kSceneLightKindBase + 3);
    EXPECT_EQ(p.lists.light_patterns->selected_id, kSceneLightPatternBase);
    EXPECT_FALSE(p.lists.light_cone->enabled);
    EXPECT_FALSE(p.take_light_edit(out));  // nothing changed yet

    EXPECT_TRUE(p.on_light_edit_click(kSceneLightKindBase + 1));
    EXPECT_TRUE(p.lists.light_cone->enabled);
    EXPECT_FALSE(p.on_light_edit_click(kSceneLightPatternBase + 1));
    EXPECT_TRUE(p.on_light_edit_click(kSceneLightPatternBase + 5));
    EXPECT_TRUE(p.on_light_edit_click(scene_ids::kShadow));
    EXPECT_TRUE(p.light_edit.changed);
    ASSERT_TRUE(p.take_light_edit(out));
    EXPECT_EQ(out.number, 7);
    EXPECT_EQ(out.kind, 1);
    EXPECT_EQ(out.pattern, 5);
    EXPECT_FALSE(out.shadow);
    EXPECT_FALSE(p.take_light_edit(out));  // handed out already
    p.lists.light_brightness->value = 16;
    ASSERT_TRUE(p.take_light_edit(out));
    EXPECT_EQ(out.brightness, 16);
    p.hide_light_editor();
    EXPECT_FALSE(p.lists.light_section->visible);
    EXPECT_FALSE(p.on_light_edit_click(scene_ids::kShadow));
}

}  // namespace
