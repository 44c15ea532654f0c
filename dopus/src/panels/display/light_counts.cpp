// What the lighting card says of the lights the renderer leaves out.
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/light_rows.h"

namespace tarnwick::dopus {

bool DisplayPanel::set_lights_left_out(uint64_t lights, uint64_t glowing) {
    if (!lc.limit_text) return false;
    std::u16string text = lights_over_limit_text(lights, glowing);
    if (text == lc.limit_text->text) return false;
    lc.limit_text->visible = !text.empty();
    lc.limit_text->text = std::move(text);
    return true;
}

std::u16string DisplayPanel::lights_left_out_text() const { return lc.limit_text ? lc.limit_text->text : u""; }

}  // namespace tarnwick::dopus
