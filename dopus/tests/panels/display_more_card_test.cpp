// The more-controls card: its rows stand in for the strip's entries that the
// strip had no room for. Each row shows its entry's icon, is enabled and on
// as its entry is, and is listed only while its entry is offered and left
// off the strip; painted open over a narrow pane, every row shows an icon.
// Set TW_MORE_CARD_PNG to a path to write the painted pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/icons.h"
#include "tarnwick/ui/menu.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

// The card's rows stand under the headings of their groups, the print and 2D
// mode's own cards under their mode's, each heading once before its run.
TEST(MoreCard, RowsStandUnderTheirGroupHeadings) {
    DisplayPanel p;
    std::vector<int32_t> seen;
    for (const auto& [label, group] : p.more_menu_headings) {
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), group), seen.end()) << "a second heading for group " << group;
        seen.push_back(group);
    }
    for (const int32_t id : {443, 636, 13, 338}) {
        SCOPED_TRACE(::testing::Message() << "entry " << id);
        const DisplayPanel::MoreMenuRow* row = nullptr;
        for (const DisplayPanel::MoreMenuRow& m : p.more_menu_rows)
            if (m.row && m.row->id == id) row = &m;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->group, heading_group(id));
        const ui::Label* heading = nullptr;
        for (const auto& [label, group] : p.more_menu_headings)
            if (group == row->group) heading = label;
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->text, group_heading(id));
    }
}

#ifdef TW_ICON_DIR

constexpr int32_t kMoreCard = 40;

std::shared_ptr<ui::IconStore> icon_set() {
    auto store = std::make_shared<ui::IconStore>();
    EXPECT_EQ(store->load(TW_ICON_DIR), ui::kLoadableIconPictures);
    return store;
}

const DisplayPanel::MoreMenuRow* more_row(const DisplayPanel& p, int32_t id) {
    for (const DisplayPanel::MoreMenuRow& m : p.more_menu_rows)
        if (m.row && m.row->id == id) return &m;
    return nullptr;
}

ui::IconButton* entry(const DisplayPanel& p, int32_t id) {
    for (ui::Widget* e : p.rail_entries)
        if (e && e->id == id) return dynamic_cast<ui::IconButton*>(e);
    return nullptr;
}

bool has_mask(const ui::PixelView& v) { return v.pixels != nullptr && v.width > 0 && v.height > 0; }

// The strip's entries with a row on the card, split into those standing on
// the strip and those it left off though they are offered.
void split_entries(const DisplayPanel& p, std::vector<int32_t>& on_strip, std::vector<int32_t>& left_off) {
    on_strip.clear();
    left_off.clear();
    for (const ui::Widget* e : p.rail_entries) {
        if (!e || e->id == kMoreCard || !more_row(p, e->id)) continue;
        if (e->visible)
            on_strip.push_back(e->id);
        else if (p.offered(e->id))
            left_off.push_back(e->id);
    }
}

TEST(MoreCard, ItsRowsFollowTheirEntries) {
    constexpr int32_t kW = 1280, kH = 720, kUndo = 634;
    const auto store = icon_set();
    DisplayPanel p;
    p.set_icons(store, 1);
    p.layout(kW, kH);
    ASSERT_TRUE(p.strip_shown);
    std::vector<int32_t> on_strip, left_off;
    split_entries(p, on_strip, left_off);
    ASSERT_FALSE(left_off.empty()) << "a " << kW << " px strip holds every entry: nothing goes to the card";
    ASSERT_NE(entry(p, kUndo), nullptr);
    ASSERT_TRUE(entry(p, kUndo)->visible) << "undo stands at the strip's head";

    // Every row shows what its entry shows, and every row the card lists
    // has an icon to show.
    for (const DisplayPanel::MoreMenuRow& m : p.more_menu_rows) {
        const ui::IconButton* e = entry(p, m.row->id);
        ASSERT_NE(e, nullptr) << m.row->id;
        EXPECT_EQ(m.row->icon.pixels, e->icon.pixels) << "row " << m.row->id;
        if (m.available) {
            EXPECT_TRUE(has_mask(m.row->icon)) << "row " << m.row->id << " is listed without an icon";
        }
    }

    // The last card left off: its card can be opened from the row.
    int32_t card = 0;
    for (int32_t id : left_off)
        if (p.sheet(id)) card = id;
    ASSERT_NE(card, 0) << "no card among the entries left off";

    struct Step {
        const char* what;
        int32_t id;
        std::function<void(DisplayPanel&)> act;
        bool listed, enabled, on;
    };
    const Step steps[] = {
        {"left off the strip", card, [](DisplayPanel&) {}, true, true, false},
        {"its card opened", card, [card](DisplayPanel& q) { q.toggle_popup(card); }, true, true, true},
        {"its card closed", card, [card](DisplayPanel& q) { q.toggle_popup(card); }, true, true, false},
        {"greyed", card, [card](DisplayPanel& q) { entry(q, card)->enabled = false; }, true, false, false},
        {"enabled again", card, [card](DisplayPanel& q) { entry(q, card)->enabled = true; }, true, true, false},
        {"made unavailable", card, [card](DisplayPanel& q) { q.set_enabled(card, false); }, false, true, false},
        {"available again", card, [card](DisplayPanel& q) { q.set_enabled(card, true); }, true, true, false},
        {"withheld by the capture mode",
         card,
         [](DisplayPanel& q) {
             q.set_splat_available(true);
             q.set_mode(5);
         },
         false, true, false},
        {"back in browse mode", card, [](DisplayPanel& q) { q.set_mode(0); }, true, true, false},
        {"undo on the strip, nothing to undo", kUndo, [](DisplayPanel& q) { q.set_undo_redo(false, false); }, false,
         false, false},
        {"undo on the strip, a step to undo", kUndo, [](DisplayPanel& q) { q.set_undo_redo(true, false); }, false,
         true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.what << " (entry " << s.id << ")");
        s.act(p);
        // The window lays the panel out at every paint.
        p.layout(kW, kH);
        const DisplayPanel::MoreMenuRow* m = more_row(p, s.id);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->available, s.listed);
        EXPECT_EQ(m->row->enabled, s.enabled);
        EXPECT_EQ(m->row->on, s.on);
        EXPECT_TRUE(has_mask(m->row->icon));
    }
}

// Before any pane: the rows take their icons from set_icons alone, and none
// is listed, since the strip has left nothing off yet.
TEST(MoreCard, RowsTakeTheirIconsWithoutAPane) {
    const auto store = icon_set();
    DisplayPanel p;
    p.set_icons(store, 2);
    ASSERT_FALSE(p.more_menu_rows.empty());
    for (const DisplayPanel::MoreMenuRow& m : p.more_menu_rows) {
        const ui::IconButton* e = entry(p, m.row->id);
        ASSERT_NE(e, nullptr) << m.row->id;
        EXPECT_EQ(m.row->icon.pixels, e->icon.pixels) << "row " << m.row->id;
        EXPECT_FALSE(m.available) << "row " << m.row->id;
    }
}

// The boxes over the pane (the room notice, the replace prompt) carry the
// card header's buttons too: each shows its picture, not an empty square.
TEST(MoreCard, TheBoxesOverThePaneShowTheirIcons) {
    const auto store = icon_set();
    DisplayPanel p;
    p.set_icons(store, 1);
    for (const ui::WidgetRoot* root : {&p.room_root, &p.replace_root}) {
        ASSERT_NE(root->root, nullptr);
        size_t buttons = 0;
        std::function<void(const ui::Widget&)> walk = [&](const ui::Widget& w) {
            if (const auto* b = dynamic_cast<const ui::IconButton*>(&w)) {
                ++buttons;
                EXPECT_NE(b->icon.pixels, nullptr) << "icon button " << b->id << " has no picture";
            }
            for (const auto& c : w.children) walk(*c);
        };
        walk(*root->root);
        EXPECT_GT(buttons, 0u);
    }
}

// The card open over a narrow pane, painted: inside each listed row's icon
// square some pixels differ from the row's own ground at its far end (the
// labels are text runs, painted later, so the ground there is plain).
TEST(MoreCard, PaintedOpenEveryListedRowShowsAnIcon) {
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{900, 600}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        const auto store = icon_set();
        DisplayPanel p;
        p.set_icons(store, 1);
        p.layout(w, h);
        const CardSheet* more = p.sheet(kMoreCard);
        ASSERT_TRUE(more && more->entry);
        ASSERT_TRUE(more->entry->visible) << "the strip holds every entry: no card to open";
        ASSERT_TRUE(p.toggle_popup(kMoreCard));
        p.layout(w, h);
        ASSERT_TRUE(more->shown);

        std::vector<uint8_t> px(size_t(w) * h * 4, 30);
        for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
        ui::Canvas canvas = ui::Canvas::over(px.data(), w, h);
        ui::PaintOutput out;
        p.paint_all(canvas, out);
        if (const char* path = std::getenv("TW_MORE_CARD_PNG")) {
            const std::string name = std::string(path) + "-" + std::to_string(w) + ".png";
            const std::vector<uint8_t> png = encode_png(px, w, h, png_alpha_opaque);
            if (FILE* f = std::fopen(name.c_str(), "wb")) {
                std::fwrite(png.data(), 1, png.size(), f);
                std::fclose(f);
            }
        }
        auto same = [&px, width = w](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
            const uint8_t* a = &px[(size_t(y0) * width + x0) * 4];
            const uint8_t* b = &px[(size_t(y1) * width + x1) * 4];
            return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
        };

        int32_t rows = 0;
        for (const DisplayPanel::MoreMenuRow& m : p.more_menu_rows) {
            const ui::Rect r = m.row->rect;
            if (!m.row->visible || r.empty()) continue;
            ++rows;
            ASSERT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= w && r.y1 <= h) << "row " << m.row->id;
            const int32_t side = r.height(), mid = (r.y0 + r.y1) / 2;
            int32_t inked = 0;
            for (int32_t y = r.y0 + 3; y < r.y1 - 3; ++y)
                for (int32_t x = r.x0 + 3; x < r.x0 + side - 3; ++x)
                    if (!same(x, y, r.x1 - 4, mid)) ++inked;
            EXPECT_GE(inked, 8) << "row " << m.row->id << " shows no icon";
        }
        EXPECT_GT(rows, 0) << "the open card lists no row";
    }
}

// Over a pane too low for every listed row the card pages: its last row
// reads "More controls" with the down chevron while a later page exists,
// "Back to the first page" with the up chevron on the last page, and a
// press there comes back to the first.
TEST(MoreCard, ThePagingRowSaysWhereItLeads) {
    constexpr int32_t kW = 760, kH = 400;
    const auto store = icon_set();
    DisplayPanel p;
    p.set_icons(store, 1);
    p.layout(kW, kH);
    ASSERT_TRUE(p.toggle_popup(kMoreCard));
    p.layout(kW, kH);
    const int32_t pages = p.page_count();
    ASSERT_GT(pages, 1) << "every listed row fits one page";
    const auto* row = dynamic_cast<const ui::MenuRow*>(p.more_row);
    ASSERT_NE(row, nullptr);
    for (int32_t press = 0; press <= pages; ++press) {
        SCOPED_TRACE(::testing::Message() << "after " << press << " presses of " << pages << " pages");
        const bool last = press % pages == pages - 1;
        EXPECT_EQ(p.more_page, press % pages);
        EXPECT_TRUE(row->visible);
        EXPECT_EQ(row->label, last ? u"Back to the first page" : u"More controls");
        EXPECT_EQ(row->icon.pixels, p.icon_mask(last ? "chevron_up" : "chevron_down").pixels);
        ASSERT_TRUE(p.next_more_page());
    }
}

#endif

}  // namespace
