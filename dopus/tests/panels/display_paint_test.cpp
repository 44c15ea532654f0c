// The display panel painted over a 1280 x 720 pane: the toolbar along the
// foot of the pane, the open card above its entry, its header and slider
// columns where the card rules put them, and the demo scene card in the
// corner; checked at the laid-out rectangles and at pixels. Set
// TW_PANEL_PNG to a path to write the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "display_test_cards.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/panel_text/panel_text.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/demo_scene_card.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/stepper.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

constexpr int32_t kW = 1280, kH = 720;
constexpr uint8_t kBackground = 30;

int32_t seven_a_char(uint32_t, const char16_t*, size_t n, int32_t, int32_t) { return int32_t(n) * 7; }

// Real lettering when the faces are there, else a box per run.
struct Lettering {
    bool faces = false;
    Lettering() {
        panel_text::start_panel_text();
        faces = panel_text::wait_for_panel_text(20000);
        ui::set_canvas_text_measure(faces ? &panel_text::measure_panel_text : &seven_a_char);
        ui::set_text_margin(2);
    }
    ~Lettering() {
        ui::set_canvas_text_measure(nullptr);
        ui::set_text_margin(0);
    }
    void letter(ui::Canvas& canvas, const ui::TextRun& run) const {
        if (faces) {
            panel_text::letter_text_run(canvas, run, 2);
            return;
        }
        const ui::Rect saved = canvas.clip;
        canvas.clip = ui::intersect(canvas.clip, run.clip);
        const int32_t mid = (run.y0 + run.y1) / 2;
        canvas.fill_rect({run.x0 + 2, mid - 4, run.x0 + 2 + int32_t(run.text.size()) * 6, mid + 4}, 1, run.color);
        canvas.clip = saved;
    }
};

// The print-bed card with a little of everything a card holds.
std::unique_ptr<ui::Card> print_bed_content(const ui::Theme& theme) {
    auto card = make_card_frame(false);
    card->content->add(make_label(u"WILL IT FIT", 2))->fixed_height = 28;
    card->content->add(make_stat_row(u"Machine"));
    card->content->add(make_stat_row(u"Size"))->value = u"120 × 80 × 45 mm";
    card->content->add(make_label(u"SCALE", 2))->fixed_height = 22;
    card->content->add(make_slider(299010, u"Print X", 1, 2000, kAmber, [](float v) {
        return std::u16string(u"") + char16_t(u'0' + int32_t(v) % 10) + u" mm";
    }))->value = 120;
    card->content->add(make_slider(299011, u"Print Y", 1, 2000, kBlue, nullptr))->value = 80;
    ui::Grid* units = add_choice_row(theme, *card->content, u"Units");
    for (int32_t i = 0; i < 4; ++i) units->add(make_tile(0x2F000 + i, i == 0 ? u"mm" : (i == 1 ? u"cm" : u"in")));
    units->selected_id = 0x2F000;
    auto* t = card->content->add(std::make_unique<ui::Toggle>());
    t->id = 447;
    t->label = u"Show the build volume";
    t->on = true;
    t->fixed_height = 32;
    card->content->add(make_button(448, u"Fit to the machine", true));
    return card;
}

struct Pane {
    Lettering lettering;
    DisplayPanel panel;
    DemoSceneCard demo;
    CardSheet* card = nullptr;
    std::vector<uint8_t> px = std::vector<uint8_t>(size_t(kW) * kH * 4, kBackground);

    Pane() {
        test_cards::remove_card(panel, 443);
        card = panel.add_card(443, u"Will it fit the machine", 340, print_bed_content(panel.toolbar_root.theme));
        test_cards::add_every_card(panel);
        panel.set_mode(1);
        panel.toggle_popup(443);
        panel.layout(kW, kH);
        demo.layout(kW, kH);
        for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
        ui::Canvas canvas = ui::Canvas::over(px.data(), kW, kH);
        ui::PaintOutput out;
        panel.paint(canvas, out);
        demo.paint(canvas, out);
        for (const ui::TextRun& run : out.runs) lettering.letter(canvas, run);
    }

    const uint8_t* at(int32_t x, int32_t y) const { return &px[(size_t(y) * kW + x) * 4]; }
    bool background(int32_t x, int32_t y) const {
        const uint8_t* p = at(x, y);
        return p[0] == kBackground && p[1] == kBackground && p[2] == kBackground;
    }
};

TEST(DisplayPaint, LaysOutAndPaintsOverTheMiddlePane) {
    const Pane p;
    const ui::Theme& theme = p.panel.toolbar_root.theme;
    if (const char* path = std::getenv("TW_PANEL_PNG")) {
        const std::vector<uint8_t> png = encode_png(p.px, kW, kH, png_alpha_opaque);
        if (FILE* f = std::fopen(path, "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }

    // The toolbar: centred along the foot, 16 px above the bottom edge.
    const ui::Rect bar = p.panel.toolbar->rect;
    EXPECT_EQ(bar.y1, kH - 16);
    EXPECT_EQ(bar.width(), p.panel.toolbar->bar_width(theme));
    EXPECT_LE(std::abs((bar.x0 + bar.x1) - kW), 1);
    EXPECT_EQ(bar.height(), p.panel.toolbar->height(theme, bar.width()));
    // Only what the print mode offers is laid out: the print cards' entries
    // are there, the look cards' are not.
    EXPECT_TRUE(p.panel.sheet(443)->entry->visible);
    EXPECT_FALSE(p.panel.sheet(13)->entry->visible);

    // The open card: grouped (16 px wider than asked), its bottom 16 px above
    // the toolbar, centred on its entry within 16 px of the pane's sides.
    ASSERT_TRUE(p.card->shown);
    const ui::Rect card = p.card->root.root->rect;
    EXPECT_EQ(p.card->width, 356);
    EXPECT_EQ(card.width(), 356);
    EXPECT_EQ(card.y1, bar.y0 - 16);
    const ui::Rect entry = p.card->entry->rect;
    EXPECT_EQ(card.x0, card_x(entry.x0, entry.x1, kW - 16, 356));
    EXPECT_GE(card.x0, 16);
    EXPECT_LE(card.x1, kW - 16);
    EXPECT_GE(card.y0, 16);
    // The heading moved into the header row; the header's buttons are 28 wide.
    EXPECT_EQ(p.card->title_label, nullptr);
    ASSERT_NE(p.card->close_button, nullptr);
    EXPECT_EQ(p.card->close_button->rect.width(), 28);
    EXPECT_EQ(p.card->defaults_button->rect.width(), 28);
    EXPECT_LE(p.card->close_button->rect.x1, card.x1 - theme.card_inset[2]);
    EXPECT_GE(p.card->header_row->rect.y0, card.y0 + theme.card_inset[1]);
    // Slider rows: 72 px label column, 78 px value column.
    auto* slider = dynamic_cast<ui::Slider*>(ui::find_widget(p.card->root.root.get(), 299010));
    ASSERT_NE(slider, nullptr);
    const ui::Rect track = slider->track_rect(p.card->root.theme);
    const int32_t knob_room = theme.knob_radius_pressed + theme.control_gap / 2;
    EXPECT_EQ(track.x0 - slider->rect.x0, 72 + knob_room);
    EXPECT_EQ(slider->rect.x1 - track.x1, 78 + knob_room);

    // The demo scene card in the top-left corner.
    ASSERT_TRUE(p.demo.shown);
    const ui::Rect demo = p.demo.shown_rect();
    EXPECT_EQ(demo.x0, 16);
    EXPECT_EQ(demo.y0, 16);
    EXPECT_EQ(demo.x1, 576);

    // Pixels: the card, the toolbar and the demo card are painted; the pane
    // far from all three is untouched.
    EXPECT_FALSE(p.background((card.x0 + card.x1) / 2, card.y0 + 4));
    EXPECT_FALSE(p.background(bar.x0 + bar.height() / 2, (bar.y0 + bar.y1) / 2));
    EXPECT_FALSE(p.background(demo.x0 + 4, (demo.y0 + demo.y1) / 2));
    EXPECT_TRUE(p.background(kW - 4, kH / 3));
    EXPECT_TRUE(p.background(kW / 2, demo.y1 + 40));
    // The emphasised button is filled with the accent.
    const ui::Widget* fit = ui::find_widget(p.card->root.root.get(), 448);
    ASSERT_NE(fit, nullptr);
    const uint8_t* accent = p.at(fit->rect.x0 + 6, fit->rect.y0 + fit->rect.height() / 2);
    EXPECT_GT(int(accent[2]), int(accent[0]) + 60);  // red well above blue
}

}  // namespace
