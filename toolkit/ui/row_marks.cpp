/*
 * Remembers, for each pixel row, one span known to be the same as in the row above, so that such
 * rows can be found without comparing pixels. A RowMarksScope opens the marks for one canvas on
 * the current thread, and row_marks_of hands them out while it lives. Code that changes pixels has
 * to call forget_row_marks, as copy_rows does, or rows_known_alike would report stale matches.
 */
#include "tarnwick/ui/row_marks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tarnwick::ui {

namespace {

// One set of marks per thread; it points into the scope that opened it.
thread_local RowMarks* g_open = nullptr;

}  // namespace

bool RowMarks::covers(int32_t y, int32_t x0, int32_t x1) const {
    // Row 0 has no row above it to be like, so it never holds a mark.
    if (y <= 0 || y >= height) return false;
    const Span& s = above[size_t(y)];
    return s.x0 <= x0 && x1 <= s.x1 && x0 < x1;
}

void RowMarks::join(int32_t y, int32_t x0, int32_t x1) {
    if (y <= 0 || y >= height) return;
    x0 = std::max(x0, 0), x1 = std::min(x1, width);
    if (x0 >= x1) return;
    Span& s = above[size_t(y)];
    // Spans that merely touch are merged: 0 .. 10 and 10 .. 20 become 0 .. 20.
    if (s.x0 >= s.x1 || s.x1 < x0 || x1 < s.x0) {
        // One span a row: the wider of two apart is kept.
        if (s.x1 - s.x0 < x1 - x0) s = {x0, x1};
        return;
    }
    s = {std::min(s.x0, x0), std::max(s.x1, x1)};
}

void RowMarks::forget(int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
    y0 = std::max(y0, 0), y1 = std::min(y1, height);
    for (int32_t y = y0; y < y1; ++y) {
        Span& s = above[size_t(y)];
        if (x1 <= s.x0 || s.x1 <= x0) continue;
        // What is left on either side; the wider part is kept.
        const int32_t left = std::max(0, x0 - s.x0), right = std::max(0, s.x1 - x1);
        if (left == 0 && right == 0)
            s = {};
        else if (left >= right)
            s.x1 = x0;
        else
            s.x0 = x1;
    }
}

void RowMarks::forget_all() { std::fill(above.begin(), above.end(), Span{}); }

RowMarksScope::RowMarksScope(const Canvas& canvas) {
    // A scope opened inside another one does nothing, and open_ stays false so that its destructor
    // leaves the outer marks in place.
    if (g_open || !canvas.pixels || canvas.width <= 0 || canvas.height <= 0) return;
    marks_.pixels = canvas.pixels;
    marks_.width = canvas.width;
    marks_.height = canvas.height;
    marks_.above.assign(size_t(canvas.height), RowMarks::Span{});
    g_open = &marks_;
    open_ = true;
}

RowMarksScope::~RowMarksScope() {
    if (open_) g_open = nullptr;
}

// Returns the marks only for the very canvas they were opened for. Asking has a side effect:
// another canvas over the same memory clears them all, because its rows need not line up with the
// marked ones.
RowMarks* row_marks_of(const Canvas& canvas) {
    RowMarks* m = g_open;
    if (!m || !canvas.pixels) return nullptr;
    if (canvas.pixels == m->pixels && canvas.width == m->width && canvas.height == m->height && !canvas.spans)
        return m;
    const auto first = reinterpret_cast<uintptr_t>(m->pixels);
    const auto last = first + uintptr_t(m->width) * uintptr_t(m->height) * 4;
    const auto from = reinterpret_cast<uintptr_t>(canvas.pixels);
    // Two byte ranges overlap when each starts before the other ends.
    if (from < last && from + uintptr_t(canvas.size) > first) m->forget_all();
    return nullptr;
}

void forget_row_marks(const Canvas& canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    RowMarks* m = row_marks_of(canvas);
    if (!m) return;
    auto local = [](int64_t v, int32_t origin) {
        return int32_t(std::clamp<int64_t>(v - origin, -1, int64_t(INT32_MAX) - 1));
    };
    // One row more than was changed, since the row below was compared with the last changed one:
    // changing rows 10 and 11 also drops the mark of row 12.
    m->forget(local(y0, canvas.origin_y), local(int64_t(y1) + 1, canvas.origin_y), local(x0, canvas.origin_x),
              local(x1, canvas.origin_x));
}

// Gives one entry per row from y0 to y1. A 0 means not known, not different, so the caller has to
// treat such a row as new.
std::vector<uint8_t> rows_known_alike(const Canvas& canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    std::vector<uint8_t> alike(size_t(std::max(int64_t(y1) - y0, int64_t(0))), 0);
    const RowMarks* m = row_marks_of(canvas);
    if (!m) return alike;
    const int64_t lx0 = int64_t(x0) - canvas.origin_x, lx1 = int64_t(x1) - canvas.origin_x;
    if (lx0 < 0 || lx1 > m->width) return alike;
    for (size_t i = 0; i < alike.size(); ++i) {
        const int64_t ly = int64_t(y0) + int64_t(i) - canvas.origin_y;
        if (ly > 0 && ly < m->height) alike[i] = m->covers(int32_t(ly), int32_t(lx0), int32_t(lx1)) ? 1 : 0;
    }
    return alike;
}

// Copies whole rows within the canvas's own pixels. Returns false with nothing changed when that
// isn't possible, and the caller then has to draw the rows itself.
bool copy_rows(Canvas& canvas, int32_t x0, int32_t x1, int32_t from, int32_t to, int32_t count) {
    if (!canvas.pixels || canvas.spans || canvas.draw_list || x0 >= x1 || count <= 0) return false;
    const Rect& c = canvas.clip;
    const int64_t first = std::min(from, to), last = int64_t(std::max(from, to)) + count;
    // The copy writes memory directly and passes no clipping, so source and target must both lie
    // wholly inside the clip.
    if (x0 < c.x0 || x1 > c.x1 || first < c.y0 || last > c.y1) return false;
    const int64_t lx0 = int64_t(x0) - canvas.origin_x, lx1 = int64_t(x1) - canvas.origin_x;
    const int64_t ly0 = first - canvas.origin_y, ly1 = last - canvas.origin_y;
    if (lx0 < 0 || lx1 > canvas.width || ly0 < 0 || ly1 > canvas.height) return false;
    const uint64_t stride = uint64_t(canvas.width) * 4, bytes = uint64_t(lx1 - lx0) * 4;
    if (uint64_t(ly1) * stride > canvas.size) return false;
    forget_row_marks(canvas, x0, to, x1, int32_t(int64_t(to) + count));
    uint8_t* base = canvas.pixels + uint64_t(lx0) * 4;
    // Downwards from the last row when the rows copied onto follow the
    // rows copied from, so that overlapping rows are read before written.
    for (int32_t k = 0; k < count; ++k) {
        // From 10 to 12 with 4 rows, the targets are written as 15, 14, 13, 12; going upwards
        // would overwrite row 12 before it was read.
        const int32_t i = to > from ? count - 1 - k : k;
        std::memmove(base + uint64_t(int64_t(to) + i - canvas.origin_y) * stride,
                     base + uint64_t(int64_t(from) + i - canvas.origin_y) * stride, bytes);
    }
    return true;
}

}  // namespace tarnwick::ui
