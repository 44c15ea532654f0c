// Measuring and lettering from the published snapshot: one glyph per code
// point with pair kerning, whole-pixel advances, a line box centred in the
// run's box, shortening with an ellipsis, and the MSDF glyph raster (the GPU
// renderer samples the same way from the quads).
#include <algorithm>
#include <cmath>

#include "lettering.h"
#include "tarnwick/panel_text/panel_text.h"

namespace tarnwick::panel_text {

namespace {

using ShapedList = std::vector<ShapedGlyph>;

// One list a thread and purpose, reused so the steady state allocates
// nothing.
ShapedList& measuring_list() {
    thread_local ShapedList list;
    return list;
}
ShapedList& cpu_list() {
    thread_local ShapedList list;
    return list;
}
ShapedList& gpu_list() {
    thread_local ShapedList list;
    return list;
}

// Halves round away from zero, so 6.5 becomes 7 and -6.5 becomes -7. Advances, the ascender and
// the ellipsis width all go through here, which keeps pens and baselines on whole pixels.
int32_t round_px(double v) { return ui::saturate_to_int(std::round(v)); }

const FontHandle* handle_of(uint32_t face) {
    const FontSlot* slot = face_slot(face);
    return slot ? slot->handle : nullptr;
}

// Weighted brightness, with green counting most. raster_glyph and quad_text_run both ask here, so
// the CPU and GPU paths choose the light-text curve for the same colours.
bool is_light(ui::Color c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b > 128; }

}  // namespace

void shape_text(const Snapshot* snapshot, uint32_t face, std::u16string_view text, ShapedList& list) {
    list.clear();
    list.reserve(text.size());
    const FontHandle* own = handle_of(face);
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair in one step; the constant is (0xD800 << 10) + 0xDC00 -
            // 0x10000. For D83D DE00: 0x360F400 + 0xDE00 - 0x35FDC00 = 0x1F600.
            cp = (cp << 10) + text[i + 1] - 0x35FDC00u;
            ++i;
        }
        if (snapshot) {
            const auto found = snapshot->chars.find(char_key(face, cp));
            if (found != snapshot->chars.end()) {
                // The entry's face may differ from the requested one when a fallback face letters
                // the character, so later steps must use the glyph's own face, not the run's.
                list.push_back({found->second.face, found->second.glyph, found->second.advance});
                continue;
            }
        }
        // The face itself answers until a batch holds the character. The text can be measured at
        // once, but the width may change when a fallback face takes over.
        const uint32_t glyph = tf_glyph(own, cp);
        list.push_back({uint8_t(face), glyph, tf_advance(own, glyph)});
        if (snapshot) request_glyph(face, cp);
    }
}

float face_scale(uint32_t face, int32_t size) {
    const FontSlot* slot = face_slot(face);
    const double span = slot ? double(slot->metrics.ascender) - double(slot->metrics.descender) : 0;
    // With ascender 1.0 and descender -0.25 the span is 1.25 em, so size 15 gives 12 pixels per
    // em. An unfilled slot or a span that is not positive uses the size itself, which avoids
    // dividing by zero.
    return span > 0 ? float(double(size) / span) : float(size);
}

int32_t advance_px(const ShapedList& list, size_t i, size_t count, float scale) {
    double a = list[i].advance;
    // Glyph numbers mean something only within their own face, so a pair across two faces gets no
    // kerning. The last glyph has no neighbour to kern towards.
    if (i + 1 < count && list[i + 1].face == list[i].face)
        a += tf_kerning(handle_of(list[i].face), list[i].glyph, list[i + 1].glyph);
    // Kerning is added before rounding: 0.55 em with -0.02 em at scale 12 is 6.36, so 6 pixels.
    return round_px(a * scale);
}

int32_t run_width_px(const ShapedList& list, size_t from, size_t to, float scale) {
    int64_t sum = 0;
    // Sums the already rounded advances, exactly the steps lay_out_run moves its pen by; rounding
    // the total instead would let measured and drawn widths drift apart. The full list size is
    // passed so that a partial range still kerns its last glyph towards the next one.
    for (size_t i = from; i < to; ++i) sum += advance_px(list, i, list.size(), scale);
    return int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

int32_t measure_panel_text(uint32_t style, const char16_t* text, size_t length, int32_t, int32_t) {
    if (!text || length == 0) return 0;
    if (!ensure_system_faces()) return 0;
    // May be null before the first publication; shape_text then measures from the face alone and
    // requests nothing.
    const auto snapshot = current_snapshot();
    const auto [size, face] = text_style_face(style);
    ShapedList& list = measuring_list();
    shape_text(snapshot.get(), face, std::u16string_view(text, length), list);
    return run_width_px(list, 0, list.size(), face_scale(face, size));
}

void raster_glyph(ui::Canvas& canvas, const std::vector<uint8_t>& page, const GlyphEntry& e, int32_t pen,
                  int32_t baseline, float scale, ui::Color colour) {
    if (e.w == 0 || e.h == 0) return;
    // The rectangle must lie inside the page buffer, because the texel reads below are limited
    // only to the glyph's rectangle.
    if (size_t(e.y + e.h) * kPageSide * 4 > page.size() || e.x + e.w > kPageSide) return;
    // Em units have y up and the canvas has y down, so the top edge is subtracted from the
    // baseline. With baseline 20, scale 12, top 0.75 and bottom -0.25, the box runs from y 11 to
    // 23.
    const double x0 = pen + double(scale) * e.left, x1 = pen + double(scale) * e.right;
    const double y0 = baseline - double(scale) * e.top, y1 = baseline - double(scale) * e.bottom;
    // Written as negated comparisons so that NaN is refused along with empty boxes; the next line
    // divides by both extents.
    if (!(x0 < x1) || !(y0 < y1)) return;
    const double sx = e.w / (x1 - x0), sy = e.h / (y1 - y0);
    // The 6-texel bake range at 32 texels per em, in canvas pixels: scale 12 gives 12 * 6 / 32 =
    // 2.25. It must change together with kBakeRange and kBakeSize.
    const double range = double(scale) * 6 * 0.03125;
    const bool light = is_light(colour);
    // Only pixels that can show: the glyph's box within the clip.
    const int64_t px0 = std::max<int64_t>(ui::saturate_to_int(std::floor(x0)), canvas.clip.x0);
    const int64_t px1 = std::min<int64_t>(ui::saturate_to_int(std::ceil(x1)), canvas.clip.x1);
    const int64_t py0 = std::max<int64_t>(ui::saturate_to_int(std::floor(y0)), canvas.clip.y0);
    const int64_t py1 = std::min<int64_t>(ui::saturate_to_int(std::ceil(y1)), canvas.clip.y1);
    const uint8_t* texels = page.data();
    auto texel = [&](int64_t i, int64_t j, int c) {
        // Clamping repeats the glyph's border texels, so interpolation at an edge cannot pick up a
        // neighbouring glyph of the page.
        i = std::clamp<int64_t>(i, 0, e.w - 1);
        j = std::clamp<int64_t>(j, 0, e.h - 1);
        return double(texels[(size_t(e.y + j) * kPageSide + size_t(e.x + i)) * 4 + size_t(c)]) / 255.0;
    };
    for (int64_t py = py0; py < py1; ++py)
        for (int64_t px = px0; px < px1; ++px) {
            // Samples at the pixel's centre and shifts by half a texel, since texel values sit at
            // texel centres. With x0 = 10 and sx = 2, pixel 10 gives u = 0.5, halfway between
            // texels 0 and 1.
            const double u = (px + 0.5 - x0) * sx - 0.5, v = (py + 0.5 - y0) * sy - 0.5;
            const double fi = std::floor(u), fj = std::floor(v);
            const double fx = u - fi, fy = v - fj;
            const int64_t i = int64_t(fi), j = int64_t(fj);
            double d[3];
            // Each channel is interpolated separately and the median is taken afterwards; taking
            // it per texel first would lose the sharp corners that the three distances encode.
            for (int c = 0; c < 3; ++c) {
                const double top = texel(i, j, c) + (texel(i + 1, j, c) - texel(i, j, c)) * fx;
                const double bottom = texel(i, j + 1, c) + (texel(i + 1, j + 1, c) - texel(i, j + 1, c)) * fx;
                d[c] = top + (bottom - top) * fy;
            }
            // The middle of the three values: 0.2, 0.9 and 0.6 give max(0.2, min(0.9, 0.6)) = 0.6.
            const double median = std::max(std::min(d[0], d[1]), std::min(std::max(d[0], d[1]), d[2]));
            // A median of 0.5 is the outline. The distance in pixels plus one half is the
            // coverage, and the extra 0.1 makes strokes slightly heavier. At range 2.25 a median
            // of 0.4 gives -0.225 + 0.6 = 0.375.
            double coverage = std::clamp((median - 0.5) * range + 0.1 + 0.5, 0.0, 1.0);
            if (!(coverage > 0)) continue;
            // The exponent is 1/1.8. It lifts partly covered edges, 0.5 to about 0.68, and leaves
            // full coverage at 1.
            if (light) coverage = std::pow(coverage, 0.5555556);
            canvas.blend(int32_t(px), int32_t(py), colour, float(coverage));
        }
}

namespace {

// The common layout of a run: calls draw(entry, page, pen, baseline, scale,
// clip) for every glyph with a bitmap.
template <typename Draw>
void lay_out_run(const Snapshot& snapshot, const ui::TextRun& run, int32_t m, ShapedList& list, Draw&& draw) {
    const ui::Rect visible{std::max(run.x0, run.clip.x0), std::max(run.y0, run.clip.y0), std::min(run.x1, run.clip.x1),
                           std::min(run.y1, run.clip.y1)};
    // A run with nothing visible ends before shaping, so it requests no glyphs either.
    if (visible.x1 <= visible.x0 || visible.y1 <= visible.y0) return;
    const auto [size, face] = text_style_face(run.style);
    const float scale = face_scale(face, size);
    shape_text(&snapshot, face, run.text, list);
    const FontSlot* slot = face_slot(face);
    const double ascender = slot ? slot->metrics.ascender : 0;
    // Centres a line of the style's size in the run's box, then goes down by the ascender. For y
    // 10 to 40, size 15, ascender 1.0 and scale 12: 10 + 7 + 12 = 29. The sum is 64-bit so that
    // extreme boxes cannot overflow.
    const int64_t baseline64 = int64_t(run.y0) + (int64_t(run.y1) - run.y0 - size) / 2 + round_px(ascender * scale);
    const int32_t baseline = int32_t(std::clamp<int64_t>(baseline64, INT32_MIN, INT32_MAX));
    int64_t pen = run.x0;
    // A raw run starts at its own x0 and skips margin, alignment and shortening.
    if (!run.raw) {
        pen = int64_t(visible.x0) + m;
        // Negative when the margins exceed the visible width; the loop below then keeps no glyph
        // and the ellipsis stands alone.
        const int64_t room = int64_t(visible.x1) - visible.x0 - 2 * int64_t(m);
        if (run_width_px(list, 0, list.size(), scale) > room) {
            CharEntry ellipsis{0, 0, 0};
            const auto found = snapshot.chars.find(char_key(face, 0x2026));
            if (found != snapshot.chars.end()) ellipsis = found->second;
            const int64_t ew = round_px(double(ellipsis.advance) * scale);
            int64_t sum = 0;
            size_t keep = 0;
            // Keeps the longest prefix that still leaves room for the ellipsis, counting advances
            // without kerning. With room 50, ellipsis 9 and advances of 10, four glyphs stay (40 +
            // 9 = 49).
            while (keep < list.size()) {
                const int64_t next = sum + round_px(double(list[keep].advance) * scale);
                if (next + ew > room) break;
                sum = next;
                ++keep;
            }
            list.resize(keep);
            list.push_back({ellipsis.face, ellipsis.glyph, ellipsis.advance});
        }
        // Measured again because shortening may have replaced the list's end. Align 1 centres and
        // 2 sets flush right; other values stay at the left margin.
        const int64_t width = run_width_px(list, 0, list.size(), scale);
        if (run.align == 1) pen += (room - width) / 2;
        if (run.align == 2) pen += room - width;
    }
    const ui::Rect clip = run.raw ? run.clip : visible;
    const size_t count = list.size();
    for (size_t i = 0; i < count; ++i) {
        const auto found = snapshot.glyphs.find(glyph_key(list[i].face, list[i].glyph));
        const int32_t pen32 = int32_t(std::clamp<int64_t>(pen, INT32_MIN, INT32_MAX));
        // Spaces and glyphs not yet baked draw nothing, but the pen still advances past them, so
        // the rest of the run keeps its place.
        if (found != snapshot.glyphs.end() && found->second.w > 0 && found->second.page < snapshot.pages.size())
            draw(found->second, *snapshot.pages[found->second.page], pen32, baseline, scale, clip);
        pen += advance_px(list, i, count, scale);
    }
}

}  // namespace

void letter_text_run(ui::Canvas& canvas, const ui::TextRun& run, int32_t margin) {
    // The ready test matters besides the null test: the worker publishes an empty snapshot before
    // the base set is baked.
    if (run.text.empty() || !panel_text_ready()) return;
    // The shared pointer keeps pages and entries alive for the whole run, even if the worker
    // publishes a newer snapshot meanwhile.
    const auto snapshot = current_snapshot();
    if (!snapshot) return;
    lay_out_run(*snapshot, run, margin, cpu_list(),
                [&](const GlyphEntry& e, const Page& page, int32_t pen, int32_t baseline, float scale, ui::Rect clip) {
                    const ui::Rect saved = canvas.clip;
                    // raster_glyph clips only by the canvas, so the run's clip is intersected in
                    // for this glyph and the caller's clip put back afterwards.
                    canvas.clip = ui::intersect(saved, clip);
                    raster_glyph(canvas, *page.pixels, e, pen, baseline, scale, run.color);
                    canvas.clip = saved;
                });
}

void quad_text_run(const ui::TextRun& run, int32_t margin, std::vector<GlyphQuad>& quads) {
    if (run.text.empty() || !panel_text_ready()) return;
    const auto snapshot = current_snapshot();
    if (!snapshot) return;
    const uint8_t light = is_light(run.color) ? 1 : 0;
    lay_out_run(*snapshot, run, margin, gpu_list(),
                [&](const GlyphEntry& e, const Page&, int32_t pen, int32_t baseline, float scale, ui::Rect clip) {
                    GlyphQuad q;
                    q.x0 = float(pen + double(scale) * e.left);
                    q.y0 = float(baseline - double(scale) * e.top);
                    q.x1 = float(pen + double(scale) * e.right);
                    q.y1 = float(baseline - double(scale) * e.bottom);
                    // Tested again after narrowing to float, where a very thin box far from the
                    // origin can collapse to nothing.
                    if (!(q.x0 < q.x1) || !(q.y0 < q.y1)) return;
                    q.page = e.page;
                    q.x = e.x;
                    q.y = e.y;
                    q.w = e.w;
                    q.h = e.h;
                    q.pixel_range = scale * 6 * 0.03125f;
                    q.light = light;
                    q.color = run.color;
                    // The corners above are not cut to the clip, which would shift the atlas
                    // mapping; the limits travel with the quad instead.
                    q.clip[0] = clip.x0;
                    q.clip[1] = clip.y0;
                    q.clip[2] = clip.x1;
                    q.clip[3] = clip.y1;
                    quads.push_back(q);
                });
}

}  // namespace tarnwick::panel_text
