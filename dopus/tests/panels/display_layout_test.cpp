// The display panel over a pane: the layout arithmetic at its thresholds,
// whole layouts over small, odd and large panes, input routing sequences,
// the control catalogue's rules and the fixed cards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "display_test_cards.h"
#include "panels/display/panel_layout.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/panels/ids/setups_ids.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/panels/ids/weight_paint_ids.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/icons.h"
#include "tarnwick/ui/menu.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/text_field.h"

namespace tarnwick::dopus {
namespace {

TEST(PanelLayout, DockSizesAtTheirThresholds) {
    struct Case {
        int32_t pane, scene;
    };
    for (const Case& c : {Case{0, 0}, Case{-5, 0}, Case{579, 0}, Case{580, 220}, Case{899, 220}, Case{900, 300},
                          Case{3840, 300}})
        EXPECT_EQ(scene_dock_width_for(c.pane), c.scene) << c.pane;
    struct Tall {
        int32_t pane, user, dock;
    };
    for (const Tall& t : {Tall{379, 0, 0}, Tall{380, 0, 160}, Tall{720, 0, 324}, Tall{2160, 0, 972},
                          Tall{720, 50, 100}, Tall{720, 250, 250}, Tall{720, 900, 500}, Tall{0, 0, 0},
                          Tall{-100, 200, 0}})
        EXPECT_EQ(timeline_dock_height_for(t.pane, t.user), t.dock) << t.pane << " " << t.user;
    // The notebook docks only with 300 px to spare beside the picture's 360.
    EXPECT_EQ(notebook_dock_width_for(659, 0, 0), 0);
    EXPECT_EQ(notebook_dock_width_for(660, 0, 0), 300);
    EXPECT_EQ(notebook_dock_width_for(1920, 300, 0), 460);
    EXPECT_EQ(notebook_dock_width_for(1920, 300, 100), 300);
    EXPECT_EQ(notebook_dock_width_for(1920, 300, 5000), 1260);
}

TEST(PanelLayout, CardWidthsAndHeights) {
    struct Case {
        int32_t id, own, main, width;
    };
    for (const Case& c : {
             Case{99, 628, 700, 628}, Case{99, 628, 500, 468}, Case{99, 628, 320, 0}, Case{99, 628, 336, 304},
             Case{99, 628, 335, 0}, Case{99, 300, 0, 0}, Case{99, 300, -20, 0},
             Case{14, 356, 811, 396}, Case{14, 356, 812, 780},        // the lighting card
             Case{41, 336, 659, 320}, Case{41, 336, 660, 628},        // effects
             Case{297, 336, 659, 320}, Case{297, 336, 1280, 628},     // cartoon
         })
        EXPECT_EQ(card_width_for(c.id, c.own, c.main), c.width) << c.id << " in " << c.main;
    // Too tall: it scrolls in 120 px or more, else it is hidden.
    EXPECT_EQ(card_height_for(400, 500), 400);
    EXPECT_EQ(card_height_for(400, 120), 120);
    EXPECT_EQ(card_height_for(400, 119), 0);
    EXPECT_EQ(card_height_for(0, 500), 0);
}

TEST(PanelLayout, MoreControlsPaging) {
    // 12 controls with room for 5 a page: 5, 5 and 2.
    auto fits_five = [](int32_t, int32_t n) { return n <= 5; };
    EXPECT_EQ(more_controls_per_page(12, fits_five), 5);
    EXPECT_EQ(more_page_count(12, 5), 3);
    // A page is judged by its own rows: with only the first page short of
    // room, 6 a page fails where the later pages would fit.
    auto first_tight = [](int32_t first, int32_t n) { return first == 0 ? n <= 4 : true; };
    EXPECT_EQ(more_controls_per_page(12, first_tight), 4);
    // Nothing fits: one a page; no controls: one page; no endless paging.
    EXPECT_EQ(more_controls_per_page(12, [](int32_t, int32_t) { return false; }), 1);
    EXPECT_EQ(more_controls_per_page(0, [](int32_t, int32_t) { return false; }), 1);
    EXPECT_EQ(more_page_count(0, 0), 1);
    EXPECT_EQ(more_page_count(10, 0), 10);
    EXPECT_EQ(more_page_count(10, 4), 3);
    EXPECT_EQ(more_page_count(10, 99), 1);
}

TEST(PanelLayout, FloatingNotebookAndDraggedCards) {
    // The default place, then a stored rectangle held inside the area.
    const ui::Rect def = floating_notebook_rect({}, 1600, 900);
    EXPECT_EQ(def.x1, 1584);
    EXPECT_EQ(def.y0, 16);
    EXPECT_EQ(def.width(), 560);
    EXPECT_EQ(def.height(), 480);
    const ui::Rect moved = floating_notebook_rect({1500, -50, 1900, 100}, 1600, 900);
    EXPECT_EQ(moved.x1, 1600);
    EXPECT_EQ(moved.y0, 0);
    EXPECT_EQ(moved.height(), 260);
    EXPECT_TRUE(floating_notebook_rect({}, 259, 900).empty());
    EXPECT_TRUE(floating_notebook_rect({}, 900, 0).empty());
    // A card dragged far left comes back to x 0, its offset shrunk to fit.
    int32_t dx = -5000, dy = 0;
    clamp_card_offsets(400, 600, 300, 200, 1280, dx, dy);
    EXPECT_EQ(dx, -400);
    dy = -5000;
    clamp_card_offsets(400, 600, 300, 200, 1280, dx, dy);
    EXPECT_EQ(600 + dy, 216);
    dx = 5000;
    dy = 5000;
    clamp_card_offsets(400, 600, 300, 200, 1280, dx, dy);
    EXPECT_EQ(400 + dx, 980);
    EXPECT_EQ(dy, 0);
}

bool inside(const ui::Rect& r, int32_t w, int32_t h) { return r.x0 >= 0 && r.y0 >= 0 && r.x1 <= w && r.y1 <= h; }

// Every shown surface lies inside the pane and none is turned inside out.
void expect_sane(const DisplayPanel& p, int32_t w, int32_t h, int32_t card) {
    const std::pair<const ui::WidgetRoot*, bool> roots[] = {
        {&p.toolbar_root, p.strip_shown},      {&p.pane_rail_root, p.pane_rail_shown},
        {&p.corner_root, p.corner_shown},      {&p.bones_dock_root, p.paint_rail_shown},
        {&p.snap_dock_root, p.snap_bar_shown}, {&p.room_root, p.notice_shown},
        {&p.notebook_root, p.notebook_laid_out}};
    for (const auto& [root, shown] : roots) {
        if (!shown) continue;
        const ui::Rect r = root->root->rect;
        EXPECT_FALSE(r.empty()) << w << "x" << h << " card " << card;
        EXPECT_TRUE(inside(r, w, h)) << w << "x" << h << " card " << card << ": " << r.x0 << "," << r.y0 << " "
                                     << r.x1 << "," << r.y1;
    }
    // The strip's entries stand on the strip, inside the pane: the ones it
    // has no room for are the MORE card's.
    if (p.strip_shown) {
        const ui::Rect strip = p.toolbar_root.root->rect;
        for (const auto& e : p.toolbar->children) {
            if (!e->visible) continue;
            EXPECT_TRUE(e->rect.x0 >= strip.x0 && e->rect.x1 <= strip.x1 && inside(e->rect, w, h))
                << w << "x" << h << " entry " << e->id << ": " << e->rect.x0 << ".." << e->rect.x1 << " on a strip "
                << strip.x0 << ".." << strip.x1;
        }
    }
    for (const auto& s : p.card_sheets) {
        if (!s->shown) continue;
        const ui::Rect r = s->root.root->rect;
        EXPECT_FALSE(r.empty()) << w << "x" << h << " card " << s->id;
        EXPECT_TRUE(inside(r, w, h)) << w << "x" << h << " card " << s->id << ": " << r.x0 << "," << r.y0 << " "
                                     << r.x1 << "," << r.y1;
    }
}

TEST(PanelLayout, EveryCardOverPanesFromTinyToHuge) {
    DisplayPanel p;
    p.show_everything();
    // Nothing at all for a pane of no size, a negative one or a sliver.
    for (auto [w, h] : {std::pair{0, 0}, std::pair{-10, 500}, std::pair{800, -1}, std::pair{20, 20}}) {
        p.toggle_popup(15);
        p.layout(w, h);
        EXPECT_FALSE(p.strip_shown || p.pane_rail_shown || p.corner_shown || p.notice_shown);
        for (const auto& s : p.card_sheets) EXPECT_FALSE(s->shown) << w << "x" << h;
        EXPECT_TRUE(p.panel_bounds().empty());
        p.close_popup();
    }
    const std::pair<int32_t, int32_t> panes[] = {{200, 150}, {333, 217}, {579, 379}, {580, 380}, {1280, 720},
                                                 {1920, 1080}, {3840, 2160}};
    std::vector<int32_t> ids;
    for (const auto& s : p.card_sheets)
        if (s->id != scene_ids::kCard && s->id != timeline_ids::kCard) ids.push_back(s->id);
    for (auto [w, h] : panes) {
        for (int32_t id : ids) {
            if (p.open_card != id) p.toggle_popup(id);
            p.layout(w, h);
            expect_sane(p, w, h, id);
            // A card that is open is shown or stands behind the notice.
            if (p.open_card == id) { EXPECT_TRUE(p.sheet(id)->shown || p.notice_shown) << id; }
            p.close_popup();
        }
    }
    // The docks with a card open.
    p.toggle_popup(scene_ids::kCard);
    p.toggle_popup(511);
    p.toggle_popup(15);
    p.layout(1920, 1080);
    EXPECT_TRUE(p.scene_docked);
    EXPECT_TRUE(p.timeline_docked);
    EXPECT_EQ(p.main_w, 1920 - 300);
    EXPECT_EQ(p.main_h, 1080 - 486);
    expect_sane(p, 1920, 1080, 15);
    EXPECT_EQ(p.side_dock_width(1920), 300);
}

// Every control of a shown card lies whole across inside each widget that
// clips it (the card scrolls, so its height may cut one), is not squeezed
// to nothing, and a slider keeps a track.
void expect_whole(const ui::Theme& theme, const ui::Widget& w, std::vector<const ui::Widget*>& clips,
                  int32_t card, std::string& fault) {
    if (!w.visible || !fault.empty()) return;
    const ui::Rect r = w.rect;
    const auto say = [&](const char* what) {
        fault = std::string(what) + " in card " + std::to_string(card) + " at " + std::to_string(r.x0) + "," +
                std::to_string(r.y0) + ".." + std::to_string(r.x1) + "," + std::to_string(r.y1) + " (id " +
                std::to_string(w.id) + ")";
    };
    if (w.children.empty() && (w.fixed_width > 0 || w.interactive()) && r.empty()) return say("squeezed away");
    for (const ui::Widget* c : clips) {
        if (r.empty()) break;
        if (r.x0 < c->rect.x0 || r.x1 > c->rect.x1) {
            say("clipped");
            fault += " by " + std::to_string(c->rect.x0) + "," + std::to_string(c->rect.y0) + ".." +
                     std::to_string(c->rect.x1) + "," + std::to_string(c->rect.y1);
            return;
        }
    }
    if (w.fixed_width > 0 && !r.empty() && r.width() < w.fixed_width) return say("narrower than its fixed width");
    if (const auto* slider = dynamic_cast<const ui::Slider*>(&w); slider && slider->track_rect(theme).width() < 48)
        return say("a slider's track shrunk to its knob");
    if (w.clips_children()) clips.push_back(&w);
    for (const auto& child : w.children) expect_whole(theme, *child, clips, card, fault);
    if (w.clips_children()) clips.pop_back();
}

TEST(PanelLayout, EveryCardIsWholeInANarrowPane) {
    DisplayPanel p;
    p.show_everything();
    for (auto [w, h] : {std::pair{640, 480}, std::pair{811, 600}, std::pair{659, 600}}) {
        std::vector<uint8_t> px(size_t(w) * h * 4, 0);
        for (const auto& sheet : p.card_sheets) {
            const int32_t id = sheet->id;
            if (id == scene_ids::kCard || id == timeline_ids::kCard) continue;
            if (p.open_card != id) p.toggle_popup(id);
            p.layout(w, h);
            ui::Canvas canvas = ui::Canvas::over(px.data(), w, h);
            ui::PaintOutput out;
            p.paint(canvas, out);
            if (sheet->shown) {
                std::vector<const ui::Widget*> clips;
                std::string fault;
                expect_whole(sheet->root.theme, *sheet->root.root, clips, id, fault);
                EXPECT_EQ(fault, "") << w << "x" << h;
            }
            p.close_popup();
        }
    }
}

TEST(PanelLayout, SceneDockAndNotices) {
    DisplayPanel p;
    p.show_everything();
    p.toggle_popup(scene_ids::kCard);
    p.layout(579, 600);
    EXPECT_FALSE(p.scene_docked);
    // The scene list wanted but not docked: the notice says why.
    EXPECT_TRUE(p.notice_shown);
    EXPECT_EQ(static_cast<ui::Prose*>(p.room_text)->text, u"This pane is too narrow to open the scene beside the picture.");
    p.layout(580, 600);
    EXPECT_TRUE(p.scene_docked);
    EXPECT_EQ(p.sheet(scene_ids::kCard)->root.root->rect.width(), 220);
    EXPECT_FALSE(p.notice_shown);
    // A 600 px card beside the docked list at 900 px: the list takes the
    // width the card needs.
    p.layout(900, 700);
    ASSERT_TRUE(p.scene_docked);
    EXPECT_EQ(p.main_w, 600);
    p.toggle_popup(419);  // the shots card
    const int32_t own = p.sheet(419)->width;
    if (own + 32 > p.main_w && own + 32 <= p.main_w + 300) {
        EXPECT_TRUE(p.notice_shown);
        EXPECT_EQ(static_cast<ui::Prose*>(p.room_text)->text, u"The scene list is using the width this card needs.");
        EXPECT_TRUE(p.room_close->visible);
    }
    // The confirmation box stands centred over the bottom line.
    p.close_popup();
    p.ask_replace_scene(u"The open scene has changes.");
    p.layout(1280, 720);
    const ui::Rect box = p.replace_root.root->rect;
    EXPECT_EQ(box.width(), 340);
    EXPECT_EQ(box.y1, p.card_bottom);
    p.dismiss_prompt();
    EXPECT_TRUE(p.replace_root.root->rect.empty());
}

// The tone card opened over a 1280x720 pane.
struct OpenCard {
    DisplayPanel p;
    CardSheet* card = nullptr;
    explicit OpenCard(int32_t id = 15, int32_t w = 1280, int32_t h = 720) {
        p.show_everything();
        p.toggle_popup(id);
        p.layout(w, h);
        card = p.sheet(id);
    }
};

// The pane rail's "Stop taking commands" (850) is the hub mark and only
// that: it is listed among the shown controls while the mark is on, and
// showing "Stop the runs" (849) never shows it.
TEST(PanelLayout, TheHubMarkIsThePaneRailsStopButton) {
    DisplayPanel p;
    auto listed = [&p](int32_t id) {
        p.layout(600, 640);
        std::vector<ui::ControlInfo> shown;
        p.collect_shown_controls(shown);
        for (const ui::ControlInfo& c : shown)
            if (c.id == id) return true;
        return false;
    };
    ASSERT_TRUE(listed(toolbar_ids::kDocumentation)) << "the pane rail is not shown at 600 x 640";
    EXPECT_FALSE(listed(850));
    p.set_stop_runs_shown(true);
    EXPECT_FALSE(listed(850)) << "showing the runs' stop showed the hub mark";
    EXPECT_TRUE(p.set_hub_mark(true));
    EXPECT_FALSE(p.set_hub_mark(true)) << "an unchanged mark reported a change";
    EXPECT_TRUE(listed(850));
    EXPECT_TRUE(p.set_hub_mark(false));
    EXPECT_FALSE(listed(850));
}

TEST(PanelRouting, HeaderDragMovesTheCardAndReleaseEndsIt) {
    OpenCard o;
    ASSERT_TRUE(o.card->shown);
    const ui::Rect before = o.card->root.root->rect;
    const ui::Rect head = o.card->header_row->rect;
    const int32_t y = (head.y0 + head.y1) / 2;
    // The title's side of the header, away from its buttons.
    EXPECT_EQ(o.p.press(head.x0 + 4, y), 382);
    EXPECT_TRUE(o.p.mouse_move(head.x0 + 4 - 50, y - 30));
    const ui::Rect moved = o.card->root.root->rect;
    EXPECT_EQ(moved.x0, before.x0 - 50);
    EXPECT_EQ(moved.y0, before.y0 - 30);
    o.p.release(head.x0 - 46, y - 30);
    // Released: further moves leave the card.
    o.p.mouse_move(10, 10);
    EXPECT_EQ(o.card->root.root->rect.x0, moved.x0);
    // Dragged far off: held inside the main area at the next layout.
    EXPECT_EQ(o.p.press(o.card->header_row->rect.x0 + 4, o.card->header_row->rect.y0 + 4), 382);
    o.p.mouse_move(-5000, 5000);
    o.p.release(-5000, 5000);
    o.p.layout(1280, 720);
    EXPECT_EQ(o.card->root.root->rect.x0, 0);
    EXPECT_EQ(o.card->root.root->rect.y1, o.p.card_bottom);
}

TEST(PanelRouting, NotebookEdges) {
    DisplayPanel p;
    p.notebook_open = true;
    p.layout(1600, 900);
    ASSERT_TRUE(p.notebook_laid_out);
    ui::Rect r = p.notebook_root.root->rect;
    EXPECT_EQ(r.width(), 460);
    struct Press {
        int32_t dx;
        bool drags;
    };
    for (const Press& c : {Press{5, true}, Press{0, true}, Press{6, false}, Press{200, false}}) {
        const int32_t code = p.press(r.x0 + c.dx, (r.y0 + r.y1) / 2);
        EXPECT_EQ(p.notebook_dragging(), c.drags) << c.dx;
        EXPECT_EQ(code, c.drags ? 833 : code);
        p.release(r.x0 + c.dx, (r.y0 + r.y1) / 2);
        EXPECT_FALSE(p.notebook_dragging());
    }
    // Dragging the edge left widens it; right narrows it to 300 at least.
    p.press(r.x0 + 2, 400);
    p.mouse_move(r.x0 + 2 - 100, 400);
    EXPECT_EQ(p.notebook_root.root->rect.width(), 560);
    p.mouse_move(r.x0 + 2 + 400, 400);
    EXPECT_EQ(p.notebook_root.root->rect.width(), 300);
    EXPECT_EQ(p.release(r.x0 + 400, 400), 833);

    // Floating: 5 px inside the left edge resizes, stopping 260 px from the
    // right edge; 6 px inside in the title strip moves.
    p.notebook_floating = true;
    p.layout(1600, 900);
    r = p.notebook_root.root->rect;
    p.press(r.x0 + 5, (r.y0 + r.y1) / 2);
    EXPECT_EQ(p.notebook_drag.kind, 3u);
    p.mouse_move(r.x0 + 5 + 5000, (r.y0 + r.y1) / 2);
    EXPECT_EQ(p.notebook_root.root->rect.x0, r.x1 - 260);
    p.release(0, 0);
    p.layout(1600, 900);
    r = p.notebook_root.root->rect;
    p.press(r.x0 + 6, r.y0 + 8);
    EXPECT_EQ(p.notebook_drag.kind, 2u);
    p.mouse_move(r.x0 + 6 - 100, r.y0 + 8 + 50);
    EXPECT_EQ(p.notebook_root.root->rect.x0, r.x0 - 100);
    EXPECT_EQ(p.notebook_root.root->rect.y0, r.y0 + 50);
    p.release(0, 0);
}

TEST(PanelRouting, EscapeInTheNotebookOnlyDropsFocus) {
    DisplayPanel p;
    p.notebook_open = true;
    p.layout(1600, 900);
    ui::Widget* area = ui::find_widget(p.notebook_root.root.get(), 826);
    ASSERT_NE(area, nullptr);
    p.press((area->rect.x0 + area->rect.x1) / 2, (area->rect.y0 + area->rect.y1) / 2);
    p.release((area->rect.x0 + area->rect.x1) / 2, (area->rect.y0 + area->rect.y1) / 2);
    ASSERT_EQ(p.notebook_root.focused_id, 826);
    const ui::Rect before = p.notebook_root.root->rect;
    EXPECT_TRUE(p.on_key(ui::Key::Escape, 0));
    EXPECT_EQ(p.notebook_root.focused_id, 0);
    EXPECT_EQ(p.notebook_root.root->rect.x0, before.x0);
    EXPECT_TRUE(p.notebook_laid_out);
}

TEST(PanelRouting, TooltipAfterHalfASecondAndLeaving) {
    OpenCard o;
    ASSERT_TRUE(o.card->close_button);
    const ui::Rect c = o.card->close_button->rect;
    const int32_t x = (c.x0 + c.x1) / 2, y = (c.y0 + c.y1) / 2;
    EXPECT_FALSE(o.p.hover_tick(x, y, 1000));
    EXPECT_FALSE(o.p.hover_tick(x + 1, y, 1499));
    EXPECT_FALSE(o.p.bubble_shown);
    EXPECT_TRUE(o.p.hover_tick(x, y, 1500));
    EXPECT_TRUE(o.p.bubble_shown);
    EXPECT_EQ(o.p.tooltip->text, u"Close");
    // Moving off the control hides the bubble; coming back starts the wait
    // again.
    const ui::Rect body = o.card->root.root->rect;
    EXPECT_TRUE(o.p.hover_tick(body.x0 + 2, body.y1 - 2, 1600));
    EXPECT_FALSE(o.p.bubble_shown);
    EXPECT_FALSE(o.p.hover_tick(x, y, 1700));
    EXPECT_FALSE(o.p.hover_tick(x, y, 2199));
    EXPECT_TRUE(o.p.hover_tick(x, y, 2200));
    EXPECT_TRUE(o.p.bubble_shown);
    // Leaving the pane clears the hover and the bubble.
    EXPECT_TRUE(o.p.leave());
    EXPECT_FALSE(o.p.bubble_shown);
    EXPECT_FALSE(o.p.tooltip->visible);
}

TEST(PanelRouting, WheelOnTheTurnStepChip) {
    DisplayPanel p;
    p.snap.snap = 1;
    p.layout(1600, 900);
    ASSERT_TRUE(p.snap_bar_shown);
    ui::IconButton* chip = p.rc.snap_steps[1];
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(chip->visible);
    const int32_t x = (chip->rect.x0 + chip->rect.x1) / 2, y = (chip->rect.y0 + chip->rect.y1) / 2;
    struct Case {
        float from;
        int32_t notches;
        float to;
    };
    for (const Case& c : {Case{12, 1, 15}, Case{15, 1, 30}, Case{90, 1, 90}, Case{1, -1, 1}, Case{15, -2, 10},
                          Case{45, -1, 30}}) {
        p.snap.turn_step = c.from;
        EXPECT_TRUE(p.wheel(x, y, c.notches, false));
        EXPECT_EQ(p.snap.turn_step, c.to) << c.from << " " << c.notches;
    }
    p.snap.turn_step = 15;
    EXPECT_FALSE(p.wheel(x, y, 0, false));
    EXPECT_EQ(p.snap.turn_step, 15);
    // Nowhere near the panel.
    EXPECT_FALSE(p.wheel(800, 450, 1, false));
}

TEST(PanelRouting, ControlValuesRefuseWhatIsNotFinite) {
    DisplayPanel p;
    auto card = make_card_frame(false);
    auto stepper = std::make_unique<ui::Stepper>();
    stepper->id = 9001;
    stepper->maximum = 5;
    card->content->add(std::move(stepper));
    card->content->add(make_slider(9002, u"S", 0, 1, ui::rgb(0x3D8BE8, 1), nullptr));
    p.add_card(9000, u"test", 300, std::move(card));
    auto* st = static_cast<ui::Stepper*>(p.find_control(9001));
    auto* sl = static_cast<ui::Slider*>(p.find_control(9002));
    ASSERT_TRUE(st && sl);
    struct Case {
        int32_t id;
        float value;
        bool taken;
        float stepper, slider;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{9001, 7.6f, true, 5, 0}, Case{9001, 2.5f, true, 3, 0}, Case{9001, nan, false, 3, 0},
                          Case{9001, -inf, false, 3, 0}, Case{9002, 7.6f, true, 3, 1}, Case{9002, nan, false, 3, 1},
                          Case{9002, inf, false, 3, 1}, Case{9002, -0.5f, true, 3, 0}, Case{4242, 1, false, 3, 0}}) {
        EXPECT_EQ(p.set_control_value(c.id, c.value), c.taken) << c.id << " " << c.value;
        EXPECT_EQ(st->value, int32_t(c.stepper));
        EXPECT_EQ(sl->value, c.slider);
    }
}

TEST(PanelRouting, PasteIsHeldToTheFieldAndMaskedTextNeverShows) {
    OpenCard o(setups_ids::kCard);
    ASSERT_TRUE(o.card->shown);
    auto* field = dynamic_cast<ui::TextField*>(ui::find_widget(o.card->root.root.get(), setups_ids::kName));
    ASSERT_NE(field, nullptr);
    // Opening the card put the focus into its name field.
    EXPECT_EQ(o.card->root.focused_id, setups_ids::kName);
    // Three megabytes of clipboard become at most the field's own limit.
    const std::u16string huge(3u << 20, u'a');
    EXPECT_TRUE(o.p.paste_text(huge));
    EXPECT_LE(field->edit.text.size(), field->max_chars);
    EXPECT_GT(field->edit.text.size(), 0u);
    // A disabled field takes nothing.
    field->enabled = false;
    EXPECT_FALSE(o.p.paste_text(u"more"));
    field->enabled = true;

    // The portfolio key: pasted into, never in the bubble nor the lists.
    OpenCard cap(29);
    ui::TextField* key = cap.p.cc.portfolio_key;
    ASSERT_NE(key, nullptr);
    cap.p.show_portfolio(true);
    cap.p.layout(1280, 720);
    if (!key->rect.empty()) {
        cap.card->root.set_focus(key->id);
        cap.p.paste_text(u"secret-key-1234");
        const int32_t x = (key->rect.x0 + key->rect.x1) / 2, y = (key->rect.y0 + key->rect.y1) / 2;
        cap.p.hover_tick(x, y, 0);
        cap.p.hover_tick(x, y, 800);
        EXPECT_EQ(cap.p.tooltip->text.find(u"secret"), std::u16string::npos);
    }
    for (const ControlEntry& e : cap.p.card_control_list()) EXPECT_NE(e.id, key->id) << "the key is listed";
    for (const auto& [name, places] : cap.p.control_surfaces())
        for (const ui::ControlInfo& c : places) EXPECT_NE(c.id, key->id) << "the key is placed in " << name.size();
}

// A card of the given key's id with the test's own content.
void own_card(DisplayPanel& p, int32_t id, std::unique_ptr<ui::Card> card) {
    test_cards::remove_card(p, id);
    p.add_card(id, u"own", 320, std::move(card));
}

std::vector<ControlEntry> entries_of(const DisplayPanel& p, int32_t card) {
    std::vector<ControlEntry> out;
    for (const ControlEntry& e : p.card_control_list())
        if (e.card_id == card) out.push_back(e);
    return out;
}

TEST(PanelCatalogue, NumberingChoicesResetAndKeys) {
    DisplayPanel p;
    auto card = make_card_frame(false);
    ui::Column& c = *card->content;
    c.add(make_label(u"TONE", 2));
    c.add(make_label(u"LIGHT", 2));
    c.add(make_slider(9101, u"Size", 0, 1, ui::rgb(0x3D8BE8, 1), nullptr));
    c.add(make_slider(9102, u"Size", 0, 1, ui::rgb(0x3D8BE8, 1), nullptr));
    c.add(make_label(u"SHADOWS", 2));
    c.add(make_slider(9103, u"Size", 0, 1, ui::rgb(0x3D8BE8, 1), nullptr));
    c.add(make_slider(9104, u"#hidden", 0, 1, ui::rgb(0x3D8BE8, 1), nullptr));
    own_card(p, 15, std::move(card));
    const std::vector<ControlEntry> list = entries_of(p, 15);
    std::vector<std::u16string> names;
    for (const ControlEntry& e : list) names.push_back(e.section + u"/" + e.name);
    // Two "Size" in one section are numbered; the one of another section
    // keeps its label; "#" names are not listed; Reset comes last.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], u"Light/Size 1");
    EXPECT_EQ(names[1], u"Light/Size 2");
    EXPECT_EQ(names[2], u"Shadows/Size");
    EXPECT_EQ(names.back(), u"/Reset");
    EXPECT_EQ(list.back().id, kDefaultsButtonId);
    for (const auto& n : names) EXPECT_EQ(n.find(u"#"), std::u16string::npos);

    // A card without a key is in no list and on no page.
    auto plain = make_card_frame(true);
    plain->content->add(make_slider(9201, u"Weight", 0, 1, ui::rgb(0x3D8BE8, 1), nullptr));
    p.add_card(weight_paint_ids::kWeightPaintCard, u"paint", 300, std::move(plain));
    EXPECT_TRUE(entries_of(p, weight_paint_ids::kWeightPaintCard).empty());
    // A card without a defaults button ends without "Reset".
    auto bare = make_card_frame(true);
    bare->content->add(make_slider(9301, u"Gain", 0, 1, ui::rgb(0x3D8BE8, 1), nullptr));
    own_card(p, 41, std::move(bare));
    const auto fx = entries_of(p, 41);
    ASSERT_FALSE(fx.empty());
    EXPECT_NE(fx.back().name, u"Reset");
}

TEST(PanelCatalogue, ChoiceSuffixBesideASwitchOfTheSameName) {
    DisplayPanel p;
    // A "Floor" grid of tiles and a "Floor" switch in one section: the grid
    // is listed as "Floor choice".
    auto card = make_card_frame(false);
    ui::Column& c = *card->content;
    c.add(make_label(u"FLOOR", 2));
    c.add(make_label(u"Floor"));
    auto grid = std::make_unique<ui::Grid>();
    grid->add(make_tile(0x16000, u"neutral"));
    grid->add(make_tile(0x16001, u"marble"));
    c.add(std::move(grid));
    auto sw = std::make_unique<ui::Toggle>();
    sw->id = 9401;
    sw->label = u"Floor";
    c.add(std::move(sw));
    own_card(p, 10, std::move(card));
    int32_t choices = 0, switches = 0;
    for (const ControlEntry& e : entries_of(p, 10)) {
        if (e.kind == 3) {
            EXPECT_EQ(e.name, u"Floor choice");
            ++choices;
        }
        if (e.kind == 1) {
            EXPECT_EQ(e.name, u"Floor");
            ++switches;
        }
    }
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(switches, 1);
}

TEST(PanelCatalogue, FileNamesCannotAddressAnotherControl) {
    DisplayPanel p;
    p.set_clip_list({u"walk=run", u"a/b.c", u"plain"});
    std::set<std::u16string> names;
    for (const ControlEntry& e : p.card_control_list())
        if (e.id >= 0x18000 && e.id < 0x18000 + 640) names.insert(e.name);
    EXPECT_TRUE(names.count(u"walk\\=run")) << names.size();
    EXPECT_TRUE(names.count(u"a\\/b\\.c"));
    EXPECT_TRUE(names.count(u"plain"));
    for (const auto& n : names)
        for (size_t i = 0; i < n.size(); ++i)
            if (n[i] == u'=' || n[i] == u'/') { EXPECT_TRUE(i > 0 && n[i - 1] == u'\\') << "unescaped in a name"; }
}

TEST(PanelCatalogue, SurfacesAndPages) {
    DisplayPanel p;
    const auto surfaces = p.control_surfaces();
    ASSERT_GE(surfaces.size(), 5u);
    EXPECT_EQ(surfaces[0].first, u"strip");
    EXPECT_EQ(surfaces[1].first, u"rail");
    EXPECT_EQ(surfaces[2].first, u"paint rail");
    EXPECT_EQ(surfaces[3].first, u"snap bar");
    EXPECT_EQ(surfaces.back().first, u"notebook");
    bool values = false;
    for (const auto& [name, places] : surfaces) values |= name == u"Move, rotate and scale card";
    EXPECT_TRUE(values);
    // Manual pages: a name met once keeps no section.
    for (const HelpPage& page : p.manual_pages()) {
        EXPECT_FALSE(page.key.empty());
        for (const auto& e : page.entries) {
            const auto same = std::count_if(page.entries.begin(), page.entries.end(),
                                            [&](const HelpPage::Entry& o) { return o.name == e.name; });
            if (same == 1) { EXPECT_TRUE(e.section.empty()) << page.key; }
        }
    }
}

TEST(PanelFixedCards, ModeMoveNoticesAndBlockedFile) {
    DisplayPanel p;
    ASSERT_EQ(p.mode_rows.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(p.mode_rows[i]->id, 0x2E001 + int32_t(i));
    // The MOVE card follows the tool.
    struct Tool {
        int32_t tool;
        const char16_t* title;
        int32_t first;
        bool level, uniform;
    };
    for (const Tool& t : {Tool{0, u"MOVE", 544, false, false}, Tool{1, u"ROTATE", 547, true, false},
                          Tool{2, u"SCALE", 550, false, true}}) {
        p.edit_tool = t.tool;
        p.sync_move_card();
        EXPECT_EQ(p.move_title->text, t.title);
        for (int32_t r = 0; r < 9; ++r) EXPECT_EQ(p.axis_rows[size_t(r)]->visible, 544 + (r / 3) * 3 == t.first) << r;
        EXPECT_EQ(p.level_button->visible, t.level);
        EXPECT_EQ(p.uniform_toggle->visible, t.uniform);
        EXPECT_TRUE(p.zero_button->visible);
    }
    EXPECT_EQ(p.axis_fields[3]->step_size, 0.5f);
    EXPECT_EQ(p.axis_fields[3]->decimals, 1);
    EXPECT_EQ(p.axis_fields[0]->decimals, 3);
    // Edit tools: only 456 selected with tool 2, on both bars.
    p.tool_mode = 1;
    p.edit_tool = 2;
    p.sync_edit_tools();
    EXPECT_TRUE(p.size_button->on && p.pane_tool_buttons[2]->on);
    EXPECT_FALSE(p.move_button->on || p.turn_button->on || p.pane_tool_buttons[0]->on);
    // A fresh panel offers none of the notices, and Documentation.
    for (int32_t id : {143, 408, 350}) EXPECT_FALSE(p.offered(id)) << id;
    EXPECT_TRUE(p.offered(712));
    // The blocked file's name after either slash.
    struct Path {
        const char16_t* path;
        const char16_t* shown;
    };
    for (const Path& c : {Path{u"C:\\a\\b.glb", u"b.glb"}, Path{u"/x/y/z.stl", u"z.stl"}, Path{u"mixed/a\\b.obj", u"b.obj"},
                          Path{u"bare.ply", u"bare.ply"}}) {
        p.set_blocked_file(c.path);
        EXPECT_EQ(p.blocked_text->text, c.shown);
        EXPECT_TRUE(p.blocked_text->visible);
        EXPECT_TRUE(p.available(408));
    }
    p.set_blocked_file(u"");
    EXPECT_FALSE(p.blocked_text->visible);
    EXPECT_FALSE(p.available(408));
}

#ifdef TW_ICON_DIR
TEST(PanelFixedCards, ModeRowsCarryTheirIconsAndSayWhyTheyAreNotOffered) {
    auto store = std::make_shared<ui::IconStore>();
    ASSERT_GT(store->load(TW_ICON_DIR), 0);
    DisplayPanel p;
    p.set_icons(store, 1);
    ASSERT_EQ(p.mode_rows.size(), 5u);
    // A fresh panel: no timeline (3), no turntable card (4), no capture (5).
    const char16_t* const notes[] = {u"", u"", u"no model", u"free camera", u"not a capture"};
    constexpr int32_t kIcons[] = {65, 42, 93, 151, 168};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        const ui::MenuRow& row = *p.mode_rows[i];
        EXPECT_EQ(row.shortcut, notes[i]);
        EXPECT_EQ(row.enabled, notes[i][0] == 0);
        EXPECT_EQ(row.icon.pixels, store->mask(kIcons[i], 1).pixels);
    }
    // The chip shows the mode's icon; weight painting its own.
    EXPECT_EQ(p.mode_chip->icon.pixels, store->mask(90, 1).pixels);
    p.set_mode(1);
    EXPECT_TRUE(p.mode_rows[0]->on);
    EXPECT_EQ(p.mode_chip->icon.pixels, store->mask(65, 1).pixels);
    p.weight_painting = true;
    p.refresh_mode_rows();
    EXPECT_EQ(p.mode_chip->icon.pixels, store->mask(115, 1).pixels);
    // Once the capture is a splat scene its row is offered without a note.
    p.splat_available = true;
    p.refresh_mode_rows();
    EXPECT_TRUE(p.mode_rows[4]->enabled);
    EXPECT_EQ(p.mode_rows[4]->shortcut, u"");
}

// The chip's back button holds through every layout while a mode or a
// tool state is on, and painting shows on the chip the moment it starts.
TEST(PanelFixedCards, TheChipShowsItsBackButtonThroughLayoutsAndStandsForPainting) {
    auto store = std::make_shared<ui::IconStore>();
    ASSERT_GT(store->load(TW_ICON_DIR), 0);
    DisplayPanel p;
    p.set_icons(store, 1);
    const auto back_shown = [&] {
        p.layout(1280, 720);
        return p.mode_chip->trailing->visible && !p.mode_chip->trailing->rect.empty();
    };
    EXPECT_FALSE(back_shown());
    p.set_mode(2);
    EXPECT_TRUE(back_shown());
    EXPECT_TRUE(back_shown()) << "the second layout hid it";
    p.set_mode(0);
    EXPECT_FALSE(back_shown());
    p.set_painting(true, true);
    EXPECT_EQ(p.mode_chip->icon.pixels, store->mask(115, 1).pixels);
    EXPECT_TRUE(back_shown());
    p.set_painting(false, true);
    EXPECT_EQ(p.mode_chip->icon.pixels, store->mask(90, 1).pixels);
    EXPECT_FALSE(back_shown());
}
#endif

TEST(PanelHooks, BookmarksCharacterNoteAndField) {
    DisplayPanel p;
    p.set_bookmark_names({u"Front", u""});
    ASSERT_TRUE(p.mc.bookmark_buttons[0] && p.mc.bookmark_buttons[1]);
    EXPECT_EQ(p.mc.bookmark_buttons[0]->text, u"Front");
    EXPECT_TRUE(p.mc.bookmark_buttons[0]->enabled);
    EXPECT_EQ(p.mc.bookmark_buttons[0]->tooltip_text, u"Front");
    EXPECT_EQ(p.mc.bookmark_buttons[1]->text, u"empty");
    EXPECT_FALSE(p.mc.bookmark_buttons[1]->enabled);
    EXPECT_TRUE(p.mc.bookmark_buttons[1]->tooltip_text.empty());
    // 50 mm on full frame: 2 atan(12 / 50).
    ASSERT_NE(p.lens_slider, nullptr);
    p.lens.sensor = 0;
    p.lens_slider->value = std::log(50.0f);
    EXPECT_NEAR(p.vertical_fov(), 2 * std::atan(12.0f / 50.0f), 1e-4f);
    p.lens.sensor = 4;
    EXPECT_NEAR(p.vertical_fov(), 2 * std::atan(3.7f / 50.0f), 1e-4f);
    p.lens.sensor = 9;  // outside the table: full frame
    EXPECT_NEAR(p.vertical_fov(), 2 * std::atan(12.0f / 50.0f), 1e-4f);
}

// The environment card is taller than a pane of 760 px: it stops above the
// strip and the wheel scrolls it to its last row, which the layouts after
// each turn keep in view.
TEST(PanelLayout, TheEnvironmentCardScrollsToItsLastRowAboveTheStrip) {
    DisplayPanel p;
    p.layout(956, 760);
    p.toggle_popup(environment_ids::kCard);
    p.layout(956, 760);
    CardSheet* sheet = p.sheet(environment_ids::kCard);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->shown);
    auto* card = dynamic_cast<ui::Card*>(sheet->root.root.get());
    ASSERT_NE(card, nullptr);
    ASSERT_NE(p.toolbar_root.root, nullptr);
    EXPECT_LE(card->rect.y1, p.toolbar_root.root->rect.y0 - 16) << "the card reaches into the strip";
    ASSERT_GT(card->max_scroll(), 0) << "the card fits: nothing to scroll";
    ASSERT_NE(p.lc.backdrop_blur, nullptr);
    EXPECT_GT(p.lc.backdrop_blur->rect.y1, card->rect.y1) << "the last row shows before any scroll";
    // The wheel over the card's sliders, well below its galleries.
    const int32_t x = (card->rect.x0 + card->rect.x1) / 2, y = card->rect.y1 - 100;
    int32_t offset = card->scroll_offset;
    for (int32_t turn = 0; turn < 40 && card->scroll_offset < card->max_scroll(); ++turn) {
        EXPECT_TRUE(p.wheel(x, y, -1, false));
        p.layout(956, 760);
        ASSERT_GT(card->scroll_offset, offset) << "turn " << turn << ": the card did not move";
        offset = card->scroll_offset;
    }
    EXPECT_EQ(card->scroll_offset, card->max_scroll());
    EXPECT_LE(p.lc.backdrop_blur->rect.y1, card->rect.y1) << "the last row is cut off";
    EXPECT_GE(p.lc.backdrop_blur->rect.y0, card->rect.y0);
}

}  // namespace
}  // namespace tarnwick::dopus
