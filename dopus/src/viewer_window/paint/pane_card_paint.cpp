#include "tarnwick/viewer/pane_card_paint.h"

#include <utility>

#include "tarnwick/panel_text/panel_text.h"

namespace tarnwick::dopus {

CanvasRegion::CanvasRegion(ui::Canvas canvas, Present present)
    : canvas_(canvas), present_(std::move(present)) {}

ui::Canvas& CanvasRegion::canvas() {
    ++taken_;
    return canvas_;
}

void CanvasRegion::present(const ui::PaintOutput& output) {
    if (present_) {
        present_(canvas_, output);
        return;
    }
    if (!canvas_.pixels) return;  // a recording canvas letters nothing itself
    // The margin the layout measured the runs with, as the GPU path letters them.
    for (const ui::TextRun& run : output.runs) panel_text::letter_text_run(canvas_, run, ui::text_margin());
}

}  // namespace tarnwick::dopus
