// The image panel laid out and painted over a 1280 x 720 pane buffer: the
// toolbar centred 16 px above the foot, the 528 x 54 readout band on top of
// it, cards standing 16 px above the band, centred on their buttons and kept
// 16 px inside the pane. Set TW_PANEL_PNG to a path to write the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/ui/histogram.h"

namespace {

using namespace tarnwick::dopus::image;
using namespace tarnwick::dopus::image::image_ids;
using namespace tarnwick::ui;

constexpr int32_t kW = 1280, kH = 720;
constexpr uint8_t kPane = 40;

// Letters a run as a box, 6 px a character, so that text shows where it falls.
void letter_boxes(Canvas& canvas, const TextRun& run) {
    const int32_t w = int32_t(run.text.size()) * 6;
    int32_t x = run.x0 + 2;
    if (run.align == 1) x = run.x0 + (run.x1 - run.x0 - w) / 2;
    if (run.align == 2) x = run.x1 - 2 - w;
    const int32_t mid = (run.y0 + run.y1) / 2;
    const Rect saved = canvas.clip;
    canvas.clip = intersect(run.clip, Rect{run.x0, run.y0, run.x1, run.y1});
    canvas.fill_rect({x, mid - 3, x + w, mid + 3}, 1, run.color);
    canvas.clip = saved;
}

std::vector<uint8_t> paint(const ImagePanel& p) {
    std::vector<uint8_t> px(size_t(kW) * kH * 4, kPane);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    Canvas canvas = Canvas::over(px.data(), kW, kH);
    PaintOutput out;
    p.paint(canvas, out);
    p.paint_tooltip(canvas, out);
    for (const TextRun& run : out.runs) letter_boxes(canvas, run);
    return px;
}

bool pane_at(const std::vector<uint8_t>& px, int32_t x, int32_t y) {
    const size_t i = (size_t(y) * kW + size_t(x)) * 4;
    return px[i] == kPane && px[i + 1] == kPane && px[i + 2] == kPane;
}

int32_t centre(const Rect& r) { return (r.x0 + r.x1) / 2; }

// A panel in Light mode with its Analyse card open and a histogram filled.
struct LightPanel {
    ImagePanel p;
    LightPanel() {
        p.set_light_availability(true, false, u"");
        p.set_mode(1);
        p.set_zoom(0.5f);
        const float value[4] = {0.18f, 0.2f, 0.25f, 1};
        p.set_pixel(true, 640, 360, value);
        p.histogram->bins.assign(kHistogramBins, 0);
        p.histogram->bar_colours.clear();
        for (int32_t i = 0; i < kHistogramBins; ++i) {
            const double d = (i - 64) / 12.0;
            p.histogram->bins[size_t(i)] = uint32_t(10000 * std::exp(-d * d));
            p.histogram->bar_colours.push_back(rgb(i < 40 ? 0x3987E5 : i < 90 ? 0x9CA0A8 : 0xE26A60, 1.0f));
        }
        p.histogram->marker_a = histogram_position(0.002f);
        p.histogram->marker_b = histogram_position(6.0f);
        p.set_toolbar_state(true);
        p.toggle_popup(kAnalyseCard, 0);
        p.layout(kW, kH);
    }
};

TEST(ImageLayout, PanelOverA1280x720Pane) {
    LightPanel lp;
    ImagePanel& p = lp.p;
    const Theme& theme = p.root.theme;

    // The toolbar: its natural width, centred, its bottom 16 px above the pane's.
    const Rect bar = p.toolbar->rect;
    const int32_t tw = p.toolbar->bar_width(theme);
    EXPECT_EQ(bar.width(), tw);
    EXPECT_EQ(bar.x0, (kW - tw) / 2);
    EXPECT_EQ(bar.y1, kH - 16);
    EXPECT_EQ(bar.height(), theme.control_size + theme.bar_pad_top + theme.bar_pad_bottom);

    // The readout band: 528 x 54 on the toolbar; the strip (38 px) on its bottom.
    const Rect band = p.readout_rect();
    EXPECT_EQ(band.width(), 528);
    EXPECT_EQ(band.x0, centre(bar) - 264);
    EXPECT_EQ(band.y1, bar.y0);
    EXPECT_EQ(band.height(), 54);
    ASSERT_TRUE(p.readout_placed);
    const Rect strip = p.readout_root.root->rect;
    EXPECT_EQ(strip.y1, bar.y0);
    EXPECT_EQ(strip.height(), 38);
    EXPECT_EQ(strip.x0, band.x0);
    EXPECT_EQ(p.readout_labels[0]->rect.x0, band.x0 + 14);
    EXPECT_EQ(p.readout_labels[0]->rect.height(), 22);
    EXPECT_EQ(p.readout_labels[3]->text, u"R 0.1800  G 0.2000  B 0.2500  A 1.0000");

    // The open card: 320 wide, its foot 16 px above the band, centred on its button.
    ASSERT_TRUE(p.popup_shown());
    const ImageCardSheet* sheet = p.shown_sheet();
    ASSERT_EQ(sheet->id, kAnalyseCard);
    const Rect card = p.popup_rect();
    EXPECT_EQ(card.width(), 320);
    EXPECT_EQ(card.y1, band.y0 - 16);
    EXPECT_EQ(p.card_baseline(), band.y0 - 16);
    EXPECT_EQ(card.x0, centre(sheet->button->rect) - 160);
    EXPECT_EQ(p.histogram->rect.height(), 84);
    EXPECT_EQ(p.histogram->rect.width(), 320 - 28);

    // The band the tooltip may use, and the rectangles a repaint needs.
    const Rect tips = p.tooltip_band();
    EXPECT_EQ(tips.x0, bar.x0 - 40);
    EXPECT_EQ(tips.x1, bar.x1 + 40);
    EXPECT_EQ(tips.y1, band.y0);
    EXPECT_EQ(tips.height(), theme.tooltip_height + theme.tooltip_line);
    const Rect panel = p.panel_rect();
    EXPECT_EQ(panel.x0, std::min(tips.x0, band.x0));
    EXPECT_EQ(panel.y0, tips.y0);
    EXPECT_EQ(panel.y1, bar.y1);
    const Rect covered = p.covered_rect();
    EXPECT_EQ(covered.y0, card.y0);
    EXPECT_EQ(covered.y1, bar.y1);
    p.remember_rects();
    p.close_popup();
    p.layout(kW, kH);
    EXPECT_TRUE(p.popup_rect().empty());
    EXPECT_EQ(p.covered_rect().y0, panel.y0);
    EXPECT_EQ(p.covered_repaint_rect().y0, card.y0);  // still clears where the card was
    EXPECT_EQ(p.popup_repaint_rect().x0, card.x0);

    // Painted: the pane shows around the panel; toolbar, strip and card cover it.
    p.toggle_popup(kAnalyseCard, 0);
    p.layout(kW, kH);
    const std::vector<uint8_t> px = paint(p);
    EXPECT_TRUE(pane_at(px, 10, 10));
    EXPECT_TRUE(pane_at(px, 10, kH - 4));
    EXPECT_TRUE(pane_at(px, centre(card), card.y0 - 30));
    EXPECT_FALSE(pane_at(px, bar.x0 + 3, (bar.y0 + bar.y1) / 2));
    EXPECT_FALSE(pane_at(px, strip.x0 + 4, strip.y0 + 4));
    EXPECT_FALSE(pane_at(px, card.x0 + 4, card.y0 + 20));
    // The tallest histogram bar (bin 64) reaches the top of the well.
    const Rect hist = p.histogram->rect;
    const int32_t x64 = hist.x0 + int32_t(64 * (hist.width() / 128.0));
    const size_t at = (size_t(hist.y0 + 2) * kW + size_t(x64)) * 4;
    EXPECT_GT(px[at + 2], 0x70);

    // A hidden toolbar paints neither itself nor the readout strip.
    p.close_popup();
    p.set_toolbar_state(false);
    p.layout(kW, kH);
    const std::vector<uint8_t> hidden = paint(p);
    EXPECT_TRUE(pane_at(hidden, bar.x0 + 3, (bar.y0 + bar.y1) / 2));
    EXPECT_TRUE(pane_at(hidden, strip.x0 + 4, strip.y0 + 4));

    if (const char* path = std::getenv("TW_PANEL_PNG")) {
        const std::vector<uint8_t> png = tarnwick::encode_png(px, kW, kH, tarnwick::png_alpha_opaque);
        if (FILE* file = std::fopen(path, "wb")) {
            std::fwrite(png.data(), 1, png.size(), file);
            std::fclose(file);
        }
    }
}

TEST(ImageLayout, ReadoutNeedsA560PxPane) {
    ImagePanel p;
    p.set_toolbar_state(true);
    p.layout(559, kH);
    EXPECT_FALSE(p.readout_placed);
    p.layout(560, kH);
    EXPECT_TRUE(p.readout_placed);
    p.set_readout_on(false);
    p.layout(kW, kH);
    EXPECT_FALSE(p.readout_placed);
    // Without the strip, cards still stand on the band above the toolbar.
    EXPECT_EQ(p.card_baseline(), p.toolbar->rect.y0 - 54 - 16);
}

TEST(ImageLayout, CardsKeep16PxInsideThePane) {
    LightPanel lp;
    ImagePanel& p = lp.p;
    p.close_popup();
    // A pane narrower than the toolbar: the tone card's button is near the
    // left edge, the HDRI card's past the right one.
    const int32_t w = 400;
    p.layout(w, kH);
    ASSERT_GT(p.toolbar->bar_width(p.root.theme), w);
    EXPECT_EQ(p.toolbar->rect.x0, 0);
    const Rect tone = p.find_sheet(kToneCard)->root.root->rect;
    const Rect hdri = p.find_sheet(kHdriCard)->root.root->rect;
    ASSERT_TRUE(p.find_sheet(kToneCard)->placed);
    ASSERT_TRUE(p.find_sheet(kHdriCard)->placed);
    EXPECT_EQ(tone.x0, 16);
    EXPECT_EQ(hdri.x1, w - 16);
    // The mode card hangs from the chip, at the left edge too.
    EXPECT_EQ(p.find_sheet(kModeChip)->root.root->rect.x0, 16);
    // The 484 px probes card needs a 516 px pane.
    p.layout(515, kH);
    EXPECT_FALSE(p.find_sheet(kProbesCard)->placed);
    p.layout(516, kH);
    EXPECT_TRUE(p.find_sheet(kProbesCard)->placed);
}

}  // namespace
