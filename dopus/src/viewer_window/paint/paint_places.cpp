/*
 * Sums the places' areas against the paint's; overlapping places count twice, which makes a split
 * less likely.
 */
#include "viewer_window/paint/paint_places.h"

#include <cstdint>

namespace tarnwick::dopus {

bool compose_places_apart(std::span<const ui::Rect> places, const ui::Rect& paint) {
    if (places.size() < 2 || places.size() > 8 || paint.empty()) return false;
    int64_t area = 0;
    for (const ui::Rect& p : places) {
        if (p.empty() || p.x0 < paint.x0 || p.y0 < paint.y0 || p.x1 > paint.x1 || p.y1 > paint.y1) return false;
        area += int64_t(p.width()) * p.height();
    }
    // In a 100 x 100 paint, 7500 pixels pass and 7501 do not.
    return 4 * area <= 3 * int64_t(paint.width()) * paint.height();
}

}  // namespace tarnwick::dopus
