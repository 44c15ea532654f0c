// What one root paints, kept as shapes and text runs, and the area where
// two such recordings differ: the place a repaint must cover after an
// input changed the root, found from what is painted rather than from the
// widgets' fields, so no kind of widget can be overlooked.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tarnwick/ui/canvas.h"
#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

struct PaintedForm {
    DrawList list;
    PaintOutput text;
    // One content hash per command (0 for shapes without pixels), so a
    // picture rewritten in place counts as changed.
    std::vector<uint64_t> pixel_hashes;
    Rect bounds;  // the root's rectangle when recorded
    bool valid = false;
};

// Records the root's paint over a target of width x height.
void record_root(const WidgetRoot& root, int32_t width, int32_t height, PaintedForm& out);
// Records what `paint` draws over a target of width x height, with `bounds`
// as the recording's rectangle.
void record_paint(const std::function<void(Canvas&, PaintOutput&)>& paint, int32_t width, int32_t height,
                  const Rect& bounds, PaintedForm& out);

// True when both recordings are valid, have the same rectangle and hold the
// same shapes (pictures by their content) and the same text runs in the same
// order: they paint the same pixels over the same target.
bool same_paint(const PaintedForm& a, const PaintedForm& b);

// The pixels one recorded shape or run can touch (within its clip).
Rect command_box(const DrawCommand& c);
Rect run_box(const TextRun& run);

// The union of the boxes of every shape and run that the two recordings
// do not share in the same order (the common start and end are skipped),
// and both rectangles whole when either recording is missing or the root
// moved. Empty when they paint the same.
Rect changed_area(const PaintedForm& before, const PaintedForm& after);

// The same area as separate parts: where both recordings hold as many
// shapes (or runs), each pair that differs gives its own old and new box,
// so a playhead that moved and a time label that changed are two small
// parts, not the box around both. Parts that meet are joined; more than
// `most` become one. Empty when they paint the same.
std::vector<Rect> changed_parts(const PaintedForm& before, const PaintedForm& after, size_t most = 8);

}  // namespace tarnwick::ui
