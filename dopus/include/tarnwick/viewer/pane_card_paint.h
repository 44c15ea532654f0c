// The one paint step of the cards drawn over the pane (the demo scene's
// notice card, the pane status card): lay the card out for the pane, and only
// when it then covers a rectangle take the target's canvas, let the card
// paint into it, and hand the collected text runs to the target's present
// step.
#pragma once

#include <cstdint>
#include <functional>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::dopus {

// Where the pane's cards paint: a canvas over the window's CPU pixels (or
// the presenter's recording canvas when one is attached), and the step that
// letters or hands on the text runs the painting collected.
class PaintRegion {
public:
    virtual ~PaintRegion() = default;
    virtual ui::Canvas& canvas() = 0;
    virtual void present(const ui::PaintOutput& output) = 0;
};

// A card offers layout(width, height), shown_rect() (the rectangle it will
// paint; empty when hidden) and paint(canvas, output).
template <typename Card>
void paint_pane_card(Card& card, int32_t pane_width, int32_t pane_height, PaintRegion& target) {
    card.layout(pane_width, pane_height);
    const ui::Rect r = card.shown_rect();
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
    ui::Canvas& canvas = target.canvas();
    ui::PaintOutput output;  // freed on every path out, also when painting throws
    card.paint(canvas, output);
    target.present(output);
}

// A region over a canvas the caller owns; present letters each run into that
// canvas (with the panel text's faces) unless another step is given.
class CanvasRegion : public PaintRegion {
public:
    using Present = std::function<void(ui::Canvas& canvas, const ui::PaintOutput& output)>;
    explicit CanvasRegion(ui::Canvas canvas, Present present = {});
    ui::Canvas& canvas() override;
    void present(const ui::PaintOutput& output) override;
    // Canvases taken so far.
    int32_t canvases_taken() const { return taken_; }

private:
    ui::Canvas canvas_;
    Present present_;
    int32_t taken_ = 0;
};

}  // namespace tarnwick::dopus
