// The demo scene card: when the pane has room for it and where it goes.
#include <gtest/gtest.h>

#include "tarnwick/panels/display/demo_scene_card.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/layout.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

TEST(DemoSceneCard, Content) {
    const DemoSceneCard card;
    ASSERT_NE(card.root.root, nullptr);
    EXPECT_EQ(card.root.root->id, 40);
    auto* c = dynamic_cast<ui::Card*>(card.root.root.get());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->content->children.size(), 2u);
    auto* title = dynamic_cast<ui::Label*>(c->content->children[0].get());
    EXPECT_EQ(title->text, u"DEMO SCENE");
    EXPECT_EQ(title->style, 2);
    EXPECT_EQ(c->content->children[1]->fixed_height, 22);
    // No layout has run yet, so the card starts hidden with an empty rectangle.
    EXPECT_FALSE(card.shown);
    EXPECT_TRUE(card.shown_rect().empty());
}

TEST(DemoSceneCard, ShownOnlyWhenThePaneHasRoom) {
    DemoSceneCard card;
    // Measured at the card's 560 px width, so the height limits below follow the content instead
    // of a fixed number.
    const int32_t c = card.root.root->height(card.root.theme, 560);
    ASSERT_GT(c, 0);
    // A 16 px margin on each side makes 16 + 560 + 16 = 592 the narrowest pane and c + 32 the
    // lowest; one pixel less in either hides the card.
    const struct {
        int32_t w, h;
        bool shown;
    } cases[] = {
        {591, 2000, false}, {592, 2000, true}, {592, c + 32, true}, {592, c + 31, false}, {0, 0, false},
    };
    // One card goes through all cases in order, so a hidden case after a shown one also proves the
    // old rectangle is dropped.
    for (const auto& k : cases) {
        card.layout(k.w, k.h);
        EXPECT_EQ(card.shown, k.shown) << k.w << "x" << k.h;
        if (k.shown) {
            const ui::Rect r = card.shown_rect();
            EXPECT_EQ(r.x0, 16);
            EXPECT_EQ(r.y0, 16);
            EXPECT_EQ(r.x1, 576);
            EXPECT_EQ(r.y1, c + 16);
        } else {
            EXPECT_TRUE(card.shown_rect().empty());
        }
    }
    card.root.set_root(nullptr);
    // This pane has ample room, so only the missing root can keep the card hidden.
    card.layout(1920, 1080);
    EXPECT_FALSE(card.shown);
}

}  // namespace
