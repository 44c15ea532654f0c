#include "viewer_window/paint/gpu_frames.h"

#include <algorithm>

#include "tarnwick/base/log.h"
#include "tarnwick/gpu_ui/presenter.h"
#include "tarnwick/viewer/pane_card_paint.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/paint/pane_message_band.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/paint/print_bed.h"
#include "viewer_window/paint/sprite_preview_paint.h"
#include "viewer_window/pane/capture_region.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// The cards' region on a recording canvas: each card's text runs join the
// frame after the commands recorded before them.
class RecordingRegion : public PaintRegion {
public:
    RecordingRegion(gpu_ui::PresentFrame& frame, int32_t width, int32_t height)
        : frame_(frame), canvas_(ui::Canvas::recording(&frame.list, width, height)) {}
    ui::Canvas& canvas() override { return canvas_; }
    void present(const ui::PaintOutput& output) override {
        for (const ui::TextRun& run : output.runs) {
            frame_.runs.push_back(run);
            frame_.run_positions.push_back(uint32_t(frame_.list.commands.size()));
        }
    }

private:
    gpu_ui::PresentFrame& frame_;
    ui::Canvas canvas_;
};

}  // namespace

bool gpu_panel_usable(const gpu_ui::Presenter& presenter, const PaneFrameState& frame) {
    return presenter.ready() && !frame.presenter_stopped;
}

bool gpu_ui_wanted(gpu_ui::Presenter& presenter, PaneFrameState& p, HWND window) {
    const gpu_ui::GpuUiChoice choice = gpu_ui::gpu_ui_choice();
    if (choice == gpu_ui::GpuUiChoice::cpu) return false;
    if (choice != gpu_ui::GpuUiChoice::forced && !IsWindowVisible(window)) return false;
    if (p.presenter_failed || p.presenter_stopped) return false;
    if (!p.presenter_started) {
        p.presenter_started = 1;
        if (!presenter.start(window, VWM_PRESENTER)) {
            p.presenter_failed = true;
            TW_WARN("viewer: the GPU panel presenter could not start; the pane paints on the CPU");
            return false;
        }
    }
    return gpu_panel_usable(presenter, p);
}

std::unique_ptr<gpu_ui::PresentFrame> build_pane_frame(ViewerState& s, HWND window, int32_t width, int32_t height,
                                                       uint64_t now_ms, bool* cards) {
    if (width <= 0 || height <= 0) return nullptr;
    // The pane stands at the top left; the panel's docks take the rest.
    int32_t pane_w = width, pane_h = height;
    pane_area_of(s, width, height, pane_w, pane_h);
    const PaneContent content = pane_content(s, window, pane_w, pane_h, now_ms);
    auto frame = gpu_ui::new_present_frame();
    frame->width = width;
    frame->height = std::max(pane_h, height);
    frame->background = kPaneBackground;
    frame->text_margin = ui::text_margin();
    if (content.picture) {
        frame->pane.pixels = content.picture;
        frame->pane.width = content.picture_width;
        frame->pane.height = content.picture_height;
        frame->pane.serial = content.picture_serial;
        frame->pane.rect = ui::Rect{0, 0, pane_w, pane_h};
    }
    RecordingRegion region(*frame, width, frame->height);
    // The last sprite-sheet preview over the model, in the panel's 2D mode.
    if (content.picture) paint_sprite_preview(s, region, pane_w, pane_h);
    // The capture region's frame over the model or the picture.
    if (content.picture) paint_capture_region(s, region, pane_w, pane_h, now_ms);
    // The printer's bed labels over the model.
    if (content.picture) paint_print_bed_labels(s, region, pane_w, pane_h);
    // The pane's own notice, in a band along its bottom edge.
    paint_pane_message(s, region, pane_w, pane_h);
    note_painted_overlays(s.repaint, painted_overlays(s, window, pane_w, pane_h));
    paint_hosted_panel(s, width, height, region);
    const int32_t card_w = pane_w > 0 ? pane_w : width, card_h = pane_h > 0 ? pane_h : height;
    if (content.demo_card) paint_pane_card(s.demo_card, card_w, card_h, region);
    if (content.status_card) paint_pane_card(s.cannot_open_card, card_w, card_h, region);
    if (cards) *cards = content.demo_card || content.status_card;
    return frame;
}

bool post_panel_frame(ViewerState& s, HWND window, const RECT* paint) {
    int32_t width = 0, height = 0;
    if (!client_size(window, width, height)) return false;
    bool cards = false;
    std::unique_ptr<gpu_ui::PresentFrame> frame = build_pane_frame(s, window, width, height, GetTickCount64(), &cards);
    if (!frame) return false;
    // What a partial paint may leave as it was: the same picture in the same
    // pane of the same frame, no card over it (cards animate and follow the
    // pane's size), as the CPU path's partial composition asks.
    PaneFrameState& p = s.pane_frame;
    const bool same = p.gpu_last_posted && !cards && !p.gpu_last_cards && frame->width == p.gpu_last_width &&
                      frame->height == p.gpu_last_height && frame->pane.rect.x1 == p.gpu_last_pane_w &&
                      frame->pane.rect.y1 == p.gpu_last_pane_h;
    const ui::Rect part = paint ? ui::intersect(ui::Rect{int32_t(paint->left), int32_t(paint->top),
                                                         int32_t(paint->right), int32_t(paint->bottom)},
                                                ui::Rect{0, 0, frame->width, frame->height})
                                : ui::Rect{};
    // A new pane picture may come in part when the part holds the pane.
    const ui::Rect& pane = frame->pane.rect;
    const bool picture_kept = frame->pane.serial == p.gpu_last_serial ||
                              (part.x0 <= pane.x0 && part.y0 <= pane.y0 && part.x1 >= pane.x1 && part.y1 >= pane.y1);
    if (paint && same && picture_kept) {
        const bool whole = part.x0 <= 0 && part.y0 <= 0 && part.x1 >= frame->width && part.y1 >= frame->height;
        // An empty paint rectangle changes nothing: a one-pixel part keeps
        // the presenter's rule that empty means the whole frame.
        frame->changed = whole ? ui::Rect{} : part.empty() ? ui::Rect{0, 0, 1, 1} : part;
    }
    p.gpu_last_posted = true;
    p.gpu_last_cards = cards;
    p.gpu_last_width = frame->width;
    p.gpu_last_height = frame->height;
    p.gpu_last_serial = frame->pane.serial;
    p.gpu_last_pane_w = frame->pane.rect.x1;
    p.gpu_last_pane_h = frame->pane.rect.y1;
    if (!frame->changed.empty()) ++p.gpu_partial_frames;
    s.presenter.fit_surface(frame->width, frame->height);
    if (HWND surface = s.presenter.surface(); surface && !IsWindowVisible(surface)) ShowWindow(surface, SW_SHOWNA);
    s.presenter.post_frame(std::move(frame));
    ++s.pane_frame.gpu_frames_posted;
    return true;
}

void on_presenter_lost(gpu_ui::Presenter& presenter, PaneFrameState& frame, HWND window) {
    if (frame.presenter_stopped && !presenter.surface()) return;
    presenter.stop();
    frame.presenter_stopped = true;
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
