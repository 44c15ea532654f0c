// Toolbars fitting themselves to shrinking room (optional items, dividers,
// compact forms, hidden items), segmented bars and what both paint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/toolbar.h"

namespace {

using namespace tarnwick::ui;

// A bar item `full` wide that compacts to `small` when small > 0.
class Item : public Widget {
public:
    int32_t full, small;
    bool compact = false;
    Item(int32_t id_, int32_t full_, int32_t small_ = 0) : full(full_), small(small_) { id = id_; }
    int32_t width(const Theme&) const override { return compact ? small : full; }
    bool set_compact(bool flag) override {
        if (small <= 0 || compact == flag) return false;
        compact = flag;
        return true;
    }
};

struct Bar {
    Toolbar bar;
    Item *a, *b, *c, *e, *overflow;
    ToolbarDivider *d1, *d2;
    Bar() {
        a = bar.add(std::make_unique<Item>(1, 40));
        d1 = bar.add(std::make_unique<ToolbarDivider>());
        b = bar.add(std::make_unique<Item>(2, 40));
        c = bar.add(std::make_unique<Item>(3, 40));
        d2 = bar.add(std::make_unique<ToolbarDivider>());
        e = bar.add(std::make_unique<Item>(4, 40, 20));
        overflow = bar.add(std::make_unique<Item>(9, 32));
        bar.overflow = overflow;
        bar.optional_ids = {2, 3};
        bar.candidate_ids = {2, 3};
        bar.compact_order = {4, 1};
        bar.drop_ids = {1};
    }
    std::string visible() const {
        std::string s;
        const char* names = "a1bc2eo";
        for (size_t i = 0; i < bar.children.size(); ++i)
            if (bar.children[i]->visible) s += names[i];
        return s;
    }
};

TEST(Toolbar, FitsShrinkingRoom) {
    struct Step {
        int32_t available;
        const char* visible;  // a b c e o: items, 1 2: dividers
        std::vector<int32_t> shown;
        bool e_compact;
        int32_t width;
    };
    // Full width: 4 x 40 + 2 x 9 + 5 gaps of 2 + pads 12 = 200.
    const Step steps[] = {
        {1000, "a1bc2e", {2, 3}, false, 200},  // every candidate fits with 24 to spare
        {196, "a1b2eo", {2}, false, 192},      // the last optional item leaves for the overflow button
        {150, "a2eo", {}, false, 139},         // then the other; the doubled divider goes
        {120, "a2eo", {}, true, 119},          // E gives way first, to its compact form
        {60, "eo", {}, true, 66},              // then A, which is dropped, and its divider
        {1000, "a1bc2e", {2, 3}, false, 200},
    };
    const Theme theme;
    Bar t;
    int n = 0;
    for (const Step& s : steps) {
        t.bar.fit(theme, s.available);
        EXPECT_EQ(t.visible(), s.visible) << "step " << n;
        EXPECT_EQ(t.bar.shown_ids, s.shown) << "step " << n;
        EXPECT_EQ(t.e->compact, s.e_compact) << "step " << n;
        EXPECT_EQ(t.bar.bar_width(theme), s.width) << "step " << n;
        ++n;
    }
}

TEST(Toolbar, LastExcessCompactsOneMoreItemAndHiddenIdsStayHidden) {
    const Theme theme;
    Bar t;
    t.bar.compact_order.clear();
    t.bar.hidden_ids = {3};
    t.bar.fit(theme, 60);
    EXPECT_EQ(t.visible(), "a2eo");
    EXPECT_TRUE(t.e->compact);  // the first child in order whose compact form changes it
    t.bar.fit(theme, 1000);
    // With C hidden, B is the one optional item left: once it is shown the
    // overflow button has nothing to offer and goes.
    EXPECT_EQ(t.visible(), "a1b2e");
    EXPECT_EQ(t.bar.shown_ids, std::vector<int32_t>{2});
}

// The shown list as a caller leaves it between fits: ids given twice, ids
// of no child or of no optional item, and one id shared by two children.
TEST(Toolbar, ShownIdsGivenTwiceOrSharedLeaveAndComeBackTogether) {
    struct Case {
        const char* name;
        std::vector<int32_t> shown;  // before the fit
        int32_t available;
        const char* visible;
        std::vector<int32_t> shown_after;
    };
    const Case cases[] = {
        // Ids of no child (7) or not optional (1) go; the duplicate stays.
        {"kept", {2, 7, 2, 1, 3}, 1000, "a1bc2e", {2, 2, 3}},
        // B stays shown while one of its two entries is left: 3, then one 2,
        // then the other leave before the bar fits (192 wide).
        {"one copy left", {3, 2, 2}, 196, "a1c2eo", {3}},
        {"both copies go", {2, 2}, 150, "a2eo", {}},
    };
    const Theme theme;
    for (const Case& c : cases) {
        Bar t;
        t.bar.shown_ids = c.shown;
        t.bar.fit(theme, c.available);
        EXPECT_EQ(t.visible(), c.visible) << c.name;
        EXPECT_EQ(t.bar.shown_ids, c.shown_after) << c.name;
    }

    // Two children with one id are shown, and leave, as one item.
    Toolbar bar;
    Widget* z = bar.add(std::make_unique<Item>(5, 40));
    Widget* x = bar.add(std::make_unique<Item>(2, 40));
    Widget* y = bar.add(std::make_unique<Item>(2, 30));
    Widget* o = bar.add(std::make_unique<Item>(9, 32));
    bar.overflow = o;
    bar.optional_ids = {2};
    bar.candidate_ids = {2};
    auto seen = [&] {
        std::string s;
        for (Widget* w : {z, x, y, o}) s += w->visible ? '1' : '0';
        return s;
    };
    bar.fit(theme, 1000);  // 110 + 2 gaps + pads = 126
    EXPECT_EQ(seen(), "1110");
    EXPECT_EQ(bar.shown_ids, std::vector<int32_t>{2});
    bar.fit(theme, 125);
    EXPECT_EQ(seen(), "1001");
    EXPECT_TRUE(bar.shown_ids.empty());
    // Coming back needs the reserve too: 126 + 24.
    bar.fit(theme, 149);
    EXPECT_EQ(seen(), "1001");
    bar.fit(theme, 150);
    EXPECT_EQ(seen(), "1110");
}

TEST(Toolbar, DividersOnlyBetweenVisibleItems) {
    const Theme theme;
    Toolbar bar;
    std::vector<Widget*> w;
    w.push_back(bar.add(std::make_unique<ToolbarDivider>()));
    w.push_back(bar.add(std::make_unique<Item>(1, 30)));
    w.push_back(bar.add(std::make_unique<ToolbarDivider>()));
    w.push_back(bar.add(std::make_unique<ToolbarDivider>()));
    w.push_back(bar.add(std::make_unique<Item>(2, 30)));
    w.push_back(bar.add(std::make_unique<ToolbarDivider>()));
    bar.fit(theme, 500);
    std::string s;
    for (Widget* x : w) s += x->visible ? '1' : '0';
    EXPECT_EQ(s, "010110");
    bar.hidden_ids = {2};
    bar.fit(theme, 500);
    s.clear();
    for (Widget* x : w) s += x->visible ? '1' : '0';
    EXPECT_EQ(s, "010000");
}

TEST(Toolbar, LayoutCentresItemsAndPaintsOnlyWhenRevealed) {
    const Theme theme;
    Toolbar bar;
    bar.add(std::make_unique<IconButton>())->id = 1;
    bar.add(std::make_unique<ToolbarDivider>())->fixed_height = 20;
    bar.add(std::make_unique<IconButton>())->id = 2;
    bar.highlighted_ids = {2};
    EXPECT_EQ(bar.height(theme, 0), 44);
    EXPECT_EQ(bar.bar_width(theme), 6 + 32 + 2 + 9 + 2 + 32 + 6);
    bar.layout(theme, {100, 10, 189, 54});
    EXPECT_EQ(bar.children[0]->rect.x0, 106);
    EXPECT_EQ(bar.children[1]->rect.x0, 140);
    EXPECT_EQ(bar.children[1]->rect.y0, 10 + 6 + 6);  // 20 high, centred in 32
    EXPECT_EQ(bar.children[2]->rect.x0, 151);

    DrawList list;
    Canvas rec = Canvas::recording(&list, 300, 100);
    PaintOutput out;
    bar.paint(rec, theme, PaintState{}, out);
    EXPECT_TRUE(list.commands.empty());
    bar.reveal[2] = true;
    bar.paint(rec, theme, PaintState{}, out);
    ASSERT_GE(list.commands.size(), 4u);
    EXPECT_EQ(list.commands[0].kind, uint8_t(DrawKind::Shadow));
    EXPECT_EQ(list.commands[0].size, 44);  // a pill: radius = height
    const DrawCommand& hl = list.commands[2];
    EXPECT_EQ(hl.rect.x0, 148);
    EXPECT_EQ(hl.rect.x1, 151 + 32 + 3);
    EXPECT_EQ(hl.rect.y0, 13);
    EXPECT_EQ(hl.radii[0], 19);
    // The divider line: one pixel at the centre, inset by 5.
    bool found = false;
    for (const DrawCommand& c : list.commands)
        if (c.kind == uint8_t(DrawKind::Fill) && c.rect.x0 == 144 && c.rect.x1 == 145) {
            EXPECT_EQ(c.rect.y0, 27);
            EXPECT_EQ(c.rect.y1, 37);
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST(Segmented, JoinedButtonsOnePixelApart) {
    const Theme theme;
    Segmented seg;
    std::vector<IconButton*> b;
    for (int i = 0; i < 3; ++i) {
        b.push_back(seg.add(std::make_unique<IconButton>()));
        b.back()->id = 10 + i;
    }
    EXPECT_EQ(seg.width(theme), 98);
    seg.layout(theme, {0, 0, 98, 32});
    EXPECT_EQ(b[1]->rect.x0, 33);
    EXPECT_EQ(b[2]->rect.x1, 98);
    EXPECT_TRUE(b[0]->round_left && !b[0]->round_right);
    EXPECT_TRUE(!b[1]->round_left && !b[1]->round_right);
    EXPECT_TRUE(!b[2]->round_left && b[2]->round_right);
    b[2]->visible = false;  // the middle one becomes the last
    EXPECT_EQ(seg.width(theme), 65);
    seg.layout(theme, {0, 0, 65, 32});
    EXPECT_TRUE(b[1]->round_right);
    b[2]->visible = true;
    seg.layout(theme, {0, 0, 98, 32});

    // Gaps beside a hovered segment are dark; the outline is the accent.
    seg.outlined = true;
    DrawList list;
    Canvas rec = Canvas::recording(&list, 100, 40);
    PaintOutput out;
    PaintState state;
    state.hovered = 11;
    seg.paint(rec, theme, state, out);
    std::vector<const DrawCommand*> gaps;
    for (const DrawCommand& c : list.commands)
        if (c.kind == uint8_t(DrawKind::Fill) && c.rect.x1 - c.rect.x0 == 1) gaps.push_back(&c);
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_EQ(gaps[0]->rect.x0, 32);
    EXPECT_EQ(gaps[0]->rect.y0, 5);
    EXPECT_EQ(gaps[0]->rect.y1, 27);
    EXPECT_EQ(gaps[0]->color.a, theme.divider_dark.a);
    EXPECT_EQ(gaps[1]->color.a, theme.divider_dark.a);
    state.hovered = 0;
    list.commands.clear();
    seg.paint(rec, theme, state, out);
    const DrawCommand& outline = list.commands.back();
    EXPECT_EQ(outline.kind, uint8_t(DrawKind::Stroke));
    EXPECT_EQ(outline.width, 1.5f);
    EXPECT_EQ(outline.color.r, theme.accent.r);
}

}  // namespace
