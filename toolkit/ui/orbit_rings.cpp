/*
 * Shows three handles on a disc and lets the pointer move them. A handle's yaw is its direction
 * from the centre, clockwise from the top, and its pitch is its distance: pi/2 at the centre, zero
 * halfway out, -pi/2 on the outermost ring. Painting and input both derive their Geometry from
 * rect on demand, so position_for and aim undo each other up to rounding. on_press chooses a
 * handle through pick and aims it, on_drag goes on aiming active_handle, and paint draws that
 * handle above the others.
 */
#include "tarnwick/ui/orbit_rings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tarnwick/ui/controls.h"

namespace tarnwick::ui {

namespace {

constexpr int32_t kCaptionHeight = 18;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr size_t kCaptionChars = 96;

int32_t clamp_to_int(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Maps pitch pi/2 to 0, 0 to 0.5 and -pi/2 to 1; fraction_pitch is the inverse, and the two must
// change together or a handle would jump away from the pointer.
float pitch_fraction(float p) { return (kPi / 2 - std::clamp(p, -kPi / 2, kPi / 2)) / kPi; }
float fraction_pitch(float f) { return kPi / 2 - kPi * std::clamp(f, 0.0f, 1.0f); }

float wrap_angle(float a) {
    // fmod keeps the sign of its input, so a negative remainder is moved up a turn: -pi/2 becomes
    // 3 pi/2.
    float r = std::fmod(a, 2 * kPi);
    if (r < 0) r += 2 * kPi;
    return r;
}

Color scale_alpha(Color c, float k) {
    c.a *= k;
    return c;
}

// The square that holds the disc, its centre, the disc radius m and the radius u of the outermost
// ring, which leaves room at the rim. A rect of 200 by 218 at the origin gives side 200, centre
// (100, 100), m 100 and u 90.
struct Geometry {
    int32_t left = 0, top = 0, side = 0, cx = 0, cy = 0;
    float m = 0;
    int32_t u = 0;
};

Geometry geometry(const Rect& r) {
    Geometry g;
    // The caption's strip is taken off the height first. A rect shorter than that strip gives a
    // negative side; u is then 0 and m negative, which aim and paint test before going on.
    g.side = clamp_to_int(std::min<int64_t>(int64_t(r.y1) - r.y0 - kCaptionHeight, int64_t(r.x1) - r.x0));
    g.left = clamp_to_int((int64_t(r.x0) + r.x1) / 2 - g.side / 2);
    g.top = clamp_to_int((int64_t(r.y0) + r.y1 - kCaptionHeight) / 2 - g.side / 2);
    const int64_t right = int64_t(g.left) + g.side, bottom = int64_t(g.top) + g.side;
    g.cx = clamp_to_int((g.left + right) / 2);
    g.cy = clamp_to_int((g.top + bottom) / 2);
    g.m = float(g.side) * 0.5f;
    g.u = g.side / 2 < 10 ? 0 : g.side / 2 - 10;
    return g;
}

// Positions are summed in 64 bits and saturate: the widget may sit near
// either end of the int range.
std::pair<int32_t, int32_t> position_for(const Geometry& g, float yaw, float pitch) {
    const double r = double(g.u) * pitch_fraction(pitch);
    return {clamp_to_int(int64_t(g.cx) + round_to_int(std::sin(yaw) * r)),
            clamp_to_int(int64_t(g.cy) - round_to_int(std::cos(yaw) * r))};
}

// Digits and the minus sign are ASCII, so widening them one by one gives valid UTF-16.
std::u16string decimal(int64_t v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

}  // namespace

int32_t OrbitRings::height(const Theme&, int32_t width) const {
    // Width plus the caption strip is the height at which the square fills the whole width.
    return fixed_height > 0 ? fixed_height : clamp_to_int(int64_t(width) + kCaptionHeight);
}

Rect OrbitRings::square() const {
    const Geometry g = geometry(rect);
    return Rect{g.left, g.top, clamp_to_int(int64_t(g.left) + g.side), clamp_to_int(int64_t(g.top) + g.side)};
}

int32_t OrbitRings::ring_radius() const { return geometry(rect).u; }

std::pair<int32_t, int32_t> OrbitRings::handle_position(int32_t k) const {
    const OrbitHandle& h = handles[std::clamp(k, 0, 2)];
    return position_for(geometry(rect), h.yaw, h.pitch);
}

// Returns the handle nearest to the point, or -1 when none is close enough. The active handle also
// wins ties, so where handles overlap the one drawn on top is taken; at exactly 15 pixels it is
// still hit while the others are not.
int32_t OrbitRings::pick(int32_t x, int32_t y) const {
    double best = 225;  // 15 pixels, squared
    int32_t result = -1;
    for (int32_t k = 0; k < 3; ++k) {
        const auto [hx, hy] = handle_position(k);
        const double dx = double(int64_t(x) - hx), dy = double(int64_t(y) - hy);
        const double d2 = dx * dx + dy * dy;
        if (d2 < best || (k == active_handle && d2 <= best)) {
            best = d2;
            result = k;
        }
    }
    return result;
}

void OrbitRings::aim(int32_t k, int32_t x, int32_t y) {
    const Geometry g = geometry(rect);
    if (g.u <= 0 || k < 0 || k > 2) return;
    const float dx = float(int64_t(x) - g.cx), dy = float(int64_t(y) - g.cy);
    const float d = std::sqrt(dx * dx + dy * dy);
    // With u 90, a pointer 45 pixels right of the centre gives fraction 0.5, so pitch 0 and yaw
    // pi/2. Distances beyond u are clamped, which holds the handle on the outer ring when the
    // pointer is dragged outside.
    handles[k].pitch = fraction_pitch(d / float(g.u));
    // The exact centre has no direction, so the former yaw stays.
    if (d > 0) handles[k].yaw = wrap_angle(std::atan2(dx, -dy));
}

void OrbitRings::on_press(int32_t x, int32_t y) {
    const Geometry g = geometry(rect);
    const int32_t k = pick(x, y);
    if (k >= 0) {
        active_handle = k;
    } else {
        const double dx = double(int64_t(x) - g.cx), dy = double(int64_t(y) - g.cy);
        // A press that hits no handle moves the active one there, provided it falls within the
        // disc, whose squared radius is side * side / 4.
        if (dx * dx + dy * dy > double(g.side) * g.side * 0.25) return;
    }
    aim(active_handle, x, y);
}

void OrbitRings::on_drag(int32_t x, int32_t y) { aim(active_handle, x, y); }

std::u16string OrbitRings::caption() const {
    const OrbitHandle& h = handles[std::clamp(active_handle, 0, 2)];
    const int64_t yaw = round_to_int(double(h.yaw) * 57.29578);
    const int64_t pitch = round_to_int(double(h.pitch) * 57.29578);
    // The sign of the pitch goes into the word: -30 degrees reads as 30 below, and zero counts as
    // above.
    std::u16string tail = u" \u00B7 " + decimal(yaw) + u"\u00B0 \u00B7 " + decimal(pitch < 0 ? -pitch : pitch) +
                          u"\u00B0 " + (pitch < 0 ? u"below" : u"above");
    // The caption is built by joining its pieces, so a long title cannot
    // overrun a buffer; the title gives way when the whole would be longer
    // than the caption allows.
    const size_t room = kCaptionChars > tail.size() ? kCaptionChars - tail.size() : 0;
    std::u16string out = h.title.substr(0, std::min(h.title.size(), room));
    out += tail;
    // Takes effect only if the tail alone is longer than the limit, when the title has already
    // shrunk to nothing.
    if (out.size() > kCaptionChars) out.resize(kCaptionChars);
    return out;
}

void OrbitRings::paint(Canvas& canvas, const Theme& theme_, const PaintState&, PaintOutput& output) const {
    const Geometry g = geometry(rect);
    const float a = enabled ? 1.0f : 0.35f;
    if (g.m <= 1) return;
    canvas.fill_circle(g.cx, g.cy, g.m, scale_alpha(theme_.control_fill, a));
    const float u = float(g.u);
    if (g.u <= 1) return;
    canvas.stroke_circle(g.cx, g.cy, 0.75f * u, 0.5f * u, scale_alpha(theme_.card_fill, 0.55f * a));
    // The rings are 30 degrees of pitch apart; the third, at half the radius, is pitch zero and is
    // drawn stronger as the horizon.
    for (int32_t i = 1; i <= 6; ++i) {
        const float radius = float(i) * u / 6;
        if (i == 3)
            canvas.stroke_circle(g.cx, g.cy, radius, 2.0f, scale_alpha(theme_.text_disabled, a));
        else
            canvas.stroke_circle(g.cx, g.cy, radius, 1.0f, scale_alpha(theme_.divider, a));
    }
    // Held in 64 bits so that the sums with the centre cannot overflow before they are clamped.
    const int64_t e = g.u;
    canvas.fill_rect({clamp_to_int(g.cx - e), g.cy, clamp_to_int(g.cx + e), clamp_to_int(int64_t(g.cy) + 1)}, 0,
                     scale_alpha(theme_.divider, a));
    canvas.fill_rect({g.cx, clamp_to_int(g.cy - e), clamp_to_int(int64_t(g.cx) + 1), clamp_to_int(g.cy + e)}, 0,
                     scale_alpha(theme_.divider, a));
    canvas.stroke_circle(g.cx, g.cy, g.m, 1.0f, scale_alpha(theme_.control_border, a));

    const int32_t active = std::clamp(active_handle, 0, 2);
    {
        const auto [hx, hy] = handle_position(active);
        const double dx = double(int64_t(hx) - g.cx), dy = double(int64_t(hy) - g.cy);
        const double l = std::sqrt(dx * dx + dy * dy);
        // Dots lead from the centre towards the active handle: at distance 30 they fall at 8, 16
        // and 24. The test also keeps a handle at the centre out of the division by l.
        if (l > 8)
            for (double s = 8; s < l; s += 8)
                canvas.fill_circle(clamp_to_int(int64_t(g.cx) + round_to_int(dx * s / l)),
                                   clamp_to_int(int64_t(g.cy) + round_to_int(dy * s / l)), 1.6f,
                                   scale_alpha(handles[active].color, 0.6f * a));
    }
    for (int32_t k = 0; k < 3; ++k) {
        const OrbitHandle& h = handles[k];
        if (!h.show_mark) continue;
        const auto mark_at = position_for(g, h.mark_yaw, h.mark_pitch);
        // Compared after rounding to pixels, so a mark that would lie right under its handle is
        // left out.
        if (mark_at != position_for(g, h.yaw, h.pitch))
            canvas.stroke_circle(mark_at.first, mark_at.second, 2.5f, 1.0f, scale_alpha(theme_.soft_mark, 0.75f * a));
    }
    auto draw_handle = [&](int32_t k) {
        const OrbitHandle& h = handles[k];
        const auto [px, py] = handle_position(k);
        const float r = k == active ? 10.0f : 8.0f;
        if (h.lit) canvas.fill_circle(px, py, 2.1f * r, scale_alpha(h.color, 0.16f * a));
        canvas.fill_circle(px, py, r + 1, scale_alpha(theme_.knob_shadow, a));
        if (h.lit) {
            canvas.fill_circle(px, py, r, scale_alpha(h.color, a));
        } else {
            canvas.fill_circle(px, py, r, scale_alpha(theme_.card_fill, a));
            canvas.stroke_circle(px, py, r, 1.0f, scale_alpha(theme_.text_disabled, a));
        }
        if (k == active) canvas.stroke_circle(px, py, r + 3, 1.5f, scale_alpha(theme_.selection, a));
        if (!h.letter.empty()) {
            const int32_t ri = int32_t(r);
            add_text_run(output, canvas,
                         {clamp_to_int(int64_t(px) - ri), clamp_to_int(int64_t(py) - ri), clamp_to_int(int64_t(px) + ri),
                          clamp_to_int(int64_t(py) + ri)},
                         h.letter, 2, 1, scale_alpha(h.lit ? theme_.on_accent : theme_.text_disabled, a), 0);
        }
    };
    for (int32_t k = 0; k < 3; ++k)
        if (k != active) draw_handle(k);
    // Comes last so that overlapping handles cannot cover the active one, in keeping with the tie
    // rule in pick.
    draw_handle(active);
    const Color label = scale_alpha(theme_.text_disabled, a);
    add_text_run(output, canvas,
                 {clamp_to_int(g.cx - int64_t(0.5f * u)), clamp_to_int(int64_t(g.cy) - kCaptionHeight), g.cx, g.cy},
                 u"horizon", 2, 1, label, 0);
    // Straight down from the centre is yaw pi, and this label sits at that end of the vertical
    // line.
    add_text_run(output, canvas,
                 {clamp_to_int(g.cx - e), clamp_to_int(g.cy + e - kCaptionHeight), clamp_to_int(g.cx + e),
                  clamp_to_int(g.cy + e)},
                 u"front", 2, 1, label, 0);
    add_text_run(output, canvas, {rect.x0, clamp_to_int(int64_t(rect.y1) - kCaptionHeight), rect.x1, rect.y1}, caption(),
                 2, 1, label, 0);
}

}  // namespace tarnwick::ui
