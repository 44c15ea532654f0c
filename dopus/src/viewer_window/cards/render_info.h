// What the display panel tells of how the pane is drawn: the pane size its
// capture card works from, whether the traced effects can run, the blocked
// card of a downloaded file, the antialiasing note, the recording formats
// and the SIMPLIFIED RENDER card, whose two texts say what the picture lacks
// and why (features the render helper lost, a model drawn with fewer
// triangles, heavy effects held back while the view moves).
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;
struct LookSettings;

// What the render line is made of.
struct RenderLineFacts {
    // The render helper's lost-feature bits of its last pane frame and its
    // detail text about them.
    uint32_t lost_features = 0;
    std::string detail;
    // A model drawn by pieces: the triangles drawn and the model's total
    // (0: the whole model is drawn).
    uint64_t drawn_triangles = 0, total_triangles = 0;
    // The heavy-effect bits asked (0x4 haze, 0x8 depth of field and soft
    // shadows, 0x10 global illumination), whether the pane holds them back
    // while moving, how many frame intervals it measured and the rate.
    uint32_t heavy_effects = 0;
    bool low_frame_rate = false;
    int32_t frame_intervals = 0;
    double frame_rate = 0;
};

// The line (what the picture is drawn without, ", " between the parts) and
// its tooltip (why); both empty when nothing is left out. The held-back
// effects are named only while the low rate is on and more than three
// intervals were measured.
struct RenderLine {
    std::u16string line, tooltip;
};
RenderLine render_line(const RenderLineFacts& facts);

// A rate or count for a sentence: rounded half up, at least 1.
std::u16string whole_number_text(double value);

// The heavy-effect bits the look asks for: haze 0x4, accumulated depth of
// field and soft shadows 0x8, global illumination 0x10.
uint32_t heavy_effect_bits(const LookSettings& look);

// The traced-effects capability from the render service's state (3 the GPU
// path is off, 2 a device without ray tracing): 2, 1, else 0.
int32_t traced_capability_of(int32_t service_state);

// What the window tells the display panel of how the pane is drawn: the
// render line's facts of the look and the pane's frames (the render
// service's own are read as the line is made), the blocked file (a
// downloaded file's path, else empty) and the inspection messages'
// list-clearing switch.
struct RenderInfoFacts {
    RenderLineFacts line;
    std::u16string blocked_file;
    bool clear_lists = false;
};
RenderInfoFacts render_info_facts(const ViewerState& state);

// The pane's part of it for a pane of width x height: the capture card's
// still sizes, the render service's line and what the pane leaves out (the
// render line with its reduced-detail note, of `window` and the service's
// own). Run when the pane takes a new size too.
void refresh_render_line(const RenderLineFacts& window, DisplayPanel& panel, int32_t pane_width, int32_t pane_height);
// Pushes all of it into the display panel for a pane of width x height
// (before a press on the panel, and after a pane frame lands). While the
// list-clearing switch of the inspection messages is on, the panel's kept
// lists are emptied last.
void refresh_render_info(const RenderInfoFacts& facts, DisplayPanel& panel, int32_t pane_width, int32_t pane_height);

}  // namespace tarnwick::dopus
