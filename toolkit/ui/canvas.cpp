#include "tarnwick/ui/canvas.h"

#include "tarnwick/ui/pictures.h"
#include "tarnwick/ui/row_marks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::ui {

namespace {

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

float coverage_of(float d) { return clampf(0.5f - d, 0.0f, 1.0f); }

// blend_byte in two steps, so that the three channels of a pixel and the
// pixels of a run work the factor out once: the factor byte of an alpha
// that is a number, and one channel blended with it.
uint32_t factor_byte(float a) { return uint32_t(std::clamp(double(a), 0.0, 1.0) * 255.0 + 0.5); }

uint8_t blend_with(uint8_t old, uint8_t now, uint32_t k) {
    const uint32_t kept = (uint32_t(old) * (255 - k) + 127) / 255, added = (uint32_t(now) * k + 127) / 255;
    return uint8_t(kept + added);
}

// One pixel's three colour bytes blended towards `color` at alpha `a`.
void blend_pixel(uint8_t* p, Color color, float a) {
    const uint32_t k = factor_byte(a);
    p[0] = blend_with(p[0], color.b, k);
    p[1] = blend_with(p[1], color.g, k);
    p[2] = blend_with(p[2], color.r, k);
}

int64_t ceil_to_int(double v) { return saturate_to_int(std::ceil(v)); }
int64_t floor_to_int(double v) { return saturate_to_int(std::floor(v)); }
int32_t clamp_to_int32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

TextMeasure g_measure = nullptr;
int32_t g_margin = 0;
TextRunHook g_fit_hook;

}  // namespace

Rect intersect(const Rect& a, const Rect& b) {
    return Rect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

uint8_t blend_byte(uint8_t old, uint8_t now, float a) {
    if (!(a == a)) return 0;
    // As an 8-bit target's blender does it: the factor held as a byte, each
    // of the two products rounded to a byte, then summed. The Direct3D 11
    // renderer's frames are blended this way, so the two painters agree to
    // the level; the result is within a level and a half of the exact mix
    // (half from the factor's byte, one from the two roundings). The two
    // rounded products of factors that sum to 255 never pass 255.
    return blend_with(old, now, factor_byte(a));
}

int32_t saturate_to_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

int32_t round_to_int(double v) { return saturate_to_int(std::round(v)); }

bool PixelView::valid_mask() const {
    return pixels && width >= 1 && height >= 1 && size >= uint64_t(width) * uint64_t(height);
}

bool PixelView::valid_picture() const {
    return pixels && width >= 1 && height >= 1 && size >= uint64_t(width) * uint64_t(height) * 4;
}

Canvas Canvas::over(uint8_t* pixels, int32_t width, int32_t height, int32_t origin_x, int32_t origin_y) {
    Canvas c;
    c.pixels = pixels;
    c.width = std::max(width, 0);
    c.height = std::max(height, 0);
    c.size = uint64_t(c.width) * uint64_t(c.height) * 4;
    c.origin_x = origin_x;
    c.origin_y = origin_y;
    return c;
}

Canvas Canvas::recording(DrawList* list, int32_t width, int32_t height, int32_t origin_x, int32_t origin_y) {
    Canvas c;
    c.draw_list = list;
    c.width = std::max(width, 0);
    c.height = std::max(height, 0);
    c.origin_x = origin_x;
    c.origin_y = origin_y;
    return c;
}

DrawCommand Canvas::command(DrawKind kind) const {
    DrawCommand c;
    c.kind = uint8_t(kind);
    c.clip = clip;
    return c;
}

namespace {

// The pixel box around a shape, cut to the target; false when empty.
bool cut_box(const Canvas& canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rect& out) {
    // Arguments are inclusive-exclusive pixel bounds, already saturated.
    // Cut to the target and to the clip: a pixel outside the clip is never
    // blended, so a small clip scans only its own pixels.
    const Rect& clip = canvas.clip;
    const int64_t tx0 = std::max<int64_t>(canvas.origin_x, clip.x0), ty0 = std::max<int64_t>(canvas.origin_y, clip.y0);
    const int64_t tx1 = std::min<int64_t>(int64_t(canvas.origin_x) + canvas.width, clip.x1);
    const int64_t ty1 = std::min<int64_t>(int64_t(canvas.origin_y) + canvas.height, clip.y1);
    const int64_t bx0 = std::max<int64_t>(x0, tx0), by0 = std::max<int64_t>(y0, ty0);
    const int64_t bx1 = std::min<int64_t>(x1, tx1), by1 = std::min<int64_t>(y1, ty1);
    if (bx0 >= bx1 || by0 >= by1) return false;
    out = Rect{int32_t(bx0), int32_t(by0), int32_t(bx1), int32_t(by1)};
    return true;
}

// Canvas::blend without clearing the row marks: for the drawings that have
// cleared them for their whole box, or that follow them row by row.
void blend_one(Canvas& c, int32_t x, int32_t y, Color color, float coverage) {
    if (!(coverage > 0)) return;
    if (!c.clip.contains(x, y)) return;
    const int64_t lx = int64_t(x) - c.origin_x, ly = int64_t(y) - c.origin_y;
    if (lx < 0 || ly < 0 || lx >= c.width || ly >= c.height || !c.pixels) return;
    const float a = clampf(coverage * color.a, 0.0f, 1.0f);
    if (!(a > 0)) return;
    const uint64_t offset = (uint64_t(ly) * uint64_t(c.width) + uint64_t(lx)) * 4;
    if (offset + 3 >= c.size) return;
    if (c.spans) note_blend(*c.spans, int64_t(offset / 4), color, a);
    blend_pixel(c.pixels + offset, color, a);
}

}  // namespace

void Canvas::blend(int32_t x, int32_t y, Color color, float coverage) {
    if (coverage > 0) forget_row_marks(*this, x, y, x + 1, y + 1);
    blend_one(*this, x, y, color, coverage);
}

namespace {

// n pixels from p blended towards `color` by factor byte k as blend_with
// does, their fourth bytes kept. Four pixels at a time the products are
// worked out exactly in 16-bit lanes: old x (255 - k) + 127 is at most
// 65152, and for t up to 65279 (t + 1 + (t >> 8)) >> 8 is t / 255; the
// fourth byte's lane is multiplied by 255 with nothing added, which keeps
// it. A pixel's blend depends on its own four bytes alone, so four pixels
// that each equal the last pixel blended take its result: the panel's
// shapes mostly lie over plain fills.
void blend_run(uint8_t* p, int64_t n, Color color, uint32_t k) {
    const uint32_t add_b = blend_with(0, color.b, k), add_g = blend_with(0, color.g, k),
                   add_r = blend_with(0, color.r, k);
#if defined(__SSE2__)
    const auto inv = int16_t(255 - k);
    const __m128i keep = _mm_setr_epi16(inv, inv, inv, 255, inv, inv, inv, 255);
    const __m128i add = _mm_setr_epi16(int16_t(add_b), int16_t(add_g), int16_t(add_r), 0, int16_t(add_b),
                                       int16_t(add_g), int16_t(add_r), 0);
    const __m128i half = _mm_set1_epi16(127), one = _mm_set1_epi16(1), zero = _mm_setzero_si128();
    auto lanes = [&](__m128i v) {
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, keep), half);
        const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
        return _mm_add_epi16(q, add);
    };
    auto blend4 = [&](__m128i v) {
        return _mm_packus_epi16(lanes(_mm_unpacklo_epi8(v, zero)), lanes(_mm_unpackhi_epi8(v, zero)));
    };
    if (n >= 4) {
        // The last pixel blended, before and after, in every lane.
        __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), now = blend4(was);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), now);
        was = _mm_shuffle_epi32(was, 0xFF), now = _mm_shuffle_epi32(now, 0xFF);
        for (n -= 4, p += 16; n >= 4; n -= 4, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, was)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), now);
                continue;
            }
            const __m128i b = blend4(v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), b);
            was = _mm_shuffle_epi32(v, 0xFF), now = _mm_shuffle_epi32(b, 0xFF);
        }
    }
#endif
    for (; n > 0; --n, p += 4) {
        const uint32_t kept_b = blend_with(p[0], 0, k), kept_g = blend_with(p[1], 0, k),
                       kept_r = blend_with(p[2], 0, k);
        p[0] = uint8_t(kept_b + add_b), p[1] = uint8_t(kept_g + add_g), p[2] = uint8_t(kept_r + add_r);
    }
}

// `coverage` over pixels x0..x1-1 of row y, which the caller's scan box has
// already cut to the clip and the target: blend()'s result for each pixel
// with its checks made once for the row.
void blend_row(Canvas& c, int32_t y, int32_t x0, int32_t x1, Color color, float coverage = 1.0f) {
    const int64_t ly = int64_t(y) - c.origin_y, lx0 = int64_t(x0) - c.origin_x, lx1 = int64_t(x1) - c.origin_x;
    if (c.spans || !c.pixels || ly < 0 || ly >= c.height || lx0 < 0 || lx1 > c.width || y < c.clip.y0 ||
        y >= c.clip.y1 || x0 < c.clip.x0 || x1 > c.clip.x1) {
        for (int32_t x = x0; x < x1; ++x) blend_one(c, x, y, color, coverage);
        return;
    }
    if (!(coverage > 0)) return;
    const float a = clampf(coverage * color.a, 0.0f, 1.0f);
    if (!(a > 0) || lx1 <= lx0) return;
    uint8_t* p = c.pixels + (uint64_t(ly) * uint64_t(c.width) + uint64_t(lx0)) * 4;
    // A pixel as one word: its colour bytes and the byte the painter keeps
    // (the masks are built from bytes, so the order in the word is the
    // machine's own).
    static constexpr uint8_t kKept[4] = {0, 0, 0, 0xFF};
    uint32_t kept = 0;
    std::memcpy(&kept, kKept, 4);
    auto word = [](uint8_t b, uint8_t g, uint8_t r) {
        const uint8_t bytes[4] = {b, g, r, 0};
        uint32_t w = 0;
        std::memcpy(&w, bytes, 4);
        return w;
    };
    if (a == 1.0f) {
        // blend_byte gives `now` itself at full alpha.
        const uint32_t now = word(color.b, color.g, color.r);
        for (int64_t x = lx0; x < lx1; ++x, p += 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            v = (v & kept) | now;
            std::memcpy(p, &v, 4);
        }
        return;
    }
    blend_run(p, lx1 - lx0, color, factor_byte(a));
}

// The straight middle rows of a filled, stroked or shadowed rectangle on
// one side of its centre (where one pair of corner radii applies) blend
// each pixel the same way whatever the row: a row whose bytes before the
// shape equal those of the last such row takes that row's bytes after it,
// instead of being blended again. A dock over a plain backdrop is hundreds
// of such rows.
class RepeatedRows {
public:
    RepeatedRows(Canvas& c, const Rect& box) : canvas_(c), box_(box) {
        on_ = c.pixels && !c.spans && box.width() >= kWidest && box.height() >= 3;
        if (on_) before_().resize(size_t(box.width()) * 4);
    }

    // Row y, one of those rows on the `lower` side: true when it took the
    // last one's bytes; otherwise its bytes are kept for the next one.
    bool repeat(int32_t y, bool lower) {
        if (!on_) return false;
        uint8_t* row = row_at(y);
        std::vector<uint8_t>& before = before_();
        if (last_ && lower == last_lower_ && std::memcmp(row, before.data(), before.size()) == 0) {
            std::memcpy(row, last_, before.size());
            return true;
        }
        std::memcpy(before.data(), row, before.size());
        kept_lower_ = lower;
        return false;
    }

    // Row y was blended after repeat() kept its bytes.
    void blended(int32_t y) {
        if (!on_) return;
        last_ = row_at(y);
        last_lower_ = kept_lower_;
    }

private:
    // Narrower rows are blended faster than compared.
    static constexpr int32_t kWidest = 32;

    static std::vector<uint8_t>& before_() {
        thread_local std::vector<uint8_t> bytes;
        return bytes;
    }
    uint8_t* row_at(int32_t y) const {
        return canvas_.pixels + (uint64_t(int64_t(y) - canvas_.origin_y) * uint64_t(canvas_.width) +
                                 uint64_t(int64_t(box_.x0) - canvas_.origin_x)) *
                                    4;
    }

    Canvas& canvas_;
    Rect box_;
    bool on_ = false;
    const uint8_t* last_ = nullptr;
    bool last_lower_ = false, kept_lower_ = false;
};

// A shape's rows against the row marks (row_marks.h), in order from its
// box's top: a row that blends as the row above keeps its marks, and a wide
// one of a fill whose marks say it equals the row above is copied from it
// without comparing; every other row, and the row after the box, loses them
// over the box.
class MarkedRows {
public:
    MarkedRows(Canvas& c, const Rect& box) : canvas_(c), box_(box), marks_(row_marks_of(c)) {
        x0_ = box.x0 - c.origin_x, x1_ = box.x1 - c.origin_x;
    }
    ~MarkedRows() {
        if (marks_) marks_->forget(box_.y1 - canvas_.origin_y, box_.y1 - canvas_.origin_y + 1, x0_, x1_);
    }
    MarkedRows(const MarkedRows&) = delete;
    MarkedRows& operator=(const MarkedRows&) = delete;

    // Row y is next. `kind` names how it blends: rows of one kind >= 0 blend
    // each pixel the same way; -1 is a row like no other. True when the row
    // was copied from the row above (only when `copy` allows it), so there
    // is nothing left to blend.
    bool next(int32_t y, int32_t kind, bool copy) {
        alike_ = kind >= 0 && kind == kind_ && y == y_ + 1;
        kind_ = kind, y_ = y;
        if (!marks_) return false;
        const int32_t ly = y - canvas_.origin_y;
        if (!alike_) {
            marks_->forget(ly, ly + 1, x0_, x1_);
            return false;
        }
        if (!copy || box_.width() < kWidest || !marks_->covers(ly, x0_, x1_)) return false;
        const size_t bytes = size_t(box_.width()) * 4;
        uint8_t* row = canvas_.pixels + (uint64_t(ly) * uint64_t(canvas_.width) + uint64_t(x0_)) * 4;
        std::memcpy(row, row - size_t(canvas_.width) * 4, bytes);
        return true;
    }
    // The row last given, blending as the row above, took the bytes of an
    // earlier row found alike by comparing: it equals the row above now.
    void found() {
        if (marks_ && alike_) marks_->join(y_ - canvas_.origin_y, x0_, x1_);
    }
    // Whether the row last given blends as the row above, and the marks say
    // it held the row above's bytes over the box: it then takes them again.
    bool as_above() const {
        return marks_ && alike_ && marks_->covers(y_ - canvas_.origin_y, x0_, x1_);
    }
    // The shape blended its box without going row by row.
    void forget_box() {
        if (marks_) marks_->forget(box_.y0 - canvas_.origin_y, box_.y1 - canvas_.origin_y + 1, x0_, x1_);
    }

private:
    // Narrower rows are blended about as fast as copied.
    static constexpr int32_t kWidest = 32;

    Canvas& canvas_;
    Rect box_;
    RowMarks* marks_;
    int32_t x0_ = 0, x1_ = 0;
    int32_t kind_ = -1, y_ = 0;
    bool alike_ = false;
};

// The blends of a filled, stroked or shadowed rectangle kept for its next
// paint: with whole-pixel corners every distance the shape works out is
// the same at every place (the offsets from its centre are exact), so a
// shape of the same size, corners and width blends the same pixels around
// its corner by the same coverages. Buttons, switches and tiles are a few
// such shapes painted many times.
struct KeptBlend {
    int16_t dx, dy, count;
    float coverage;
};

struct ShapeKey {
    uint8_t kind = 0;
    int64_t width = 0, height = 0;  // a rectangle's sides may exceed int32 when it spans the whole range
    float radii[4] = {0, 0, 0, 0};
    float line = 0, blur = 0, size = 0;
    // How far the target and the clip cut the shape's box in from each side
    // (left, top, right, bottom): a shape cut alike blends alike.
    int32_t cut[4] = {0, 0, 0, 0};

    bool operator==(const ShapeKey& o) const {
        return kind == o.kind && width == o.width && height == o.height && radii[0] == o.radii[0] &&
               radii[1] == o.radii[1] && radii[2] == o.radii[2] && radii[3] == o.radii[3] && line == o.line &&
               blur == o.blur && size == o.size && cut[0] == o.cut[0] && cut[1] == o.cut[1] &&
               cut[2] == o.cut[2] && cut[3] == o.cut[3];
    }
};

// Whether the canvas writes bytes of its own (neither recording nor noting
// its blends) and they hold every pixel of `box`, a box the caller has
// already put inside the target and the clip.
bool bytes_hold(const Canvas& c, const Rect& box) {
    if (!c.pixels || c.spans || box.empty()) return false;
    const uint64_t last = uint64_t(int64_t(box.y1) - 1 - c.origin_y) * uint64_t(c.width) +
                          uint64_t(int64_t(box.x1) - 1 - c.origin_x);
    return last * 4 + 3 < c.size;
}

// The last few boxes a kept drawing blended whole: the colours it was
// drawn in and the box's bytes before and after, the latest first. Each
// pixel's result follows from its own bytes before, so the drawing again
// in the same colours over a box holding the bytes before takes the bytes
// after. `row(r)` is the target's bytes of the box's row r.
struct RememberedBoxes {
    struct Box {
        Color colors[2];
        std::vector<uint8_t> before, after;
    };
    static constexpr size_t kBoxes = 4;
    std::vector<Box> boxes;

    static bool same(const Color (&a)[2], const Color (&b)[2]) {
        for (int i = 0; i < 2; ++i)
            if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b || a[i].a != b[i].a) return false;
        return true;
    }
    // True when a remembered box matches: its bytes after are written.
    template <typename Row>
    bool take(const Color (&colors)[2], Row row, size_t rows, size_t row_bytes) {
        const size_t bytes = rows * row_bytes;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& d = boxes[i];
            bool repeated = same(d.colors, colors) && d.before.size() == bytes && d.after.size() == bytes;
            for (size_t r = 0; repeated && r < rows; ++r)
                repeated = std::memcmp(row(r), &d.before[r * row_bytes], row_bytes) == 0;
            if (!repeated) continue;
            for (size_t r = 0; r < rows; ++r) std::memcpy(row(r), &d.after[r * row_bytes], row_bytes);
            std::rotate(boxes.begin(), boxes.begin() + std::ptrdiff_t(i), boxes.begin() + std::ptrdiff_t(i) + 1);
            return true;
        }
        return false;
    }
    // Before the blends: the bytes they go over, kept in place of the box
    // matched longest ago. `after` follows once they are made.
    template <typename Row>
    Box& before(const Color (&colors)[2], Row row, size_t rows, size_t row_bytes) {
        if (boxes.size() < kBoxes) boxes.emplace_back();
        std::rotate(boxes.begin(), boxes.end() - 1, boxes.end());
        Box& keep = boxes.front();
        keep.colors[0] = colors[0], keep.colors[1] = colors[1];
        keep.after.clear();
        keep.before.resize(rows * row_bytes);
        for (size_t r = 0; r < rows; ++r) std::memcpy(&keep.before[r * row_bytes], row(r), row_bytes);
        return keep;
    }
    template <typename Row>
    static void after(Box& keep, Row row, size_t rows, size_t row_bytes) {
        keep.after.resize(rows * row_bytes);
        for (size_t r = 0; r < rows; ++r) std::memcpy(&keep.after[r * row_bytes], row(r), row_bytes);
    }
};

struct KeptShape {
    ShapeKey key;
    std::vector<KeptBlend> blends;
    // The factor byte of each blend at the colour alpha it was last made
    // with: a shape is mostly painted in one colour.
    float factors_alpha = -1;
    std::vector<uint8_t> factors;
    // The last few boxes it blended whole. A row of buttons, or of fields,
    // mostly stands on one backdrop (the card's fill), so most of them take
    // the bytes of the first.
    RememberedBoxes backdrops;
};

// Shapes whose box holds at most this many pixels are kept; a larger one is
// seldom painted twice.
constexpr int64_t kKeptShapeArea = 8192;

std::vector<KeptShape>& kept_shapes() {
    // Per thread, as the painters of several windows may run at once.
    thread_local std::vector<KeptShape> shapes;
    return shapes;
}

KeptShape* find_kept_shape(const ShapeKey& key) {
    for (KeptShape& k : kept_shapes())
        if (k.key == key) return &k;
    return nullptr;
}

// Where a shape's blends go: onto the canvas, and into `keep` (relative to
// the shape's corner) while the shape is being kept.
struct ShapeSink {
    Canvas& canvas;
    Color color;
    KeptShape* keep = nullptr;
    int32_t x0 = 0, y0 = 0;
    // Set when every pixel of the shape's scan box lies in the canvas's
    // bytes and no blend is noted: a single pixel then needs none of
    // blend()'s checks (the box is already cut to the clip and the target).
    bool direct = false;

    void check_direct(const Rect& box) { direct = bytes_hold(canvas, box); }

    // `coverage` over pixels x0..x1-1 of row y.
    void put(int32_t y, int32_t from, int32_t to, float coverage) {
        if (!(coverage > 0)) return;
        if (keep)
            keep->blends.push_back({int16_t(from - x0), int16_t(y - y0), int16_t(to - from), coverage});
        if (!direct) {
            if (to == from + 1)
                blend_one(canvas, from, y, color, coverage);
            else
                blend_row(canvas, y, from, to, color, coverage);
            return;
        }
        const float a = clampf(coverage * color.a, 0.0f, 1.0f);
        if (!(a > 0)) return;
        const Canvas& c = canvas;
        uint8_t* p = c.pixels + ((int64_t(y) - c.origin_y) * int64_t(c.width) + (int64_t(from) - c.origin_x)) * 4;
        if (to == from + 1)
            blend_pixel(p, color, a);
        else if (a == 1.0f)
            blend_row(canvas, y, from, to, color, coverage);
        else
            blend_run(p, to - from, color, factor_byte(a));
    }
};

// Starts a shape's paint: false when its kept blends were made (nothing
// else to do); otherwise the sink keeps the blends when the shape is one to
// keep. `whole` is the shape's box before the target and the clip cut it.
bool start_shape(ShapeSink& sink, const ShapeKey& shape, const Rect& rect, const Rect& whole, const Rect& box,
                 std::optional<KeptShape>& keeping) {
    sink.x0 = rect.x0, sink.y0 = rect.y0;
    sink.check_direct(box);
    // Far from the origin the offsets are inexact.
    constexpr int32_t kFar = 1 << 21;
    const bool keepable = int64_t(box.width()) * box.height() <= kKeptShapeArea && box.x0 > -kFar &&
                          box.y0 > -kFar && box.x1 < kFar && box.y1 < kFar && whole.x0 > -kFar &&
                          whole.y0 > -kFar && whole.x1 < kFar && whole.y1 < kFar;
    if (!keepable) return true;
    // A control in a row the row's clip cuts is cut the same way as its
    // neighbours: its blends, each worked out from its place in the box, are
    // theirs.
    ShapeKey key = shape;
    key.cut[0] = box.x0 - whole.x0, key.cut[1] = box.y0 - whole.y0;
    key.cut[2] = whole.x1 - box.x1, key.cut[3] = whole.y1 - box.y1;
    if (KeptShape* kept = find_kept_shape(key)) {
        Canvas& c = sink.canvas;
        if (!c.pixels || c.spans) {
            for (const KeptBlend& b : kept->blends)
                sink.put(rect.y0 + b.dy, rect.x0 + b.dx, rect.x0 + b.dx + b.count, b.coverage);
            return false;
        }
        // Every blend lies in the box, which the target and the clip hold
        // whole, so a single pixel's blend needs none of blend()'s checks.
        const float alpha = sink.color.a;
        if (kept->factors_alpha != alpha || kept->factors.size() != kept->blends.size()) {
            kept->factors.resize(kept->blends.size());
            for (size_t i = 0; i < kept->blends.size(); ++i) {
                const float a = clampf(kept->blends[i].coverage * alpha, 0.0f, 1.0f);
                kept->factors[i] = a > 0 ? uint8_t(factor_byte(a)) : 0;
            }
            kept->factors_alpha = alpha;
        }
        const Color colour = sink.color;
        // Every blend lies in the box, which lies wholly in the target's
        // bytes, and each pixel's result follows from its own bytes before.
        const size_t row_bytes = size_t(box.width()) * 4, rows = size_t(box.height());
        auto box_row = [&](size_t r) {
            return c.pixels + ((int64_t(box.y0) + int64_t(r) - c.origin_y) * int64_t(c.width) +
                               (int64_t(box.x0) - c.origin_x)) *
                                  4;
        };
        const Color colours[2] = {colour, Color{}};
        if (kept->backdrops.take(colours, box_row, rows, row_bytes)) return false;
        RememberedBoxes::Box& keep = kept->backdrops.before(colours, box_row, rows, row_bytes);
        for (size_t i = 0; i < kept->blends.size(); ++i) {
            const KeptBlend& b = kept->blends[i];
            const uint32_t k = kept->factors[i];
            if (k == 0) continue;
            uint8_t* p = c.pixels + ((int64_t(rect.y0) + b.dy - c.origin_y) * int64_t(c.width) +
                                     (int64_t(rect.x0) + b.dx - c.origin_x)) *
                                        4;
            if (b.count != 1) {
                // At factor 255 the run takes the colour itself, as an
                // opaque one does.
                blend_run(p, b.count, colour, k);
                continue;
            }
            p[0] = blend_with(p[0], colour.b, k);
            p[1] = blend_with(p[1], colour.g, k);
            p[2] = blend_with(p[2], colour.r, k);
        }
        RememberedBoxes::after(keep, box_row, rows, row_bytes);
        return false;
    }
    keeping.emplace();
    keeping->key = key;
    sink.keep = &*keeping;
    return true;
}

void finish_shape(std::optional<KeptShape>& keeping) {
    if (!keeping) return;
    std::vector<KeptShape>& shapes = kept_shapes();
    if (shapes.size() >= 64) shapes.erase(shapes.begin());
    shapes.push_back(std::move(*keeping));
}

// Rows of a filled, stroked or shadowed rectangle that blend alike, so
// that one's blends are worked out and made again on the others: the rows
// of the straight middle on one side of the centre (where one pair of
// corner radii applies, each pixel's distance is its column's or counts
// for nothing), and, when the top corners are the bottom ones, a row and
// its mirror about the centre (the distances use the row's offset from
// the centre alone).
class AlikeRows {
public:
    AlikeRows(const Rect& rect, const Rect& box, const float radii[4])
        : mirror_top_(int64_t(rect.y0) + rect.y1 - 1),
          box_(box),
          mirrored_(radii[0] == radii[3] && radii[1] == radii[2]) {}

    // True when row y took the blends of a row alike.
    bool again(ShapeSink& sink, int32_t y, bool middle, bool lower) const {
        const std::vector<Blend>* kept = nullptr;
        if (middle && kept_[lower])
            kept = &middle_[lower];
        else if (!middle && lower && mirrored_) {
            const int64_t m = int64_t(mirror_top_) - y - box_.y0;
            if (m >= 0 && size_t(m) < mirror_kept_.size() && mirror_kept_[size_t(m)]) kept = &mirror_[size_t(m)];
        }
        if (!kept) return false;
        for (const Blend& b : *kept) sink.put(y, b.x0, b.x1, b.coverage);
        return true;
    }
    // A middle row that held the bytes of the row above, which took the
    // same blends, takes that row's bytes where they blend (a tall shape's
    // sides); false when it cannot (nothing kept yet, the blends are being
    // kept or noted, or the box is not in the target's bytes).
    bool as_above(ShapeSink& sink, int32_t y, bool middle, bool lower) const {
        if (!middle || !kept_[lower] || !sink.direct || sink.keep) return false;
        const Canvas& c = sink.canvas;
        const size_t stride = size_t(c.width) * 4;
        uint8_t* row = c.pixels + uint64_t(int64_t(y) - c.origin_y) * stride;
        for (const Blend& b : middle_[lower]) {
            const size_t at = size_t(int64_t(b.x0) - c.origin_x) * 4;
            std::memcpy(row + at, row + at - stride, size_t(b.x1 - b.x0) * 4);
        }
        return true;
    }
    // Row y is about to be worked out.
    void begin(int32_t y, bool middle, bool lower) {
        keeping_ = nullptr;
        if (middle && !kept_[lower]) {
            keeping_ = &middle_[lower];
            kept_[lower] = true;
        } else if (!middle && !lower && mirrored_) {
            const size_t i = size_t(y - box_.y0);
            if (mirror_.size() <= i) mirror_.resize(i + 1), mirror_kept_.resize(i + 1, false);
            keeping_ = &mirror_[i];
            mirror_kept_[i] = true;
        }
    }
    // `coverage` over x0..x1-1 of the row being worked out.
    void blend(ShapeSink& sink, int32_t y, int32_t x0, int32_t x1, float coverage) {
        if (!(coverage > 0)) return;
        if (keeping_) keeping_->push_back({x0, x1, coverage});
        sink.put(y, x0, x1, coverage);
    }

private:
    struct Blend {
        int32_t x0, x1;
        float coverage;
    };

    int64_t mirror_top_;
    Rect box_;
    bool mirrored_;
    std::vector<Blend> middle_[2];
    bool kept_[2] = {false, false};
    std::vector<std::vector<Blend>> mirror_;
    std::vector<bool> mirror_kept_;
    std::vector<Blend>* keeping_ = nullptr;
};

// The bytes of the last few wide rows square fills blended at part alpha,
// before and after, the latest first: the lanes of a track view are bands
// and hairlines of a few colours over rows alike, so each lane's first band
// row and its hairline find an earlier lane's row and take its bytes
// instead of being blended again.
class KeptRows {
public:
    // Row bytes `row` (pixels of one row), about to be blended whole by
    // `color` at alpha `a`: true when a kept row had these bytes, and `row`
    // took its bytes after.
    bool take(uint8_t* row, size_t bytes, Color color, float a) {
        for (size_t i = 0; i < count_; ++i) {
            Kept& k = kept_[i];
            if (!(k.a == a && k.color.r == color.r && k.color.g == color.g && k.color.b == color.b) ||
                k.before.size() != bytes || std::memcmp(row, k.before.data(), bytes) != 0)
                continue;
            std::memcpy(row, k.after.data(), bytes);
            std::rotate(kept_.begin(), kept_.begin() + std::ptrdiff_t(i), kept_.begin() + std::ptrdiff_t(i) + 1);
            return true;
        }
        return false;
    }
    // The bytes of a row about to be blended; `blended` then keeps them with
    // the row's bytes after, in place of the row taken longest ago.
    void before(const uint8_t* row, size_t bytes, Color color, float a) {
        if (count_ < kRows) ++count_;
        std::rotate(kept_.begin(), kept_.begin() + std::ptrdiff_t(count_ - 1), kept_.begin() + std::ptrdiff_t(count_));
        Kept& k = kept_[0];
        k.color = color, k.a = a;
        k.before.assign(row, row + bytes);
        k.after.clear();
    }
    void blended(const uint8_t* row, size_t bytes) { kept_[0].after.assign(row, row + bytes); }

    static KeptRows& of_thread() {
        // Per thread, as the painters of several windows may run at once.
        thread_local KeptRows rows;
        return rows;
    }

private:
    static constexpr size_t kRows = 4;
    struct Kept {
        Color color;
        float a = -1;
        std::vector<uint8_t> before, after;
    };
    std::array<Kept, kRows> kept_;
    size_t count_ = 0;
};

// Rows narrower than this are blended faster than looked up.
constexpr int32_t kKeptRowWidest = 256;

// A fill with square corners on whole pixels covers the pixels whose
// centres lie inside it, whole, and no others: each distance it works out
// is a whole or half number, -0.5 or less inside and 0.5 or more outside,
// exactly while a float holds the halves of its coordinates. Its rows
// within `box` are blended straight, with no distance worked out; false
// (nothing blended) when its coordinates are too large for that.
bool fill_square_rect(Canvas& c, const Rect& r, const Rect& box, Color color) {
    constexpr int32_t kExact = 1 << 22;
    if (r.x0 <= -kExact || r.y0 <= -kExact || r.x1 >= kExact || r.y1 >= kExact) return false;
    const Rect span = intersect(r, box);
    if (span.empty()) return true;
    // Every row blends each pixel at full coverage.
    RepeatedRows rows(c, span);
    MarkedRows marked(c, span);
    const float a = clampf(color.a, 0.0f, 1.0f);
    // Opaque rows are written faster than looked up.
    KeptRows* kept = c.pixels && !c.spans && span.width() >= kKeptRowWidest && a > 0 && a < 1
                         ? &KeptRows::of_thread()
                         : nullptr;
    const size_t bytes = size_t(span.width()) * 4;
    auto row_at = [&](int32_t y) {
        return c.pixels +
               (uint64_t(int64_t(y) - c.origin_y) * uint64_t(c.width) + uint64_t(int64_t(span.x0) - c.origin_x)) * 4;
    };
    // Rows too narrow for RepeatedRows (a range's edge, a ruler's tick, a
    // playhead) are compared with the last row blended, which costs less
    // than a pixel's blend: each pixel's result follows from its own bytes,
    // so a row with that row's bytes before takes its bytes after.
    constexpr int32_t kNarrow = 32;
    const bool narrow = span.width() < kNarrow && span.height() >= 2 && bytes_hold(c, span);
    uint8_t was[kNarrow * 4], now[kNarrow * 4];
    bool blended_one = false;
    for (int32_t y = span.y0; y < span.y1; ++y) {
        if (marked.next(y, 0, true)) continue;
        if (rows.repeat(y, false)) {
            marked.found();
            continue;
        }
        uint8_t* row = kept || narrow ? row_at(y) : nullptr;
        if (narrow) {
            // A column one pixel wide is a word.
            if (blended_one && (bytes == 4 ? std::memcmp(row, was, 4) == 0 : std::memcmp(row, was, bytes) == 0)) {
                if (bytes == 4)
                    std::memcpy(row, now, 4);
                else
                    std::memcpy(row, now, bytes);
                continue;
            }
            std::memcpy(was, row, bytes);
        }
        if (kept && kept->take(row, bytes, color, a)) {
            rows.blended(y);
            continue;
        }
        if (kept) kept->before(row, bytes, color, a);
        if (span.width() == 1)
            blend_one(c, span.x0, y, color, 1.0f);
        else
            blend_row(c, y, span.x0, span.x1, color, 1.0f);
        if (kept) kept->blended(row, bytes);
        if (narrow) {
            std::memcpy(now, row, bytes);
            blended_one = true;
        }
        rows.blended(y);
    }
    return true;
}

// Plain corner radii (finite, not negative) and the largest of them.
bool plain_radii(const float radii[4], float& largest) {
    largest = 0;
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(radii[i]) || radii[i] < 0) return false;
        largest = std::max(largest, radii[i]);
    }
    return true;
}

// The last pixel of a row whose centre lies at most `reach` from the
// rectangle's centre line x = cx.
int32_t last_within(float cx, float reach) { return int32_t(std::floor(cx + reach - 0.5f)); }

// The coverages a filled, stroked or shadowed rectangle worked out pixel by
// pixel left of its centre in the current row, for the pixels right of it:
// when the left corners' radii are the right ones', a pixel and its mirror
// about the centre have offsets from the centre that are exact negatives
// (half-integers far below a float's limit), so the same distance.
class MirroredColumns {
public:
    MirroredColumns(const Rect& rect, const Rect& box, const float radii[4], bool plain) : box_(box) {
        constexpr int32_t kFar = 1 << 21;
        on_ = plain && radii[0] == radii[1] && radii[3] == radii[2] && rect.x0 > -kFar && rect.x1 < kFar &&
              rect.y0 > -kFar && rect.y1 < kFar && box.width() > 0;
        mirror_sum_ = int64_t(rect.x0) + rect.x1 - 1;
        if (on_ && kept_().size() < size_t(box.width())) kept_().resize(size_t(box.width()));
    }

    // A new row begins: nothing of the last one is kept.
    void row() { stamp_ = ++serial_(); }
    // The coverage kept for x's mirror in this row; false when there is none.
    bool take(int32_t x, float& coverage) const {
        if (!on_) return false;
        const int64_t m = mirror_sum_ - x;
        if (m >= x || m < box_.x0) return false;
        const Kept& k = kept_()[size_t(m - box_.x0)];
        if (k.stamp != stamp_) return false;
        coverage = k.coverage;
        return true;
    }
    // Pixel x, alone in its run, has this coverage.
    void keep(int32_t x, float coverage) {
        if (!on_ || mirror_sum_ - x <= x) return;
        kept_()[size_t(x - box_.x0)] = {stamp_, coverage};
    }

private:
    struct Kept {
        uint64_t stamp = 0;
        float coverage = 0;
    };
    static std::vector<Kept>& kept_() {
        thread_local std::vector<Kept> kept;
        return kept;
    }
    static uint64_t& serial_() {
        thread_local uint64_t serial = 0;
        return serial;
    }

    Rect box_;
    bool on_ = false;
    int64_t mirror_sum_ = 0;
    uint64_t stamp_ = 0;
};

}  // namespace

namespace {

// The terms of rounded_rect_distance at one point: the corner radius in
// use and the point's offsets past the straight parts of the edges.
struct EdgeOffsets {
    float rr, qx, qy;
    bool left;  // the point is left of the centre, so a left corner's radius applies
};

EdgeOffsets edge_offsets(float px, float py, const Rect& r, const float radii[4]) {
    const float cx = (float(r.x0) + float(r.x1)) / 2, cy = (float(r.y0) + float(r.y1)) / 2;
    const float hw = (float(r.x1) - float(r.x0)) / 2, hh = (float(r.y1) - float(r.y0)) / 2;
    const bool left = px < cx;
    const float radius = py < cy ? (left ? radii[0] : radii[1]) : (left ? radii[3] : radii[2]);
    const float rr = std::min({radius, hw, hh});
    return {rr, std::fabs(px - cx) - (hw - rr), std::fabs(py - cy) - (hh - rr), left};
}

float distance_of(const EdgeOffsets& e) {
    const float ox = std::max(e.qx, 0.0f), oy = std::max(e.qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(e.qx, e.qy), 0.0f) - e.rr;
}

// Whether the distance at this point is its row's alone: with qx <= 0 and
// qx <= qy the formula reads only rr and qy, so every such point of a row
// on the same side of the centre has the very same distance.
bool row_distance_only(const EdgeOffsets& e) { return e.qx <= 0 && e.qx <= e.qy; }

// The end of the run from x0 along row y (pixel centres) whose pixels all
// have x0's distance, at most `limit`; x0 + 1 when x0's is not its row's.
int32_t same_distance_end(int32_t x0, int32_t y, int32_t limit, const Rect& r, const float radii[4]) {
    const EdgeOffsets first = edge_offsets(x0 + 0.5f, y + 0.5f, r, radii);
    int32_t end = x0 + 1;
    if (!row_distance_only(first)) return end;
    // On one side of the centre |px - cx| only grows away from it, so the
    // pixels that qualify are one span: its end is searched for.
    int32_t out = limit;
    while (end < out) {
        const int32_t mid = end + (out - end) / 2;
        const EdgeOffsets e = edge_offsets(mid + 0.5f, y + 0.5f, r, radii);
        if (row_distance_only(e) && e.left == first.left)
            end = mid + 1;
        else
            out = mid;
    }
    return end;
}

// The pixels a line command may touch, as a scan box's arguments: its end
// points' box grown by half its width and 2.
Rect line_bounds(const DrawCommand& c) {
    const int64_t k = ceil_to_int(c.width / 2) + 2;
    const int64_t bx0 = floor_to_int(std::min(c.a, c.c)) - k, bx1 = ceil_to_int(std::max(c.a, c.c)) + k;
    const int64_t by0 = floor_to_int(std::min(c.b, c.d)) - k, by1 = ceil_to_int(std::max(c.b, c.d)) + k;
    return {clamp_to_int32(bx0), clamp_to_int32(by0), clamp_to_int32(bx1 + 1), clamp_to_int32(by1 + 1)};
}

// Calls blend_at(x, y, coverage) for each pixel of `box`, in rows.
template <class BlendAt>
void line_pixels(const DrawCommand& c, const Rect& box, BlendAt&& blend_at) {
    const float ex = c.c - c.a, ey = c.d - c.b, l2 = ex * ex + ey * ey;
    for (int32_t y = box.y0; y < box.y1; ++y)
        for (int32_t x = box.x0; x < box.x1; ++x) {
            const float px = x + 0.5f - c.a, py = y + 0.5f - c.b;
            float d;
            if (l2 > 0) {
                const float t = clampf((px * ex + py * ey) / l2, 0.0f, 1.0f);
                d = std::hypot(px - t * ex, py - t * ey) - c.width / 2;
            } else {
                d = std::hypot(px, py) - c.width / 2;
            }
            blend_at(x, y, coverage_of(d));
        }
}

// A key diamond is ten lines: four outline sides, four fill sides and a
// cross that fills the middle.
struct DiamondLine {
    float a, b, c, d, width;
    bool outline;
};

std::array<DiamondLine, 10> diamond_lines(float cx, float cy, float s, float w) {
    std::array<DiamondLine, 10> out{};
    size_t n = 0;
    auto sides = [&](float h, float lw, bool outline) {
        out[n++] = {cx, cy - h, cx + h, cy, lw, outline};
        out[n++] = {cx + h, cy, cx, cy + h, lw, outline};
        out[n++] = {cx, cy + h, cx - h, cy, lw, outline};
        out[n++] = {cx - h, cy, cx, cy - h, lw, outline};
    };
    sides(s + w / 2, s + w, true);
    sides(s, s, false);
    out[n++] = {cx - s / 2, cy, cx + s / 2, cy, s, false};
    out[n++] = {cx, cy - s / 2, cx, cy + s / 2, s, false};
    return out;
}

// The blends of one diamond around (0, 0), in the order its lines make
// them. A timeline paints hundreds of keys of one or two shapes, and the
// distances of their pixels are the same for every whole-pixel centre.
struct StampPixel {
    int32_t dx, dy;
    float coverage;
    bool outline;
};

// One blend of a stamp for given fill and outline alphas, as its factor
// byte; blends that leave a pixel as it is, or that a later opaque blend
// of the same pixel replaces, are left out.
struct StampBlend {
    int32_t dx, dy;
    uint32_t k;
    bool outline;
};

struct StampWeights {
    float fill_a = 0, outline_a = 0;
    std::vector<StampBlend> blends;
};

struct DiamondStamp {
    float size = 0, width = 0;
    std::vector<StampPixel> pixels;
    // The box of the pixels, around (0, 0).
    Rect box;
    std::vector<StampWeights> weights;
    // The last few diamonds blended whole, in their fill and outline
    // colours. The keys of a row, and the rows of a list, mostly stand on
    // one of a few backdrops (the lane, the range's edge, the shade past
    // it), so most keys take those bytes.
    RememberedBoxes backdrops;

    const std::vector<StampBlend>& blends(float fill_a, float outline_a) {
        for (const StampWeights& w : weights)
            if (w.fill_a == fill_a && w.outline_a == outline_a) return w.blends;
        if (weights.size() >= 4) weights.erase(weights.begin());
        StampWeights w;
        w.fill_a = fill_a;
        w.outline_a = outline_a;
        // Last to first: a pixel's blends before one at full strength no
        // longer count.
        std::vector<uint8_t> covered(size_t(box.width()) * size_t(box.height()), 0);
        for (size_t i = pixels.size(); i-- > 0;) {
            const StampPixel& p = pixels[i];
            const float a = clampf(p.coverage * (p.outline ? outline_a : fill_a), 0.0f, 1.0f);
            if (!(a > 0)) continue;
            const uint32_t k = factor_byte(a);
            uint8_t& done = covered[size_t(p.dy - box.y0) * size_t(box.width()) + size_t(p.dx - box.x0)];
            if (k == 0 || done) continue;
            if (k == 255) done = 1;
            w.blends.push_back({p.dx, p.dy, k, p.outline});
        }
        std::reverse(w.blends.begin(), w.blends.end());
        weights.push_back(std::move(w));
        return weights.back().blends;
    }
};

// Whether a diamond's lines at (cx, cy) have exactly the coordinates of its
// lines at (0, 0) moved by (cx, cy), and so the same distances: whole-pixel
// centres and half sizes of at most 8 binary places keep every coordinate
// below 2^15 on a 2^-8 grid, which a float holds exactly.
bool stamp_fits(float cx, float cy, float s, float w) {
    auto whole = [](float v) { return std::fabs(v) <= 16384.0f && v == std::floor(v); };
    auto fine = [](float v) { return std::fabs(v) <= 1024.0f && v * 256.0f == std::floor(v * 256.0f); };
    return whole(cx) && whole(cy) && fine(s) && fine(w) && fine(s + w / 2) && fine(s / 2) && fine(s + w);
}

DiamondStamp& diamond_stamp(float s, float w) {
    // Per thread, as the painters of several windows may run at once; a few
    // shapes are in use at a time.
    thread_local std::vector<DiamondStamp> stamps;
    for (DiamondStamp& st : stamps)
        if (st.size == s && st.width == w) return st;
    if (stamps.size() >= 8) stamps.erase(stamps.begin());
    DiamondStamp st;
    st.size = s;
    st.width = w;
    for (const DiamondLine& l : diamond_lines(0, 0, s, w)) {
        DrawCommand c;
        c.a = l.a, c.b = l.b, c.c = l.c, c.d = l.d, c.width = l.width;
        if (!(c.width / 2 > 0)) continue;
        line_pixels(c, line_bounds(c), [&](int32_t x, int32_t y, float coverage) {
            if (coverage > 0) st.pixels.push_back({x, y, coverage, l.outline});
        });
    }
    if (!st.pixels.empty()) {
        st.box = {st.pixels[0].dx, st.pixels[0].dy, st.pixels[0].dx + 1, st.pixels[0].dy + 1};
        for (const StampPixel& p : st.pixels)
            st.box = {std::min(st.box.x0, p.dx), std::min(st.box.y0, p.dy), std::max(st.box.x1, p.dx + 1),
                      std::max(st.box.y1, p.dy + 1)};
    }
    stamps.push_back(std::move(st));
    return stamps.back();
}

}  // namespace

float rounded_rect_distance(float px, float py, const Rect& r, const float radii[4]) {
    return distance_of(edge_offsets(px, py, r, radii));
}

float rounded_rect_coverage(float px, float py, const Rect& r, float radius) {
    const float radii[4] = {radius, radius, radius, radius};
    return coverage_of(rounded_rect_distance(px, py, r, radii));
}

namespace {

// A rectangle command's box grown by `grow` and a pixel on every side:
// `whole` as the shape reaches, `box` cut to the target and the clip.
bool rect_boxes(const Canvas& canvas, const DrawCommand& c, float grow, Rect& whole, Rect& box) {
    const int64_t g = int64_t(ceil_to_int(grow)) + 1;
    whole = {clamp_to_int32(c.rect.x0 - g), clamp_to_int32(c.rect.y0 - g), clamp_to_int32(c.rect.x1 + g),
             clamp_to_int32(c.rect.y1 + g)};
    return cut_box(canvas, whole.x0, whole.y0, whole.x1, whole.y1, box);
}

// The box of the pixels within k of the pixel (cx, cy), cut as above.
bool centre_box(const Canvas& canvas, int32_t cx, int32_t cy, int64_t k, Rect& box) {
    return cut_box(canvas, clamp_to_int32(cx - k), clamp_to_int32(cy - k), clamp_to_int32(int64_t(cx) + k + 1),
                   clamp_to_int32(int64_t(cy) + k + 1), box);
}

// The rows a drawing reaches no longer match the rows above them as marked
// (nor the rows below them those rows).
void forget_marks(const Canvas& canvas, const Rect& b) { forget_row_marks(canvas, b.x0, b.y0, b.x1, b.y1); }

// The key of a filled, stroked or shadowed rectangle's kept blends.
ShapeKey shape_key(const DrawCommand& c) {
    ShapeKey key;
    key.kind = c.kind;
    key.width = int64_t(c.rect.x1) - c.rect.x0, key.height = int64_t(c.rect.y1) - c.rect.y0;
    std::copy(c.radii, c.radii + 4, key.radii);
    key.line = c.width, key.blur = c.blur, key.size = c.size;
    return key;
}

// A rectangle's centre and half sides.
struct RectCentre {
    float cx, cy, hw, hh;
};

RectCentre centre_of(const Rect& r) {
    return {(float(r.x0) + float(r.x1)) / 2, (float(r.y0) + float(r.y1)) / 2, (float(r.x1) - float(r.x0)) / 2,
            (float(r.y1) - float(r.y0)) / 2};
}

// A filled, stroked or shadowed rectangle's paint: where its blends go, its
// rows against the row marks, and its blends kept for its next paint.
struct RectPaint {
    ShapeSink sink;
    MarkedRows marked;
    std::optional<KeptShape> keeping;

    RectPaint(Canvas& canvas, const DrawCommand& c, const Rect& box) : sink{canvas, c.color}, marked(canvas, box) {}
    RectPaint(const RectPaint&) = delete;  // the sink may point at `keeping`
    RectPaint& operator=(const RectPaint&) = delete;

    // False when the shape's kept blends were made: nothing is left to do.
    bool start(const DrawCommand& c, const Rect& whole, const Rect& box) {
        if (start_shape(sink, shape_key(c), c.rect, whole, box, keeping)) return true;
        marked.forget_box();
        return false;
    }
};

void raster_fill(Canvas& canvas, const DrawCommand& c) {
    Rect box, whole;
    if (c.rect.empty() || !rect_boxes(canvas, c, 1, whole, box)) return;
    // A pixel whose centre lies 1.5 px or more inside every edge and
    // outside the corner squares is at a distance of -1.5 or less, so
    // fully covered: its distance is not worked out.
    bool plain = true;
    float rmax = 0;
    for (float r : c.radii) {
        if (!std::isfinite(r) || r < 0) plain = false;
        else rmax = std::max(rmax, r);
    }
    if (plain && rmax == 0 && fill_square_rect(canvas, c.rect, box, c.color)) return;
    // Plain names, not a structured binding: the lambdas below take them,
    // which clang before 16 refuses for bindings.
    const RectCentre centre = centre_of(c.rect);
    const float cx = centre.cx, cy = centre.cy, hw = centre.hw, hh = centre.hh;
    RectPaint paint(canvas, c, box);
    if (!paint.start(c, whole, box)) return;
    ShapeSink& sink = paint.sink;
    MarkedRows& marked = paint.marked;
    const std::optional<KeptShape>& keeping = paint.keeping;
    // With the top corners the bottom ones, the straight middle rows
    // of both halves take the same corner radii, so blend alike.
    const bool halves_alike = c.radii[0] == c.radii[3] && c.radii[1] == c.radii[2];
    // A row taken from another is no blend to keep.
    RepeatedRows rows(canvas, keeping ? Rect{} : box);
    AlikeRows alike(c.rect, box, c.radii);
    MirroredColumns mirrored(c.rect, box, c.radii, plain);
    for (int32_t y = box.y0; y < box.y1; ++y) {
        const float ay = std::fabs(y + 0.5f - cy);
        const bool row_inside = plain && ay <= hh - 1.5f;
        const bool row_straight = ay <= hh - rmax;
        // Past the corners every pixel's distance is its column's, or
        // covers it whole.
        const bool repeated = row_inside && row_straight;
        const bool lower = !(y + 0.5f < cy) && !(repeated && halves_alike);
        if (marked.next(y, repeated ? int32_t(lower) : -1, !keeping)) continue;
        if (repeated && rows.repeat(y, lower)) {
            marked.found();
            continue;
        }
        if (alike.again(sink, y, repeated, lower)) {
            if (repeated) rows.blended(y);
            continue;
        }
        alike.begin(y, repeated, lower);
        mirrored.row();
        auto inside = [&](int32_t x) {
            const float ax = std::fabs(x + 0.5f - cx);
            return row_inside && ax <= hw - 1.5f && (row_straight || ax <= hw - rmax);
        };
        for (int32_t x = box.x0; x < box.x1; ++x) {
            if (inside(x)) {
                // The fully covered pixels of a row are one run (the
                // row's inside is one span, so its end is searched for).
                int32_t end = x + 1, out = box.x1;
                while (end < out) {
                    const int32_t mid = end + (out - end) / 2;
                    if (inside(mid))
                        end = mid + 1;
                    else
                        out = mid;
                }
                alike.blend(sink, y, x, end, 1.0f);
                x = end - 1;
            } else {
                float cover = 0;
                if (mirrored.take(x, cover)) {
                    alike.blend(sink, y, x, x + 1, cover);
                    continue;
                }
                // Along the straight edges a run shares one distance.
                int32_t end = plain ? same_distance_end(x, y, box.x1, c.rect, c.radii) : x + 1;
                for (int32_t e = x + 1; e < end; ++e)
                    if (inside(e)) {
                        end = e;
                        break;
                    }
                cover = coverage_of(rounded_rect_distance(x + 0.5f, y + 0.5f, c.rect, c.radii));
                if (end == x + 1) mirrored.keep(x, cover);
                alike.blend(sink, y, x, end, cover);
                x = end - 1;
            }
        }
        if (repeated) rows.blended(y);
    }
    finish_shape(paint.keeping);
}

// The rows of a stroked or shadowed rectangle (corner radii `radii`), whose
// pixels more than `depth` inside the straight edges, past the corners, get
// nothing: each row's inner run is stepped over. Away from the corners a
// pixel's distance is its column's, or too deep inside to count, so the
// inner rows of one half blend alike, and those of both halves when the top
// corners are the bottom ones. `cover(d)` is the coverage of a pixel at
// signed distance d from the rectangle's edge.
template <typename Cover>
void blend_rim_rows(Canvas& canvas, const DrawCommand& c, const Rect& whole, const Rect& box, const float radii[4],
                    bool plain, float depth, Cover&& cover) {
    // Plain names, not a structured binding: the lambdas below take them,
    // which clang before 16 refuses for bindings.
    const RectCentre centre = centre_of(c.rect);
    const float cx = centre.cx, cy = centre.cy, hw = centre.hw, hh = centre.hh;
    RectPaint paint(canvas, c, box);
    if (!paint.start(c, whole, box)) return;
    ShapeSink& sink = paint.sink;
    MarkedRows& marked = paint.marked;
    AlikeRows alike(c.rect, box, radii);
    MirroredColumns mirrored(c.rect, box, radii, plain);
    const bool halves_alike = radii[0] == radii[3] && radii[1] == radii[2];
    for (int32_t y = box.y0; y < box.y1; ++y) {
        const bool row_inner = plain && std::fabs(y + 0.5f - cy) <= hh - depth && hw - depth > 0;
        const bool lower = !(y + 0.5f < cy) && !(row_inner && halves_alike);
        marked.next(y, row_inner ? int32_t(lower) : -1, false);
        if (marked.as_above() && alike.as_above(sink, y, row_inner, lower)) continue;
        if (alike.again(sink, y, row_inner, lower)) continue;
        alike.begin(y, row_inner, lower);
        mirrored.row();
        const int32_t skip_to = row_inner ? last_within(cx, hw - depth) : 0;
        for (int32_t x = box.x0; x < box.x1; ++x) {
            if (row_inner && x < skip_to && std::fabs(x + 0.5f - cx) <= hw - depth) {
                x = skip_to;
                continue;
            }
            float coverage = 0;
            if (mirrored.take(x, coverage)) {
                alike.blend(sink, y, x, x + 1, coverage);
                continue;
            }
            // Along the straight edges a run shares one distance; a run
            // that reaches the inner part covers none of its pixels.
            const int32_t end = plain ? same_distance_end(x, y, box.x1, c.rect, radii) : x + 1;
            coverage = cover(rounded_rect_distance(x + 0.5f, y + 0.5f, c.rect, radii));
            if (end == x + 1) mirrored.keep(x, coverage);
            alike.blend(sink, y, x, end, coverage);
            x = end - 1;
        }
    }
    finish_shape(paint.keeping);
}

void raster_stroke(Canvas& canvas, const DrawCommand& c) {
    Rect box, whole;
    if (c.rect.empty() || !rect_boxes(canvas, c, c.width + 1, whole, box)) return;
    // A pixel deeper inside than the line's half width plus 1.5 px, past
    // the corners, gets no coverage (its distance is the nearer edge's).
    float rmax = 0;
    const bool plain = plain_radii(c.radii, rmax) && std::isfinite(c.width) && c.width >= 0;
    const float half = c.width / 2;
    blend_rim_rows(canvas, c, whole, box, c.radii, plain, std::max(rmax, half + 1.5f),
                   [half](float d) { return coverage_of(std::fabs(d) - half); });
}

void raster_shadow(Canvas& canvas, const DrawCommand& c) {
    Rect box, whole;
    if (c.rect.empty() || !(c.blur > 0) || !rect_boxes(canvas, c, c.blur + 1, whole, box)) return;
    const float radii[4] = {c.size, c.size, c.size, c.size};
    // The shape's own inside (1 px in from the straight edges, past the
    // corners) casts nothing there.
    float rmax = 0;
    const bool plain = plain_radii(radii, rmax);
    const float blur = c.blur;
    blend_rim_rows(canvas, c, whole, box, radii, plain, rmax + 1, [blur](float d) {
        const float h = clampf(d / blur, 0.0f, 1.0f);
        return d > 0 ? (1 - h) * (1 - h) : 0.0f;
    });
}

void raster_gradient(Canvas& canvas, const DrawCommand& c, const std::vector<Color>* ramp,
                     const ColorFunction* colour) {
    Rect box, whole;
    if (c.rect.empty() || !rect_boxes(canvas, c, 1, whole, box)) return;
    if (ramp && (c.ramp_count == 0 || uint64_t(c.ramp_first) + c.ramp_count > ramp->size())) return;
    const float radii[4] = {c.size, c.size, c.size, c.size};
    const float span = float(c.rect.x1 - c.rect.x0);
    forget_marks(canvas, box);
    for (int32_t x = box.x0; x < box.x1; ++x) {
        Color col;
        if (ramp) {
            const int64_t i = std::clamp<int64_t>(int64_t(x) - c.ramp_x, 0, int64_t(c.ramp_count) - 1);
            col = (*ramp)[c.ramp_first + size_t(i)];
        } else {
            col = (*colour)(clampf((float(x) - float(c.rect.x0) + 0.5f) / span, 0.0f, 1.0f));
        }
        for (int32_t y = box.y0; y < box.y1; ++y)
            blend_one(canvas, x, y, col, coverage_of(rounded_rect_distance(x + 0.5f, y + 0.5f, c.rect, radii)));
    }
}

// A filled circle, or with kind Ring a ring of the command's width.
void raster_circle(Canvas& canvas, const DrawCommand& c) {
    const int32_t cx = saturate_to_int(c.a), cy = saturate_to_int(c.b);
    const bool ring = DrawKind(c.kind) == DrawKind::Ring;
    Rect box;
    if (!centre_box(canvas, cx, cy, ceil_to_int(ring ? c.size + c.width : c.size) + 2, box)) return;
    forget_marks(canvas, box);
    for (int32_t y = box.y0; y < box.y1; ++y)
        for (int32_t x = box.x0; x < box.x1; ++x) {
            const float dist = std::hypot(x + 0.5f - float(cx), y + 0.5f - float(cy)) - c.size;
            blend_one(canvas, x, y, c.color, coverage_of(ring ? std::fabs(dist) - c.width / 2 : dist));
        }
}

void raster_line(Canvas& canvas, const DrawCommand& c) {
    if (!(c.width / 2 > 0)) return;
    const Rect bounds = line_bounds(c);
    Rect box;
    if (!cut_box(canvas, bounds.x0, bounds.y0, bounds.x1, bounds.y1, box)) return;
    forget_marks(canvas, box);
    line_pixels(c, box, [&](int32_t x, int32_t y, float coverage) { blend_one(canvas, x, y, c.color, coverage); });
}

void raster_ellipse_ring(Canvas& canvas, const DrawCommand& c) {
    if (!(c.rx > 0) || !(c.ry > 0)) return;
    const float len = std::hypot(c.c, c.d);
    if (!(len > 0)) return;
    const float dx = c.c / len, dy = c.d / len;
    Rect box;
    if (!centre_box(canvas, saturate_to_int(c.a), saturate_to_int(c.b), ceil_to_int(c.rx + c.width) + 2, box)) return;
    forget_marks(canvas, box);
    for (int32_t y = box.y0; y < box.y1; ++y)
        for (int32_t x = box.x0; x < box.x1; ++x) {
            const float px = x + 0.5f - c.a, py = y + 0.5f - c.b;
            const float u = (px * dx + py * dy) / c.rx, v = (py * dx - px * dy) / c.ry;
            const float h = std::sqrt(u * u + v * v);
            if (!(h > 0)) continue;
            const float gu = u / (h * c.rx), gv = v / (h * c.ry);
            const float k = std::sqrt(gu * gu + gv * gv);
            if (!(k > 0)) continue;
            blend_one(canvas, x, y, c.color, coverage_of(std::fabs((h - 1) / k) - c.width / 2));
        }
}

void raster_mask(Canvas& canvas, const DrawCommand& c) {
    const PixelView m{c.pixels, uint64_t(std::max(c.pixel_width, 0)) * uint64_t(std::max(c.pixel_height, 0)),
                      c.pixel_width, c.pixel_height};
    if (!m.valid_mask()) return;
    const int64_t x0 = saturate_to_int(c.a), y0 = saturate_to_int(c.b);
    forget_marks(canvas, {clamp_to_int32(x0), clamp_to_int32(y0), clamp_to_int32(x0 + m.width),
                          clamp_to_int32(y0 + m.height)});
    for (int32_t i = 0; i < m.height; ++i) {
        const int64_t y = y0 + i;
        if (y < INT32_MIN || y > INT32_MAX) continue;
        for (int32_t j = 0; j < m.width; ++j) {
            const int64_t x = x0 + j;
            if (x < INT32_MIN || x > INT32_MAX) continue;
            const uint8_t v = m.pixels[size_t(i) * size_t(m.width) + size_t(j)];
            if (v) blend_one(canvas, int32_t(x), int32_t(y), c.color, float(v) / 255.0f);
        }
    }
}

void raster_picture_command(Canvas& canvas, const DrawCommand& c) {
    const PixelView p{c.pixels, uint64_t(std::max(c.pixel_width, 0)) * uint64_t(std::max(c.pixel_height, 0)) * 4,
                      c.pixel_width, c.pixel_height};
    if (c.rect.empty() || !p.valid_picture() || !(c.opacity > 0)) return;
    // Large pictures blend on other threads, which see no marks.
    Rect box, whole;
    if (rect_boxes(canvas, c, 0, whole, box)) forget_marks(canvas, box);
    raster_picture(canvas, c.rect, p, c.opacity, c.radii);
}

// A diamond wholly on the target and in the clip at a whole-pixel centre
// (x0, y0): blend()'s checks hold for every pixel, and the last boxes it
// was blended over give their bytes again.
void blend_stamp(Canvas& canvas, const DrawCommand& c, DiamondStamp& stamp, int32_t x0, int32_t y0) {
    uint8_t* const pixels = canvas.pixels;
    const int64_t width = canvas.width;
    const int64_t lx = int64_t(x0) - canvas.origin_x, ly = int64_t(y0) - canvas.origin_y;
    const size_t row_bytes = size_t(stamp.box.width()) * 4;
    auto box_row = [&](size_t r) {
        return pixels + ((ly + stamp.box.y0 + int64_t(r)) * width + lx + stamp.box.x0) * 4;
    };
    const size_t box_rows = size_t(stamp.box.height());
    const Color colours[2] = {c.color, c.color2};
    if (stamp.backdrops.take(colours, box_row, box_rows, row_bytes)) return;
    RememberedBoxes::Box& kept = stamp.backdrops.before(colours, box_row, box_rows, row_bytes);
    for (const StampBlend& b : stamp.blends(c.color.a, c.color2.a)) {
        uint8_t* p = pixels + ((ly + b.dy) * width + lx + b.dx) * 4;
        const Color& tone = b.outline ? c.color2 : c.color;
        if (b.k == 255) {
            // blend_with gives `now` itself.
            p[0] = tone.b, p[1] = tone.g, p[2] = tone.r;
            continue;
        }
        p[0] = blend_with(p[0], tone.b, b.k);
        p[1] = blend_with(p[1], tone.g, b.k);
        p[2] = blend_with(p[2], tone.r, b.k);
    }
    RememberedBoxes::after(kept, box_row, box_rows, row_bytes);
}

void raster_diamond(Canvas& canvas, const DrawCommand& c) {
    const float cx = c.a, cy = c.b, s = c.size, w = c.width;
    if (!stamp_fits(cx, cy, s, w)) {
        for (const DiamondLine& l : diamond_lines(cx, cy, s, w))
            canvas.line(l.a, l.b, l.c, l.d, l.width, l.outline ? c.color2 : c.color);
        return;
    }
    const int32_t x0 = int32_t(cx), y0 = int32_t(cy);
    DiamondStamp& stamp = diamond_stamp(s, w);
    const Rect at{x0 + stamp.box.x0, y0 + stamp.box.y0, x0 + stamp.box.x1, y0 + stamp.box.y1};
    forget_marks(canvas, at);
    Rect inside;
    if (canvas.pixels && !canvas.spans && cut_box(canvas, at.x0, at.y0, at.x1, at.y1, inside) &&
        inside.x0 == at.x0 && inside.y0 == at.y0 && inside.x1 == at.x1 && inside.y1 == at.y1) {
        blend_stamp(canvas, c, stamp, x0, y0);
        return;
    }
    for (const StampPixel& p : stamp.pixels)
        blend_one(canvas, x0 + p.dx, y0 + p.dy, p.outline ? c.color2 : c.color, p.coverage);
}

}  // namespace

void Canvas::raster(const DrawCommand& c, const std::vector<Color>* ramp, const ColorFunction* colour) {
    switch (DrawKind(c.kind)) {
    case DrawKind::Fill: return raster_fill(*this, c);
    case DrawKind::Gradient: return raster_gradient(*this, c, ramp, colour);
    case DrawKind::Stroke: return raster_stroke(*this, c);
    case DrawKind::Circle:
    case DrawKind::Ring: return raster_circle(*this, c);
    case DrawKind::Line: return raster_line(*this, c);
    case DrawKind::EllipseRing: return raster_ellipse_ring(*this, c);
    case DrawKind::Shadow: return raster_shadow(*this, c);
    case DrawKind::Mask: return raster_mask(*this, c);
    case DrawKind::Picture: return raster_picture_command(*this, c);
    case DrawKind::Diamond: return raster_diamond(*this, c);
    }
}

void Canvas::emit(const DrawCommand& c) {
    if (recording_mode())
        draw_list->commands.push_back(c);
    else
        raster(c, nullptr, nullptr);
}

void Canvas::fill_rect_corners(const Rect& r, const float radii[4], Color color) {
    if (r.empty()) return;
    DrawCommand c = command(DrawKind::Fill);
    c.rect = r;
    std::copy(radii, radii + 4, c.radii);
    c.color = color;
    emit(c);
}

void Canvas::fill_rect(const Rect& r, float radius, Color color) {
    const float radii[4] = {radius, radius, radius, radius};
    fill_rect_corners(r, radii, color);
}

void Canvas::fill_gradient(const Rect& r, float radius, const ColorFunction& colour) {
    if (r.empty() || !colour) return;
    DrawCommand c = command(DrawKind::Gradient);
    c.rect = r;
    c.size = radius;
    if (!recording_mode()) {
        raster(c, nullptr, &colour);
        return;
    }
    // One colour per column of the grown rectangle that lies on the target.
    const int64_t first = std::max<int64_t>(int64_t(r.x0) - 2, origin_x);
    const int64_t last = std::min<int64_t>(int64_t(r.x1) + 2, int64_t(origin_x) + width);
    const float span = float(r.x1 - r.x0);
    c.ramp_x = int32_t(std::clamp<int64_t>(first, INT32_MIN, INT32_MAX));
    c.ramp_first = uint32_t(draw_list->ramp.size());
    c.ramp_count = uint32_t(std::max<int64_t>(0, last - first));
    for (int64_t x = first; x < last; ++x)
        draw_list->ramp.push_back(colour(clampf((float(x) - float(r.x0) + 0.5f) / span, 0.0f, 1.0f)));
    draw_list->commands.push_back(c);
}

void Canvas::stroke_rect_corners(const Rect& r, const float radii[4], float width_, Color color) {
    if (r.empty()) return;
    DrawCommand c = command(DrawKind::Stroke);
    c.rect = r;
    std::copy(radii, radii + 4, c.radii);
    c.width = width_;
    c.color = color;
    emit(c);
}

void Canvas::stroke_rect(const Rect& r, float radius, float width_, Color color) {
    const float radii[4] = {radius, radius, radius, radius};
    stroke_rect_corners(r, radii, width_, color);
}

void Canvas::fill_circle(int32_t cx, int32_t cy, float radius, Color color) {
    DrawCommand c = command(DrawKind::Circle);
    c.a = float(cx);
    c.b = float(cy);
    c.size = radius;
    c.color = color;
    emit(c);
}

void Canvas::stroke_circle(int32_t cx, int32_t cy, float radius, float width_, Color color) {
    DrawCommand c = command(DrawKind::Ring);
    c.a = float(cx);
    c.b = float(cy);
    c.size = radius;
    c.width = width_;
    c.color = color;
    emit(c);
}

void Canvas::line(float x0, float y0, float x1, float y1, float width_, Color color) {
    if (!(width_ / 2 > 0)) return;
    DrawCommand c = command(DrawKind::Line);
    c.a = x0;
    c.b = y0;
    c.c = x1;
    c.d = y1;
    c.width = width_;
    c.color = color;
    emit(c);
}

void Canvas::stroke_ellipse(float cx, float cy, float dir_x, float dir_y, float rx, float ry, float width_,
                            Color color) {
    if (!(rx > 0) || !(ry > 0)) return;
    DrawCommand c = command(DrawKind::EllipseRing);
    c.a = cx;
    c.b = cy;
    c.c = dir_x;
    c.d = dir_y;
    c.rx = rx;
    c.ry = ry;
    c.width = width_;
    c.color = color;
    emit(c);
}

void Canvas::shadow(const Rect& r, float radius, float blur, Color color) {
    if (r.empty() || !(blur > 0)) return;
    DrawCommand c = command(DrawKind::Shadow);
    c.rect = r;
    c.size = radius;
    c.blur = blur;
    c.color = color;
    emit(c);
}

void Canvas::draw_mask(int32_t x, int32_t y, PixelView mask, Color color) {
    if (!mask.valid_mask()) return;
    DrawCommand c = command(DrawKind::Mask);
    c.a = float(x);
    c.b = float(y);
    c.pixels = mask.pixels;
    c.pixel_width = mask.width;
    c.pixel_height = mask.height;
    c.color = color;
    emit(c);
}

void Canvas::draw_picture(const Rect& r, PixelView picture, float opacity, const float radii[4]) {
    if (r.empty() || !picture.valid_picture() || !(opacity > 0)) return;
    DrawCommand c = command(DrawKind::Picture);
    c.rect = r;
    c.opacity = opacity;
    std::copy(radii, radii + 4, c.radii);
    c.pixels = picture.pixels;
    c.pixel_width = picture.width;
    c.pixel_height = picture.height;
    emit(c);
}

void Canvas::diamond(float cx, float cy, float size_, Color fill, Color outline, float outline_width) {
    DrawCommand c = command(DrawKind::Diamond);
    c.a = cx;
    c.b = cy;
    c.size = size_;
    c.width = outline_width;
    c.color = fill;
    c.color2 = outline;
    emit(c);
}

void Canvas::replay(const DrawList& list) {
    const Rect saved_clip = clip;
    DrawList* saved_list = std::exchange(draw_list, nullptr);
    for (const DrawCommand& c : list.commands) {
        if (c.kind > uint8_t(DrawKind::Diamond)) continue;
        // Within the target's own clip too, as drawing there directly is.
        clip = intersect(saved_clip, c.clip);
        raster(c, c.kind == uint8_t(DrawKind::Gradient) ? &list.ramp : nullptr, nullptr);
    }
    clip = saved_clip;
    draw_list = saved_list;
}

void dashed_border(Canvas& canvas, const Rect& r, int32_t width, Color base, Color dash_colour, int32_t dash,
                   int32_t phase) {
    if (r.empty() || width <= 0 || dash <= 0 || dash > INT32_MAX / 2) return;
    canvas.stroke_rect(r, 0, float(width), base);
    const int32_t period = 2 * dash;
    int32_t pos = (period + phase % period) % period;
    struct Edge {
        int32_t sx, sy, dx, dy, length;
    };
    const Edge edges[4] = {{r.x0, r.y0, 1, 0, r.x1 - r.x0},
                           {r.x1, r.y0, 0, 1, r.y1 - r.y0},
                           {r.x1, r.y1, -1, 0, r.x1 - r.x0},
                           {r.x0, r.y1, 0, -1, r.y1 - r.y0}};
    for (const Edge& e : edges) {
        for (int32_t o = 0; o < e.length;) {
            const int32_t seg = std::min((pos < dash ? dash : period) - pos, e.length - o);
            if (pos < dash) {
                Rect box;
                if (e.dx != 0) {
                    const int32_t a = e.sx + e.dx * o, b = e.sx + e.dx * (o + seg);
                    box.x0 = std::min(a, b);
                    box.x1 = std::max(a, b);
                    box.y0 = e.sy - width / 2;
                    box.y1 = box.y0 + width;
                } else {
                    const int32_t a = e.sy + e.dy * o, b = e.sy + e.dy * (o + seg);
                    box.y0 = std::min(a, b);
                    box.y1 = std::max(a, b);
                    box.x0 = e.sx - width / 2;
                    box.x1 = box.x0 + width;
                }
                canvas.fill_rect(box, 0, dash_colour);
            }
            o += seg;
            pos = (pos + seg) % period;
        }
    }
}

void set_canvas_text_measure(TextMeasure hook) { g_measure = hook; }
TextMeasure canvas_text_measure() { return g_measure; }
void set_text_margin(int32_t margin) { g_margin = margin; }
int32_t text_margin() { return g_margin; }

int32_t measure_text(uint32_t style, std::u16string_view text, int32_t p, int32_t q) {
    return g_measure ? g_measure(style, text.data(), text.size(), p, q) : 0;
}

int32_t measure_text_padded(uint32_t style, std::u16string_view text, int32_t p, int32_t q) {
    const int32_t w = measure_text(style, text, p, q);
    return w > 0 ? w + 2 * g_margin : 0;
}

void set_text_run_hook(TextRunHook hook) { g_fit_hook = std::move(hook); }
const TextRunHook* text_run_hook() { return g_fit_hook ? &g_fit_hook : nullptr; }

void check_text_run(const TextRun& run) {
    if (!g_fit_hook || run.raw || run.extra != 0) return;
    if (run.text.empty() || !g_measure) return;
    const int32_t w = measure_text(run.style, run.text);
    if (w <= 0) return;
    const int64_t needed = int64_t(w) + 2 * int64_t(g_margin);
    if (needed <= 0) return;
    const int64_t left = std::max(run.x0, run.clip.x0), right = std::min(run.x1, run.clip.x1);
    const int64_t available = right - left;
    if (needed > available)
        g_fit_hook(run, int32_t(std::min<int64_t>(needed, INT32_MAX)),
                   int32_t(std::clamp<int64_t>(available, INT32_MIN, INT32_MAX)), int32_t(left));
}

}  // namespace tarnwick::ui
