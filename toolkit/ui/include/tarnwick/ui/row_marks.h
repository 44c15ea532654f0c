// Rows known alike without reading them. While a RowMarksScope is open over
// a canvas's pixels, the canvas notes, from what it draws, which rows hold
// the same bytes as the row above over a span of columns: a fill whose rows
// blend alike keeps the marks of the rows it covers, a fill that found a
// row alike by comparing marks it, and any drawing it cannot reason about
// clears the marks of the rows it reaches. A tall fill over marked rows then
// blends one row of a run and copies it down without comparing. A dock is a
// stack of such fills (its card, the lane bands, the range shade).
//
// The scope promises that, while it is open, the pixels change only through
// canvases over them; a canvas over part of the same bytes with another
// geometry, or one noting its blends, clears every mark.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::ui {

struct RowMarks {
    // Columns x0..x1-1 of a buffer row (the canvas's origin removed).
    struct Span {
        int32_t x0 = 0, x1 = 0;
    };

    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    // above[y]: row y's bytes equal row y - 1's over this span.
    std::vector<Span> above;

    // Whether row y is known to equal the row above over x0..x1-1.
    bool covers(int32_t y, int32_t x0, int32_t x1) const;
    // Row y now equals the row above over x0..x1-1 too.
    void join(int32_t y, int32_t x0, int32_t x1);
    // Rows y0..y1-1 may differ from the rows above them over x0..x1-1.
    void forget(int32_t y0, int32_t y1, int32_t x0, int32_t x1);
    void forget_all();
};

// Opens marks over the canvas's pixels for this thread. A scope opened while
// another is open does nothing.
class RowMarksScope {
public:
    explicit RowMarksScope(const Canvas& canvas);
    ~RowMarksScope();
    RowMarksScope(const RowMarksScope&) = delete;
    RowMarksScope& operator=(const RowMarksScope&) = delete;

private:
    RowMarks marks_;
    bool open_ = false;
};

// The open marks when they are this canvas's own (same bytes and geometry, no
// blend notes); null otherwise. A canvas over the marked bytes that is not
// their own clears them.
RowMarks* row_marks_of(const Canvas& canvas);

// Clears the marks of the canvas's rows y0..y1 (target coordinates, y1 the
// row after the last one touched, whose relation to it changes) over
// x0..x1-1: what a drawing the marks cannot follow calls before it blends.
void forget_row_marks(const Canvas& canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// One flag a row for the canvas's rows y0..y1-1 (target coordinates): set
// when the open marks say the row holds the bytes of the row above over
// x0..x1-1. All clear when the marks are not the canvas's own.
std::vector<uint8_t> rows_known_alike(const Canvas& canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Copies columns x0..x1-1 of the canvas's rows from..from+count-1 onto rows
// to..to+count-1 (target coordinates) and clears the marks of the rows
// copied onto and of the row after them. False, with nothing copied, when
// the canvas has no bytes of its own to write (a recording canvas, one
// noting its blends) or a row or column lies outside its bytes or its clip.
bool copy_rows(Canvas& canvas, int32_t x0, int32_t x1, int32_t from, int32_t to, int32_t count);

}  // namespace tarnwick::ui
