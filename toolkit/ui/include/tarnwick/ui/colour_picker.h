// The colour picker and its colour conversions. A colour is held as three
// linear-light floats in the sRGB primaries; everything a user sees or types
// (swatch, hexadecimal text, 0-255 values, hue, saturation, brightness) is in
// sRGB-encoded values.
//
// ColorPicker is a Column that builds its own children: a header (caption,
// a Kelvin/Custom switch, the colour as text, a swatch); in temperature mode
// seven named temperature presets and a temperature slider; in custom mode a
// Hex field, three 0-255 fields and hue, saturation and brightness sliders.
// Its owner routes clicks in the picker's 21 ids to press, polls
// take_changes after every input and reads colour.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/theme.h"

namespace tarnwick::ui {

using LinearRgb = std::array<float, 3>;

// The sRGB transfer functions, on values clamped to [0, 1] first.
float srgb_encode(float x);
float srgb_decode(float x);

// Encoded bytes: each channel lroundf(srgb_encode(c) x 255).
std::array<int32_t, 3> to_bytes(const LinearRgb& c);
Color to_color(const LinearRgb& c);
// Bytes (clamped to 0..255) back to linear light.
LinearRgb bytes_to_rgb(int32_t r, int32_t g, int32_t b);

// "#RRGGBB" with upper-case digits.
std::u16string hex_text(const LinearRgb& c);
// "#RRGGBB", "RRGGBB", "#RGB" or "RGB" (each digit x 17); nothing otherwise.
std::optional<LinearRgb> parse_hex_colour(std::u16string_view text);

struct Hsv {
    float hue = 0;  // degrees, 0 <= hue < 360
    float saturation = 0;
    float brightness = 0;
};
// HSV of the encoded values.
Hsv rgb_to_hsv(const LinearRgb& c);
LinearRgb hsv_to_rgb(float hue, float saturation, float brightness);

// The colour of a blackbody at kelvin (clamped to 1700..12000), its
// brightest channel 1.
LinearRgb kelvin_to_rgb(float kelvin);

struct KelvinEstimate {
    float kelvin = 0;
    float distance = 0;
};
// The nearest of 257 sample temperatures 1700 + i x 10300 / 256 to the colour
// scaled to a brightest channel of 1 (white for a colour without a positive
// channel); ties keep the lower temperature.
KelvinEstimate estimate_kelvin(const LinearRgb& c);

class Grid;
class GradientSlider;
class Label;
class Swatch;
class TextField;

struct KelvinPreset {
    const char16_t* name;
    float kelvin;
};
// The named temperatures, in the order of the preset ids.
inline constexpr KelvinPreset kelvin_presets[7] = {
    {u"candle", 1900},  {u"tungsten", 2700}, {u"warm white", 3200}, {u"neutral", 4000},
    {u"daylight", 5600}, {u"overcast", 6500}, {u"shade", 7500},
};

// The picker's modes (ColorPicker::mode): a colour temperature, or a
// custom colour.
namespace colour_picker_modes {
enum : int32_t {
    kTemperature = 0,
    kCustom = 1,
};
}  // namespace colour_picker_modes

class ColorPicker : public Column {
public:
    // Ids relative to base_id.
    enum : int32_t {
        kKelvinTile = 0,
        kCustomTile = 1,
        kTemperature = 2,
        kHue = 3,
        kSaturation = 4,
        kBrightness = 5,
        kHex = 6,
        kRed = 7,  // green 8, blue 9
        kFirstPreset = 10,  // .. 16
        kLastId = 20,
    };

    int32_t label_width = 72;  // of the sliders, the Hex field and the "R G B" caption
    int32_t value_width = 78;  // value boxes of the sliders
    const char16_t* title = nullptr;  // not owned; null shows "COLOUR"
    uint32_t base_id = 0;  // first of the picker's ids; 0 = not built
    LinearRgb mark{1, 1, 1};
    bool marked = false;
    bool pending = false;  // a revert changed the colour; take_changes reports it once
    int32_t mode = colour_picker_modes::kTemperature;
    int32_t compact_level = 0;  // 0 full, 1 compact, 2 minimal
    bool has_brightness = false;  // without a brightness slider the colour has full brightness
    LinearRgb colour{1, 1, 1};
    float kelvin = 5600;
    float hue = 0;
    float saturation = 0;
    float brightness = 1;
    // Children made by build, owned through children.
    Swatch* swatch = nullptr;
    Label* value_label = nullptr;
    Grid* mode_grid = nullptr;
    Grid* preset_grid = nullptr;
    GradientSlider* temperature = nullptr;
    GradientSlider* hue_slider = nullptr;
    GradientSlider* saturation_slider = nullptr;
    GradientSlider* brightness_slider = nullptr;
    TextField* hex_field = nullptr;
    TextField* rgb_fields[3] = {nullptr, nullptr, nullptr};
    Row* rgb_row = nullptr;
    Label* hue_note = nullptr;

    // Makes the children; called once, on a new picker.
    void build(const Theme& theme, uint32_t base, bool with_temperature, bool with_brightness);
    // Sets the colour from outside; a colour near a blackbody colour selects
    // the temperature mode.
    void set_colour(const LinearRgb& c);
    // Applies what the user changed in the fields and sliders; true when the
    // colour changed.
    bool take_changes();
    // Handles a click id in the picker's range (mode switch, presets); true
    // when the colour or the mode changed.
    bool press(int32_t id);
    void set_compact_level(int32_t level);
    // Sets enabled on the picker and on every widget below it.
    void set_enabled(bool flag);
    // Brings the children in line with the picker's fields.
    void sync();
    // The header's value text gives up width before the swatch beside it is
    // cut off at the picker's right edge.
    void layout(const Theme& theme, const Rect& rect) override;

    void mark_value() override;
    bool has_mark() const override { return marked; }
    bool unchanged_since_mark() const override;
    bool revert_to_mark() override;

private:
    bool temperature_mode() const { return mode == colour_picker_modes::kTemperature && temperature != nullptr; }
    // A colour from the picker's own fields keeps full brightness when there
    // is no brightness slider.
    LinearRgb brightness_rule(LinearRgb c) const;
    bool take_text_changes();
    int32_t id_of(int32_t offset) const;
};

}  // namespace tarnwick::ui
