/*
 * Converts colours between linear RGB, sRGB bytes, HSV, hex text and colour temperature, and runs
 * a composite widget that edits one colour through these forms. The picker's own fields hold the
 * state; build() creates the child widgets and sync() writes the state into them. take_changes()
 * finds slider edits by comparing the widgets with the state, asks the text fields for theirs,
 * then updates the state and syncs again, while press() handles tiles and presets directly. Since
 * the comparison relies on the last sync, code that alters the state has to end in sync().
 */
#include "tarnwick/ui/colour_picker.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/number_text.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/tiles.h"

namespace tarnwick::ui {

namespace {

// The header's value text ("#FFE4C4", "5600 K") where there is room.
constexpr int32_t kValueTextWidth = 74;

int32_t hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A cubic ((a u + b) u + c) u + d in float arithmetic.
float cubic(float a, float b, float c, float d, float u) { return ((a * u + b) * u + c) * u + d; }

}  // namespace

// Maps linear light to the sRGB curve, which is a straight line near zero and a power above it.
// Input outside 0 to 1 is clamped first, so out-of-range light saturates.
float srgb_encode(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
}

float srgb_decode(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

// Encodes before scaling, so bytes follow the sRGB curve: linear 0.5 encodes to about 0.7354 and
// gives 188, not 128. The clamp in srgb_encode keeps results within 0 to 255, which to_color and
// hex_text need.
std::array<int32_t, 3> to_bytes(const LinearRgb& c) {
    std::array<int32_t, 3> out{};
    for (size_t i = 0; i < 3; ++i) out[i] = int32_t(std::lroundf(srgb_encode(c[i]) * 255.0f));
    return out;
}

Color to_color(const LinearRgb& c) {
    const auto b = to_bytes(c);
    return Color{uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), 1.0f};
}

LinearRgb bytes_to_rgb(int32_t r, int32_t g, int32_t b) {
    auto one = [](int32_t v) { return srgb_decode(float(std::clamp(v, 0, 255)) / 255.0f); };
    return {one(r), one(g), one(b)};
}

std::u16string hex_text(const LinearRgb& c) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string out = u"#";
    for (int32_t v : to_bytes(c)) {
        out.push_back(kDigits[(v >> 4) & 15]);
        out.push_back(kDigits[v & 15]);
    }
    return out;
}

// Takes six or three hex digits with an optional leading '#'. The empty test has to precede
// text[0]; a lone '#' shrinks to length 0 and fails in the last branch.
std::optional<LinearRgb> parse_hex_colour(std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    if (text[0] == u'#') text.remove_prefix(1);
    int32_t v[3] = {0, 0, 0};
    if (text.size() == 6) {
        for (size_t i = 0; i < 3; ++i) {
            const int32_t hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            v[i] = hi * 16 + lo;
        }
    } else if (text.size() == 3) {
        for (size_t i = 0; i < 3; ++i) {
            const int32_t d = hex_digit(text[i]);
            if (d < 0) return std::nullopt;
            // Multiplying by 17 repeats the digit, as the short form means: 'A' is 10, and 10 * 17
            // = 170 = 0xAA.
            v[i] = d * 17;
        }
    } else {
        return std::nullopt;
    }
    return bytes_to_rgb(v[0], v[1], v[2]);
}

// Works on the encoded channels, not the linear ones, so the values match the displayed colour;
// hsv_to_rgb decodes again at its end.
Hsv rgb_to_hsv(const LinearRgb& c) {
    const float a = srgb_encode(c[0]), b = srgb_encode(c[1]), d = srgb_encode(c[2]);
    const float m_max = std::max({a, b, d}), m_min = std::min({a, b, d});
    const float delta = m_max - m_min;
    Hsv out;
    out.brightness = m_max;
    out.saturation = m_max > 0 ? delta / m_max : 0.0f;
    // A grey has no hue; 0 stands in, and the division by delta is avoided. In the red branch the
    // added 6 keeps the hue from going negative: encoded (1, 0, 0.5) gives -0.5 + 6 = 5.5, which
    // is 330 degrees.
    if (delta <= 0)
        out.hue = 0;
    else if (m_max == a)
        out.hue = 60.0f * ((b - d) / delta + (b < d ? 6.0f : 0.0f));
    else if (m_max == b)
        out.hue = 60.0f * ((d - a) / delta + 2.0f);
    else
        out.hue = 60.0f * ((a - b) / delta + 4.0f);
    return out;
}

LinearRgb hsv_to_rgb(float h, float s, float v) {
    // The two fmod calls wrap negative hues too: -30 becomes 330 and then 5.5. A hue of 360 wraps
    // to 0, so both ends of the hue slider are the same red.
    const float hh = std::fmod(std::fmod(h, 360.0f) + 360.0f, 360.0f) / 60.0f;
    s = std::clamp(s, 0.0f, 1.0f);
    v = std::clamp(v, 0.0f, 1.0f);
    const float i = std::floor(hh);
    const float f = hh - i;
    // Within a sector p is the lowest channel, q the falling one and t the rising one. Hue 90 at
    // full saturation and brightness has hh = 1.5, sector 1, f = 0.5, hence encoded (0.5, 1, 0).
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    // hh is in [0, 6) for finite input; a NaN hue lands on sector 0.
    const int32_t sector = std::isfinite(i) ? int32_t(i) % 6 : 0;
    float r, g, b;
    switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    return {srgb_decode(r), srgb_decode(g), srgb_decode(b)};
}

// Goes from temperature to chromaticity x, y, then to XYZ at Y = 1, then by matrix to linear RGB.
// The result is scaled until its largest channel is 1, so it carries a tint and no brightness.
// Temperatures outside 1700 to 12000 are clamped, and NaN counts as 1700.
LinearRgb kelvin_to_rgb(float kelvin) {
    // The cubic-spline fit of the Planckian locus by Kim et al. (2002).
    const float t = std::isnan(kelvin) ? 1700.0f : std::clamp(kelvin, 1700.0f, 12000.0f);
    const float u = 1.0f / t;
    const float x = t <= 4000.0f ? cubic(-0.2661239e9f, -0.2343589e6f, 0.8776956e3f, 0.179910f, u)
                                 : cubic(-3.0258469e9f, 2.1070379e6f, 0.2226347e3f, 0.240390f, u);
    float y;
    if (t <= 2222.0f)
        y = cubic(-1.1063814f, -1.34811020f, 2.18555832f, -0.20219683f, x);
    else if (t <= 4000.0f)
        y = cubic(-0.9549476f, -1.37418593f, 2.09137015f, -0.16748867f, x);
    else
        y = cubic(3.0817580f, -5.87338670f, 3.75112997f, -0.37001483f, x);
    // y is the divisor below; white is the fallback here and where no channel is positive.
    if (y <= 0) return {1, 1, 1};
    const float cx = x / y, cy = 1.0f, cz = (1 - x - y) / y;
    LinearRgb c{3.2404542f * cx - 1.5371385f * cy - 0.4985314f * cz, -0.9692660f * cx + 1.8760108f * cy + 0.0415560f * cz,
                0.0556434f * cx - 0.2040259f * cy + 1.0572252f * cz};
    // The warmest whites lie outside sRGB: at 1700 K blue comes out near -0.036 and is cut to 0.
    // This must come before the scaling, which expects non-negative channels.
    for (float& ch : c) ch = std::max(ch, 0.0f);
    const float m = std::max({c[0], c[1], c[2]});
    if (m <= 0) return {1, 1, 1};
    for (float& ch : c) ch /= m;
    return c;
}

// Searches for the nearest temperature by trying 257 values about 40 K apart, from 1700 to 12000
// inclusive. The input is scaled to a largest channel of 1, as kelvin_to_rgb does, so a dim and a
// bright version of one tint get the same answer. Black is compared as white. On a tie the lower
// temperature stays.
KelvinEstimate estimate_kelvin(const LinearRgb& c) {
    const float m = std::max({c[0], c[1], c[2]});
    const LinearRgb n = m > 0 ? LinearRgb{c[0] / m, c[1] / m, c[2] / m} : LinearRgb{1, 1, 1};
    KelvinEstimate best;
    float best_d = 0;
    for (int32_t i = 0; i <= 256; ++i) {
        const float t = 1700.0f + float(i) * 10300.0f / 256.0f;
        const LinearRgb k = kelvin_to_rgb(t);
        float d = 0;
        for (size_t j = 0; j < 3; ++j) d += (k[j] - n[j]) * (k[j] - n[j]);
        if (i == 0 || d < best_d) {
            best_d = d;
            best.kelvin = t;
        }
    }
    best.distance = std::sqrt(best_d);
    return best;
}

namespace {

bool is_hex_char(char16_t c) { return c == u'#' || hex_digit(c) >= 0; }
bool is_decimal_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The value of a text of decimal digits (anything else ends it), an empty
// text counting as 0; at most 1000, which bytes_to_rgb clamps like any value
// above 255.
int32_t byte_text_value(const std::u16string& text) {
    int32_t v = 0;
    for (char16_t c : text) {
        if (!is_decimal_digit(c)) break;
        // Capping at each step also keeps a long digit string from overflowing: "99999" goes 9,
        // 99, 999, 1000, 1000.
        v = std::min(v * 10 + (c - u'0'), 1000);
    }
    return v;
}

// Stricter than byte_text_value: an empty text is invalid here although it would read as 0, and
// "256" is refused instead of clamped.
bool valid_byte_text(const std::u16string& text) {
    if (text.empty() || text.size() > 3) return false;
    for (char16_t c : text)
        if (!is_decimal_digit(c)) return false;
    return byte_text_value(text) < 256;
}

std::u16string percent_text(float v) { return format_fixed(double(v) * 100.0, 0) + u"%"; }

// Exact comparison, with no tolerance; a colour with a NaN channel does not even equal itself.
bool same_colour(const LinearRgb& a, const LinearRgb& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// A value differs from a field also when either is NaN.
bool differs(float a, float b) { return !(a == b); }

// Skips fields that were not built, and leaves a field alone when its text already matches, since
// sync() runs after edits of all kinds.
void set_field_text(TextField* field, const std::u16string& s) {
    if (field && field->text != s) field->set_text(s);
}

void enable_tree(Widget* w, bool flag) {
    w->enabled = flag;
    for (auto& child : w->children) enable_tree(child.get(), flag);
}

}  // namespace

// Adds in double and saturates, so a base near the top of the integer range cannot overflow.
int32_t ColorPicker::id_of(int32_t offset) const {
    return saturate_to_int(double(base_id) + double(offset));
}

// Without a brightness slider the colour carries hue and saturation alone, so it is scaled up to
// full: (0.2, 0.1, 0) becomes (1, 0.5, 0). Black has nothing to scale and stays black.
LinearRgb ColorPicker::brightness_rule(LinearRgb c) const {
    if (has_brightness) return c;
    const float m = std::max({c[0], c[1], c[2]});
    if (m > 0)
        for (float& ch : c) ch /= m;
    return c;
}

// Creates the children in display order and keeps raw pointers to those used later; the tree owns
// them. Pointers for parts left out by the two flags are not set here, which is why the other
// methods test them. base must not be 0, since press() and take_changes() treat a base_id of 0 as
// inactive.
void ColorPicker::build(const Theme& theme_, uint32_t base, bool with_temperature, bool with_brightness) {
    base_id = base;
    has_brightness = with_brightness;
    mode = with_temperature ? colour_picker_modes::kTemperature : colour_picker_modes::kCustom;
    const int32_t g = theme_.picker_gap;

    auto slider = [&](int32_t offset, const char16_t* caption, float lo, float hi) {
        auto s = std::make_unique<GradientSlider>();
        s->id = id_of(offset);
        s->label = caption;
        s->label_width = label_width;
        s->value_width = value_width;
        s->minimum = lo;
        s->maximum = hi;
        s->fixed_height = 30;
        return s;
    };

    auto* header = add(std::make_unique<Row>());
    header->fixed_height = 30;
    header->gap = g;
    auto* caption = header->add(std::make_unique<Label>());
    caption->text = title ? title : u"COLOUR";
    caption->style = 2;
    if (with_temperature) {
        mode_grid = header->add(std::make_unique<Grid>());
        mode_grid->gap = g;
        mode_grid->max_columns = 2;
        mode_grid->fixed_cell_height = 26;
        mode_grid->fixed_width = 156;
        mode_grid->fixed_height = 26;
        const char16_t* names[2] = {u"Kelvin", u"Custom"};
        for (int32_t i = 0; i < 2; ++i) {
            auto* tile = mode_grid->add(std::make_unique<Tile>());
            tile->id = id_of(kKelvinTile + i);
            tile->caption = names[i];
        }
    }
    value_label = header->add(std::make_unique<Label>());
    value_label->style = 1;
    value_label->alignment = 2;
    value_label->fixed_width = kValueTextWidth;
    swatch = header->add(std::make_unique<Swatch>());
    swatch->fixed_width = 26;

    if (with_temperature) {
        preset_grid = add(std::make_unique<Grid>());
        preset_grid->gap = g;
        preset_grid->min_cell_width = 78;
        preset_grid->aspect_w = 5;
        preset_grid->aspect_h = 2;
        for (int32_t i = 0; i < 7; ++i) {
            auto* cell = preset_grid->add(std::make_unique<Swatch>());
            cell->id = id_of(kFirstPreset + i);
            cell->caption = kelvin_presets[i].name;
            cell->colour = to_color(kelvin_to_rgb(kelvin_presets[i].kelvin));
        }
        // The bounds equal the clamp range in kelvin_to_rgb, and the gradient below maps track
        // position 0 to 1 onto the same span; change all three together.
        temperature = add(slider(kTemperature, u"Temperature", 1700, 12000));
        temperature->format = [](float v) { return format_fixed(v, 0) + u" K"; };
        temperature->gradient = [](float t) { return to_color(kelvin_to_rgb(1700.0f + 10300.0f * t)); };
    }

    hex_field = add(std::make_unique<TextField>());
    hex_field->id = id_of(kHex);
    hex_field->label = u"Hex";
    hex_field->label_width = label_width;
    hex_field->box_width = 132;
    hex_field->fixed_height = 33;
    // Seven characters are '#' and six digits. The filter judges single characters; validate
    // decides whether the whole text is a colour.
    hex_field->max_chars = 7;
    hex_field->filter = is_hex_char;
    hex_field->validate = [](const std::u16string& t) { return parse_hex_colour(t).has_value(); };

    rgb_row = add(std::make_unique<Row>());
    rgb_row->fixed_height = 33;
    rgb_row->gap = g;
    auto* rgb_caption = rgb_row->add(std::make_unique<Label>());
    rgb_caption->text = u"R G B";
    rgb_caption->fixed_width = label_width;
    for (int32_t i = 0; i < 3; ++i) {
        TextField* f = rgb_fields[i] = rgb_row->add(std::make_unique<TextField>());
        f->id = id_of(kRed + i);
        f->label_width = 0;
        f->max_chars = 3;
        f->filter = is_decimal_digit;
        f->step_size = 1;
        f->decimals = 0;
        f->minimum = 0;
        f->maximum = 255;
        f->validate = valid_byte_text;
    }

    if (!with_brightness) {
        hue_note = add(std::make_unique<Label>());
        hue_note->text = u"Hue only - brightness is Intensity";
        hue_note->style = 2;
        hue_note->fixed_height = 26;
    }

    hue_slider = add(slider(kHue, u"Hue", 0, 360));
    hue_slider->format = [](float v) { return format_fixed(v, 0) + u"\u00B0"; };
    hue_slider->gradient = [](float t) { return to_color(hsv_to_rgb(360.0f * t, 1, 1)); };
    saturation_slider = add(slider(kSaturation, u"Saturation", 0, 1));
    saturation_slider->format = percent_text;
    // Reads the hue at the time of the call, so the track follows the hue slider. The lambda
    // captures this, so the picker must stay at its address while the slider can still call it.
    saturation_slider->gradient = [this](float t) { return to_color(hsv_to_rgb(hue, t, 1)); };
    if (with_brightness) {
        brightness_slider = add(slider(kBrightness, u"Brightness", 0, 1));
        brightness_slider->format = percent_text;
        brightness_slider->gradient = [this](float t) { return to_color(hsv_to_rgb(hue, saturation, t)); };
    }

    // Passing the picker's own colour counts as no change, so the mode chosen above stays and the
    // widgets get their first values.
    set_colour(colour);
}

// Sets the colour from outside and derives HSV from it. With a temperature slider, a changed
// colour also picks the mode: within 0.06 of a kelvin tint it becomes that temperature, otherwise
// custom. Pure blue is far from all of them, so it opens as custom and the old kelvin is kept.
void ColorPicker::set_colour(const LinearRgb& c) {
    // Has to be computed before the assignment below overwrites the old colour.
    const bool same = same_colour(c, colour);
    colour = c;
    const Hsv h = rgb_to_hsv(c);
    hue = h.hue;
    saturation = h.saturation;
    brightness = h.brightness;
    if (!same && temperature) {
        const KelvinEstimate e = estimate_kelvin(c);
        if (e.distance <= 0.06f) {
            kelvin = e.kelvin;
            mode = colour_picker_modes::kTemperature;
        } else {
            mode = colour_picker_modes::kCustom;
        }
    }
    sync();
}

// Writes the state into whichever widgets exist and decides which are visible. Afterwards the
// sliders hold exactly the picker's values, so a later difference means that a slider was moved. A
// compact level other than 0 hides the presets, the RGB row and the note; level 2 hides the HSV
// sliders as well.
void ColorPicker::sync() {
    const bool temp = temperature_mode();
    if (swatch) swatch->colour = to_color(colour);
    const std::u16string hex = hex_text(colour);
    if (value_label) {
        value_label->text = hex;
        value_label->visible = temp;
    }
    if (mode_grid) mode_grid->selected_id = id_of(temp ? kKelvinTile : kCustomTile);
    if (preset_grid) {
        preset_grid->visible = temp && compact_level == 0;
        // Stays 0 when no preset lies within 1 K of the current temperature, as with a slider
        // position between two presets.
        int32_t selected = 0;
        if (temp)
            for (int32_t i = 0; i < 7; ++i)
                if (std::fabs(kelvin_presets[i].kelvin - kelvin) < 1.0f) selected = id_of(kFirstPreset + i);
        preset_grid->selected_id = selected;
    }
    if (temperature) {
        temperature->visible = temp;
        temperature->value = kelvin;
    }
    if (hex_field) {
        hex_field->visible = !temp;
        set_field_text(hex_field, hex);
    }
    if (rgb_row) rgb_row->visible = !temp && compact_level == 0;
    if (hue_note) hue_note->visible = !temp && compact_level == 0;
    GradientSlider* hsv[3] = {hue_slider, saturation_slider, brightness_slider};
    const float values[3] = {hue, saturation, brightness};
    for (int32_t i = 0; i < 3; ++i) {
        if (!hsv[i]) continue;
        hsv[i]->visible = !temp && compact_level != 2;
        hsv[i]->value = values[i];
    }
    const auto bytes = to_bytes(colour);
    for (int32_t i = 0; i < 3; ++i) set_field_text(rgb_fields[i], format_fixed(bytes[i], 0));
}

// Returns true when the press was acted on. Pressing the tile of the current mode gives false,
// while a preset gives true even if it was already selected.
bool ColorPicker::press(int32_t pressed_id) {
    if (base_id == 0) return false;
    // Subtracting in 64 bits keeps ids far below or above the base from wrapping into the picker's
    // range.
    const int64_t offset = int64_t(pressed_id) - int64_t(base_id);
    if (offset < 0 || offset > kLastId) return false;
    if ((offset == kKelvinTile || offset == kCustomTile) && mode_grid) {
        const int32_t next = offset == kKelvinTile ? colour_picker_modes::kTemperature : colour_picker_modes::kCustom;
        if (next == mode) return false;
        mode = next;
        // Switching to temperature replaces the colour by the tint of the remembered kelvin.
        // Switching to custom keeps the colour and derives HSV from it, so the sliders start at
        // the colour on show.
        if (mode == colour_picker_modes::kTemperature) {
            colour = kelvin_to_rgb(kelvin);
        } else {
            const Hsv h = rgb_to_hsv(colour);
            hue = h.hue;
            saturation = h.saturation;
            brightness = h.brightness;
        }
        sync();
        return true;
    }
    if (offset >= kFirstPreset && offset < kFirstPreset + 7) {
        mode = colour_picker_modes::kTemperature;
        kelvin = kelvin_presets[offset - kFirstPreset].kelvin;
        colour = kelvin_to_rgb(kelvin);
        const Hsv h = rgb_to_hsv(colour);
        hue = h.hue;
        saturation = h.saturation;
        brightness = h.brightness;
        sync();
        return true;
    }
    return false;
}

// Turns edited text into the new colour. A valid hex text wins over the RGB fields; if it does not
// parse, a change in the RGB fields is used instead.
bool ColorPicker::take_text_changes() {
    const bool hex_changed = hex_field && hex_field->take_changed();
    bool rgb_changed = false;
    // The loop does not stop at the first hit, so all three fields are asked for their change in
    // the same call.
    for (TextField* f : rgb_fields)
        if (f && f->take_changed()) rgb_changed = true;
    std::optional<LinearRgb> c;
    if (hex_changed) c = parse_hex_colour(hex_field->text);
    if (!c && rgb_changed && rgb_fields[0] && rgb_fields[1] && rgb_fields[2])
        c = bytes_to_rgb(byte_text_value(rgb_fields[0]->text), byte_text_value(rgb_fields[1]->text),
                         byte_text_value(rgb_fields[2]->text));
    if (!c) return false;
    // The rule can alter what was typed: without a brightness slider "#808080" has equal channels,
    // becomes (1, 1, 1), and sync() shows "#FFFFFF".
    colour = brightness_rule(*c);
    const Hsv h = rgb_to_hsv(colour);
    hue = h.hue;
    saturation = h.saturation;
    brightness = h.brightness;
    mode = colour_picker_modes::kCustom;
    sync();
    return true;
}

// Reports one change per call, in a fixed order: a pending revert, then text, then the sliders of
// the current mode. Text comes first because its sync() overwrites the slider values.
bool ColorPicker::take_changes() {
    if (base_id == 0) return false;
    if (pending) {
        pending = false;
        return true;
    }
    if (take_text_changes()) return true;
    if (temperature_mode()) {
        if (temperature->value == kelvin) return false;
        kelvin = temperature->value;
        colour = kelvin_to_rgb(kelvin);
        const Hsv h = rgb_to_hsv(colour);
        hue = h.hue;
        saturation = h.saturation;
        brightness = h.brightness;
        sync();
        return true;
    }
    // A slider that was not built cannot count as moved, and its value keeps the last state.
    const bool moved = (hue_slider && differs(hue_slider->value, hue)) ||
                       (saturation_slider && differs(saturation_slider->value, saturation)) ||
                       (brightness_slider && differs(brightness_slider->value, brightness));
    if (!moved) return false;
    if (hue_slider) hue = hue_slider->value;
    if (saturation_slider) saturation = saturation_slider->value;
    if (brightness_slider) brightness = brightness_slider->value;
    // HSV stays as the sliders gave it and is not derived back from the colour. At brightness 0
    // the colour is black, and rgb_to_hsv would reset hue and saturation to 0; keeping them lets
    // the tint return when brightness is raised.
    colour = brightness_rule(hsv_to_rgb(hue, saturation, brightness));
    sync();
    return true;
}

// Narrows the value text so the header fits, before Column::layout places the children. If the
// other visible children take 182 and four are shown with gap 8, a width of 260 leaves 260 - 182 -
// 24 = 54; a width of 300 leaves 94, which is held to 74. The width never falls below 1.
void ColorPicker::layout(const Theme& theme_, const Rect& rect_) {
    auto* header = children.empty() ? nullptr : dynamic_cast<Row*>(children.front().get());
    if (header && value_label) {
        int32_t others = 0, shown = 0;
        for (const auto& child : header->children) {
            if (!child->visible) continue;
            ++shown;
            if (child.get() != value_label) others += std::max(child->fixed_width, 0);
        }
        const int32_t room = rect_.width() - others - std::max(shown - 1, 0) * header->gap;
        value_label->fixed_width = std::clamp(room, 1, kValueTextWidth);
    }
    Column::layout(theme_, rect_);
}

void ColorPicker::set_compact_level(int32_t level) {
    if (level == compact_level) return;
    compact_level = level;
    sync();
}

void ColorPicker::set_enabled(bool flag) { enable_tree(this, flag); }

// Remembers the present colour as the one revert_to_mark() returns to; a later call replaces it.
void ColorPicker::mark_value() {
    mark = colour;
    marked = true;
}

// Without a mark there is nothing to compare with, which counts as unchanged.
bool ColorPicker::unchanged_since_mark() const { return !marked || same_colour(colour, mark); }

bool ColorPicker::revert_to_mark() {
    if (!marked || same_colour(colour, mark)) return false;
    set_colour(mark);
    // set_colour() has already synced the widgets, so take_changes() would find no difference; the
    // flag makes its next call report the revert.
    pending = true;
    return true;
}

}  // namespace tarnwick::ui
