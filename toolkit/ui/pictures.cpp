/*
 * Draws scaled pictures and replays recorded blends. raster_picture cuts the target to its visible
 * part, has Resampler compute a colour for each pixel there, and has Blender put those on the
 * canvas, split into bands over several threads when the work is large. note_blend gathers equal
 * blends of neighbouring pixels into spans, which Canvas::reblend later applies straight to the
 * pixel buffer, with tables from build_tables for the frequent ones. The order of spans matters,
 * so while a canvas records them the blending stays on the calling thread.
 */
#include "tarnwick/ui/pictures.h"
#include "tarnwick/ui/row_marks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace tarnwick::ui {

namespace {

struct Tap {
    int32_t i0 = 0, i1 = 0;
    float f = 0;
};

// One tap per destination index and sub-sample: the two source indices
// around the sample position and the weight of the second.
std::vector<Tap> make_taps(int32_t count, int32_t sub, int64_t first, float k, int32_t source) {
    std::vector<Tap> taps(size_t(count) * size_t(sub));
    for (int32_t j = 0; j < count; ++j)
        for (int32_t s = 0; s < sub; ++s) {
            // Pixel centres lie at half positions, hence the added and subtracted halves. At k 2
            // with two sub-samples, destination pixel 0 samples at 0.25 * 2 - 0.5 = 0 and 0.75 * 2
            // - 0.5 = 1, the two source pixels it covers.
            const float x = ((float(s) + 0.5f) / float(sub) + float(first + j)) * k - 0.5f;
            const float fl = std::floor(x);
            const int64_t base = saturate_to_int(fl);
            Tap& t = taps[size_t(j) * size_t(sub) + size_t(s)];
            // Positions beyond the picture repeat its edge pixel: at k 0.5 the first sample is at
            // -0.25, and both indices become 0.
            t.i0 = int32_t(std::clamp<int64_t>(base, 0, source - 1));
            t.i1 = int32_t(std::clamp<int64_t>(base + 1, 0, source - 1));
            t.f = x - fl;
        }
    return taps;
}

// Enlarging takes one sample per axis; shrinking takes about one per source pixel, so 2.5 gives 3.
// The cap of four bounds the cost at 16 samples per pixel.
int32_t sub_samples(float k) { return int32_t(std::clamp(std::ceil(k), 1.0f, 4.0f)); }

// Holds references, so it must not outlive the vectors and the view it was given. row writes only
// the entries of its own row, which is what lets bands run at the same time.
struct Resampler {
    const PixelView& pic;
    int32_t cols, rows, sx, sy;
    const std::vector<Tap>& col_taps;
    const std::vector<Tap>& row_taps;
    std::vector<Color>& out;

    void row(int32_t r) const {
        const float n = float(sx) * float(sy);
        const size_t stride = size_t(pic.width) * 4;
        for (int32_t j = 0; j < cols; ++j) {
            float S[4] = {0, 0, 0, 0};
            for (int32_t v = 0; v < sy; ++v) {
                const Tap& rt = row_taps[size_t(r) * size_t(sy) + size_t(v)];
                const uint8_t* row0 = pic.pixels + size_t(rt.i0) * stride;
                const uint8_t* row1 = pic.pixels + size_t(rt.i1) * stride;
                for (int32_t u = 0; u < sx; ++u) {
                    const Tap& ct = col_taps[size_t(j) * size_t(sx) + size_t(u)];
                    const uint8_t* p00 = row0 + size_t(ct.i0) * 4;
                    const uint8_t* p01 = row0 + size_t(ct.i1) * 4;
                    const uint8_t* p10 = row1 + size_t(ct.i0) * 4;
                    const uint8_t* p11 = row1 + size_t(ct.i1) * 4;
                    float s[4];
                    for (int ch = 0; ch < 4; ++ch) {
                        const float top = float(p00[ch]) + (float(p01[ch]) - float(p00[ch])) * ct.f;
                        const float bottom = float(p10[ch]) + (float(p11[ch]) - float(p10[ch])) * ct.f;
                        s[ch] = top + (bottom - top) * rt.f;
                    }
                    // The bytes are in the order blue, green, red, alpha. Colour is weighted by
                    // alpha here and divided by the summed weight below.
                    S[0] += s[0] * s[3] / 255.0f;
                    S[1] += s[1] * s[3] / 255.0f;
                    S[2] += s[2] * s[3] / 255.0f;
                    S[3] += s[3];
                }
            }
            // Alpha-weighted average: transparent samples do not darken it.
            const float e = S[3] / 255.0f;
            // A weight of zero means fully transparent, so the division is skipped. The cap at 255
            // stops a rounding excess from wrapping in the byte.
            auto channel = [&](float v) { return e > 0 ? uint8_t(std::lround(std::min(v / e, 255.0f))) : uint8_t(0); };
            Color& c = out[size_t(r) * size_t(cols) + size_t(j)];
            c.b = channel(S[0]);
            c.g = channel(S[1]);
            c.r = channel(S[2]);
            // Alpha is averaged over all the samples: an opaque blue of 200 beside a transparent
            // sample gives blue 200 with alpha 0.5, not blue 100.
            c.a = S[3] / n / 255.0f;
        }
    }
};

struct Blender {
    Canvas& canvas;
    const Rect& rect;
    const float* radii;
    bool rounded;
    float opacity;
    int32_t left, top, cols;
    const std::vector<Color>& entries;

    void row(int32_t r) const {
        const int32_t y = top + r;
        for (int32_t j = 0; j < cols; ++j) {
            const Color& e = entries[size_t(r) * size_t(cols) + size_t(j)];
            if (!(e.a > 0)) continue;
            // Coverage falls from 1 to 0 over the pixel around the edge; a pixel centre right on
            // the edge gets 0.5.
            float coverage = 1;
            if (rounded)
                coverage = std::clamp(0.5f - rounded_rect_distance(float(left + j) + 0.5f, float(y) + 0.5f, rect, radii),
                                      0.0f, 1.0f);
            // The entry's alpha goes into the weight, so the colour is passed as opaque; otherwise
            // the alpha could count twice.
            canvas.blend(left + j, y, Color{e.r, e.g, e.b, 1.0f}, e.a * opacity * coverage);
        }
    }
};

uint64_t span_key(const BlendSpan& s) {
    uint32_t bits;
    std::memcpy(&bits, &s.coverage, 4);
    // The coverage bits sit above the three colour bytes, so spans share a key only when colour
    // and coverage both match.
    return (uint64_t(bits) << 24) | (uint64_t(s.red) << 16) | (uint64_t(s.green) << 8) | uint64_t(s.blue);
}

}  // namespace

void raster_picture(Canvas& canvas, const Rect& rect, const PixelView& picture, float opacity, const float radii[4]) {
    // Source pixels per destination pixel, taken from the full rect, so clipping does not change
    // the scale.
    const float kx = float(picture.width) / float(int64_t(rect.x1) - rect.x0);
    const float ky = float(picture.height) / float(int64_t(rect.y1) - rect.y0);
    const int32_t sx = sub_samples(kx), sy = sub_samples(ky);
    const bool rounded = radii[0] > 0 || radii[1] > 0 || radii[2] > 0 || radii[3] > 0;

    const int64_t left = std::max<int64_t>({rect.x0, canvas.clip.x0, canvas.origin_x});
    const int64_t top = std::max<int64_t>({rect.y0, canvas.clip.y0, canvas.origin_y});
    const int64_t right = std::min<int64_t>({rect.x1, canvas.clip.x1, int64_t(canvas.origin_x) + canvas.width});
    const int64_t bottom = std::min<int64_t>({rect.y1, canvas.clip.y1, int64_t(canvas.origin_y) + canvas.height});
    // Must come before the vectors are sized, as a negative count would turn into a huge one.
    if (left >= right || top >= bottom) return;
    const auto cols = int32_t(right - left), rows = int32_t(bottom - top);

    // The taps start at the offset of the visible part within rect, so a picture cut at the left
    // keeps its remaining pixels in place.
    const std::vector<Tap> col_taps = make_taps(cols, sx, left - rect.x0, kx, picture.width);
    const std::vector<Tap> row_taps = make_taps(rows, sy, top - rect.y0, ky, picture.height);
    std::vector<Color> entries(size_t(cols) * size_t(rows), Color{0, 0, 0, 0});

    const Resampler resampler{picture, cols, rows, sx, sy, col_taps, row_taps, entries};
    const Blender blender{canvas, rect, radii, rounded, opacity, int32_t(left), int32_t(top), cols, entries};
    // Spans must be noted in order and by one thread.
    const bool band_blends = canvas.spans == nullptr;

    const uint64_t total = uint64_t(cols) * uint64_t(rows) * uint64_t(sx) * uint64_t(sy);
    int32_t bands = 1;
    // Small jobs are not worth starting threads for. A band gets at least 16 rows where there are
    // several, so 100 rows allow up to 6, and hardware_concurrency may report 0.
    if (total >= 65536) {
        const int32_t processors = std::max(int32_t(std::thread::hardware_concurrency()), 1);
        bands = std::min(std::max(rows / 16, 1), processors);
    }
    if (bands < 2) {
        for (int32_t r = 0; r < rows; ++r) resampler.row(r);
        for (int32_t r = 0; r < rows; ++r) blender.row(r);
        return;
    }

    // A band ends where the next begins, so no row is missed or done twice: 10 rows in 3 bands
    // split as 0 to 3, 3 to 6 and 6 to 10.
    auto band_rows = [&](int32_t i, int32_t& r0, int32_t& r1) {
        r0 = int32_t(int64_t(rows) * i / bands);
        r1 = int32_t(int64_t(rows) * (i + 1) / bands);
    };
    auto run_band = [&](int32_t i) {
        int32_t r0, r1;
        band_rows(i, r0, r1);
        for (int32_t r = r0; r < r1; ++r) resampler.row(r);
        if (band_blends)
            for (int32_t r = r0; r < r1; ++r) blender.row(r);
    };
    std::vector<std::thread> threads;
    std::vector<int32_t> not_started;
    // Reserved up front so that the vector need not grow while threads are already running.
    threads.reserve(size_t(bands - 1));
    for (int32_t i = 1; i < bands; ++i) {
        try {
            threads.emplace_back(run_band, i);
        } catch (const std::system_error&) {
            // A band whose thread cannot start runs here; the result is the same.
            not_started.push_back(i);
        }
    }
    run_band(0);
    for (int32_t i : not_started) run_band(i);
    // The bands use this function's locals by reference, so all must finish before it returns, and
    // before the blending below reads their entries.
    for (std::thread& t : threads) t.join();
    if (!band_blends)
        for (int32_t r = 0; r < rows; ++r) blender.row(r);
}

// Extends the last span when colour and weight are equal and the index follows on: 5, 6 and 7
// become one span at 5 with count 3. Indices that do not fit the 32-bit start are dropped.
void note_blend(BlendSpans& spans, int64_t index, Color colour, float w) {
    if (index < 0 || index > INT32_MAX) return;
    if (!spans.spans.empty()) {
        BlendSpan& last = spans.spans.back();
        if (last.red == colour.r && last.green == colour.g && last.blue == colour.b && last.coverage == w &&
            int64_t(last.start) + last.count == index && last.count < UINT32_MAX) {
            ++last.count;
            return;
        }
    }
    spans.spans.push_back(BlendSpan{int32_t(index), 1, colour.r, colour.g, colour.b, w, 0});
}

void BlendSpans::clear() {
    spans.clear();
    // Spans refer to tables by number, so both are dropped together, and the next reblend builds
    // anew.
    tables.clear();
    built = false;
}

void BlendSpans::build_tables() {
    built = true;
    std::unordered_map<uint64_t, uint64_t> totals;
    // Only spans of at least 16 pixels count towards a table, and a key needs more than 255 such
    // pixels, as a table itself costs 256 blends per channel. Twenty spans of 16 make 320 and
    // qualify.
    for (const BlendSpan& s : spans)
        if (s.count > 15) totals[span_key(s)] += s.count;
    std::unordered_map<uint64_t, uint32_t> index;
    for (const BlendSpan& s : spans) {
        const uint64_t key = span_key(s);
        const auto total = totals.find(key);
        if (total == totals.end() || total->second <= 255 || index.count(key)) continue;
        tables.emplace_back(kBlendTableSize, uint8_t(0));
        std::vector<uint8_t>& t = tables.back();
        for (int v = 0; v < 256; ++v) {
            // The table has three parts of 256 entries, for blue, green and red, indexed by the
            // byte already on the canvas.
            t[size_t(v)] = blend_byte(uint8_t(v), s.blue, s.coverage);
            t[size_t(256 + v)] = blend_byte(uint8_t(v), s.green, s.coverage);
            t[size_t(512 + v)] = blend_byte(uint8_t(v), s.red, s.coverage);
        }
        // Stores the table's position plus one, because zero marks a span without a table.
        index[key] = uint32_t(tables.size());
    }
    // Short spans did not count above but still use a table that exists for their key.
    for (BlendSpan& s : spans) {
        const auto it = index.find(span_key(s));
        s.table = it == index.end() ? 0 : it->second;
    }
}

void Canvas::reblend(BlendSpans& spans_) {
    // Built at the first replay and kept until clear. A span added later has table 0 and goes
    // through blend_byte, with the same result.
    if (!spans_.built) spans_.build_tables();
    if (!pixels) return;
    if (RowMarks* marks = row_marks_of(*this)) marks->forget_all();
    const uint64_t pixel_count = size / 4;
    for (const BlendSpan& s : spans_.spans) {
        // Skips a span that does not lie wholly within the buffer. Comparing the count with the
        // pixels left avoids a sum that could overflow.
        if (s.start < 0 || uint64_t(s.start) >= pixel_count || pixel_count - uint64_t(s.start) < s.count) continue;
        uint8_t* p = pixels + uint64_t(s.start) * 4;
        const uint8_t* t = s.table > 0 && s.table <= spans_.tables.size() ? spans_.tables[s.table - 1].data() : nullptr;
        // The fourth byte of each pixel, its alpha, is left as it was.
        for (uint32_t k = 0; k < s.count; ++k, p += 4) {
            if (t) {
                p[0] = t[p[0]];
                p[1] = t[256 + p[1]];
                p[2] = t[512 + p[2]];
            } else {
                p[0] = blend_byte(p[0], s.blue, s.coverage);
                p[1] = blend_byte(p[1], s.green, s.coverage);
                p[2] = blend_byte(p[2], s.red, s.coverage);
            }
        }
    }
}

}  // namespace tarnwick::ui
