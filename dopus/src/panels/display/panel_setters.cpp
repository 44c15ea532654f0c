// Small setters the viewer window calls: a text, a switch or a bar of one
// card each.
#include <algorithm>
#include <cmath>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/characters_ids.h"
#include "tarnwick/ui/tiles.h"

namespace tarnwick::dopus {

void DisplayPanel::set_status_text(std::u16string text) {
    if (!tc.status_line) return;
    tc.status_line->visible = !text.empty();
    tc.status_line->text = std::move(text);
}

void DisplayPanel::set_allow_large_capture(bool on) {
    if (cc.allow_large) cc.allow_large->on = on;
    motion.allow_large = on;
    refresh_capture_sizes();
}

void DisplayPanel::set_transparent_background(bool on) {
    if (cc.transparent) cc.transparent->on = on;
    if (cc.ground_shadow) cc.ground_shadow->enabled = on;
}

void DisplayPanel::set_keep_ground_shadow(bool on) {
    if (cc.ground_shadow) cc.ground_shadow->on = on;
}

void DisplayPanel::select_channel(int32_t n) {
    if (n < 0 || n > 5) return;
    tone_channel = n;
    if (lc.channel_grid) lc.channel_grid->select(kChannelTileBase + n);
}

void DisplayPanel::set_lens_value(double focal_length) {
    if (!lens_slider || !std::isfinite(focal_length) || focal_length < 0) return;
    if (focal_length == 0) {
        lens_slider->value = lens_slider->minimum;
        return;
    }
    const double v = std::log(focal_length);
    lens_slider->value = float(std::clamp(v, double(lens_slider->minimum), double(lens_slider->maximum)));
}

void DisplayPanel::set_environment_progress(bool shown, uint64_t done, uint64_t total) {
    ui::Progress* bar = lc.environment_progress;
    if (!bar) return;
    bar->visible = shown;
    bar->indeterminate = total == 0;
    bar->fraction = total == 0 ? 0.0f : float(double(std::min(done, total)) / double(total));
}

void DisplayPanel::enable_characters_card(bool on) { set_available_closing(characters_ids::kCard, on); }

}  // namespace tarnwick::dopus
