// The switches the lighting card and the scene card own, pressed the way the
// root reports a click: the rig and its lights, the shadow steppers and
// switches, the group switches and their overrides, the light list's row
// switches, the cartoon look's first start, and the picked object's texture
// override. After each press the panel's controls are read back as the
// window does after every input, so a state the controls do not show is
// caught.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/tree.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

// The click's state change must survive the read-back of the controls.
void read_back(DisplayPanel& p) { p.apply_edits(); }

// Every row gets a panel of its own, so no row depends on the one before it. The click id carries
// the light's index as an offset from kLightToggleBase, so kLightToggleBase + 1 addresses
// lights[1], and an offset of 3 falls outside the three-light array and must be refused with
// nothing changed.
TEST(LightCardClicks, TheRigSwitchAndTheLightToggles) {
    struct Case {
        const char* what;
        bool master;
        std::array<bool, 3> on;
        int32_t id;
        bool handled;
        bool master_after;
        std::array<bool, 3> on_after;
        int32_t selected_after;
    } cases[] = {
        {"rig on with every light off: the Key light comes on", false, {false, false, false}, 35, true, true,
         {true, false, false}, 0},
        {"rig on with the Rim light on: nothing else comes on", false, {false, false, true}, 35, true, true,
         {false, false, true}, 0},
        {"rig off keeps the lights", true, {true, true, false}, 35, true, false, {true, true, false}, 0},
        {"the Fill light off, and selected", true, {true, true, true}, kLightToggleBase + 1, true, true,
         {true, false, true}, 1},
        {"the Rim light on, and selected", true, {true, true, false}, kLightToggleBase + 2, true, true,
         {true, true, true}, 2},
        {"a light switched while the rig is off stays off with it", false, {false, true, false},
         kLightToggleBase + 1, true, false, {false, false, false}, 1},
        {"past the three lights", true, {true, true, true}, kLightToggleBase + 3, false, true, {true, true, true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayPanel p;
        // The rig is copied, edited and handed back whole through apply_light_rig, not changed in
        // place, so the panel takes the starting state by the same call in all of these tests.
        LightRigRecord rig = p.lighting.rig;
        rig.master = c.master;
        for (size_t k = 0; k < 3; ++k) rig.lights[k].on = c.on[k];
        p.apply_light_rig(rig);
        // The selection is written straight into the field, so refresh_lighting has to follow.
        // Without it the light controls could still show another light when they are read back
        // after the click.
        p.lighting.selected_light = 0;
        p.refresh_lighting();
        EXPECT_EQ(p.on_lighting_click(c.id), c.handled);
        read_back(p);
        EXPECT_EQ(p.lighting.rig.master, c.master_after);
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(p.lighting.rig.lights[k].on, c.on_after[k]) << "light " << k;
        EXPECT_EQ(p.lighting.selected_light, c.selected_after);
        // The toggle is compared as well as the rig: a click that changed only the record would
        // leave the control showing the old state.
        EXPECT_EQ(p.lc.lights_rig_toggle->on, c.master_after);
    }
    // The card's clicks reach the lighting card through the look click.
    DisplayPanel p;
    // The rig is switched off first so that one press has a definite result: id 35 flips the
    // master switch, and only a press that really reached the lighting card leaves it on.
    LightRigRecord rig = p.lighting.rig;
    rig.master = false;
    p.apply_light_rig(rig);
    EXPECT_TRUE(p.on_card_click(35));
    EXPECT_TRUE(p.lighting.rig.master);
}

// A rig light chosen from outside the card (its row in the scene list, its
// handle in the pane) takes the card's light sliders with it: reading the
// card back afterwards leaves both lights as they were.
TEST(LightCardClicks, SelectingARigLightShowsItsValues) {
    // The two lights get different values on purpose. If the sliders still held light 0's 2 and 3
    // after the selection moved, reading them back would write those into light 1 in place of its
    // 0.5 and 6.
    DisplayPanel p;
    LightRigRecord rig = p.lighting.rig;
    rig.master = true;
    rig.lights[0].intensity = 2;
    rig.lights[0].distance = 3;
    rig.lights[1].intensity = 0.5f;
    rig.lights[1].distance = 6;
    p.apply_light_rig(rig);
    // Selecting light 1 below counts as a change only because light 0 is selected at the start.
    ASSERT_EQ(p.lighting.selected_light, 0);
    ASSERT_TRUE(p.lc.light_intensity && p.lc.light_distance && p.lc.light_title);

    EXPECT_TRUE(p.select_rig_light(1));
    EXPECT_EQ(p.lc.light_title->text, u"Fill light");
    // Exact comparison is fine here: 0.5, 2, 3 and 6 are all represented exactly as floats, so no
    // tolerance is needed.
    EXPECT_EQ(p.lc.light_intensity->value, 0.5f);
    EXPECT_EQ(p.lc.light_distance->value, 6.0f);
    read_back(p);
    EXPECT_EQ(p.lighting.rig.lights[0].intensity, 2.0f);
    EXPECT_EQ(p.lighting.rig.lights[0].distance, 3.0f);
    EXPECT_EQ(p.lighting.rig.lights[1].intensity, 0.5f);
    EXPECT_EQ(p.lighting.rig.lights[1].distance, 6.0f);

    // Three kinds of refusal: 1 is already selected, 3 is one past the last light, and -1 is below
    // the first. A refusal returns false and leaves the selection at 1.
    for (const int32_t refused : {1, 3, -1}) {
        EXPECT_FALSE(p.select_rig_light(refused)) << refused;
        EXPECT_EQ(p.lighting.selected_light, 1) << refused;
    }
}

// The lighting card laid out in a wide pane, so its steppers have places.
struct LaidOutLighting {
    // The order in the constructor matters: the rig is applied and the popup opened before layout,
    // so that layout places a card that is open and has its steppers enabled. press relies on
    // this, since it dereferences the stepper's layout_theme.
    DisplayPanel p;
    LaidOutLighting() {
        LightRigRecord rig = p.lighting.rig;
        rig.shadow_samples = 8;  // the steppers are offered while shadows are on
        p.apply_light_rig(rig);
        p.toggle_popup(14);
        p.layout(1600, 1000);
    }
    // A press on a stepper's minus (1) or plus (2) button.
    int32_t press(ui::Stepper* s, int32_t part) {
        // The click id names only the stepper, not the button, so the pointer has to be resting on
        // the wanted part first. The middle of the part's rectangle is used: x from 10 to 20 gives
        // 15, well inside both edges.
        const ui::Rect r = s->part_rect(*s->layout_theme, part);
        p.mouse_move((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        return p.on_light_shadows_click(s->id);
    }
};

// The rows share one panel and run in order, so each expected value builds on the row before: the
// casters go 8, 9, 8, 7 and the soft level 0, 0, 1, 2.
TEST(LightCardClicks, TheShadowSteppersTakeThePressedButton) {
    LaidOutLighting l;
    DisplayPanel& p = l.p;
    ui::Stepper* casting = p.lc.shadow_casters_stepper;
    ui::Stepper* soft = p.lc.soft_shadows_stepper;
    ASSERT_TRUE(casting && soft);
    ASSERT_TRUE(casting->layout_theme && soft->layout_theme) << "the lighting card is not laid out";
    struct Case {
        ui::Stepper* stepper;
        int32_t part;
        // A function and not a value, so the field is read after the press. A plain number would
        // be fixed when the table is built and would still be 8 or 0.
        std::function<int32_t()> field;
        int32_t after;
    };
    // Both fields are written directly, so refresh_lighting must copy them to the steppers before
    // the first press; the steppers are what the read-back consults.
    p.lighting.shadow_casters = 8;
    p.lighting.shadow_soft_level = 0;
    p.refresh_lighting();
    const Case cases[] = {
        {casting, 2, [&] { return p.lighting.shadow_casters; }, 9},
        {casting, 1, [&] { return p.lighting.shadow_casters; }, 8},
        {casting, 1, [&] { return p.lighting.shadow_casters; }, 7},
        {soft, 1, [&] { return p.lighting.shadow_soft_level; }, 0},  // "Off" is the lowest
        {soft, 2, [&] { return p.lighting.shadow_soft_level; }, 1},
        {soft, 2, [&] { return p.lighting.shadow_soft_level; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stepper->id << " part " << c.part);
        // The answer is 2 even for the press at the lower end, where the soft level stays 0: it
        // tells that the click was taken, not that a value moved.
        EXPECT_EQ(l.press(c.stepper, c.part), 2);
        read_back(p);
        EXPECT_EQ(c.field(), c.after);
        EXPECT_EQ(c.stepper->value, c.after);
    }
    // The state handed to the view must carry the final values of both sequences, 7 casters and
    // soft level 2, as unsigned numbers.
    const SceneState s = p.take_view_state();
    EXPECT_EQ(s.shadowed_lights, 7u);
    EXPECT_EQ(s.soft_moving, 2u);
    // Off the buttons nothing steps.
    p.mouse_move(0, 0);
    // With the pointer in the corner the press is still answered with 2, but no button is under
    // it, so the count stays at the 7 reached above.
    EXPECT_EQ(p.on_light_shadows_click(497), 2);
    EXPECT_EQ(p.lighting.shadow_casters, 7);
}

TEST(LightCardClicks, ShadowsAndContactShadowsSwitch) {
    DisplayPanel p;
    // Shadows are off when the sample count is zero. Both 8 and 5 are therefore "on" and a press
    // takes them to 0, while a press at 0 brings 8.
    struct Case {
        uint32_t samples_before;
        uint32_t samples_after;
    } cases[] = {{8, 0}, {0, 8}, {5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples_before);
        LightRigRecord rig = p.lighting.rig;
        rig.shadow_samples = c.samples_before;
        p.apply_light_rig(rig);
        EXPECT_EQ(p.on_light_shadows_click(498), 2);
        read_back(p);
        EXPECT_EQ(p.lighting.rig.shadow_samples, c.samples_after);
        EXPECT_EQ(p.lc.shadows_toggle->on, c.samples_after != 0);
        // The casters stepper follows the shadow switch: with zero samples it must be disabled,
        // and it is enabled again once samples return.
        EXPECT_EQ(p.lc.shadow_casters_stepper->enabled, c.samples_after != 0);
    }
    // The starting value is read from the panel, so the test holds for either default. Two presses
    // go to the opposite value and back.
    const bool contact = p.lighting.contact_shadows_on;
    for (bool want : {!contact, contact}) {
        EXPECT_EQ(p.on_light_shadows_click(499), 2);
        read_back(p);
        EXPECT_EQ(p.lighting.contact_shadows_on, want);
        EXPECT_EQ(p.take_view_state().contact_shadows, want);
    }
    // An answer of 0 means the card did not take the click, which leaves the id for another
    // handler.
    EXPECT_EQ(p.on_light_shadows_click(500), 0) << "the rendering card's link is not a switch of this card";
}

// A panel with a scene list tree laid out, and a point inside a row's part.
struct ListedPanel {
    // The panel is given the address of the tree beside it, so the two must stay together in one
    // place for as long as the panel is used.
    DisplayPanel panel;
    ui::Tree tree;
    ListedPanel() {
        panel.scene_tree = &tree;
        tree.layout(panel.toolbar_root.theme, ui::Rect{0, 0, 360, 600});
    }
    // Points the pointer at row `row`'s `part`; false when the row shows no
    // such part.
    bool point_at(int32_t row, ui::TreePart part) {
        // The scan asks the tree's own hit test point by point, so it needs no knowledge of row
        // heights or switch positions. It uses the theme the tree was laid out with, as the
        // geometry depends on it. The pointer moves only on a match; after a failed search it
        // stays where it was.
        for (int32_t y = tree.rect.y0; y < tree.rect.y1; ++y)
            for (int32_t x = tree.rect.x0; x < tree.rect.x1; ++x) {
                const ui::TreeHit h = tree.hit(panel.toolbar_root.theme, x, y);
                if (h.row == row && h.part == part) {
                    panel.mouse_move(x, y);
                    return true;
                }
            }
        return false;
    }
    // Gives the first row whose label matches exactly, or -1. Callers must check for -1 before
    // using the result as an index, because the cast to size_t would turn it into a huge number.
    int32_t row_of(const std::u16string& label) const {
        for (size_t i = 0; i < tree.rows.size(); ++i)
            if (tree.rows[i].label == label) return int32_t(i);
        return -1;
    }
};

PlanLight plan_light(uint32_t kind, std::string name, int32_t number, uint32_t flags = 0) {
    PlanLight l;
    l.light = {kind, std::move(name), number};
    l.flags = flags;
    // One number serves as both the light's number and its wire index, so lights in the same plan
    // need different numbers to be told apart.
    l.wire_index = number;
    return l;
}

// The pointer refers into the state's own vector, so the state must outlive it. Null means the
// light has no entry, which the tests read as nothing overridden.
const LightMember* member(const SceneState& s, const std::string& name) {
    for (const LightMember& m : s.light_members)
        if (m.name == name) return &m;
    return nullptr;
}

// An override is written only while the switch differs from the scene's own setting. The glowing
// group starts off: the first press on 503 turns it on and writes true, the second returns it to
// the scene's off and the override disappears instead of being written as false.
TEST(LightCardClicks, GroupSwitchesKeepAnOverrideOnlyAgainstTheScene) {
    ListedPanel l;
    DisplayPanel& p = l.panel;
    LightPlanSummary plan;
    plan.groups = {true, true, false};  // the scene's glowing parts are off by itself
    p.set_light_plan({plan_light(1, "lamp", 0), plan_light(2, "", 0)}, plan, u"s");
    struct Case {
        int32_t id;
        bool on_after;
        std::optional<bool> written;  // what the scene state carries
    } cases[] = {
        {502, false, false}, {502, true, std::nullopt}, {503, true, true}, {503, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(p.on_light_shadows_click(c.id), 2);
        read_back(p);
        const SceneState s = p.take_view_state();
        if (c.id == 502) {
            EXPECT_EQ(p.lighting.file_lights_on, c.on_after);
            EXPECT_EQ(p.lc.file_lights_toggle->on, c.on_after);
            EXPECT_EQ(s.file_lights, c.written);
        } else {
            EXPECT_EQ(p.lighting.glowing_lights_on, c.on_after);
            EXPECT_EQ(p.lc.glowing_lights_toggle->on, c.on_after);
            EXPECT_EQ(s.glowing_lights, c.written);
        }
        // The rows of the group are shown switched with it.
        const int32_t lamp = l.row_of(u"lamp");
        ASSERT_GE(lamp, 0);
        // Checked after presses on either group: the lamp's row follows the file lights alone, so
        // the two presses on 503 must leave it unmuted.
        EXPECT_EQ(l.tree.rows[size_t(lamp)].muted, !p.lighting.file_lights_on);
    }
}

TEST(LightCardClicks, TheLightListsSwitchesChangeTheLightsOverrides) {
    ListedPanel l;
    DisplayPanel& p = l.panel;
    // "lamp" casts a shadow by itself (bit 1).
    p.set_light_plan({plan_light(1, "lamp", 0, 2), plan_light(1, "spot", 1)}, LightPlanSummary{}, u"s");
    // The row numbers are looked up once and reused through the whole sequence, which holds only
    // while switching lights leaves the order of the list alone.
    const int32_t lamp = l.row_of(u"lamp");
    const int32_t studio = l.row_of(u"Studio");
    ASSERT_GE(lamp, 0);
    ASSERT_GE(studio, 0);

    // Its label is the scene list's own press.
    ASSERT_TRUE(l.point_at(lamp, ui::TreePart::Body));
    EXPECT_EQ(p.on_light_shadows_click(scene_ids::kSceneList), 0);
    EXPECT_TRUE(p.take_view_state().light_members.empty());

    struct Case {
        const char* what;
        int32_t row;
        ui::TreePart part;
        int32_t answer;
        // An empty optional means the light follows the scene; false is an explicit override. The
        // two settings are independent, so switching the lamp on again clears enabled while casts
        // stays false until its own press.
        std::optional<bool> enabled, casts;  // the lamp's member in the state
        bool rig_group_on;
    } cases[] = {
        {"the lamp switched off", lamp, ui::TreePart::FirstToggle, 2, false, std::nullopt, true},
        {"the lamp's shadow off", lamp, ui::TreePart::SecondToggle, 2, false, false, true},
        {"the lamp on again: its own state", lamp, ui::TreePart::FirstToggle, 2, std::nullopt, false, true},
        {"the lamp's shadow on again", lamp, ui::TreePart::SecondToggle, 2, std::nullopt, std::nullopt, true},
        {"the Studio group off from its row", studio, ui::TreePart::FirstToggle, 1, std::nullopt, std::nullopt,
         false},
        {"and on again", studio, ui::TreePart::FirstToggle, 1, std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(l.point_at(c.row, c.part));
        // Every press in the list arrives under the same id, so the row and the switch come from
        // the pointer placed just before. A light's switch answers 2 and the Studio group's
        // answers 1.
        EXPECT_EQ(p.on_light_shadows_click(scene_ids::kSceneList), c.answer);
        read_back(p);
        const SceneState s = p.take_view_state();
        const LightMember* m = member(s, "lamp");
        // A missing member and a member without this setting both count as no override, so the
        // check does not depend on whether an emptied entry is kept.
        EXPECT_EQ(m ? m->enabled : std::nullopt, c.enabled);
        EXPECT_EQ(m ? m->casts : std::nullopt, c.casts);
        EXPECT_EQ(member(s, "spot"), nullptr) << "only the pressed light changes";
        EXPECT_EQ(p.lighting.rig_group_on, c.rig_group_on);
        EXPECT_EQ(l.tree.rows[size_t(lamp)].off, c.enabled == std::optional<bool>(false));
    }
    // Back where it started, the card is unchanged against its defaults.
    EXPECT_FALSE(p.revert_lighting_controls());
}

// The press gives 3 bands only when no effect would be visible. One band or one posterize level
// counts as nothing, so bands 1 with posterize 1 still becomes 3, whereas bands 2 stays 2 and a
// rim of 0.5 leaves bands at 0.
TEST(LightCardClicks, TheCartoonLookStartsWithBandsWhenItWouldShowNothing) {
    struct Case {
        const char* what;
        float bands, rim, halftone, posterize, flatten;
        float bands_after;
    } cases[] = {
        {"nothing set", 0, 0, 0, 0, 0, 3},
        {"one band and one level show nothing", 1, 0, 0, 1, 0, 3},
        {"bands of its own", 2, 0, 0, 0, 0, 2},
        {"a rim", 0, 0.5f, 0, 0, 0, 0},
        {"halftone", 0, 0, 0.5f, 0, 0, 0},
        {"posterised", 0, 0, 0, 4, 0, 0},
        {"flattened", 0, 0, 0, 0, 0.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayPanel p;
        LookSettings look = p.look;
        // The look must start off, since id 351 flips it and the bands are filled in on the way to
        // on.
        look.cartoon.on = false;
        look.cartoon.bands = c.bands;
        look.cartoon.rim = c.rim;
        look.cartoon.halftone = c.halftone;
        look.cartoon.posterize = c.posterize;
        look.cartoon.flatten = c.flatten;
        p.set_look(look);
        EXPECT_TRUE(p.on_look_click(351));
        read_back(p);
        EXPECT_TRUE(p.look.cartoon.on);
        EXPECT_EQ(p.look.cartoon.bands, c.bands_after);
        // Turning it off keeps the values.
        EXPECT_TRUE(p.on_look_click(351));
        EXPECT_FALSE(p.look.cartoon.on);
        EXPECT_EQ(p.look.cartoon.bands, c.bands_after);
    }
}

TEST(LightCardClicks, TheTextureOverrideOfThePickedObject) {
    DisplayPanel p;
    // Nothing picked that can take one.
    EXPECT_FALSE(p.on_textures_click(scene_ids::kOverrideTextures));
    EXPECT_FALSE(p.texture_override_on);

    // The flag is set directly, so the texture controls are refreshed before the presses that
    // depend on it.
    p.texture_override_possible = true;
    p.refresh_texture_limits();
    struct Case {
        // The rows build on each other. Offset 1 in the largest list gives 2048 and offset 2 in
        // the smallest list gives 512; offset 4 in the largest list is refused and changes
        // nothing. Switching the override off in the last row keeps both limits.
        int32_t id;
        bool handled, on;
        int32_t largest, smallest;
    } cases[] = {
        {scene_ids::kOverrideTextures, true, true, 0, 0},
        {kObjectTextureLargestBase + 1, true, true, 2048, 0},
        {kObjectTextureSmallestBase + 2, true, true, 2048, 512},
        {kObjectTextureLargestBase + 4, false, true, 2048, 512},
        {scene_ids::kOverrideTextures, true, false, 2048, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(p.on_textures_click(c.id), c.handled);
        EXPECT_EQ(p.texture_override_on, c.on);
        EXPECT_EQ(p.lists.texture_override->on, c.on);
        EXPECT_EQ(p.texture_largest_limit, c.largest);
        EXPECT_EQ(p.texture_smallest_limit, c.smallest);
    }
    // The selected entries must still match the limits after the refused press and after the
    // override went off.
    EXPECT_EQ(p.lists.texture_largest->selected_id, kObjectTextureLargestBase + 1);
    EXPECT_EQ(p.lists.texture_smallest->selected_id, kObjectTextureSmallestBase + 2);
}

}  // namespace
