/*
 * Records a painting as draw commands and text runs, then compares two such recordings to find
 * where the picture may differ. record_paint fills a PaintedForm, with a pixel hash beside each
 * command; same_paint, changed_area and changed_parts match items in order through same_command
 * and same_run. Items left without a partner become rectangles through command_box and run_box.
 * Those err on the large side, since a box too small would leave old pixels on the screen, while
 * one too large costs only extra painting.
 */
#include "tarnwick/ui/paint_diff.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnwick::ui {

namespace {

int32_t sat(double v) {
    // NaN fails to equal itself and becomes 0; the clamp then handles infinities and large values,
    // as converting a double outside the int range is undefined.
    if (!(v == v)) return 0;
    return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

// Works in double, so coordinates near the ends of the int range do not overflow, and rounds
// outwards on all sides.
Rect grown(const Rect& r, double g) {
    return Rect{sat(std::floor(double(r.x0) - g)), sat(std::floor(double(r.y0) - g)), sat(std::ceil(double(r.x1) + g)),
                sat(std::ceil(double(r.y1) + g))};
}

Rect around(double cx, double cy, double k) {
    // The far edges of a Rect are exclusive, so one more is added to keep the last pixel inside.
    return Rect{sat(std::floor(cx - k)), sat(std::floor(cy - k)), sat(std::ceil(cx + k) + 1), sat(std::ceil(cy + k) + 1)};
}

Rect join(const Rect& a, const Rect& b) {
    // An empty Rect adds nothing to the union. Without these tests a default one would stretch
    // every result to the origin.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return Rect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// A negative size counts by its magnitude, so it cannot shrink a box, and an infinite or NaN one
// is replaced by a large margin.
double finite_or(double v, double big) { return std::isfinite(v) ? std::fabs(v) : big; }

uint64_t hash_bytes(const uint8_t* p, uint64_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    uint64_t i = 0;
    // Takes eight bytes per step and the rest singly: 20 bytes are two words and four single
    // bytes. The words are read in the machine's own byte order, so the hashes are fit for
    // comparing within a process, not for storing.
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
        // Multiplication carries changes only towards the high bits; this brings them back down to
        // the low ones.
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

uint64_t pixel_hash(const DrawCommand& c) {
    const auto kind = DrawKind(c.kind);
    if ((kind != DrawKind::Mask && kind != DrawKind::Picture) || !c.pixels || c.pixel_width <= 0 ||
        c.pixel_height <= 0)
        return 0;
    // A mask has one byte per pixel and a picture four. The sizes are widened before multiplying,
    // and both are known to be positive here.
    const uint64_t n = uint64_t(c.pixel_width) * uint64_t(c.pixel_height) * (kind == DrawKind::Picture ? 4 : 1);
    return hash_bytes(c.pixels, n);
}

bool same_color(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

bool same_rect(const Rect& a, const Rect& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

// Compares bits, so a NaN matches the same NaN and does not force a repaint each time. Zero and
// negative zero count as different, which costs at most a needless repaint.
bool same_float(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Both forms must hold a pixel hash at the given index. Anything in doubt returns false, since a
// wrong true would leave a change unpainted.
bool same_command(const PaintedForm& fa, size_t ia, const PaintedForm& fb, size_t ib) {
    const DrawCommand& a = fa.list.commands[ia];
    const DrawCommand& b = fb.list.commands[ib];
    if (a.kind != b.kind || !same_rect(a.clip, b.clip) || !same_rect(a.rect, b.rect)) return false;
    for (auto [x, y] : {std::pair{a.a, b.a}, {a.b, b.b}, {a.c, b.c}, {a.d, b.d}, {a.size, b.size}, {a.width, b.width},
                        {a.blur, b.blur}, {a.opacity, b.opacity}, {a.rx, b.rx}, {a.ry, b.ry}})
        if (!same_float(x, y)) return false;
    for (int k = 0; k < 4; ++k)
        if (!same_float(a.radii[k], b.radii[k])) return false;
    if (!same_color(a.color, b.color) || !same_color(a.color2, b.color2)) return false;
    if (a.pixels != b.pixels || a.pixel_width != b.pixel_width || a.pixel_height != b.pixel_height) return false;
    // The same buffer may have been refilled between the recordings, so equal addresses and sizes
    // are not enough; the hashes reflect the contents when each was recorded.
    if (fa.pixel_hashes[ia] != fb.pixel_hashes[ib]) return false;
    if (a.ramp_x != b.ramp_x || a.ramp_count != b.ramp_count) return false;
    // ramp_first itself is not compared: an earlier command with more colours shifts it without
    // changing this one, so the colours are compared instead. An index past the end of the ramp
    // counts as a difference.
    for (uint32_t k = 0; k < a.ramp_count; ++k) {
        const size_t pa = size_t(a.ramp_first) + k, pb = size_t(b.ramp_first) + k;
        if (pa >= fa.list.ramp.size() || pb >= fb.list.ramp.size()) return false;
        if (!same_color(fa.list.ramp[pa], fb.list.ramp[pb])) return false;
    }
    return true;
}

bool same_run(const TextRun& a, const TextRun& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.text == b.text && a.style == b.style &&
           a.align == b.align && same_color(a.color, b.color) && same_rect(a.clip, b.clip) && a.raw == b.raw &&
           a.extra == b.extra;
}

// The union of the boxes of the items between the common start and the
// common end of two sequences.
template <typename Same, typename BoxA, typename BoxB>
Rect middle_area(size_t na, size_t nb, Same same, BoxA box_a, BoxB box_b) {
    size_t start = 0;
    while (start < na && start < nb && same(start, start)) ++start;
    size_t ea = na, eb = nb;
    // Stops at start so that no item is used in both common ends. From P to P P, the first pair
    // matches from the front and the second P remains as the change.
    while (ea > start && eb > start && same(ea - 1, eb - 1)) {
        --ea;
        --eb;
    }
    Rect out;
    for (size_t i = start; i < ea; ++i) out = join(out, box_a(i));
    for (size_t i = start; i < eb; ++i) out = join(out, box_b(i));
    return out;
}

// The boxes of the shapes (or runs) that the two lists do not share, the
// shared ones matched in order with a short look-ahead, so that one shape
// or label more in the new list costs its own box only. Sound: a pixel
// outside every unmatched box is touched by the same matched commands in
// the same order in both, so it is painted alike.
template <typename Same, typename BoxA, typename BoxB>
void differing_boxes(size_t na, size_t nb, Same same, BoxA box_a, BoxB box_b, std::vector<Rect>& out) {
    constexpr size_t kLookAhead = 16;
    auto add = [&](const Rect& r) {
        if (!r.empty()) out.push_back(r);
    };
    size_t i = 0, j = 0;
    while (i < na && j < nb) {
        if (same(i, j)) {
            ++i, ++j;
            continue;
        }
        // The nearest resumption: some of one list's commands left out.
        size_t skip_a = 0, skip_b = 0;
        // From A B C to A X B C, B meets X; at distance 1 the old B is found after X, so only the
        // box of X is added. The nearest match wins, and the fixed limit bounds the comparisons
        // spent on a mismatch.
        for (size_t k = 1; k <= kLookAhead && skip_a == 0 && skip_b == 0; ++k) {
            if (i + k < na && same(i + k, j))
                skip_a = k;
            else if (j + k < nb && same(i, j + k))
                skip_b = k;
        }
        // With no match in reach, one item of each list is taken as replaced, which also
        // guarantees that the loop advances.
        if (skip_a == 0 && skip_b == 0) {
            add(box_a(i++));
            add(box_b(j++));
            continue;
        }
        for (; skip_a > 0; --skip_a) add(box_a(i++));
        for (; skip_b > 0; --skip_b) add(box_b(j++));
    }
    for (; i < na; ++i) add(box_a(i));
    for (; j < nb; ++j) add(box_b(j));
}

}  // namespace

// Replaces what out held, so one form can be used again. The hashes are read after paint returns,
// so pixel buffers that the commands point to must still exist then.
void record_paint(const std::function<void(Canvas&, PaintOutput&)>& paint, int32_t width, int32_t height,
                  const Rect& bounds, PaintedForm& out) {
    out.list.commands.clear();
    out.list.ramp.clear();
    out.text.runs.clear();
    out.pixel_hashes.clear();
    out.bounds = bounds;
    out.valid = true;
    Canvas canvas = Canvas::recording(&out.list, width, height);
    paint(canvas, out.text);
    out.pixel_hashes.reserve(out.list.commands.size());
    for (const DrawCommand& c : out.list.commands) out.pixel_hashes.push_back(pixel_hash(c));
}

void record_root(const WidgetRoot& root, int32_t width, int32_t height, PaintedForm& out) {
    record_paint([&root](Canvas& canvas, PaintOutput& text) { root.paint(canvas, text); }, width, height,
                 root.root ? root.root->rect : Rect{}, out);
}

bool same_paint(const PaintedForm& a, const PaintedForm& b) {
    if (!a.valid || !b.valid || !same_rect(a.bounds, b.bounds)) return false;
    if (a.list.commands.size() != b.list.commands.size() || a.text.runs.size() != b.text.runs.size()) return false;
    // same_command looks up hashes by command index, so both lists must be complete before the
    // loop.
    if (a.pixel_hashes.size() != a.list.commands.size() || b.pixel_hashes.size() != b.list.commands.size())
        return false;
    for (size_t i = 0; i < a.list.commands.size(); ++i)
        if (!same_command(a, i, b, i)) return false;
    for (size_t i = 0; i < a.text.runs.size(); ++i)
        if (!same_run(a.text.runs[i], b.text.runs[i])) return false;
    return true;
}

// Returns an area that holds all the command may touch, cut to its clip. For a circle at (50, 50)
// with size 10 and width 2 the reach is 15, giving 35 to 66 on both axes.
Rect command_box(const DrawCommand& c) {
    // Each box is a little wider than the rasteriser's own scan box, and
    // holds any stroke, blur or anti-aliased edge.
    constexpr double kBig = 1 << 20;
    Rect box;
    switch (DrawKind(c.kind)) {
    case DrawKind::Fill:
    case DrawKind::Gradient:
    case DrawKind::Picture:
        box = grown(c.rect, 3);
        break;
    case DrawKind::Stroke:
        // Grows by the full width, which is enough whichever side of the edge the stroke lies on.
        box = grown(c.rect, finite_or(c.width, kBig) + 3);
        break;
    case DrawKind::Shadow:
        box = grown(c.rect, finite_or(c.blur, kBig) + 3);
        break;
    case DrawKind::Circle:
    case DrawKind::Ring:
        box = around(c.a, c.b, finite_or(c.size, kBig) + finite_or(c.width, kBig) + 3);
        break;
    case DrawKind::Line: {
        // Half the width lies to each side of the line; taking the minimum and maximum of the end
        // points lets it run in either direction.
        const double k = finite_or(c.width, kBig) / 2 + 3;
        box = Rect{sat(std::floor(std::min(c.a, c.c) - k)), sat(std::floor(std::min(c.b, c.d) - k)),
                   sat(std::ceil(std::max(c.a, c.c) + k) + 1), sat(std::ceil(std::max(c.b, c.d) + k) + 1)};
        break;
    }
    case DrawKind::EllipseRing:
        box = around(c.a, c.b, std::max(finite_or(c.rx, kBig), finite_or(c.ry, kBig)) + finite_or(c.width, kBig) + 3);
        break;
    case DrawKind::Mask:
        box = Rect{sat(std::floor(c.a)) - 1, sat(std::floor(c.b)) - 1, sat(std::ceil(c.a) + c.pixel_width + 1),
                   sat(std::ceil(c.b) + c.pixel_height + 1)};
        break;
    case DrawKind::Diamond:
        box = around(c.a, c.b, 2 * (finite_or(c.size, kBig) + finite_or(c.width, kBig)) + 3);
        break;
    default:
        // An unknown kind has no known extent, so it counts with its whole clip.
        box = Rect{-kNoClip, -kNoClip, kNoClip, kNoClip};
        break;
    }
    return intersect(box, c.clip);
}

Rect run_box(const TextRun& run) {
    // A plain run letters within its own box; a raw one only within its
    // clip, so it counts with all of that.
    if (run.raw) return run.clip;
    return intersect(grown(Rect{run.x0, run.y0, run.x1, run.y1}, 2), run.clip);
}

Rect changed_area(const PaintedForm& before, const PaintedForm& after) {
    // When the bounds differ, the old ones are included too, so that the place the form has left
    // is repainted. A form that is not valid adds nothing, and two such forms give an empty area.
    if (!before.valid || !after.valid || !same_rect(before.bounds, after.bounds)) {
        return join(before.valid ? before.bounds : Rect{}, after.valid ? after.bounds : Rect{});
    }
    const Rect shapes = middle_area(
        before.list.commands.size(), after.list.commands.size(),
        [&](size_t i, size_t j) { return same_command(before, i, after, j); },
        [&](size_t i) { return command_box(before.list.commands[i]); },
        [&](size_t i) { return command_box(after.list.commands[i]); });
    const Rect runs = middle_area(
        before.text.runs.size(), after.text.runs.size(),
        [&](size_t i, size_t j) { return same_run(before.text.runs[i], after.text.runs[j]); },
        [&](size_t i) { return run_box(before.text.runs[i]); }, [&](size_t i) { return run_box(after.text.runs[i]); });
    return join(shapes, runs);
}

// Gives the change as several rectangles where changed_area gives one, so two small changes far
// apart do not repaint all that lies between. No two of the returned parts overlap.
std::vector<Rect> changed_parts(const PaintedForm& before, const PaintedForm& after, size_t most) {
    std::vector<Rect> parts;
    if (!before.valid || !after.valid || !same_rect(before.bounds, after.bounds)) {
        const Rect whole = changed_area(before, after);
        if (!whole.empty()) parts.push_back(whole);
        return parts;
    }
    differing_boxes(
        before.list.commands.size(), after.list.commands.size(),
        [&](size_t i, size_t j) { return same_command(before, i, after, j); },
        [&](size_t i) { return command_box(before.list.commands[i]); },
        [&](size_t i) { return command_box(after.list.commands[i]); }, parts);
    differing_boxes(
        before.text.runs.size(), after.text.runs.size(),
        [&](size_t i, size_t j) { return same_run(before.text.runs[i], after.text.runs[j]); },
        [&](size_t i) { return run_box(before.text.runs[i]); }, [&](size_t i) { return run_box(after.text.runs[i]); },
        parts);
    // Parts that meet become one; past `most` parts, all become one.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < parts.size() && !merged; ++i)
            for (size_t j = i + 1; j < parts.size() && !merged; ++j)
                if (!intersect(parts[i], parts[j]).empty()) {
                    // The joined part may now overlap one that was already passed, so the search
                    // starts again from the front. Each round removes a part, so it ends.
                    parts[i] = join(parts[i], parts[j]);
                    parts.erase(parts.begin() + ptrdiff_t(j));
                    merged = true;
                }
    }
    // With most 4, five separate parts become their one enclosing box. A limit of zero is taken as
    // one.
    if (parts.size() > std::max<size_t>(most, 1)) {
        Rect all;
        for (const Rect& r : parts) all = join(all, r);
        parts.assign(1, all);
    }
    return parts;
}

}  // namespace tarnwick::ui
