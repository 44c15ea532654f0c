// The shot rows of the shot templates card over a real display panel: one
// row per shot of the template being edited (32 at most), their texts and
// buttons, the switches, and the buttons that move a shot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/viewer_records/templates/shot_rows.h"
#include "tarnwick/viewer_records/templates/shots_card.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

// Each role carries its starting index, so a later check can tell which shot moved where.
ShotTemplate template_of(size_t shots) {
    ShotTemplate t;
    t.name = L"Many";
    for (size_t i = 0; i < shots; ++i) t.shots.emplace_back(L"shot " + std::to_wstring(i), 0, 800, 600, shot_format_png);
    return t;
}

// The panel is declared first because the card is built with a reference to it; members are built
// in this order and destroyed in reverse. Picking template 0 fills the working copy that the rows
// show.
struct Card {
    DisplayPanel panel;
    ShotsCard shots{panel};
    explicit Card(ShotTemplate t) {
        shots.set_shot_templates({std::move(t)}, {});
        shots.select_template(0);
    }
    // Gives null when no row holds the id, so tests use the result directly only for rows that
    // must exist.
    ui::Widget* widget(int32_t id) const { return ui::find_widget(panel.shot_list, id); }
    // Relies on the label being the second child of a row: the cast is unchecked, while at()
    // throws if the row or child is absent.
    std::u16string line(size_t row) const {
        const auto& r = panel.shot_list->children.at(row);
        return static_cast<const ui::Label*>(r->children.at(1).get())->text;
    }
};

TEST(ShotRows, ThirtyTwoRowsOfTheEditedTemplate) {
    // Forty shots, more than the 32 rows, so the last row still has a shot below it.
    ShotTemplate t = template_of(40);
    TemplateShot hero(L"Hero", 0, 1920, 1080, shot_format_mp4);
    hero.frames = 120;
    hero.deliver = 0;
    t.shots[0] = hero;
    t.shots[1].deliver = 2;  // a movie and its frames
    t.shots[1].encoding = shot_format_mp4;
    t.shots[1].frames = 60;
    t.shots[2].encoding = shot_format_png_sequence;
    t.shots[2].on = false;
    Card card(t);
    ASSERT_NE(card.panel.shot_list, nullptr) << "the card's builder adds the list";
    ASSERT_EQ(card.panel.shot_list->children.size(), 32u);
    EXPECT_EQ(card.line(0), u"01 Hero, 1920x1080 MP4");
    EXPECT_EQ(card.line(1), u"02 shot 1, 800x600 MP4+PNG");
    EXPECT_EQ(card.line(2), u"03 shot 2, 800x600 PNG sequence");
    EXPECT_EQ(card.line(31), u"32 shot 31, 800x600 PNG");
    EXPECT_FALSE(card.widget(kShotOnlyBase + 0)->enabled) << "a movie is not produced alone";
    EXPECT_FALSE(card.widget(kShotOnlyBase + 1)->enabled);
    // A PNG sequence can be produced alone, and being switched off does not prevent it.
    EXPECT_TRUE(card.widget(kShotOnlyBase + 2)->enabled);
    EXPECT_FALSE(card.widget(kShotUpBase + 0)->enabled);
    EXPECT_TRUE(card.widget(kShotUpBase + 31)->enabled);
    EXPECT_TRUE(card.widget(kShotDownBase + 31)->enabled) << "a 33rd shot exists";
    EXPECT_EQ(card.widget(kShotIncludeBase + 32), nullptr);
    EXPECT_FALSE(static_cast<ui::Toggle*>(card.widget(kShotIncludeBase + 2))->on);
    EXPECT_TRUE(static_cast<ui::Toggle*>(card.widget(kShotIncludeBase + 3))->on);

    // The switch goes through the card and its row follows.
    ASSERT_TRUE(card.shots.on_templates_click(kShotIncludeBase + 2));
    // The toggle is looked up again after the click, so the check does not depend on the old row
    // surviving the refresh.
    EXPECT_TRUE(static_cast<ui::Toggle*>(card.widget(kShotIncludeBase + 2))->on);

    // While a run goes nothing can be produced alone, and nothing moves.
    card.shots.running = true;
    // Setting the flag by hand redraws nothing, so the rows need a refresh to grey out.
    // shot_row_press() refuses the move itself too, not only through the button.
    card.shots.refresh();
    EXPECT_FALSE(card.widget(kShotOnlyBase + 2)->enabled);
    EXPECT_FALSE(shot_row_press(card.shots, kShotDownBase + 0));
}

TEST(ShotRows, UpAndDownMoveAShot) {
    Card card(template_of(3));
    EXPECT_FALSE(card.widget(kShotDownBase + 2)->enabled) << "the last shot";
    struct Case {
        int32_t id;
        bool moved;
        const wchar_t* first;  // role of shot 0 afterwards
    } const cases[] = {
        {kShotUpBase + 0, false, L"shot 0"},   {kShotDownBase + 2, false, L"shot 0"},
        {kShotDownBase + 0, true, L"shot 1"},  {kShotUpBase + 1, true, L"shot 0"},
        {kShotUpBase + 32, false, L"shot 0"},  {kShotDownBase + 5, false, L"shot 0"},
        {kShotIncludeBase + 0, false, L"shot 0"},
    };
    // The cases share one card and their order matters: moving shot 0 down puts shot 1 first, and
    // moving row 1 up restores the order. Ids past the rows or past the three shots, and ids of
    // another button, move nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(shot_row_press(card.shots, c.id), c.moved) << std::hex << c.id;
        EXPECT_EQ(card.shots.working.shots[0].role, c.first) << std::hex << c.id;
    }
    // Moving the third shot up gives 0, 2, 1. Its label now reads 02, since the number follows the
    // place and the role goes with the shot.
    ASSERT_TRUE(shot_row_press(card.shots, kShotUpBase + 2));
    EXPECT_EQ(card.line(1), u"02 shot 2, 800x600 PNG") << "the rows follow the template";
    EXPECT_EQ(card.shots.templates[0].shots[1].role, L"shot 1") << "only the working copy moved";

    // Without a template picked there are no rows.
    Card none(template_of(3));
    // The constructor has already picked a template, so both the list and the working copy are
    // emptied before the refresh.
    none.shots.set_shot_templates({}, {});
    none.shots.working = ShotTemplate{};
    none.shots.refresh();
    EXPECT_TRUE(none.panel.shot_list->children.empty());
}

}  // namespace
