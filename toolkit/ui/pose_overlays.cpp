/*
 * Paints the overlays of a posed skeleton and finds the joint or arrow under a point.
 * joint_depth_fade and bone_length_weights turn the projected joints into per-joint values in 0 ..
 * 1, which callers can hand to the painters as fade (opacity) and weight (size).
 * joint_arrows_layout builds the arrow geometry that both paint_joint_arrows and joint_arrow_hit
 * read, so the drawn and the clickable arrows agree. Shapes are mostly laid down twice, a wide
 * dark stroke first and the coloured one on top, so that order matters. No state is kept between
 * calls.
 */
#include "tarnwick/ui/pose_overlays.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "tarnwick/ui/transform_gizmo.h"

namespace tarnwick::ui {
namespace {

constexpr Color kShadow = rgb(0x000000, 0.5f);
constexpr Color kAmber = rgb(0xE8A33D, 1.0f);
constexpr Color kWhite = rgb(0xFFFFFF, 0.95f);
constexpr Color kLinkWhite = rgb(0xFFFFFF, 0.3325f);
constexpr Color kLabelFill = rgb(0x121316, 0.86f);
constexpr Color kLabelText = rgb(0xF5F6F8, 1.0f);
constexpr Color kArrowShadow = rgb(0x000000, 0.55f);
constexpr Color kFlaggedArrow = rgb(0xFF8C1E, 0.95f);
constexpr Color kFanDots = rgb(0xF5F5F5, 0.85f);
constexpr Color kStem = rgb(0xF5F5F5, 0.95f);
constexpr Color kPathShadow = rgb(0x000000, 0.4f);
constexpr Color kPathLine = rgb(0xFFFFFF, 0.75f);
constexpr Color kKeyShadow = rgb(0x000000, 0.45f);

constexpr float kFanDotStep = 6.0f;
constexpr float kTurnRingRadius = 62.0f;
constexpr float kArrowStretch = 56.0f / 54.0f;

Color times_alpha(Color c, float k) {
    c.a *= k;
    return c;
}

int32_t whole(float v) { return saturate_to_int(v); }

void fan_dot(Canvas& canvas, float x, float y) {
    const int32_t cx = saturate_to_int(double(std::lround(double(x)))),
                  cy = saturate_to_int(double(std::lround(double(y))));
    canvas.fill_circle(cx, cy, 2.4f, kArrowShadow);
    canvas.fill_circle(cx, cy, 1.6f, kFanDots);
}

// Arrow k's screen vector: axis k / 2, negated for odd k.
void arrow_vector(const JointArrows& a, int k, float& vx, float& vy) {
    // k = 3 gives axis 1 negated: k / 2 is 1 and k is odd.
    const float sign = k % 2 == 0 ? 1.0f : -1.0f;
    vx = sign * a.axis_dx[k / 2];
    vy = sign * a.axis_dy[k / 2];
}

}  // namespace

// Maps depth linearly to 1 for the nearest visible joint and 0 for the farthest: depths 2, 4 and 6
// give 1, 0.5 and 0. Hidden joints take no part in the range and keep 1.
std::vector<float> joint_depth_fade(std::span<const JointPoint> points) {
    std::vector<float> out(points.size(), 1.0f);
    float nearest = 0, farthest = 0;
    bool any = false;
    for (const JointPoint& p : points) {
        if (!p.visible) continue;
        nearest = any ? std::min(nearest, p.depth) : p.depth;
        farthest = any ? std::max(farthest, p.depth) : p.depth;
        any = true;
    }
    const float spread = farthest - nearest;
    // With a single visible joint, or all at one depth, everything stays at 1 instead of being
    // divided by nearly zero. The negated test also catches a NaN spread.
    if (!any || !(spread > 0.001f)) return out;
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i].visible) out[i] = 1 - (points[i].depth - nearest) / spread;
    return out;
}

// Weights each joint by the screen length of the bone to its parent, as the square root of its
// share of the longest, which lifts short bones: lengths 100 and 25 give 1 and 0.5. Joints without
// a measured bone, such as roots, get 0, but if no bone can be measured at all, every weight is 1.
std::vector<float> bone_length_weights(std::span<const JointPoint> points, std::span<const int32_t> parents) {
    std::vector<float> out(points.size(), 1.0f);
    if (parents.size() != points.size()) return out;
    std::vector<float> length(points.size(), -1.0f);  // -1: no measured bone
    float longest = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const int32_t p = parents[i];
        // The sign is tested before the cast, since a negative parent would become a huge index.
        if (p < 0 || size_t(p) >= points.size() || !points[i].visible || !points[size_t(p)].visible) continue;
        length[i] = std::hypot(points[i].x - points[size_t(p)].x, points[i].y - points[size_t(p)].y);
        // An infinite length must not become the longest, or every finite bone would shrink to 0.
        // Its own share is clamped to 1 further down.
        if (std::isfinite(length[i])) longest = std::max(longest, length[i]);
    }
    if (!(longest > 0.001f)) return out;
    for (size_t i = 0; i < points.size(); ++i)
        out[i] = length[i] < 0 ? 0.0f : std::sqrt(std::clamp(length[i] / longest, 0.0f, 1.0f));
    return out;
}

// Even the farthest joint keeps 30% opacity, so depth dims the skeleton without hiding any of it.
float fade_alpha(float fade) { return 0.3f + 0.7f * std::clamp(fade, 0.0f, 1.0f); }

// t is clamped, so a weight outside 0 .. 1 can't push a width or radius past its two ends.
float overlay_lerp(float a, float b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }

void paint_bone_link(Canvas& canvas, float x0, float y0, float x1, float y1) {
    canvas.line(x0, y0, x1, y1, 2.0f, kLinkWhite);
}

// A bone in the chain has a fixed width and ignores weight; the others run from 0.9 to 1.5. The
// shadow is 2.8 wider than the bone, which leaves a 1.4 rim on either side.
void paint_bone(Canvas& canvas, const JointPoint& parent, const JointPoint& child, float fade, float weight,
                bool in_chain) {
    const float h = fade_alpha(fade);
    const float w = in_chain ? 2.6f : overlay_lerp(0.9f, 1.5f, weight);
    canvas.line(parent.x, parent.y, child.x, child.y, w + 2.8f, times_alpha(kShadow, h));
    canvas.line(parent.x, parent.y, child.x, child.y, w, in_chain ? times_alpha(kAmber, h) : times_alpha(kWhite, h));
}

void paint_joint(Canvas& canvas, float x, float y, float fade, float weight, bool hovered, bool selected) {
    const float g = fade_alpha(fade);
    const int32_t cx = whole(x), cy = whole(y);
    // Selection wins over hovering, and both override the weight, so a marked joint has the same
    // size however short its bone is.
    const float r = selected ? 6.0f : hovered ? 5.0f : overlay_lerp(1.4f, 3.0f, weight);
    canvas.fill_circle(cx, cy, r + 1.4f, times_alpha(kShadow, g));
    canvas.fill_circle(cx, cy, r, selected ? times_alpha(kAmber, g) : times_alpha(kWhite, g));
    if (selected) canvas.stroke_circle(cx, cy, r + 3, 1.5f, times_alpha(kWhite, g));
}

void paint_pin_mark(Canvas& canvas, float x, float y, float fade) {
    const float c = fade_alpha(fade);
    const int32_t cx = whole(x), cy = whole(y);
    const Rect square{cx - 10, cy - 10, cx + 10, cy + 10};
    canvas.stroke_rect(square, 0, 4.3f, times_alpha(kShadow, c));
    canvas.stroke_rect(square, 0, 1.5f, times_alpha(kAmber, c));
}

// The round grip sits at the second end, (x1, y1), so the order of the two points matters. hot
// changes the grip's fill but not the line.
void paint_drag_line(Canvas& canvas, float x0, float y0, float x1, float y1, bool hot) {
    canvas.line(x0, y0, x1, y1, 4.3f, kShadow);
    canvas.line(x0, y0, x1, y1, 1.5f, kAmber);
    const int32_t cx = whole(x1), cy = whole(y1);
    canvas.fill_circle(cx, cy, 6.4f, kShadow);
    canvas.fill_circle(cx, cy, 5.0f, hot ? kAmber : kWhite);
    canvas.stroke_circle(cx, cy, 5.0f, 1.5f, kAmber);
}

void paint_turn_ring(Canvas& canvas, float x, float y, bool bright) {
    const int32_t cx = whole(x), cy = whole(y);
    const float m = bright ? 1.0f : 0.55f;
    canvas.stroke_circle(cx, cy, kTurnRingRadius, 4.4f, kShadow);
    canvas.stroke_circle(cx, cy, kTurnRingRadius, 1.6f, times_alpha(kAmber, m));
    // Twelve dots, 30 degrees apart, starting on the right: k = 3 lands at cy + 62. They are
    // placed from the whole-number centre, the same one the ring uses, so they stay on it.
    for (int k = 0; k < 12; ++k) {
        const double angle = 2 * 3.14159265358979323846 * k / 12;
        const int32_t tx = whole(float(cx + kTurnRingRadius * std::cos(angle)));
        const int32_t ty = whole(float(cy + kTurnRingRadius * std::sin(angle)));
        canvas.fill_circle(tx, ty, 2.7f, kShadow);
        canvas.fill_circle(tx, ty, 1.3f, times_alpha(kWhite, m));
    }
}

// Returns an empty rectangle when there is no name, no text measuring or no width, which
// paint_joint_label takes as nothing to draw. The box is 12 wider than the text: a measured width
// of 40 at x = 100 spans 109 .. 161.
Rect joint_label_rect(float x, float y, std::u16string_view name) {
    if (name.empty() || canvas_text_measure() == nullptr) return {};
    const int32_t w = measure_text_padded(1, name);
    if (w <= 0) return {};
    return Rect{whole(x + 9), whole(y - 8), whole(x + float(w) + 21), whole(y + 9)};
}

// Fills the box on the canvas but only queues the text in output.runs. The 6 taken off each side
// leaves exactly the measured width for the text.
void paint_joint_label(Canvas& canvas, PaintOutput& output, float x, float y, std::u16string_view name) {
    const Rect r = joint_label_rect(x, y, name);
    if (r.empty()) return;
    canvas.fill_rect(r, 3, kLabelFill);
    TextRun run;
    run.x0 = r.x0 + 6;
    run.y0 = r.y0;
    run.x1 = r.x1 - 6;
    run.y1 = r.y1;
    run.text = std::u16string(name);
    run.style = 1;
    run.align = 0;
    run.color = kLabelText;
    output.runs.push_back(std::move(run));
    // The local run has been moved from, so the check has to look at the stored one.
    check_text_run(output.runs.back());
}

void paint_dotted_fan(Canvas& canvas, const DottedFan& fan) {
    // A missing array counts as empty, and the shorter count is used so that neither array is read
    // past its end.
    const size_t n = std::min(fan.rim_x ? fan.rim_x_count : 0, fan.rim_y ? fan.rim_y_count : 0);
    if (n < 2) return;
    // centre, rim 0 .. n - 1, centre; the spacing runs on across corners.
    const auto point = [&](size_t i, float& px, float& py) {
        if (i == 0 || i == n + 1) {
            px = fan.centre_x, py = fan.centre_y;
        } else {
            px = fan.rim_x[i - 1], py = fan.rim_y[i - 1];
        }
    };
    // Distance into the next edge at which its first dot falls. After an edge of length 20 with
    // dots at 0, 6, 12 and 18, d ends at 24 and carry is 4: the 2 left over plus 4 make up one
    // step of 6.
    float carry = 0;
    for (size_t i = 0; i + 1 < n + 2; ++i) {
        float x0, y0, x1, y1;
        point(i, x0, y0);
        point(i + 1, x1, y1);
        const float length = std::hypot(x1 - x0, y1 - y0);
        // A zero length would divide by zero and an infinite one would never end the dot loop.
        // Skipped edges leave carry as it was.
        if (!(length > 0) || !std::isfinite(length)) continue;
        float d = carry;
        for (; d < length; d += kFanDotStep) {
            const float t = d / length;
            fan_dot(canvas, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
        }
        carry = d - length;
    }
    // The stem is drawn after the dots so that it covers those around the centre.
    canvas.line(fan.centre_x, fan.centre_y, fan.tip_x, fan.tip_y, 5.0f, kArrowShadow);
    canvas.line(fan.centre_x, fan.centre_y, fan.tip_x, fan.tip_y, 2.2f, fan.flagged ? kFlaggedArrow : kStem);
}

void paint_path_segment(Canvas& canvas, float x0, float y0, float x1, float y1) {
    canvas.line(x0, y0, x1, y1, 3.4f, kPathShadow);
    canvas.line(x0, y0, x1, y1, 1.6f, kPathLine);
}

void paint_path_segment_done(Canvas& canvas, float x0, float y0, float x1, float y1) {
    canvas.line(x0, y0, x1, y1, 4.2f, kPathShadow);
    canvas.line(x0, y0, x1, y1, 2.4f, kAmber);
}

void paint_current_key(Canvas& canvas, float x, float y) {
    const int32_t cx = whole(x + 0.5f), cy = whole(y + 0.5f);
    canvas.fill_circle(cx, cy, 5.4f, kPathShadow);
    canvas.fill_circle(cx, cy, 4.5f, kAmber);
}

// Draws an ellipse whose long axis follows (dir_x, dir_y); flatness scales the short one. The
// clamp holds that between about 2.3 and 6.5, so an edge-on ring never collapses into a line.
void paint_key_marker(Canvas& canvas, float x, float y, float dir_x, float dir_y, float flatness) {
    float len = std::hypot(dir_x, dir_y);
    // Without a usable direction the ellipse lies along x; dividing by a zero length would give
    // NaN axes.
    if (!(len > 0) || !std::isfinite(len)) dir_x = 1, dir_y = 0, len = 1;
    const float ux = dir_x / len, uy = dir_y / len;
    const float across = 6.5f * std::clamp(flatness, 0.35f, 1.0f);
    const int32_t cx = whole(x), cy = whole(y);
    canvas.stroke_ellipse(x, y, ux, uy, 6.5f, across, 3.0f, kKeyShadow);
    canvas.fill_circle(cx, cy, 1.8f, kKeyShadow);
    canvas.stroke_ellipse(x, y, ux, uy, 6.5f, across, 1.2f, kWhite);
    canvas.fill_circle(cx, cy, 0.9f, kWhite);
}

// Takes origin, axes and validity from gizmo_layout and lengthens the axes slightly. flagged is
// not filled in here, so a caller that wants flagged arrows sets it on the result before painting.
JointArrows joint_arrows_layout(float origin_x, float origin_y, const float dx[3], const float dy[3]) {
    const GizmoLayout g = gizmo_layout(origin_x, origin_y, dx, dy);
    JointArrows a;
    a.origin_x = g.origin_x;
    a.origin_y = g.origin_y;
    a.valid = g.valid;
    for (int i = 0; i < 3; ++i) {
        a.axis_dx[i] = g.axis_dx[i] * kArrowStretch;
        a.axis_dy[i] = g.axis_dy[i] * kArrowStretch;
    }
    return a;
}

// Arrows are painted in index order, so a later one covers an earlier one where they cross. active
// is an arrow index as returned by joint_arrow_hit; a value outside 0 .. 5 leaves all of them at
// the dimmer opacity.
void paint_joint_arrows(Canvas& canvas, const JointArrows& a, int32_t active) {
    if (!a.valid) return;
    for (int k = 0; k < 6; ++k) {
        float vx, vy;
        arrow_vector(a, k, vx, vy);
        const float len = std::hypot(vx, vy);
        // An axis seen end-on has no direction on screen, and the shaft below divides by len.
        if (!(len > 0)) continue;
        const Color colour = times_alpha(a.flagged[k] ? kFlaggedArrow : gizmo_axis_color(k / 2), k == active ? 1.0f : 0.8f);
        const float tx = a.origin_x + vx, ty = a.origin_y + vy;
        // The shaft stops 9 short of the tip, where the head of length 9 takes over. A shorter
        // arrow is all head, as its shaft would point backwards.
        if (len > 9) {
            const float sx = tx - vx / len * 9, sy = ty - vy / len * 9;
            canvas.line(a.origin_x, a.origin_y, sx, sy, 4.8f, kArrowShadow);
            canvas.line(a.origin_x, a.origin_y, sx, sy, 2.0f, colour);
        }
        paint_arrowhead(canvas, tx, ty, vx, vy, 10.4f, 5.18f, kArrowShadow);
        paint_arrowhead(canvas, tx, ty, vx, vy, 9.0f, 3.78f, colour);
    }
}

// Tries the tip and then the shaft of each arrow. A tip within 11 returns at once, even when an
// earlier arrow's shaft was closer; otherwise the nearest shaft less than 9 away wins, and the
// lower index on a tie.
ArrowHit joint_arrow_hit(const JointArrows& a, float x, float y) {
    ArrowHit best;
    if (!a.valid) return best;
    float best_distance = 9.0f;
    const float px = x - a.origin_x, py = y - a.origin_y;
    for (int k = 0; k < 6; ++k) {
        float vx, vy;
        arrow_vector(a, k, vx, vy);
        const float len2 = vx * vx + vy * vy;
        // Arrows shorter than 8 on screen can't be picked, tip included, because their direction
        // is hardly readable. This also keeps len2 clear of zero for the divisions below.
        if (!(len2 >= 64)) continue;
        const float tip_dx = px - vx, tip_dy = py - vy;
        if (tip_dx * tip_dx + tip_dy * tip_dy <= 121) return {k, true};
        // Position along the arrow, 0 at the origin and 1 at the tip. The first 35% is left out,
        // since all the arrows crowd together there. For the arrow (56, 0) and the point (28, 5),
        // t is 0.5 and the distance below is 5.
        const float t = (px * vx + py * vy) / len2;
        if (t < 0.35f || t > 1) continue;
        const float distance = std::fabs(px * vy - py * vx) / std::sqrt(len2);
        if (distance < best_distance) {
            best_distance = distance;
            best.arrow = k;
        }
    }
    return best;
}

// Lists up to eight visible joints within radius, closest first, by keeping a short sorted list
// while scanning. Both d and r2 are squared, which spares the square root.
std::vector<int32_t> joints_near(std::span<const JointPoint> points, float x, float y, float radius) {
    constexpr size_t kMost = 8;
    struct Found {
        int32_t index;
        float distance;  // squared
        float depth;
    };
    std::vector<Found> found;
    const float r2 = radius * radius;
    for (size_t i = 0; i < points.size(); ++i) {
        const JointPoint& p = points[i];
        if (!p.visible) continue;
        const float d = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
        // Written as a negation so that a joint with NaN coordinates is dropped too.
        if (!(d <= r2)) continue;
        // Inserted after every entry it does not rank before, so equal ones
        // keep skeleton order; the ninth and later fall off.
        const auto before = [&](const Found& f) {
            // Joints that practically coincide on screen are ranked by depth, the one nearer the
            // viewer first.
            if (std::fabs(d - f.distance) <= 0.001f) return p.depth < f.depth;
            return d < f.distance;
        };
        const auto at = std::find_if(found.begin(), found.end(), before);
        // The list is full and this joint ranks behind all eight, so inserting it would only push
        // it out again.
        if (size_t(at - found.begin()) >= kMost) continue;
        found.insert(at, {int32_t(i), d, p.depth});
        if (found.size() > kMost) found.pop_back();
    }
    std::vector<int32_t> out;
    for (const Found& f : found) out.push_back(f.index);
    return out;
}

// Repeated picks at one spot step through the joints stacked there. With 4, 7, 2 in reach, a
// current of 7 gives 2, a current of 2 wraps round to 4, and -1 or a joint out of reach gives 4.
// Returns -1 when nothing is in reach.
int32_t pick_joint(std::span<const JointPoint> points, float x, float y, float radius, int32_t current) {
    const std::vector<int32_t> near = joints_near(points, x, y, radius);
    if (near.empty()) return -1;
    const auto it = std::find(near.begin(), near.end(), current);
    if (current < 0 || it == near.end()) return near.front();
    return std::next(it) == near.end() ? near.front() : *std::next(it);
}

}  // namespace tarnwick::ui
