// Without GDI there is no badge text: the badge is refused before its pill
// is drawn.
#include "tarnwick/panels/display/model_size.h"

namespace tarnwick::dopus {

bool measure_badge_text(std::u16string_view, int32_t, BadgeText&) { return false; }

bool draw_badge_text(std::u16string_view, int32_t, int32_t, int32_t, int32_t, int32_t, std::span<uint8_t>, int32_t,
                     int32_t) {
    return false;
}

}  // namespace tarnwick::dopus
