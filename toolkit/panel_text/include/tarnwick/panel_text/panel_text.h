// The panel text: the panels' own lettering. The UI faces ("Segoe UI" and
// "Segoe UI Semibold") are read once per process, multi-channel signed
// distance glyphs are baked from them on a background worker and packed into
// 1024 x 1024 atlas pages, and each finished batch is published as an
// immutable snapshot that any thread reads without a lock. Measuring and
// lettering (CPU into a canvas, or glyph quads for the GPU renderer) work
// from the snapshot they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::panel_text {

// Starts the baking once per process; later calls do nothing. When the
// worker cannot start, logs "panel text: the worker could not start; the
// panels letter nothing" and the panel text is failed for good.
void start_panel_text();

// Replaces the function run on the worker thread after each published
// batch; an empty function removes it.
using ReadyCallback = void (*)();
void set_panel_text_ready_callback(ReadyCallback callback);

// True once the first bake has been published.
bool panel_text_ready();

// Batches published so far (0 before the first bake).
uint64_t panel_text_generation();

// Waits until the baking is idle: ready, no worker running and every posted
// request drained. False when the time ran out first, and false at once when
// the panel text has failed (see panel_text_failure).
bool wait_for_panel_text(int64_t milliseconds);

// The program's end: the bake stops at its next glyph (the rest stay
// unbaked, and no request is taken after) and its worker is waited for, at
// most limit_ms; true when none runs. The start adds it to the program's end
// (end_program_threads), so that a short run (a mode without a window) does
// not end in the middle of the bake's threads, nor wait for the whole bake.
bool stop_panel_text(uint32_t limit_ms);

// Empty while the panel text works; otherwise the reason it letters nothing
// ("panel text: segoeui.ttf could not be opened; the panels letter nothing").
std::string panel_text_failure();

// The family name of the regular face in use, read from the face's own name
// table ("Open Sans" where the system substitutes it); empty before the faces
// are open.
std::string panel_text_face_name();

// The pixel buffers of the current snapshot's pages (1024 x 1024 texels, 4
// bytes a texel, rows from the top), in page order; empty without a snapshot.
// A changed page is a different buffer.
std::vector<std::shared_ptr<const std::vector<uint8_t>>> panel_text_pages();

// Pixel size (height of the face's line from descender to ascender) and face
// slot of a text style: 0 -> (15, 0), 1 -> (15, 1), 2 -> (12, 1), 3 -> (15, 0),
// 4 -> (19, 0), any other -> (15, 0).
std::pair<int32_t, uint32_t> text_style_face(uint32_t style);

// Width in whole pixels of a UTF-16 text in a style; 0 for an empty text or
// while no face is open. Fits the canvas's text-measure hook (the two further
// values are ignored). May request glyphs the current snapshot lacks.
int32_t measure_panel_text(uint32_t style, const char16_t* text, size_t length, int32_t p = 0, int32_t q = 0);

// Letters one run into a rasterising canvas, with `margin` pixels of room on
// each side; nothing before the first bake is published.
void letter_text_run(ui::Canvas& canvas, const ui::TextRun& run, int32_t margin);

// One glyph for the GPU renderer, which reads the fields in this order.
struct GlyphQuad {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // canvas pixels
    uint16_t page = 0, x = 0, y = 0, w = 0, h = 0;  // atlas rectangle
    float pixel_range = 0;  // distance range in canvas pixels
    uint8_t light = 0;      // 1: gamma 1.8 for light text on dark
    ui::Color color;
    int32_t clip[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

// Appends the run's glyphs as quads (the same rectangles letter_text_run
// draws); nothing before the first bake is published.
void quad_text_run(const ui::TextRun& run, int32_t margin, std::vector<GlyphQuad>& quads);

}  // namespace tarnwick::panel_text
