// Card sheets (header controls, heading promotion, automatic grouping), the
// makers' defaults the cards rely on, card placement and the id families'
// spans.
#include <gtest/gtest.h>

#include <memory>

#include "tarnwick/panels/cards/card_sheet.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/cards/control_values.h"
#include "tarnwick/panels/cards/id_families.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

// Builds cards the way a panel does and checks what comes out: header, default control settings,
// grouping, horizontal placement and id bounds. The card tests start from make_card_frame, add
// widgets to its content and move the frame into make_card_sheet. From then on the sheet owns the
// tree, so results are read through sheet->root.root or the pointers the sheet exposes. The header
// row is child 0 of the content, so added widgets start at index 1. A label made with style 2
// counts as a heading, and that decides both header promotion and grouping.
std::unique_ptr<ui::Label> heading(const char16_t* text) { return make_label(text, 2); }

// Passing true leaves out the defaults button, so the close button sits at index 1 instead of 2.
// Code that needs a header button should look for its id, not its position.
TEST(CardFrame, HeaderControls) {
    auto with_reset = make_card_frame(false);
    ASSERT_EQ(with_reset->content->children.size(), 1u);
    ui::Widget* header = with_reset->content->children[0].get();
    EXPECT_EQ(header->id, kHeaderRowId);
    ASSERT_EQ(header->children.size(), 3u);
    EXPECT_EQ(header->children[0]->id, kTitleLabelId);
    // The cast yields null for any other widget type, and the ASSERT below stops the test before a
    // null pointer is read.
    auto* reset = dynamic_cast<ui::IconButton*>(header->children[1].get());
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->id, kDefaultsButtonId);
    // The defaults button starts disabled, so a fresh card does not offer a reset.
    EXPECT_FALSE(reset->enabled);
    EXPECT_EQ(reset->fixed_width, 28);
    EXPECT_EQ(reset->tooltip_text, u"Back to this card's defaults");
    EXPECT_EQ(header->children[2]->id, kCloseButtonId);
    EXPECT_EQ(header->children[2]->tooltip_text, u"Close");

    auto without = make_card_frame(true);
    ASSERT_EQ(without->content->children[0]->children.size(), 2u);
    EXPECT_EQ(without->content->children[0]->children[1]->id, kCloseButtonId);
}

TEST(CardFrame, MakersDefaults) {
    auto slider = make_slider(5, u"Exposure", -4, 4, kAmber, nullptr);
    // A new slider starts at 0, not at its minimum, which is -4 here.
    EXPECT_EQ(slider->value, 0.0f);
    EXPECT_EQ(slider->label_width, 72);
    EXPECT_EQ(slider->value_width, 78);
    EXPECT_EQ(slider->fill_colour.r, 232);
    auto stat = make_stat_row(u"Triangles");
    EXPECT_EQ(stat->value, u"\u2014");
    EXPECT_EQ(stat->name_width, 96);
    EXPECT_EQ(stat->fixed_height, 26);
    EXPECT_TRUE(make_button(9, u"Go", true)->on);
    EXPECT_FALSE(make_button(9, u"Go")->on);

    ui::Column column;
    ui::Row* row = nullptr;
    const ui::Theme theme;
    // The grid is the return value, while the row around it comes back through the last argument.
    // Callers that don't need the row can omit that argument.
    ui::Grid* grid = add_choice_row(theme, column, u"Backdrop", &row);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->pad_top, 3);
    EXPECT_EQ(row->children[0]->fixed_width, 74);
    EXPECT_EQ(row->children[0]->fixed_height, 30);
    EXPECT_EQ(grid->min_cell_width, 44);
    EXPECT_EQ(grid->fixed_cell_height, 30);
    EXPECT_TRUE(grid->fit_to_items);
    ui::Group* group = add_section(column, u"SIZE");
    EXPECT_EQ(group->children[0]->fixed_height, 22);
    // The section caption is itself a style 2 label, so a section made this way begins with a
    // heading.
    EXPECT_EQ(dynamic_cast<ui::Label*>(group->children[0].get())->style, 2);
}

TEST(CardSheet, LeadingHeadingMovesIntoTheHeader) {
    auto card = make_card_frame(false);
    card->content->add(heading(u"TONE"));
    card->content->add(make_slider(5, u"Exposure", -4, 4, kAmber, nullptr));
    // The address is taken before the sheet is built. Widgets are held by unique_ptr, so moving
    // one to another parent keeps its address, and the comparison below proves that this very
    // label was moved, not copied.
    ui::Widget* moved = card->content->children[1].get();
    auto sheet = make_card_sheet(nullptr, 15, 320, std::move(card));
    EXPECT_EQ(sheet->title_label, nullptr);
    ASSERT_NE(sheet->header_row, nullptr);
    EXPECT_EQ(sheet->header_row->children[0].get(), moved);
    // The heading takes the title label's slot, so the count stays at three: heading, defaults,
    // close. That is also why title_label is null.
    EXPECT_EQ(sheet->header_row->children.size(), 3u);
    ASSERT_NE(sheet->close_button, nullptr);
    ASSERT_NE(sheet->defaults_button, nullptr);
    // The rest was grouped: the header, then one group with the slider.
    auto* content = dynamic_cast<ui::Card*>(sheet->root.root.get())->content;
    ASSERT_EQ(content->children.size(), 2u);
    EXPECT_NE(dynamic_cast<ui::Group*>(content->children[1].get()), nullptr);
    // Automatic grouping widens the sheet by 16: 320 becomes 336.
    EXPECT_EQ(sheet->width, 336);
}

// A style 2 label is needed for promotion. This label is plain, so the header keeps its own title.
TEST(CardSheet, SecondChildThatIsNoHeadingKeepsTheTitleLabel) {
    auto card = make_card_frame(true);
    card->content->add(make_label(u"plain text"));
    auto sheet = make_card_sheet(nullptr, 13, 396, std::move(card));
    ASSERT_NE(sheet->title_label, nullptr);
    EXPECT_EQ(sheet->title_label->id, kTitleLabelId);
    EXPECT_EQ(sheet->defaults_button, nullptr);
}

TEST(CardSheet, GroupsOnePerHeading) {
    auto card = make_card_frame(false);
    card->content->add(make_label(u"intro"));
    card->content->add(make_slider(1, u"A", 0, 1, kBlue, nullptr));
    card->content->add(heading(u"SECOND"));
    card->content->add(make_slider(2, u"B", 0, 1, kBlue, nullptr));
    // This heading is nested in a row, so the grouping has to look inside a child to find where a
    // group starts.
    auto row = std::make_unique<ui::Row>();
    row->add(heading(u"THIRD"));
    card->content->add(std::move(row));
    card->content->add(make_slider(3, u"C", 0, 1, kBlue, nullptr));
    auto sheet = make_card_sheet(nullptr, 14, 396, std::move(card));
    auto& body = dynamic_cast<ui::Card*>(sheet->root.root.get())->content->children;
    ASSERT_EQ(body.size(), 4u);  // header, then three groups
    EXPECT_EQ(body[0]->id, kHeaderRowId);
    // The groups are intro with A, SECOND with B, and the THIRD row with C. Widgets before the
    // first heading still get a group of their own, and the header row stays outside them all.
    const size_t sizes[] = {2, 2, 2};
    for (size_t i = 0; i < 3; ++i) {
        auto* g = dynamic_cast<ui::Group*>(body[i + 1].get());
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->children.size(), sizes[i]);
    }
    EXPECT_TRUE(has_heading(*body[3]->children[0]));  // the row with a heading starts the third group
    EXPECT_EQ(sheet->width, 412);
    ASSERT_NE(sheet->title_label, nullptr);  // the intro label is not a heading
}

TEST(CardSheet, ExplicitGroupsAndSkippedCardsKeepTheirLayout) {
    // Two different reasons to leave a layout alone: card 13 already holds a group made by
    // add_section, and card 511 is on the list that card_skips_grouping reports.
    for (int32_t id : {13, 511}) {
        auto card = make_card_frame(false);
        if (id == 13) add_section(*card->content, u"OWN");
        card->content->add(make_slider(1, u"A", 0, 1, kBlue, nullptr));
        card->content->add(heading(u"LATER"));
        // Counted before the move, because card is empty afterwards. The header is included,
        // giving 4 for card 13 and 3 for card 511.
        const size_t before = card->content->children.size();
        auto sheet = make_card_sheet(nullptr, id, 300, std::move(card));
        // Without automatic grouping the extra 16 is not added either.
        EXPECT_EQ(sheet->width, 300) << id;
        EXPECT_EQ(dynamic_cast<ui::Card*>(sheet->root.root.get())->content->children.size(), before) << id;
    }
    // A content that is not a Card is held as it is.
    auto sheet = make_card_sheet(nullptr, 13, 300, std::make_unique<ui::Column>());
    EXPECT_EQ(sheet->width, 300);
    EXPECT_EQ(sheet->header_row, nullptr);
    // Null content is accepted and leaves the sheet with an empty root.
    EXPECT_EQ(make_card_sheet(nullptr, 13, 300, nullptr)->root.root, nullptr);
}

TEST(CardSheet, PlacementOverTheAnchor) {
    // The left edge is the anchor's midpoint less half the width, then clamped. For the first row
    // (600 + 632) / 2 - 150 = 466; for the third 1216 - 150 = 1066, which is cut to 1264 - 300 =
    // 964.
    const struct {
        int32_t x0, x1, limit, width, expected;
    } cases[] = {
        {600, 632, 1264, 300, 466},  // centred on the anchor
        {0, 32, 1264, 300, 16},      // kept 16 px from the left
        {1200, 1232, 1264, 300, 964},  // no further right than limit - width
        {600, 632, 316, 300, 16},    // limit - width below 17
        {600, 632, 317, 300, 17},    // exactly 17: clamped into 16..17
        {40, 60, 1000, 0, 50},
    };
    // Several rows share x0 and differ only in limit, so the message prints both to tell them
    // apart.
    for (const auto& c : cases) EXPECT_EQ(card_x(c.x0, c.x1, c.limit, c.width), c.expected) << c.x0 << " " << c.limit;
}

TEST(IdFamilies, IndicesStayInsideTheirFamily) {
    EXPECT_EQ(family_span(kViewTileBase), 0x1000);
    // An id is the base plus the index, valid from 0 to span - 1. Anything outside gives 0 instead
    // of running into the next family.
    EXPECT_EQ(family_id(kViewTileBase, 4095), 0x5FFF);
    EXPECT_EQ(family_id(kViewTileBase, 4096), 0);  // would be shading mode 0
    EXPECT_EQ(family_id(kViewTileBase, -1), 0);
    EXPECT_EQ(family_span(kGoboPictureBase), 0x2000);
    // The index is 8191, the last one in a span of 0x2000. One more is refused.
    EXPECT_EQ(family_id(kGoboPictureBase, 1 + 8190), 0x1AFFF);
    EXPECT_EQ(family_id(kGoboPictureBase, 1 + 8191), 0);  // would be the gallery's "No environment"
    EXPECT_EQ(family_span(0x49000), 0x1000);
    EXPECT_EQ(family_span(0x1234), 0x1000);
}

}  // namespace
