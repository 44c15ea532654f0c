/*
 * Fits a notice to one line at the pane's bottom edge, then letters it. The fitting touches no
 * canvas and takes its text measure as a parameter; the painter passes the measure of the style it
 * draws with, so the width fitted is the width lettered. An empty band tells the painter to draw
 * nothing.
 */
#include "viewer_window/paint/pane_message_band.h"

#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/pane_card_paint.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr ui::Color kBandFill = ui::rgb(0x16181C, 0.82f);
constexpr ui::Color kBandText = ui::rgb(0xECEEF2, 1);
constexpr uint32_t kBandStyle = 1;

int32_t measure_band_text(std::u16string_view text) { return ui::measure_text(kBandStyle, text); }

bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

PaneMessageBand pane_message_band(std::u16string_view message, int32_t pane_w, int32_t pane_h,
                                  int32_t (*measure)(std::u16string_view text)) {
    PaneMessageBand out;
    if (message.empty() || pane_w < 96 || pane_h < 4 * kPaneMessageBandHeight || !measure) return out;
    std::u16string line(message);
    for (char16_t& c : line)
        if (c < 0x20 || c == 0x7F) c = u' ';
    const int32_t room = pane_w - 2 * kPaneMessagePad;
    if (measure(line) > room) {
        // The longest prefix that fits with the ellipsis after it.
        size_t lo = 0, hi = line.size();
        // Rounding mid up keeps the search moving: with lo 3 and hi 4 it tries 4, where rounding
        // down would try 3 forever. When no character fits beside the ellipsis, lo ends at 0 and
        // the line is the ellipsis alone.
        while (lo < hi) {
            const size_t mid = (lo + hi + 1) / 2;
            std::u16string trial = line.substr(0, mid);
            trial += u'\u2026';
            if (measure(trial) <= room)
                lo = mid;
            else
                hi = mid - 1;
        }
        // A cut just before a low surrogate would leave its high half last, so it moves back one
        // unit.
        if (lo > 0 && lo < line.size() && is_low_surrogate(line[lo])) --lo;
        while (lo > 0 && line[lo - 1] == u' ') --lo;
        line.resize(lo);
        line += u'\u2026';
    }
    out.line = std::move(line);
    out.band = ui::Rect{0, pane_h - kPaneMessageBandHeight, pane_w, pane_h};
    return out;
}

void paint_pane_message(const ViewerState& s, PaintRegion& target, int32_t pane_w, int32_t pane_h) {
    if (s.pane_message.empty()) return;
    const PaneMessageBand b = pane_message_band(utf8_to_utf16(s.pane_message), pane_w, pane_h, measure_band_text);
    // CanvasRegion::canvas() counts its calls, so a pane without a band returns before asking for
    // it.
    if (b.band.x0 >= b.band.x1) return;
    ui::Canvas& canvas = target.canvas();
    ui::ClipScope inside(canvas, ui::Rect{0, 0, pane_w, pane_h});
    canvas.fill_rect(b.band, 0, kBandFill);
    ui::PaintOutput output;
    ui::TextRun run;
    run.x0 = b.band.x0 + kPaneMessagePad;
    run.x1 = b.band.x1 - kPaneMessagePad;
    run.y0 = b.band.y0 + 3;
    run.y1 = b.band.y1 - 3;
    run.text = b.line;
    run.style = kBandStyle;
    run.color = kBandText;
    output.runs.push_back(std::move(run));
    target.present(output);
}

}  // namespace tarnwick::dopus
