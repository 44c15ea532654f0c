// What the CPU paint keeps of the display panel between paints: the panel's
// raster (its recorded shapes and the blends they made, which re-apply over
// any pane picture) and, for each of the two docked cards, the card's
// recording and the pixels its shapes left (with the pixels they were
// painted over). Text runs are lettered on every paint, after all shapes.
// A paint replays a cache only when the new recording is the same; the GPU
// path records the panel into its frame and marks every cache invalid.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tarnwick/ui/canvas.h"
#include "tarnwick/ui/paint_diff.h"
#include "tarnwick/ui/pictures.h"

namespace tarnwick::dopus {

struct PanelRasterCache {
    bool valid = false;
    int32_t width = 0, height = 0;  // the frame the raster was made in
    ui::Rect clip;                  // the painted rectangle
    ui::PaintedForm form;           // the panel's shapes and runs (docked cards apart)
    ui::BlendSpans spans;           // every blend the shapes made
};

struct DockedCardCache {
    bool valid = false;
    int32_t width = 0, height = 0;  // the frame the card was painted in
    ui::PaintedForm form;           // the card's rectangle, shapes and runs
    ui::Rect box;                   // every pixel the card can touch, within the frame
    std::vector<uint8_t> backdrop;  // the frame's pixels in box before the card
    std::vector<uint8_t> pixels;    // and after its shapes
};

// The docked scene card and the docked notebook.
inline constexpr size_t kDockedCardSlots = 2;

struct PanelCaches {
    PanelRasterCache panel;
    std::array<DockedCardCache, kDockedCardSlots> docked;

    void invalidate() {
        panel.valid = false;
        for (DockedCardCache& d : docked) d.valid = false;
    }
};

}  // namespace tarnwick::dopus
