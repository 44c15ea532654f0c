/*
 * Dims colours for disabled controls: both helpers cut alpha to 0.35 of itself, and one also
 * drains the hue.
 */
#include "tarnwick/ui/theme.h"

namespace tarnwick::ui {

Color faded(Color c, bool enabled) {
    if (enabled) return c;
    c.a *= 0.35f;
    return c;
}

Color greyed(Color c, bool enabled) {
    if (enabled) return c;
    const auto grey = uint8_t((30 * int32_t(c.r) + 59 * int32_t(c.g) + 11 * int32_t(c.b)) / 100);
    return Color{grey, grey, grey, c.a * 0.35f};
}

}  // namespace tarnwick::ui
