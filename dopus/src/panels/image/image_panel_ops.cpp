// The image panel's operations: values the viewer reads, clicks, layout over
// the pane, the rectangles it covers, pointer routing and painting.
#include <algorithm>
#include <cmath>
#include <optional>

#include "panels/image/image_formats.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/ui/text_field.h"

namespace tarnwick::dopus::image {

namespace {

using namespace image_ids;

// Pixels between the toolbar, the readout strip, the cards and the pane.
constexpr int32_t kMargin = 16;
constexpr int32_t kReadoutWidth = 528;
constexpr int32_t kReadoutHeight = 54;
constexpr int32_t kReadoutMaxContent = 38;
constexpr int32_t kReadoutMinPane = 560;

bool root_has_content(const ui::WidgetRoot& r) { return r.root != nullptr; }

int32_t rounded_slider(const ui::Slider* slider) {
    if (!slider) return 1;
    const double r = std::round(double(slider->value));
    if (!std::isfinite(r) || r < double(INT32_MIN) || r > double(INT32_MAX)) return 0;
    return int32_t(r);
}

bool listed(const std::vector<int32_t>& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The index of a grid's selected cell in a family of ids, or nothing.
std::optional<int32_t> selected_in(const ui::Grid* grid, std::optional<int32_t> (*family)(int32_t)) {
    return grid ? family(grid->selected_id) : std::nullopt;
}

}  // namespace

// Values.

float ImagePanel::exposure() const { return exposure_slider ? exposure_slider->value : 0.0f; }
float ImagePanel::gamma() const { return gamma_slider ? gamma_slider->value : 2.2f; }
float ImagePanel::frame_speed() const { return speed_slider ? speed_slider->value : 1.0f; }
int32_t ImagePanel::frame_columns() const { return rounded_slider(columns_slider); }
int32_t ImagePanel::frame_rows() const { return rounded_slider(rows_slider); }
std::string_view ImagePanel::mode_key() const { return image_mode_entry(mode).key; }

// Clicks.

bool ImagePanel::click(int32_t id) {
    if (id == kReadout) {
        set_readout_on(!readout_on);
        return true;
    }
    if (id == kTooltips) {
        set_tooltips_on(!tooltips_on);
        return true;
    }
    if (id == kFalseColour) {
        false_colour_on = !false_colour_on;
        if (false_colour_toggle) false_colour_toggle->on = false_colour_on;
        return true;
    }
    if (const std::optional<int32_t> op = operator_of(id)) {
        if (*op == tone_operator) return false;
        set_tone_operator(*op);
        return true;
    }
    if (is_layer_id(id)) {
        const size_t i = size_t(*layer_of(id));
        if (layers[i].key == layer_name) return false;
        layer_name = layers[i].key;
        for (size_t g = 0; g < layer_grids.size() && g < layer_ranges.size(); ++g) {
            const auto [first, end] = layer_ranges[g];
            layer_grids[g]->select(first <= i && i < end ? id : 0);
        }
        return true;
    }
    if (const std::optional<int32_t> ch = channel_of(id)) {
        if (*ch == channel) return false;
        set_channel(*ch);
        return true;
    }
    return false;
}

bool ImagePanel::choose_mode(int32_t id) {
    int32_t asked;
    if (id == kBackToBrowse)
        asked = image_modes::kBrowse;
    else if (const std::optional<int32_t> row = mode_row_of(id))
        asked = *row;
    else
        return false;
    if (asked == image_modes::kLight && !light_available) return true;
    set_mode(asked);
    close_popup();
    return true;
}

void ImagePanel::sync_from_controls() {
    if (const std::optional<int32_t> op = selected_in(operator_grid, operator_of)) tone_operator = *op;
    if (const std::optional<int32_t> ch = selected_in(channel_grid, channel_of)) channel = *ch;
    if (readout_toggle) readout_on = readout_toggle->on;
    if (tooltips_toggle && tooltips_toggle->on != tooltips_on) set_tooltips_on(tooltips_toggle->on);
    if (false_colour_toggle) false_colour_on = false_colour_toggle->on;
    for (const ui::Grid* grid : layer_grids) {
        if (grid->selected_id == 0) continue;
        const std::optional<int32_t> i = layer_of(grid->selected_id);
        if (i && size_t(*i) < layers.size()) layer_name = layers[size_t(*i)].key;
    }
    refresh_readouts();
}

bool ImagePanel::is_layer_id(int32_t id) const {
    const std::optional<int32_t> i = layer_of(id);
    return i && size_t(*i) < layers.size();
}

size_t ImagePanel::layer_index(std::string_view key) const {
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].key == key) return i;
    return layers.size();
}

void ImagePanel::mark_values() {
    for (auto& sheet : cards) sheet->root.mark_all();
}

// Popups.

ImageCardSheet* ImagePanel::find_sheet(int32_t id) const {
    if (id == 0) return nullptr;
    for (const auto& sheet : cards)
        if (sheet->id == id) return sheet.get();
    return nullptr;
}

bool ImagePanel::popup_shown() const {
    const ImageCardSheet* sheet = open_sheet();
    return sheet && sheet->placed && root_has_content(sheet->root) &&
           !(toolbar && listed(toolbar->hidden_ids, sheet->id));
}

bool ImagePanel::close_popup() {
    if (!popup.close()) return hide_tooltip();
    sync_popup();
    return true;
}

bool ImagePanel::close_hidden_popup() {
    if (popup.open_id != 0 && toolbar && listed(toolbar->hidden_ids, popup.open_id)) return close_popup();
    return false;
}

bool ImagePanel::clear_popup_focus() {
    ImageCardSheet* sheet = open_sheet();
    if (!sheet || sheet->root.focused_id == 0) return false;
    return sheet->root.set_focus(0);
}

bool ImagePanel::popup_has_focus() const {
    const ImageCardSheet* sheet = shown_sheet();
    return sheet && sheet->root.focused_id != 0;
}

void ImagePanel::hide_light_cards() {
    if (!toolbar) return;
    toolbar->hidden_ids.clear();
    if (mode != image_modes::kLight) toolbar->hidden_ids = {kProbesCard, kAnalyseCard, kSunCard, kHdriCard};
}

bool ImagePanel::hide_tooltip() {
    if (tooltip_id == 0 && hover_id == 0) return false;
    tooltip_id = hover_id = 0;
    if (tooltip) {
        tooltip->text.clear();
        tooltip->visible = false;
    }
    return true;
}

bool ImagePanel::tooltip_due() const {
    if (popup.open_id != 0 && !popup.inside) return true;
    return hover_id != 0 && hover_id != tooltip_id;
}

// Layout.

void ImagePanel::layout(int32_t w, int32_t h) {
    hide_light_cards();
    refresh_mode_chip();
    close_hidden_popup();
    if (toolbar) {
        const ui::Theme& theme = root.theme;
        toolbar->fit(theme, w > 2 * kMargin ? w - 2 * kMargin : 0);
        const int32_t tw = toolbar->bar_width(theme);
        const int32_t th = toolbar->height(theme, tw);
        const int32_t x0 = std::max(0, (w - tw) / 2);
        root.layout(ui::Rect{x0, h - kMargin - th, x0 + tw, h - kMargin});
    }
    place_readout(w);
    const int32_t b = card_baseline();
    for (auto& sheet : cards) place_card(*sheet, w, b, b - kMargin);
    if (popup.open_id != 0 && !popup_shown()) {
        popup.close();
        sync_popup();
    }
    place_tooltip();
}

void ImagePanel::place_readout(int32_t w) {
    readout_placed = false;
    const ui::Rect r = readout_rect();
    if (!root_has_content(readout_root) || !readout_on || r.empty() || w < kReadoutMinPane) return;
    const int32_t h = readout_root.root->height(readout_root.theme, kReadoutWidth);
    if (h > kReadoutMaxContent) return;
    readout_placed = true;
    readout_root.layout(ui::Rect{r.x0, r.y1 - h, r.x1, r.y1});
}

void ImagePanel::place_card(ImageCardSheet& sheet, int32_t w, int32_t b, int32_t limit) {
    sheet.placed = false;
    const int32_t cw = sheet.width;
    if (!root_has_content(sheet.root) || cw <= 0 || int64_t(w) < int64_t(cw) + 2 * kMargin) return;
    const int32_t h = sheet.root.root->height(sheet.root.theme, cw);
    if (h > limit) return;
    sheet.placed = true;
    const int32_t c = sheet.anchor ? int32_t((int64_t(sheet.anchor->rect.x0) + sheet.anchor->rect.x1) / 2) : w / 2;
    const int32_t x = std::clamp(c - cw / 2, kMargin, std::max(kMargin, w - cw - kMargin));
    sheet.root.layout(ui::Rect{x, b - h, x + cw, b});
}

void ImagePanel::place_tooltip() {
    if (!tooltip) return;
    tooltip->visible = false;
    if (tooltip_id == 0 || tooltip->text.empty() || !toolbar) return;
    const ui::Widget* control = ui::find_widget(toolbar, tooltip_id);
    if (!control || !control->visible) return;
    const ui::Rect r = tooltip_band();
    const ui::Theme& theme = tooltip_root.theme;
    const int32_t tw = std::min(tooltip->natural_width(theme), std::max(0, r.width()));
    const int32_t th = tooltip->height(theme, tw);
    const int32_t cx = int32_t((int64_t(control->rect.x0) + control->rect.x1) / 2);
    const int32_t x = std::clamp(cx - tw / 2, r.x0, std::max(r.x0, r.x1 - tw));
    const int32_t y = std::max(r.y0, r.y1 - theme.tooltip_gap - th);
    tooltip->visible = true;
    tooltip_root.layout(ui::Rect{x, y, x + tw, y + th});
}

// Rectangles.

ui::Rect ImagePanel::readout_rect() const {
    if (!toolbar) return {};
    const ui::Rect t = toolbar->rect;
    if (t.empty()) return t;
    const int32_t c = int32_t((int64_t(t.x0) + t.x1) / 2);
    return ui::Rect{c - kReadoutWidth / 2, t.y0 - kReadoutHeight, c + kReadoutWidth / 2, t.y0};
}

int32_t ImagePanel::card_baseline() const {
    const ui::Rect r = readout_rect();
    if (!r.empty()) return r.y0 - kMargin;
    return (toolbar ? toolbar->rect.y0 : 0) - kMargin;
}

ui::Rect ImagePanel::popup_rect() const {
    const ImageCardSheet* sheet = shown_sheet();
    return sheet && sheet->root.root ? sheet->root.root->rect : ui::Rect{};
}

ui::Rect ImagePanel::panel_rect() const {
    if (!root.root || !toolbar) return {};
    return join_rects(join_rects(toolbar->rect, readout_rect()), tooltip_band());
}

ui::Rect ImagePanel::covered_rect() const { return join_rects(panel_rect(), popup_rect()); }

void ImagePanel::remember_rects() {
    covered_rect_seen = covered_rect();
    panel_rect_seen = panel_rect();
    popup_rect_seen = popup_rect();
}

bool ImagePanel::toolbar_showing() const {
    return toolbar && (toolbar->reveal[0] || toolbar->reveal[1] || toolbar->reveal[2]);
}

ui::Rect ImagePanel::hit_rect() const {
    const ui::Rect bar = toolbar_showing() ? toolbar->rect : ui::Rect{};
    return join_rects(bar, popup_rect());
}

bool ImagePanel::hits(int32_t x, int32_t y) const {
    if (!root.root || !toolbar) return false;
    return (toolbar_showing() && toolbar->rect.contains(x, y)) || popup_rect().contains(x, y);
}

bool ImagePanel::covers(int32_t x, int32_t y) const {
    if (popup.open_id == 0) return false;
    return popup_rect().contains(x, y) || (toolbar && toolbar->rect.contains(x, y)) ||
           readout_rect().contains(x, y) || tooltip_band().contains(x, y);
}

// Pointer.

bool ImagePanel::begin_drag(int32_t x, int32_t y) {
    end_drag();
    ui::WidgetRoot* target = nullptr;
    if (ImageCardSheet* sheet = shown_sheet(); sheet && sheet->root.root && sheet->root.root->rect.contains(x, y))
        target = &sheet->root;
    else if (root.root && root.root->rect.contains(x, y))
        target = &root;
    if (!target) return false;
    const ui::Widget* w = ui::widget_at(target->root.get(), x, y);
    if (!w || w->id == 0 || !w->can_step()) return false;
    drag_root = target;
    drag_id = w->id;
    return true;
}

bool ImagePanel::drag_to(int32_t x) {
    if (!drag_root || drag_id == 0) return false;
    auto* slider = dynamic_cast<ui::Slider*>(ui::find_widget(drag_root->root.get(), drag_id));
    if (!slider || !slider->can_step()) return false;
    const float before = slider->value;
    slider->set_from_pointer(drag_root->theme, x);
    if (slider->value == before) return false;
    sync_from_controls();
    refresh_readouts();
    return true;
}

bool ImagePanel::scrub_by(float delta) {
    if (!drag_root || !ui::step_widget(drag_root->root.get(), drag_id, delta)) return false;
    sync_from_controls();
    refresh_readouts();
    return true;
}

void ImagePanel::end_drag() {
    drag_root = nullptr;
    drag_id = 0;
}

bool ImagePanel::mouse_move(int32_t x, int32_t y) {
    bool changed = false;
    if (ImageCardSheet* sheet = shown_sheet()) changed = sheet->root.mouse_move(x, y);
    changed = root.mouse_move(x, y) || changed;
    const std::u16string before = readout_labels[0] ? readout_labels[0]->text : std::u16string();
    refresh_readouts();
    const bool readout_changed = readout_labels[0] && readout_labels[0]->text != before;
    return changed || readout_changed;
}

int32_t ImagePanel::press(int32_t x, int32_t y) {
    if (ImageCardSheet* sheet = shown_sheet()) {
        if (const int32_t id = sheet->root.press(x, y); id != 0) {
            refresh_readouts();
            return id;
        }
    }
    const int32_t id = root.press(x, y);
    refresh_readouts();
    return id;
}

int32_t ImagePanel::release(int32_t x, int32_t y) {
    int32_t from_sheet = 0;
    if (ImageCardSheet* sheet = shown_sheet()) from_sheet = sheet->root.release(x, y);
    const int32_t from_bar = root.release(x, y);
    return from_sheet != 0 ? from_sheet : from_bar;
}

bool ImagePanel::leave() {
    bool changed = false;
    for (auto& sheet : cards) changed = sheet->root.leave() || changed;
    changed = root.leave() || changed;
    changed = hide_tooltip() || changed;
    return changed;
}

bool ImagePanel::pointer_at(int32_t x, int32_t y, uint64_t now) {
    const bool tracked = popup.track(covers(x, y), now);
    sync_popup();
    const bool hovered = hover(x, y, now);
    return tracked || hovered;
}

void ImagePanel::paint(ui::Canvas& canvas, ui::PaintOutput& output) const {
    root.paint(canvas, output);
    if (readout_placed && toolbar_showing()) readout_root.paint(canvas, output);
    if (const ImageCardSheet* sheet = shown_sheet()) sheet->root.paint(canvas, output);
}

void ImagePanel::paint_tooltip(ui::Canvas& canvas, ui::PaintOutput& output) const {
    if (tooltip && tooltip->visible) tooltip_root.paint(canvas, output);
}

}  // namespace tarnwick::dopus::image
