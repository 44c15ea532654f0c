#include "tarnwick/panels/display/panel_utils.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "panels/display/row_builders.h"
#include "tarnwick/look/clamp.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/status/pane_status_card.h"

namespace tarnwick::dopus {

void set_slider_clamped(ui::Slider* slider, float value) {
    if (slider) slider->value = clamp_real(value, slider->minimum, slider->maximum);
}

void track_in_stops(ui::Slider* slider, float low, float high) {
    if (!slider || !(low > 0 && high > low) || !std::isfinite(high)) return;
    install_scale(*slider, stop_scale(std::log2(low), std::log2(high), low));
}

void set_slider_default(ui::Slider* slider, float value) {
    if (!slider) return;
    slider->mark = value;
    slider->marked = true;
}

void set_text_unless_editing(ui::TextField* field, std::u16string_view text) {
    if (!field || field->shows_caret()) return;
    field->set_text(text);
}

bool read_time_field(ui::TextField* field, const TimelineSettings& settings, double& seconds) {
    if (!field || !field->take_changed()) return false;
    std::string narrow;
    narrow.reserve(field->text.size());
    for (char16_t c : field->text) narrow += c < 128 ? char(c) : '?';
    const std::optional<double> typed = parse_timecode(narrow, settings);
    if (!typed) return false;
    seconds = *typed;
    return true;
}

int32_t grid_height_for_rows(ui::Grid* grid, const ui::Theme&, int32_t width, int32_t rows) {
    if (!grid || rows < 1) return 0;
    const int32_t cell = grid->cell_height(width);
    grid->fixed_height = rows * cell + (rows - 1) * grid->gap;
    return rows * cell;
}

void show_text_lines(std::u16string_view text, int32_t width, const std::vector<ui::Label*>& labels) {
    const std::vector<std::u16string> lines = wrap_words(text, width, int32_t(labels.size()));
    for (size_t i = 0; i < labels.size(); ++i) {
        if (!labels[i]) continue;
        labels[i]->text = i < lines.size() ? lines[i] : std::u16string();
        labels[i]->visible = i < lines.size();
    }
}

void append_requirement(std::u16string& list, uint32_t mask, uint32_t bit, std::u16string_view text) {
    if (!(mask & bit)) return;
    if (list != u"Required: ") list += u", ";
    list += text;
}

int32_t channel_column(int32_t code) {
    if (code < 0 || code > 12 || code == 9) return -1;
    return (code > 9 ? code - 1 : code) % 3;
}

int32_t channel_row(int32_t code) {
    if (code < 0 || code > 12 || code == 9) return code;
    return (code > 9 ? code - 1 : code) / 3;
}

std::u16string channel_axis_label(int32_t code) {
    static const char16_t* const axes[3] = {u"X", u"Y", u"Z"};
    const int32_t c = channel_column(code);
    return c < 0 ? u"Value" : axes[c];
}

bool nearly_equal(float a, float b) {
    return std::fabs(a - b) <= 1e-4f * std::max({std::fabs(a), std::fabs(b), 1.0f});
}

bool hit_with_slop(const ui::Rect& r, int32_t px, int32_t py, int32_t s) {
    if (!(r.x1 > r.x0 && r.y1 > r.y0)) return false;
    const int64_t x = px, y = py, slop = s;
    return r.x0 - slop <= x && x < r.x1 + slop && r.y0 - slop <= y && y < r.y1 + slop;
}

Vec3 rotate_by_euler_degrees(const Vec3& v, float ax, float ay, float az) {
    const float k = 0.017453292f;
    const float cx = std::cos(ax * k), sx = std::sin(ax * k);
    const float cy = std::cos(ay * k), sy = std::sin(ay * k);
    const float cz = std::cos(az * k), sz = std::sin(az * k);
    const float y1 = v.y * cx - v.z * sx, z1 = v.y * sx + v.z * cx;
    const float x2 = v.x * cy + z1 * sy, z2 = z1 * cy - v.x * sy;
    return {x2 * cz - y1 * sz, x2 * sz + y1 * cz, z2};
}

bool is_untouched_slot(const SlotRecord& s) {
    return s.index == -1 && s.values[0] == 1 && s.values[1] == 4 && s.values[2] == 4 && s.values[3] == 0;
}

bool item_less(const PanelItem& a, const PanelItem& b) {
    if (a.name.empty() != b.name.empty()) return !a.name.empty();
    if (a.name != b.name) return a.name < b.name;  // bytewise; a prefix sorts first
    return a.number < b.number;
}

bool item_matches(const PanelItem& mark, const PanelItem& item) {
    return mark.id == item.id && mark.name == item.name && mark.number == item.number;
}

}  // namespace tarnwick::dopus
