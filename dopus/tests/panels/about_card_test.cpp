// The about card: its rows after a refresh, the missing log and notices
// files, and where the card sits in a short or narrow window.
#include <gtest/gtest.h>

#include "tarnwick/panels/host_cards/about_card.h"
#include "tarnwick/ui/widget.h"

namespace {

using namespace tarnwick::dopus;
using tarnwick::ui::find_widget;

AboutInfo full_info() {
    return {u"1.1.3", u"release", u"37", u"C:\\tw\\THIRD-PARTY-NOTICES.md", u"C:\\logs\\tarnwick.log"};
}

TEST(AboutCard, RefreshFillsTheRowsAndTheActions) {
    AboutCard about;
    build_about_card(about);
    EXPECT_EQ(about.root.root.get(), about.card);
    EXPECT_EQ(about.card->id, kAboutCardId);
    EXPECT_TRUE(about.version->value.empty());
    refresh_about_card(about, full_info());
    EXPECT_EQ(about.version->value, u"1.1.3");
    EXPECT_EQ(about.build->value, u"release");
    EXPECT_EQ(about.wire_protocol->value, u"37");
    EXPECT_EQ(about.log_link->text, u"C:\\logs\\tarnwick.log");
    EXPECT_TRUE(about.log_link->enabled);
    EXPECT_EQ(about.notices->text, u"C:\\tw\\THIRD-PARTY-NOTICES.md");
    EXPECT_TRUE(about.open_notices->enabled);
    for (int32_t id : {kAboutOpenNoticesId, kAboutLogLinkId, kAboutCloseId})
        EXPECT_NE(find_widget(about.card, id), nullptr) << id;
}

TEST(AboutCard, MissingFilesDisableTheirActions) {
    AboutCard about;
    build_about_card(about);
    refresh_about_card(about, full_info());
    refresh_about_card(about, {u"1.1.3", u"debug", u"37", u"", u""});
    EXPECT_EQ(about.log_link->text, u"Not available on this machine");
    EXPECT_FALSE(about.log_link->enabled);
    EXPECT_EQ(about.notices->text, u"THIRD-PARTY-NOTICES.md is missing from this install");
    EXPECT_FALSE(about.open_notices->enabled);
}

TEST(AboutCard, LayoutInShortAndNarrowWindows) {
    AboutCard about;
    build_about_card(about);
    refresh_about_card(about, full_info());
    const int32_t needed = layout_about_card(about, 636, 4000);
    const int32_t natural = needed - 36;
    ASSERT_GT(natural, 364);
    EXPECT_EQ(about.card->rect.x0, 18);
    EXPECT_EQ(about.card->rect.y0, 18);
    EXPECT_EQ(about.card->rect.y1 - about.card->rect.y0, natural);
    EXPECT_FALSE(scroll_about_card(about, 40));  // everything shows: nothing to scroll

    // A window 400 px high: the card is 364 px and scrolls; the result is
    // still the natural height + 36.
    EXPECT_EQ(layout_about_card(about, 636, 400), needed);
    EXPECT_EQ(about.card->rect.y1 - about.card->rect.y0, 364);
    EXPECT_TRUE(scroll_about_card(about, 40));
    EXPECT_TRUE(scroll_about_card(about, -400));  // back to the top
    EXPECT_FALSE(scroll_about_card(about, -400));
    EXPECT_EQ(about.card->scroll_offset, 0);

    // Narrower than the card: it starts left of the window and keeps 600 px.
    layout_about_card(about, 500, 4000);
    EXPECT_EQ(about.card->rect.x0, -50);
    EXPECT_EQ(about.card->rect.x1 - about.card->rect.x0, 600);
}

}  // namespace
