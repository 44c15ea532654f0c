// What the window keeps for the image panel over a picture pane: the
// analyses of the shown picture (each made once for the picture's
// generation), its mip chain, and where the pointer was last seen over the
// pane for the pixel readout.
#pragma once

#include <cstdint>

#include "tarnwick/image/analysis/alpha_edges.h"
#include "tarnwick/image/analysis/exposure_analysis.h"
#include "tarnwick/viewer_records/pictures/mip_view.h"

namespace tarnwick::dopus {

struct PicturePanelState {
    uint64_t analysed = 0;  // generation of the picture `analysis` was made for; 0: none
    ExposureAnalysis analysis;
    uint64_t alpha_analysed = 0;  // likewise for `alpha`
    AlphaEdgeReport alpha;
    MipView mips;
    uint64_t hdri_checked = 0;  // generation whose gallery state the HDRI card shows
    uint64_t probes_asked = 0;  // generation the open Probes card asked for; 0 while closed
    // The sliders' values after the last refresh or edit.
    float shown_ev = 0, shown_gamma = 2.2f, shown_speed = 1;
    int32_t pointer_x = 0, pointer_y = 0;  // the last pointer position over the pane
    // The picture enlarged by the Pixels card's filter for the pane, kept
    // for the picture's generation, the filter and the factor it was made
    // with (factor 0: none).
    Image pixel_art;
    uint64_t pixel_art_generation = 0;
    int32_t pixel_art_filter = 0;
    uint32_t pixel_art_factor = 0;
};

}  // namespace tarnwick::dopus
