// The display panel painted on the CPU through the window's panel caches
// (state/panel_caches.h), and the process-wide statistics of that cache.
//
// Each paint records the panel first. A docked card whose rectangle,
// shapes and text runs are those of its cache, painted over the same
// pixels, has the stored pixels of its shapes copied back; otherwise its
// shapes are rasterised and stored. The rest of the panel (the timeline
// dock, the bars and cards, the hover bubble) replays its stored blends
// when its shapes and the painted rectangle are those of the cache;
// otherwise its shapes are rasterised with every blend noted, and stored.
// The text runs of all are lettered on every paint, after every shape, in
// the order a plain paint letters them.
#pragma once

#include <cstdint>

#include "tarnwick/viewer/inspection_records.h"

namespace tarnwick::dopus {

struct ViewerState;
class PaintRegion;
class DisplayPanel;
struct PanelCaches;

// Paints the laid-out display panel into the region: through the caches
// when the region's canvas rasterises, plainly (and every cache marked
// invalid) when it records for the GPU path.
void paint_panel_cached(const DisplayPanel& panel, PanelCaches& caches, PaintRegion& region);

// A copy of the statistics: the replays and rasterisations of the panel
// raster with their total milliseconds, and the size of the last
// rasterisation.
PanelPaintStatistics panel_statistics();
// Clears the statistics when either count is not zero.
void reset_panel_statistics();

}  // namespace tarnwick::dopus
