// The colour conversions: transfer functions, bytes and hexadecimal text,
// HSV of the encoded values, the blackbody fit and the temperature estimate.
// The picker widget: its layout, input sequences through a root (clicks on
// the mode switch and presets, drags on the sliders, typed Hex and R G B
// values, steps) with the colours and ids they leave, and the value mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input_script.h"
#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/number_text.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/tiles.h"

namespace {

using namespace tarnwick::ui;

// Text and byte conversions are checked in both directions: out of range input is clamped on the
// way to bytes and on the way back, while malformed hexadecimal text is refused.
TEST(ColourConversions, BytesAndHexText) {
    EXPECT_EQ(hex_text({0.5f, 0.5f, 0.5f}), u"#BCBCBC");  // 0.5 encodes to 187.5 of 255
    EXPECT_EQ(hex_text({1, 0, 0}), u"#FF0000");
    EXPECT_EQ(hex_text({2, -1, 0}), u"#FF0000");  // clamped first
    const auto c = to_color({0, 1, 0});
    EXPECT_EQ(c.g, 255);
    EXPECT_EQ(c.a, 1.0f);
    // 300 counts as 255 and -5 as 0, so the result is exact magenta and can be compared without a
    // tolerance.
    EXPECT_EQ(bytes_to_rgb(300, -5, 255), (LinearRgb{1, 0, 1}));
    for (int32_t v : {0, 1, 10, 128, 187, 254, 255}) EXPECT_EQ(to_bytes(bytes_to_rgb(v, v, v))[0], v);

    struct Case {
        std::u16string text;
        // nullopt marks text the parser must refuse.
        std::optional<std::u16string> round_trip;  // hex_text of the parsed colour
    };
    // The accepted texts have at most one hash, then three or six digits in either case. Three
    // digits are doubled one by one, so 08f reads as 00 88 FF, and hex_text writes capitals
    // whatever was typed.
    const Case cases[] = {
        {u"fff", u"#FFFFFF"},
        {u"#fff", u"#FFFFFF"},
        {u"#1a2B3c", u"#1A2B3C"},
        {u"#12345", std::nullopt},
        {u"", std::nullopt},
        {u"#", std::nullopt},
        {u"##fff", std::nullopt},
        {u"#ggg", std::nullopt},
        {u"#1234567", std::nullopt},
        {u"08f", u"#0088FF"},
    };
    for (const Case& k : cases) {
        const auto parsed = parse_hex_colour(k.text);
        // A mismatch must end the test here, because the comparison below dereferences round_trip
        // whenever parsed holds a colour.
        ASSERT_EQ(parsed.has_value(), k.round_trip.has_value()) << std::string(k.text.begin(), k.text.end());
        if (parsed) {
            EXPECT_EQ(hex_text(*parsed), *k.round_trip);
        }
    }
}

TEST(ColourConversions, HueSaturationBrightness) {
    const Hsv red = rgb_to_hsv({1, 0, 0});
    EXPECT_FLOAT_EQ(red.hue, 0);
    EXPECT_FLOAT_EQ(red.saturation, 1);
    EXPECT_FLOAT_EQ(red.brightness, 1);
    EXPECT_FLOAT_EQ(rgb_to_hsv({0, 0, 1}).hue, 240);
    EXPECT_FLOAT_EQ(rgb_to_hsv({1, 0, 1}).hue, 300);
    // Black has a largest channel of 0, so a plain quotient for the saturation would be 0 / 0; the
    // result has to be a defined 0.
    EXPECT_FLOAT_EQ(rgb_to_hsv({0, 0, 0}).saturation, 0);
    const LinearRgb back = hsv_to_rgb(-60, 1, 1);  // wraps to 300: magenta
    EXPECT_FLOAT_EQ(back[0], 1);
    EXPECT_FLOAT_EQ(back[1], 0);
    EXPECT_FLOAT_EQ(back[2], 1);
    // Saturation and brightness stay above 0 because a grey or black colour would lose the hue on
    // the way. At 359 a result that slipped past 360 would read as nearly 0 and fail.
    for (float h : {0.0f, 45.0f, 120.0f, 200.0f, 359.0f}) {
        const Hsv hsv = rgb_to_hsv(hsv_to_rgb(h, 0.6f, 0.8f));
        EXPECT_NEAR(hsv.hue, h, 0.01f);
        EXPECT_NEAR(hsv.saturation, 0.6f, 1e-4f);
        EXPECT_NEAR(hsv.brightness, 0.8f, 1e-4f);
    }
    hsv_to_rgb(std::nanf(""), 1, 1);  // no sector for a NaN hue, and no undefined conversion
}

TEST(ColourConversions, BlackbodyAndEstimate) {
    // Temperatures are clamped to 1700..12000 K, so values outside give exactly the colour of the
    // nearer end.
    EXPECT_EQ(kelvin_to_rgb(1000), kelvin_to_rgb(1700));
    EXPECT_EQ(kelvin_to_rgb(20000), kelvin_to_rgb(12000));
    const LinearRgb candle = kelvin_to_rgb(1700);
    EXPECT_FLOAT_EQ(candle[0], 1);
    EXPECT_NEAR(candle[1], 0.183f, 0.002f);
    EXPECT_NEAR(candle[2], 0.0f, 0.002f);
    const LinearRgb d65 = kelvin_to_rgb(6500);
    EXPECT_NEAR(d65[1], 0.944f, 0.002f);
    EXPECT_NEAR(d65[2], 0.993f, 0.002f);
    // The steps are whole numbers that a float holds exactly, so t does not drift; the last one
    // tested is 11850. The largest channel must be exactly 1, not merely close to it.
    for (float t = 1700; t <= 12000; t += 350) {
        const LinearRgb c = kelvin_to_rgb(t);
        EXPECT_EQ(std::max({c[0], c[1], c[2]}), 1.0f) << t;
    }
    // The estimate picks from fixed samples. Both inexact results here are whole steps of 10300 /
    // 256 = 40.234375 K above 1700: 120 steps give 6528.125, and 37 steps give 3188.671875. The
    // colour of 3200 K, at 37.28 steps, therefore comes back as 3188.67 and not as 3200.
    const KelvinEstimate white = estimate_kelvin({1, 1, 1});
    EXPECT_FLOAT_EQ(white.kelvin, 6528.125f);
    EXPECT_NEAR(white.distance, 0.054f, 0.002f);
    EXPECT_FLOAT_EQ(estimate_kelvin(kelvin_to_rgb(3200)).kelvin, 3188.671875f);
    // Nothing on the curve is pure red. The nearest end, 1700 K, has the same red and almost no
    // blue, so the distance is its green, 0.183.
    const KelvinEstimate red = estimate_kelvin({1, 0, 0});
    EXPECT_FLOAT_EQ(red.kelvin, 1700);
    EXPECT_NEAR(red.distance, 0.183f, 0.002f);
    EXPECT_FLOAT_EQ(estimate_kelvin({0, 0, 0}).kelvin, white.kelvin);  // black compares white
}

using namespace tarnwick::ui::testing;

// First id of the picker; its parts are numbered from here. It is not 0, since a grid's
// selected_id of 0 stands for no selection.
constexpr uint32_t kBase = 4096;

// Cuts each unit to one char, which is enough for ASCII such as #FF0000 and gives readable failure
// messages; other text would be garbled.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// A picker 400 wide at the top of a root, built with the given parts and
// given a start colour.
struct PickerPanel {
    // Members are constructed in this order and destroyed in reverse, so measure exists before
    // root is built and laid out and outlives it.
    EightPixelText measure;
    WidgetRoot root;
    // Not owned: the root takes the picker over in the constructor, and this pointer stays valid
    // as long as the root keeps it.
    ColorPicker* picker = nullptr;

    // Without a start colour the picker keeps what build gave it, white at 5600 K. The start
    // colour is set after build and before the first layout, because it can change the mode and
    // with it the visible rows.
    PickerPanel(bool with_temperature, bool with_brightness, std::optional<LinearRgb> start = std::nullopt) {
        auto p = std::make_unique<ColorPicker>();
        picker = p.get();
        p->build(root.theme, kBase, with_temperature, with_brightness);
        if (start) p->set_colour(*start);
        root.set_root(std::move(p));
        relayout();
    }
    void relayout() { root.layout({0, 0, 400, 400}); }

    // Each event in turn; a reported click goes to press, and take_changes
    // is polled after every event, as the picker's owner does.
    struct Result {
        // clicks and pressed run in parallel: pressed[i] is what press returned for clicks[i].
        std::vector<int32_t> clicks;
        std::vector<bool> pressed;
        int32_t changes = 0;
    };
    // The order within one event matters. A click reaches press before the poll, so a change made
    // by press is not counted in changes. The layout comes last, so the next event meets the rows
    // and the switch where the new mode puts them.
    Result drive(const std::vector<Event>& events) {
        Result r;
        for (const Event& e : events) {
            for (int32_t id : run(root, {e}).clicks) {
                r.clicks.push_back(id);
                r.pressed.push_back(picker->press(id));
            }
            // Counts polls and not units of change: three steps on a field in one event add 1.
            if (picker->take_changes()) ++r.changes;
            relayout();  // the visible rows follow the mode
        }
        return r;
    }
};

// A null widget ends this helper only; the calling test goes on, so a caller that dereferences the
// pointer afterwards still needs its own check.
void expect_rect(const Widget* w, Rect r, const char* what) {
    ASSERT_NE(w, nullptr) << what;
    EXPECT_TRUE(w->visible) << what;
    EXPECT_EQ(w->rect.x0, r.x0) << what;
    EXPECT_EQ(w->rect.y0, r.y0) << what;
    EXPECT_EQ(w->rect.x1, r.x1) << what;
    EXPECT_EQ(w->rect.y1, r.y1) << what;
}

TEST(ColorPicker, TemperatureLayout) {
    PickerPanel panel(true, false);
    const ColorPicker& p = *panel.picker;
    EXPECT_EQ(p.mode, 0);
    // Header: caption, the 156-wide switch, the 74-wide value text and the
    // 26-wide swatch, 8 apart, in a 30 high row.
    expect_rect(p.mode_grid, {128, 2, 284, 28}, "mode switch");
    // Two cells of 74 with a gap of 8 make up the 156: 128 + 74 = 202, then 210 + 74 = 284.
    expect_rect(p.mode_grid->children[0].get(), {128, 2, 202, 28}, "Kelvin");
    expect_rect(p.mode_grid->children[1].get(), {210, 2, 284, 28}, "Custom");
    // The header is placed from the right edge: swatch 400 - 26 = 374, value text 374 - 8 - 74 =
    // 292, switch 292 - 8 - 156 = 128.
    EXPECT_EQ(p.value_label->rect.x0, 292);
    EXPECT_EQ(p.value_label->rect.x1, 366);
    expect_rect(p.swatch, {374, 2, 400, 28}, "swatch");
    // Presets: four cells of 94 x 37 (5 : 2) to a row.
    expect_rect(p.preset_grid, {0, 38, 400, 120}, "presets");
    // Three gaps of 8 leave (400 - 24) / 4 = 94 for a cell, and 94 * 2 / 5 = 37.6 is cut to 37.
    // The second row starts at 38 + 37 + 8 = 83, and the seventh preset is its third cell, at 2 *
    // 102 = 204.
    expect_rect(p.preset_grid->children[0].get(), {0, 38, 94, 75}, "candle");
    expect_rect(p.preset_grid->children[6].get(), {204, 83, 298, 120}, "shade");
    expect_rect(p.temperature, {0, 128, 400, 158}, "temperature");
    // Only visible rows and the gaps between them count: 30 + 8 + 82 + 8 + 30 = 158.
    EXPECT_EQ(p.height(panel.root.theme, 400), 158);
    for (const Widget* hidden : {static_cast<const Widget*>(p.hex_field), static_cast<const Widget*>(p.rgb_row),
                                 static_cast<const Widget*>(p.hue_note), static_cast<const Widget*>(p.hue_slider),
                                 static_cast<const Widget*>(p.saturation_slider)})
        EXPECT_FALSE(hidden->visible);
    // Never built, unlike the rows above, which exist but are hidden in this mode. Code that uses
    // this pointer has to check it.
    EXPECT_EQ(p.brightness_slider, nullptr);
    EXPECT_EQ(p.mode_grid->selected_id, int32_t(kBase));
    // Ids: switch 0 and 1, temperature 2, sliders 3 and 4, Hex 6, R G B 7..9,
    // presets 10..16 with their names and colours.
    EXPECT_EQ(p.temperature->id, int32_t(kBase + 2));
    EXPECT_EQ(p.hue_slider->id, int32_t(kBase + 3));
    EXPECT_EQ(p.saturation_slider->id, int32_t(kBase + 4));
    EXPECT_EQ(p.hex_field->id, int32_t(kBase + 6));
    EXPECT_EQ(p.rgb_fields[2]->id, int32_t(kBase + 9));
    const auto* shade = static_cast<const Swatch*>(p.preset_grid->children[6].get());
    EXPECT_EQ(shade->id, int32_t(kBase + 16));
    EXPECT_EQ(shade->caption, u"shade");
    EXPECT_EQ(shade->colour.b, to_color(kelvin_to_rgb(7500)).b);
    EXPECT_EQ(p.temperature->format(5600), u"5600 K");
    // The text is rounded without wrapping, so 359.6 shows as 360 and not as 0.
    EXPECT_EQ(p.hue_slider->format(359.6f), u"360\u00B0");
    EXPECT_EQ(p.saturation_slider->format(0.254f), u"25%");
    EXPECT_EQ(static_cast<const Label*>(p.children[0]->children[0].get())->text, u"COLOUR");
}

TEST(ColorPicker, CustomLayoutAndCompactLevels) {
    PickerPanel panel(true, true, LinearRgb{1, 0, 0});
    ColorPicker& p = *panel.picker;
    ASSERT_EQ(p.mode, 1);
    EXPECT_FALSE(p.value_label->visible);
    // Hiding the value text frees 74 + 8 = 82 pixels, and the switch moves right by that much,
    // from 128 to 210.
    expect_rect(p.mode_grid, {210, 2, 366, 28}, "mode switch");
    expect_rect(p.swatch, {374, 2, 400, 28}, "swatch");
    expect_rect(p.hex_field, {0, 38, 400, 71}, "Hex");
    EXPECT_EQ(p.hex_field->box_rect(panel.root.theme).x0, 268);
    expect_rect(p.rgb_row, {0, 79, 400, 112}, "R G B");
    // The caption takes 72 and a gap of 8. The 320 left hold three fields and two gaps, (320 - 16)
    // / 3 = 101 after cutting, so the third field starts at 80 + 2 * 109 = 298.
    EXPECT_EQ(p.rgb_row->children[0]->rect.x1, 72);
    EXPECT_EQ(p.rgb_fields[0]->rect.x0, 80);
    EXPECT_EQ(p.rgb_fields[0]->rect.x1, 181);
    EXPECT_EQ(p.rgb_fields[2]->rect.x0, 298);
    // The note exists only in a picker without a brightness slider.
    EXPECT_EQ(p.hue_note, nullptr);
    expect_rect(p.hue_slider, {0, 120, 400, 150}, "hue");
    expect_rect(p.saturation_slider, {0, 158, 400, 188}, "saturation");
    expect_rect(p.brightness_slider, {0, 196, 400, 226}, "brightness");
    EXPECT_EQ(p.mode_grid->selected_id, int32_t(kBase + 1));

    // Dropping the 33 high row and its gap moves the sliders up by 41, from 120 to 79.
    p.set_compact_level(1);  // no R G B row
    panel.relayout();
    EXPECT_FALSE(p.rgb_row->visible);
    expect_rect(p.hue_slider, {0, 79, 400, 109}, "hue, compact");
    p.set_compact_level(2);  // only the header and the Hex field
    panel.relayout();
    int32_t shown = 0;
    for (const auto& child : p.children) shown += child->visible;
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(p.hex_field->visible);
    EXPECT_EQ(p.height(panel.root.theme, 400), 30 + 8 + 33);

    // Compact level 1 in temperature mode drops the presets.
    PickerPanel warm(true, false);
    // No layout follows: the level itself must update which children are visible.
    warm.picker->set_compact_level(1);
    EXPECT_FALSE(warm.picker->preset_grid->visible);
    EXPECT_TRUE(warm.picker->temperature->visible);

    // Without temperature: no switch, no presets, custom from the start, and
    // the note above the hue slider.
    PickerPanel plain(false, false);
    EXPECT_EQ(plain.picker->mode, 1);
    EXPECT_EQ(plain.picker->mode_grid, nullptr);
    EXPECT_EQ(plain.picker->preset_grid, nullptr);
    // With no switch built, its id has to be refused like an unknown one.
    EXPECT_FALSE(plain.picker->press(int32_t(kBase)));
    expect_rect(plain.picker->hue_note, {0, 120, 400, 146}, "note");
    expect_rect(plain.picker->hue_slider, {0, 154, 400, 184}, "hue after the note");
}

TEST(ColorPicker, InputSequences) {
    struct Case {
        const char* name;
        bool with_brightness;
        std::optional<LinearRgb> start;
        std::vector<Event> events;
        std::u16string hex;  // the resulting colour
        int32_t mode;
        std::vector<int32_t> clicks;
        // press answers true for a preset and for a switch to the other mode. Sliders and fields
        // also report clicks, but press returns false for them; their changes arrive through
        // take_changes.
        std::vector<bool> pressed;
        int32_t changes;  // polls that reported a change
    };
    const int32_t b = int32_t(kBase);
    // Points come from the layout tests. In custom mode Hex is at y 54, R G B at 95 and the
    // sliders at 135, 173 and 211; without brightness the note pushes hue down to 169. Slider
    // tracks run from x 85 to 309, so 197 is the middle, hue 180. A second click at 250, 15 hits
    // Kelvin where the first hit Custom, since the switch has moved. The temperature drag counts
    // 2: the press jumps to one end, the drag to the other, and the release adds nothing.
    const Case cases[] = {
        // The switch sits at 128..284 in temperature mode and moves to
        // 210..366 in custom mode, where the value text is hidden.
        {"custom twice: the second press changes nothing", false, std::nullopt,
         {click(250, 15), click(330, 15)}, u"#FFFFFF", 1, {b + 1, b + 1}, {true, false}, 0},
        {"back to kelvin takes the temperature's colour", false, std::nullopt,
         {click(250, 15), click(250, 15)}, hex_text(kelvin_to_rgb(5600)), 0, {b + 1, b}, {true, true}, 0},
        {"warm white preset", false, std::nullopt, {click(250, 56)}, hex_text(kelvin_to_rgb(3200)), 0, {b + 12},
         {true}, 0},
        {"temperature drag from the left end to the right end", false, std::nullopt,
         {press(85, 143), drag(309, 143), release(309, 143)}, hex_text(kelvin_to_rgb(12000)), 0, {b + 2}, {false},
         2},
        {"typed hex, three digits", false, std::nullopt, {click(250, 15), click(330, 54), type(u"08f"), key(Key::Enter)},
         u"#0088FF", 1, {b + 1, b + 6}, {true, false}, 1},
        {"typed dark grey gets full brightness without a brightness slider", false, std::nullopt,
         {click(250, 15), click(330, 54), type(u"#404040"), key(Key::Enter)}, u"#FFFFFF", 1, {b + 1, b + 6},
         {true, false}, 1},
        {"typed dark grey kept with a brightness slider", true, std::nullopt,
         {click(250, 15), click(330, 54), type(u"#404040"), key(Key::Enter)}, u"#404040", 1, {b + 1, b + 6},
         {true, false}, 1},
        {"a hash and five digits is refused", true, LinearRgb{1, 0, 0},
         {click(330, 54), type(u"#12345"), key(Key::Enter)}, u"#FF0000", 1, {b + 6}, {false}, 0},
        {"letters are filtered out of the Hex field", true, LinearRgb{1, 0, 0},
         {click(330, 54), type(u"x0g0z0"), key(Key::Enter)}, u"#000000", 1, {b + 6}, {false}, 1},
        {"green typed in its field", true, LinearRgb{1, 0, 1},
         {click(240, 95), type(u"128"), key(Key::Enter)}, u"#FF80FF", 1, {b + 8}, {false}, 1},
        {"256 is refused on commit", true, LinearRgb{1, 0, 0}, {click(120, 95), type(u"256"), key(Key::Enter)},
         u"#FF0000", 1, {b + 7}, {false}, 0},
        {"an emptied field counts as 0 when another commits", true, LinearRgb{1, 0, 0},
         {click(350, 95), type(u"7"), key(Key::Enter)}, u"#FF0007", 1, {b + 9}, {false}, 1},
        {"stepping the green field", true, LinearRgb{1, 0, 0}, {step(240, 95, 3)}, u"#FF0300", 1, {}, {}, 1},
        {"stepping red past 255 stays", true, LinearRgb{1, 0, 0}, {step(120, 95, 3)}, u"#FF0000", 1, {}, {}, 0},
        {"hue drag to the middle gives cyan", true, LinearRgb{1, 0, 0}, {press(197, 135), release(197, 135)},
         u"#00FFFF", 1, {b + 3}, {false}, 1},
        {"saturation to 0 gives white", true, LinearRgb{1, 0, 0}, {press(85, 173), release(85, 173)}, u"#FFFFFF",
         1, {b + 4}, {false}, 1},
        {"brightness to 0 gives black", true, LinearRgb{1, 0, 0}, {press(85, 211), release(85, 211)}, u"#000000",
         1, {b + 5}, {false}, 1},
        {"without brightness a dark colour's hue keeps full brightness", false, LinearRgb{0.1f, 0, 0},
         {press(197, 169), release(197, 169)}, u"#00FFFF", 1, {b + 3}, {false}, 1},
        {"a preset from custom mode returns to kelvin", true, LinearRgb{1, 0, 0},
         {click(250, 15), click(50, 56)}, hex_text(kelvin_to_rgb(1900)), 0, {b, b + 10}, {true, true}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new picker for each case, so no mode, colour or focus carries over.
        PickerPanel panel(true, k.with_brightness, k.start);
        const auto r = panel.drive(k.events);
        const ColorPicker& p = *panel.picker;
        EXPECT_EQ(narrow(hex_text(p.colour)), narrow(k.hex));
        EXPECT_EQ(p.mode, k.mode);
        EXPECT_EQ(r.clicks, k.clicks);
        EXPECT_EQ(r.pressed, k.pressed);
        EXPECT_EQ(r.changes, k.changes);
        // The children show the colour.
        EXPECT_EQ(p.swatch->colour.r, to_color(p.colour).r);
        EXPECT_EQ(p.swatch->colour.b, to_color(p.colour).b);
        // Holds after refused input too: #12345 gives way to the current colour's text, and an
        // accepted 08f is rewritten as #0088FF.
        EXPECT_EQ(p.hex_field->text, hex_text(p.colour));
        EXPECT_EQ(p.rgb_fields[1]->text, format_fixed(to_bytes(p.colour)[1], 0));
        // The poll must clear the flag, or a later poll would take the same text as a new entry.
        EXPECT_FALSE(p.hex_field->changed);
        EXPECT_EQ(p.temperature->visible, p.mode == 0);
        EXPECT_EQ(p.hex_field->visible, p.mode == 1);
    }
}

TEST(ColorPicker, TemperatureAndPresets) {
    PickerPanel panel(true, false);
    ColorPicker& p = *panel.picker;
    p.set_colour({1, 1, 1});  // the build's colour: no estimate
    EXPECT_EQ(p.kelvin, 5600);
    // Moves away from white first, so that the next call is a real change and runs the estimate.
    p.set_colour({1, 0.5f, 0.5f});
    EXPECT_EQ(p.mode, 1);
    p.set_colour({1, 1, 1});  // within 0.06 of 6528.125 K
    EXPECT_EQ(p.mode, 0);
    EXPECT_FLOAT_EQ(p.kelvin, 6528.125f);
    EXPECT_EQ(p.temperature->value, p.kelvin);
    EXPECT_EQ(p.value_label->text, u"#FFFFFF");

    p.set_colour(kelvin_to_rgb(3200));
    EXPECT_EQ(p.mode, 0);
    EXPECT_FLOAT_EQ(p.kelvin, 3188.671875f);
    EXPECT_EQ(p.preset_grid->selected_id, 0);  // no sample within 1 K of a preset
    // A preset sets its own temperature exactly, where the estimate from the same colour gave
    // 3188.67, more than 11 K off.
    EXPECT_TRUE(p.press(int32_t(kBase + 12)));
    EXPECT_EQ(p.kelvin, 3200);
    EXPECT_EQ(p.preset_grid->selected_id, int32_t(kBase + 12));
    EXPECT_FALSE(p.take_changes());  // the owner saw the press

    p.set_colour({1, 0, 0});  // 0.183 from 1700 K
    EXPECT_EQ(p.mode, 1);
    EXPECT_FLOAT_EQ(p.hue, 0);
    EXPECT_FLOAT_EQ(p.saturation, 1);
    EXPECT_FLOAT_EQ(p.brightness, 1);
    EXPECT_EQ(p.hex_field->text, u"#FF0000");
    EXPECT_EQ(p.rgb_fields[0]->text, u"255");
    EXPECT_EQ(p.rgb_fields[1]->text, u"0");
    EXPECT_EQ(p.preset_grid->selected_id, 0);
    // A colour set by the owner is kept as it is, even though this picker has no brightness
    // slider; a dark grey typed into Hex is scaled up to white instead.
    p.set_colour({0.5f, 0.5f, 0.5f});
    EXPECT_EQ(p.hex_field->text, u"#BCBCBC");

    // Ids outside the range, unused ids in it, and a picker never built.
    EXPECT_FALSE(p.press(int32_t(kBase - 1)));
    EXPECT_FALSE(p.press(int32_t(kBase + 17)));
    EXPECT_FALSE(p.press(int32_t(kBase + 21)));
    EXPECT_FALSE(p.press(int32_t(kBase + 6)));
    // Subtracting the base from this id would overflow a signed integer, so the range check must
    // not rely on that difference.
    EXPECT_FALSE(p.press(INT32_MIN));
    // Its child pointers were never filled in, so both calls have to return without touching them.
    ColorPicker unbuilt;
    EXPECT_FALSE(unbuilt.press(0));
    EXPECT_FALSE(unbuilt.take_changes());
}

TEST(ColorPicker, NoBrightnessKeepsFullBrightness) {
    PickerPanel panel(true, false, LinearRgb{0.05f, 0.2f, 0.1f});
    ColorPicker& p = *panel.picker;
    ASSERT_EQ(p.mode, 1);
    for (float h : {0.0f, 75.0f, 200.0f, 330.0f})
        for (float s : {0.0f, 0.4f, 1.0f}) {
            // Writing the slider values directly stands in for a drag, because take_changes finds
            // changes by comparing them with the picker's own. Each pair differs from the one
            // before it, which the ASSERT_TRUE depends on.
            p.hue_slider->value = h;
            p.saturation_slider->value = s;
            ASSERT_TRUE(p.take_changes());
            EXPECT_EQ(std::max({p.colour[0], p.colour[1], p.colour[2]}), 1.0f) << h << " " << s;
            // At saturation 0 the colour is white and carries no hue, so the picker has to keep
            // the slider's hue and not derive it from the colour.
            EXPECT_EQ(p.hue, h);
        }
    p.hue_slider->value = std::nanf("");  // differs from every hue
    EXPECT_TRUE(p.take_changes());
    // Black typed in stays black.
    p.hex_field->text = u"#000000";
    p.hex_field->changed = true;
    EXPECT_TRUE(p.take_changes());
    EXPECT_EQ(p.colour, (LinearRgb{0, 0, 0}));
    // Also shows that the NaN from the hue slider does not linger: it is unequal even to itself
    // and would report a change at each poll.
    EXPECT_FALSE(p.take_changes());
}

TEST(ColorPicker, MarkRevertAndEnable) {
    PickerPanel panel(true, true, LinearRgb{1, 0, 0});
    ColorPicker& p = *panel.picker;
    // Without a mark there is nothing to go back to, and the value counts as unchanged.
    EXPECT_FALSE(p.revert_to_mark());
    EXPECT_TRUE(p.unchanged_since_mark());
    p.mark_value();
    EXPECT_TRUE(p.has_mark());
    EXPECT_FALSE(p.can_reset());
    EXPECT_FALSE(p.revert_to_mark());  // nothing changed
    EXPECT_TRUE(p.press(int32_t(kBase + 14)));  // daylight
    EXPECT_FALSE(p.unchanged_since_mark());
    EXPECT_TRUE(p.revert_to_mark());
    EXPECT_EQ(p.colour, (LinearRgb{1, 0, 0}));
    // The preset had switched to temperature mode; going back to red has to restore custom mode
    // along with the colour.
    EXPECT_EQ(p.mode, 1);
    // Unlike a press, a revert is reported by the next poll, once.
    EXPECT_TRUE(p.take_changes());
    EXPECT_FALSE(p.take_changes());
    EXPECT_TRUE(p.unchanged_since_mark());

    p.set_enabled(false);
    // Walks the whole tree with an explicit stack, hidden rows included, since disabling must
    // reach nested children as well as the picker's own.
    std::vector<const Widget*> stack{&p};
    int32_t seen = 0;
    while (!stack.empty()) {
        const Widget* w = stack.back();
        stack.pop_back();
        EXPECT_FALSE(w->enabled);
        ++seen;
        for (const auto& c : w->children) stack.push_back(c.get());
    }
    // Guards against a walk that visits too little. The known parts alone make 26: picker, header,
    // caption, switch with two cells, value text, swatch, preset grid with seven cells,
    // temperature, Hex, the R G B row with its caption and three fields, and three sliders.
    EXPECT_GT(seen, 25);
    // A disabled picker reports no clicks.
    EXPECT_TRUE(panel.drive({click(160, 15), click(330, 54)}).clicks.empty());
    p.set_enabled(true);
    // A field inside the R G B row, so enabling has to go down more than one level.
    EXPECT_TRUE(p.rgb_fields[2]->enabled);
}

}  // namespace
