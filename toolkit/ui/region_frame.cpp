/*
 * Handles a resizable selection frame: finding the grabbed part, moving it, and painting the frame
 * with its handles and size label. One code links these steps: region_hit returns 1 .. 8 for a
 * handle, 9 for the inside and 0 for a miss, region_drag takes that code to move the matching
 * edges, and paint_region highlights the handle that bears it. Coordinates stay floating-point
 * until painting or the dirty bounds round them.
 */
#include "tarnwick/ui/region_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnwick::ui {

namespace {

// Corners come before sides, so on a small frame, where the grab areas overlap, a corner wins the
// hit and both directions can still be resized.
constexpr int32_t kVisitOrder[8] = {1, 3, 5, 7, 2, 4, 6, 8};
constexpr int32_t kPillWidth = 104;

// Empty as stored, before normalising.
bool empty_region(const RegionRect& r) { return !(r.right - r.left > 0) || !(r.bottom - r.top > 0); }

}  // namespace

RegionRect region_normalized(const RegionRect& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

// Codes run clockwise from the top left, corners odd and sides even. Any other code, 9 included,
// gives the centre.
RegionPoint region_handle_point(const RegionRect& rect, int32_t code) {
    const RegionRect r = region_normalized(rect);
    const float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    switch (code) {
        case 1: return {r.left, r.top};
        case 2: return {cx, r.top};
        case 3: return {r.right, r.top};
        case 4: return {r.right, cy};
        case 5: return {r.right, r.bottom};
        case 6: return {cx, r.bottom};
        case 7: return {r.left, r.bottom};
        case 8: return {r.left, cy};
        default: return {cx, cy};
    }
}

// The flags stand for left, top, right and bottom, in the order region_drag reads them. Code 9
// sets all four, which moves the frame without resizing it.
std::array<bool, 4> region_handle_edges(int32_t code) {
    switch (code) {
        case 1: return {true, true, false, false};
        case 2: return {false, true, false, false};
        case 3: return {false, true, true, false};
        case 4: return {false, false, true, false};
        case 5: return {false, false, true, true};
        case 6: return {false, false, false, true};
        case 7: return {true, false, false, true};
        case 8: return {true, false, false, false};
        case 9: return {true, true, true, true};
        default: return {false, false, false, false};
    }
}

int32_t region_hit(const RegionRect& rect, float x, float y) {
    if (empty_region(rect)) return 0;
    const RegionRect r = region_normalized(rect);
    for (int32_t code : kVisitOrder) {
        // The grab area reaches 11 to each side of the handle's point, so a hit may lie outside
        // the frame. Handles are therefore tried before the inside.
        const RegionPoint p = region_handle_point(r, code);
        if (std::fabs(x - p.x) <= 11 && std::fabs(y - p.y) <= 11) return code;
    }
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom ? 9 : 0;
}

RegionRect region_drag(const RegionRect& rect, int32_t code, float dx, float dy) {
    if (code == 0) return rect;
    RegionRect r = region_normalized(rect);
    const std::array<bool, 4> e = region_handle_edges(code);
    if (e[0]) r.left += dx;
    if (e[1]) r.top += dy;
    if (e[2]) r.right += dx;
    if (e[3]) r.bottom += dy;
    // Dragging an edge past its opposite flips the frame: left 10 moved by 60 with right at 50
    // gives 50 .. 70.
    r = region_normalized(r);
    // Resizing keeps at least 4 each way by pushing out the right or bottom edge, so 49 .. 50
    // becomes 49 .. 53. A plain move skips this and leaves the size alone.
    if (code != 9) {
        if (r.right - r.left < 4) r.right = r.left + 4;
        if (r.bottom - r.top < 4) r.bottom = r.top + 4;
    }
    return r;
}

Rect region_dirty_bounds(const RegionRect& rect) {
    if (empty_region(rect)) return {};
    const RegionRect r = region_normalized(rect);
    // The size pill reaches past the right side of a narrow frame.
    const int32_t left = round_to_int(r.left);
    // For a frame from 100 to 120 the margin reaches 139 but the pill reaches 204, so 204 is used.
    return {left - 8 - 11, round_to_int(r.top) - 8 - 39, std::max(round_to_int(r.right) + 8 + 11, left + kPillWidth),
            round_to_int(r.bottom) + 8 + 11};
}

std::u16string format_pixel_size(uint32_t width, uint32_t height) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%u x %u", width, height);
    // snprintf returns a negative value on failure and the untruncated length otherwise; the clamp
    // keeps the copy inside the buffer.
    return std::u16string(buf, buf + std::clamp(n, 0, 31));
}

// Paints the border first, then the handles over it, then the pill. The label's text is only
// queued in out, and an empty label leaves out the pill too.
void paint_region(Canvas& canvas, PaintOutput& out, const RegionRect& rect, int32_t active_code, int32_t dash_phase,
                  const std::u16string& label) {
    if (empty_region(rect)) return;
    const RegionRect n = region_normalized(rect);
    const Rect r{round_to_int(n.left), round_to_int(n.top), round_to_int(n.right), round_to_int(n.bottom)};
    dashed_border(canvas, r, 2, rgb(0xFFFFFF, 0.95f), rgb(0x101114, 0.95f), 6, dash_phase);
    for (int32_t code : kVisitOrder) {
        const RegionPoint p = region_handle_point(n, code);
        const int32_t x = round_to_int(p.x), y = round_to_int(p.y);
        canvas.stroke_rect({x - 5, y - 5, x + 5, y + 5}, 1, 2, rgb(0x101114, 0.9f));
        canvas.fill_rect({x - 4, y - 4, x + 4, y + 4}, 1, code == active_code ? rgb(0xE8A33D, 1) : rgb(0xFFFFFF, 1));
    }
    if (label.empty()) return;
    // The pill sits above the frame unless its top would touch or pass the canvas's top edge. With
    // the origin at 0, a frame at 40 puts it at 12, and one at 28 moves it inside, to 34.
    const int32_t top = r.y0 - 28 <= canvas.origin_y ? r.y0 + 6 : r.y0 - 28;
    const Rect pill{r.x0, top, r.x0 + kPillWidth, top + 22};
    canvas.fill_rect(pill, 4, rgb(0x16181C, 0.88f));
    TextRun run;
    run.x0 = pill.x0 + 8;
    run.y0 = pill.y0;
    run.x1 = pill.x1 - 8;
    run.y1 = pill.y1;
    run.text = label;
    run.style = 1;
    run.align = 0;
    run.color = rgb(0xECEEF2, 1);
    out.runs.push_back(std::move(run));
}

}  // namespace tarnwick::ui
