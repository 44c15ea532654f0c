/*
 * Maps time to pixels along a horizontal axis and paints its ruler, backdrop, playhead and
 * tooltip. time_at() and x_of() convert between the view range and the plot rectangle, and the
 * painting of times is placed through x_of(). Scrubbing, zooming, panning and fitting change the
 * playhead or view fields, which the const paint methods read later. A range drag needs
 * press_range_handle() first, as it stores which end is held for drag_range_handle(). Ruler ticks
 * take a shortcut of copying rows where the canvas knows the rows beneath to be alike.
 */
#include "tarnwick/ui/time_axis.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/scene/timeline_clock.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/row_marks.h"

namespace tarnwick::ui {
namespace {

// The integer nearest to v, halves away from zero, saturating.

float one_frame(float fps) { return 1.0f / std::max(1.0f, fps); }

// Rows y0..y1-1 within the clip (none when empty), when the marks know
// each one after the first alike to the row above over the clip's columns.
bool band_alike(const Canvas& canvas, int32_t y0, int32_t y1) {
    const Rect& c = canvas.clip;
    y0 = std::max(y0, c.y0), y1 = std::min(y1, c.y1);
    if (y1 - y0 < 2) return true;
    const std::vector<uint8_t> alike = rows_known_alike(canvas, c.x0, y0, c.x1, y1);
    // The first entry is about the row above the band, which doesn't matter here, so it is
    // skipped.
    return std::all_of(alike.begin() + 1, alike.end(), [](uint8_t a) { return a != 0; });
}

// Ticks one pixel wide at columns `xs`, blended in that order down rows
// y0..y1-1 (which band_alike holds): the first row within the clip takes
// them and the rows below copy it, as fills would have blended them, a
// pixel's blend following from its own bytes.
void tick_band(Canvas& canvas, const std::vector<int32_t>& xs, int32_t y0, int32_t y1, Color colour) {
    const Rect& c = canvas.clip;
    y0 = std::max(y0, c.y0), y1 = std::min(y1, c.y1);
    if (y0 >= y1) return;
    // Order matters where ticks share a column, since a translucent colour builds up.
    for (int32_t x : xs) canvas.blend(x, y0, colour, 1.0f);
    for (int32_t y = y0 + 1; y < y1; ++y)
        if (!copy_rows(canvas, c.x0, c.x1, y - 1, y, 1)) {
            // If a copy is refused, the rows from y down are filled tick by tick instead; those
            // already copied stay.
            for (int32_t x : xs) canvas.fill_rect({x, y, x + 1, y1}, 0, colour);
            return;
        }
}

// A ruler's ticks: the minor ones down its last 4 rows, then the major ones
// from its fourth row. A ruler is a hundred ticks or more over rows the
// tall fills behind it leave alike, so with the canvas's own marks each
// band of rows (major ticks only, then both) is painted once and copied.
void paint_ticks(Canvas& canvas, const Rect& r, const std::vector<int32_t>& minor, const std::vector<int32_t>& major,
                 Color colour) {
    // For a ruler over rows 0..19, top is 3 and low is 16.
    const int32_t top = r.y0 + 3, low = r.y1 - 4;
    // top <= low takes a ruler of at least 7 rows. In a shorter one the minor ticks would start
    // above the major ones, and the split into two bands wouldn't hold.
    if (row_marks_of(canvas) && top <= low && band_alike(canvas, top, low) && band_alike(canvas, low, r.y1)) {
        tick_band(canvas, major, top, low, colour);
        // Minor before major, as in the plain fills below, so a column with both blends the same
        // either way.
        std::vector<int32_t> both = minor;
        both.insert(both.end(), major.begin(), major.end());
        tick_band(canvas, both, low, r.y1, colour);
        return;
    }
    for (int32_t x : minor) canvas.fill_rect({x, low, x + 1, r.y1}, 0, colour);
    for (int32_t x : major) canvas.fill_rect({x, top, x + 1, r.y1}, 0, colour);
}

}  // namespace

Color fade_colour(Color colour, bool enabled) {
    if (!enabled) colour.a *= 0.45f;
    return colour;
}

// Picks the smallest step at least 44 pixels wide. At 10 pixels per frame, 2 gives 20 and 5 gives
// 50, so major is 5 and minor 1. If even 10000 frames are too narrow, that step is used all the
// same.
RulerSteps ruler_steps(float pixels_per_frame, float fps, bool timecode) {
    static constexpr int32_t kSteps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
    RulerSteps r;
    r.major = 10000;
    for (int32_t g : kSteps) {
        if (pixels_per_frame * float(g) >= 44.0f) {
            r.major = g;
            break;
        }
    }
    const int32_t h = round_to_int(fps);
    // Steps above half a second give way to seconds. At 24 fps and 1 pixel per frame the list
    // yields 50, which is over 12; m then goes from 1 (24 pixels) to 2 (48 pixels), and major
    // becomes 48.
    if (timecode && h >= 1 && r.major > h / 2) {
        // Whole seconds: h frames times the smallest power of two that is
        // 44 pixels wide (a bound keeps a vanishing scale from running on).
        int64_t m = 1;
        while (pixels_per_frame * float(h) * float(m) < 44.0f && m < (int64_t(1) << 20)) m *= 2;
        r.major = int32_t(std::min<int64_t>(int64_t(h) * m, INT32_MAX));
    }
    // Fifths if they come out even, else halves, else 0 for no minor ticks: 25 gives 5, 48 gives
    // 24 and 1 gives 0.
    r.minor = r.major % 5 == 0 ? r.major / 5 : r.major % 2 == 0 ? r.major / 2 : 0;
    return r;
}

TimeAxis::~TimeAxis() = default;

// Not clamped: an x outside the plot gives a time outside the view, so scrub_to() and
// drag_range_handle() limit it themselves.
float TimeAxis::time_at(const Theme&, int32_t x) const {
    const Rect p = plot_rect();
    const int32_t w = p.x1 - p.x0;
    if (w <= 0) return view_start;
    return view_start + float(x - p.x0) / float(w) * (view_end - view_start);
}

// The inverse of time_at(), to the nearest pixel: a view of 2..4 over 200 pixels puts 2.5 at 50. A
// span that is zero, negative or NaN puts all times at the plot's left edge.
int32_t TimeAxis::x_of(const Theme&, float t) const {
    const Rect p = plot_rect();
    const float s = view_end - view_start;
    const int32_t w = p.x1 - p.x0;
    if (!(s > 0) || w <= 0) return p.x0;
    return saturate_to_int(double(p.x0) + double(round_to_int(double(t - view_start) / double(s) * double(w))));
}

// Rounds to the nearest frame: at 25 fps, 1.03 is frame 25.75, so it becomes 26 / 25 = 1.04.
float TimeAxis::snap(float t) const {
    if (!(fps > 0)) return t;
    return float(std::round(double(fps) * double(t)) / double(fps));
}

std::u16string TimeAxis::frame_label(float t) const {
    TimelineSettings settings;
    // Labels count in a whole rate of at least 1, so 29.97 is labelled as 30.
    settings.fps = std::max(1, round_to_int(fps));
    settings.show_timecode = timecode;
    const std::string text = format_timecode(t, settings);
    return std::u16string(text.begin(), text.end());
}

// Returns whether the playhead moved, so a drag within one frame reports nothing. Snapping comes
// after the clamp to land on a frame, which can be up to half a frame outside the view.
bool TimeAxis::scrub_to(const Theme& theme, int32_t x) {
    float t = time_at(theme, x);
    t = std::max(view_start, std::min(t, view_end));
    t = snap(t);
    if (t == playhead) return false;
    playhead = t;
    return true;
}

// Keeps the time under x in place by giving it the same share g of the new view. With a view of
// 0..10, t = 4 and factor 2, n is 5 and g is 0.4, so the view becomes 2..7. The result is the time
// from the new start to t, here 2.
float TimeAxis::zoom_about(const Theme& theme, int32_t x, float factor) {
    if (!(factor > 0)) return 0.0f;
    const float t = time_at(theme, x);
    const float s = view_end - view_start;
    float n = s / factor;
    // The span is held between four frames and 1200 seconds.
    const float shortest = 4.0f / std::max(1.0f, fps);
    if (n < shortest) n = shortest;
    if (s / factor > 1200.0f) n = 1200.0f;
    const float g = s > 0 ? (t - view_start) / s : 0.5f;
    view_start = t - g * n;
    view_end = view_start + n;
    return g * n;
}

// The content follows the pointer, so dragging right moves the view to earlier times: 50 of 200
// pixels over a span of 4 shift it by 1.
void TimeAxis::pan_by(const Theme&, int32_t dx) {
    const Rect p = plot_rect();
    const int32_t w = p.x1 - p.x0;
    if (w <= 0) return;
    const float shift = float(dx) / float(w) * (view_end - view_start);
    view_start -= shift;
    view_end -= shift;
}

// Leaves 3% free on both sides, so 0..10 is shown as -0.3..10.3. A range shorter than a frame gets
// the margin of one frame, which keeps the view from having no width.
void TimeAxis::fit_range() {
    const float m = 0.03f * std::max(one_frame(fps), range_end - range_start);
    view_start = range_start - m;
    view_end = range_end + m;
}

// The margin has to match fit_range(); the tolerance of 0.1% of the range absorbs float rounding.
bool TimeAxis::is_fitted() const {
    const float scale = std::max(one_frame(fps), range_end - range_start);
    const float m = 0.03f * scale, tolerance = 0.001f * scale;
    return std::fabs(view_start - (range_start - m)) <= tolerance && std::fabs(view_end - (range_end + m)) <= tolerance;
}

// Takes the nearer preview end within 5 pixels: -1 holds the start, which also wins a tie, and 1
// the end. Clearing range_drag first means a press that misses lets go of an older handle.
bool TimeAxis::press_range_handle(const Theme& theme, int32_t x, int32_t y) {
    range_drag = 0;
    if (!preview_on || !ruler_rect().contains(x, y)) return false;
    const int64_t ds = std::llabs(int64_t(x) - x_of(theme, preview_start));
    const int64_t de = std::llabs(int64_t(x) - x_of(theme, preview_end));
    if (std::min(ds, de) > 5) return false;
    range_drag = de < ds ? 1 : -1;
    return true;
}

bool TimeAxis::drag_range_handle(const Theme& theme, int32_t x) {
    if (range_drag == 0) return false;
    const float f = one_frame(fps);
    float t = snap(time_at(theme, x));
    // The range limits apply first and the one frame gap last, so the ends can't meet: at 25 fps
    // with preview_end at 2, the start stops at 1.96.
    t = std::max(range_start, std::min(t, range_end));
    if (range_drag < 0)
        preview_start = std::min(preview_end - f, t);
    else
        preview_end = std::max(preview_start + f, t);
    range_changed = true;
    return true;
}

void TimeAxis::paint_backdrop(Canvas& canvas, const Theme& theme, const Rect& area, bool on) const {
    ClipScope clip(canvas, area);
    const int32_t xs = x_of(theme, range_start), xe = x_of(theme, range_end);
    const Color shade = fade_colour(with_alpha(theme.card_fill, 0.35f), on);
    // With the range scrolled out of view a shade can reach past area, and the clip cuts it off.
    if (area.x0 < xs) canvas.fill_rect({area.x0, area.y0, xs, area.y1}, 0, shade);
    if (xe < area.x1) canvas.fill_rect({xe, area.y0, area.x1, area.y1}, 0, shade);
    const Color edge = fade_colour(with_alpha(theme.icon, 0.5f), on);
    for (int32_t x : {xs, xe})
        if (x >= area.x0 && x < area.x1) canvas.fill_rect({x, area.y0, x + 1, area.y1}, 0, edge);
    if (preview_on)
        canvas.fill_rect({x_of(theme, preview_start), area.y0, x_of(theme, preview_end), area.y1}, 0,
                         fade_colour(with_alpha(accent, 0.1f), on));
}

void TimeAxis::paint_ruler(Canvas& canvas, const Theme& theme, PaintOutput& output, bool on) const {
    const Rect r = ruler_rect(), p = plot_rect();
    const float s = view_end - view_start;
    const int32_t w = p.x1 - p.x0;
    if (!(s > 0) || w < 1 || !(fps > 0)) return;
    const float f = float(w) / (s * fps);
    const RulerSteps steps = ruler_steps(f, fps, timecode);
    const int64_t g = steps.major, l = steps.minor;
    ClipScope clip(canvas, {p.x0, r.y0, p.x1, r.y1});

    const double first = std::floor(double(fps) * double(view_start));
    const double last = std::ceil(double(fps) * double(view_end));
    // Larger values might not fit the int64_t casts below, and the negated tests drop NaN as well.
    if (!(std::fabs(first) < 1e15) || !(std::fabs(last) < 1e15)) return;
    const int64_t a = int64_t(first), b = int64_t(last);
    // Ticks closer than a pixel add nothing; this also bounds the loops.
    const int64_t most_ticks = int64_t(w) + 2;
    const Color tick = fade_colour(theme.track, on);

    std::vector<int32_t> minor, major;
    if (l >= 1 && f * float(l) >= 6.0f) {
        int64_t count = 0;
        // Starts on a multiple of the step. % truncates towards zero, so 7 with step 5 starts at 5
        // and -7 at -5; no multiple in the view is lost.
        for (int64_t n = a - a % l; n <= b && count < most_ticks; n += l, ++count) {
            // Columns of major steps are left to the next loop, or they would be blended twice.
            if (n % g == 0) continue;
            minor.push_back(x_of(theme, float(double(n) / fps)));
        }
    }
    const int32_t head = x_of(theme, playhead);
    const Color label = fade_colour(theme.text_disabled, on);
    int64_t count = 0;
    for (int64_t n = a - a % g; n <= b && count < most_ticks; n += g, ++count) {
        const float t = float(double(n) / fps);
        const int32_t x = x_of(theme, t);
        major.push_back(x);
        const int64_t x64 = x;
        // Drops labels that would touch the playhead's box of 17 pixels either side, or have too
        // little room at the right. With head at 200, those from x = 140 to 216 go; their ticks
        // stay.
        if ((x64 + 44 <= int64_t(head) - 17 || x64 >= int64_t(head) + 17) && x64 + 33 < p.x1)
            add_text_run(output, canvas, {x + 3, r.y0, std::min(p.x1, x + 44), r.y1}, frame_label(t), 1, 0, label, 0);
    }
    paint_ticks(canvas, r, minor, major, tick);
}

void TimeAxis::paint_playhead(Canvas& canvas, const Theme& theme, PaintOutput& output, const Rect& extent,
                              bool on) const {
    const Rect p = plot_rect();
    const int32_t x = x_of(theme, playhead);
    if (x < p.x0 || x > p.x1) return;
    canvas.fill_rect({x - 1, extent.y0, x + 1, extent.y1}, 0, fade_colour(accent, on));
    const Rect r = ruler_rect();
    // The box is centred on the playhead and pushed back inside the plot: with a plot of 0..300
    // and x = 295, left is 266, not 278.
    const int32_t left = x - 17 > p.x1 - 34 ? p.x1 - 34 : std::max(x - 17, p.x0);
    const Rect box{left, r.y0 + 1, left + 34, r.y1 - 1};
    canvas.fill_rect(box, 3, fade_colour(theme.accent_fill, on));
    add_text_run(output, canvas, box, frame_label(playhead), 1, 1, fade_colour(theme.on_accent, on), 0);
}

void TimeAxis::paint_marquee(Canvas& canvas, const int32_t from[2], const int32_t to[2]) const {
    // The corners may come in any order, as a drag can go any way.
    const Rect box{std::min(from[0], to[0]), std::min(from[1], to[1]), std::max(from[0], to[0]),
                   std::max(from[1], to[1])};
    canvas.fill_rect(box, 0, with_alpha(accent, 0.12f));
    canvas.stroke_rect(box, 0, 1.0f, with_alpha(accent, 0.6f));
}

void TimeAxis::paint_key_tooltip(Canvas& canvas, const Theme& theme, PaintOutput& output, const std::u16string& text,
                                 int32_t ax, int32_t ay, int32_t above, int32_t height, int32_t top_limit) const {
    const Rect p = plot_rect();
    const int64_t w = int64_t(text.size()) * theme.row_char_width + 8;
    // Sits right of the anchor, or left of it if it would pass the plot: ax = 280 and w = 60 in a
    // plot ending at 300 give 212. The plot's left edge then has the last word.
    int64_t left = int64_t(ax) + 8 + w > p.x1 ? int64_t(ax) - w - 8 : int64_t(ax) + 8;
    left = std::max<int64_t>(left, p.x0);
    int64_t top = int64_t(ay) - above;
    // Too close to the top, the tooltip goes below the anchor instead.
    if (top < top_limit) top = int64_t(ay) + 8;
    const Rect box{saturate_to_int(double(left)), saturate_to_int(double(top)), saturate_to_int(double(left + w)),
                   saturate_to_int(double(top + height))};
    canvas.fill_rect(box, float(theme.tooltip_radius), theme.tooltip_fill);
    add_text_run(output, canvas, {box.x0 + 4, box.y0, box.x1 - 4, box.y1}, text, 1, 0, theme.tooltip_text, 0);
}

void TimeAxis::paint_playhead_if_shown(Canvas& canvas, const Theme& theme, PaintOutput& output) const {
    if (!visible || rect.empty()) return;
    paint_playhead(canvas, theme, output, scrub_rect(), enabled);
}

}  // namespace tarnwick::ui
