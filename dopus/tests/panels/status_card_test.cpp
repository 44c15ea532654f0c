// The pane status card: the word wrapper, which presentation a pane gets and
// where it sits, the message lines, the chip and the animated bar.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarnwick/panels/status/pane_status_card.h"
#include "tarnwick/ui/icons.h"

namespace {

using tarnwick::dopus::PaneStatusCard;
using tarnwick::dopus::wrap_words;
using tarnwick::ui::Canvas;
using tarnwick::ui::PaintOutput;
using tarnwick::ui::Rect;

using Lines = std::vector<std::u16string>;

TEST(StatusCard, WrapWords) {
    const std::u16string long_word(200, u'x');
    struct Case {
        std::u16string text;
        int32_t chars, lines;
        Lines expected;
    } cases[] = {
        {u"", 10, 4, {}},
        {u"some words", 0, 4, {}},
        {u"some words", 10, 0, {}},
        {u"   ", 10, 4, {}},
        {u"one two three", 7, 4, {u"one two", u"three"}},  // 7 fits exactly
        {u"one two three", 6, 4, {u"one", u"two", u"three"}},
        {u"  one   two  ", 20, 4, {u"one two"}},           // runs of blanks drop
        {u"a b c d e f", 1, 3, {u"a", u"b", u"c"}},         // the rest is dropped
        {u"ab " + long_word + u" cd", 10, 4, {u"ab", long_word, u"cd"}},  // an overlong word stays whole
    };
    for (const Case& c : cases) EXPECT_EQ(wrap_words(c.text, c.chars, c.lines), c.expected);
}

int32_t shown_lines(const PaneStatusCard& card, bool compact) {
    int32_t n = 0;
    for (const auto* line : compact ? card.compact_lines : card.message_lines) n += line->visible;
    return n;
}

TEST(StatusCard, LoadingCannotOpenAndNoteStates) {
    PaneStatusCard card;
    card.show(PaneStatusCard::Loading, u"Reading the file");
    EXPECT_TRUE(card.progress->visible);
    EXPECT_FALSE(card.cannot_open_chip->visible);
    EXPECT_EQ(card.compact_title->text, u"LOADING");
    EXPECT_EQ(shown_lines(card, false), 1);
    EXPECT_EQ(card.message_lines[0]->text, u"Reading the file");

    // 56 characters a line with the default theme; at most four lines.
    const std::u16string message =
        u"exr decode: the tile table ends before the last tile of the picture, so nothing could be shown "
        u"and the file was left as it is on the disk, unchanged and readable by other programs";
    card.show(PaneStatusCard::CannotOpen, message);
    EXPECT_FALSE(card.progress->visible);
    EXPECT_TRUE(card.cannot_open_chip->visible);
    EXPECT_EQ(card.compact_title->text, u"CANNOT OPEN");
    EXPECT_EQ(shown_lines(card, false), 4);
    for (const auto* line : card.message_lines) EXPECT_LE(line->text.size(), 56u);
    EXPECT_EQ(card.message_lines[0]->text, u"exr decode: the tile table ends before the last tile of");

    // A note: the message alone, neither bar nor chip.
    card.show(PaneStatusCard::Note, u"terrain: height image broken.png is not a picture");
    EXPECT_FALSE(card.progress->visible);
    EXPECT_FALSE(card.cannot_open_chip->visible);
    EXPECT_EQ(card.compact_title->text, u"NOTE");
    EXPECT_EQ(shown_lines(card, false), 1);
    card.layout(1280, 720);
    EXPECT_TRUE(card.full_shown);

    card.show(PaneStatusCard::None, u"");
    EXPECT_EQ(shown_lines(card, false), 0);
    card.layout(1280, 720);
    EXPECT_FALSE(card.full_shown);
    EXPECT_FALSE(card.compact_shown);
    EXPECT_TRUE(card.shown_rect().empty());
}

TEST(StatusCard, FullCardPlacement) {
    PaneStatusCard card;
    card.show(PaneStatusCard::Loading, u"Reading the file");
    card.layout(1280, 720);
    ASSERT_TRUE(card.full_shown);
    // Insets 12 + title 28 + gap 8 + one line 22 + gap 8 + bar 18 + 12.
    const int32_t c = 12 + 28 + 8 + 22 + 8 + 18 + 12;
    const Rect r = card.shown_rect();
    EXPECT_EQ(r.x0, (1280 - 420) / 2);
    EXPECT_EQ(r.x1 - r.x0, 420);
    EXPECT_EQ(r.y0, (720 - c) / 2);
    EXPECT_EQ(r.y1 - r.y0, c);
    EXPECT_EQ(card.progress->rect.width(), 420 - 28);

    card.layout(468, 400);
    EXPECT_TRUE(card.full_shown);
    card.layout(467, 400);  // too narrow for the full card: the compact one
    EXPECT_FALSE(card.full_shown);
    EXPECT_TRUE(card.compact_shown);
    EXPECT_EQ(card.shown_rect().x0, 8);
    EXPECT_EQ(card.shown_rect().x1, 467 - 8);
    card.layout(468, 119);  // too short for the full card
    EXPECT_FALSE(card.full_shown);
}

TEST(StatusCard, CompactCardGivesUpLinesThenTheBar) {
    PaneStatusCard card;
    card.show(PaneStatusCard::Loading, u"one two three four five six seven eight nine ten eleven twelve");
    card.layout(135, 400);  // w - 16 must exceed 119
    EXPECT_FALSE(card.compact_shown);
    card.layout(200, 400);  // (200 - 36) / 7 = 23 characters a line: three lines
    ASSERT_TRUE(card.compact_shown);
    EXPECT_EQ(shown_lines(card, true), 3);
    EXPECT_TRUE(card.compact_progress->visible);
    // Insets 8 + title 20 + gap 8 + three lines of 20 with gaps + gap 8 + bar 18 + 8 = 146.
    EXPECT_EQ(card.shown_rect().height(), 146);
    card.layout(200, 16 + 146 - 28);  // one line less fits
    ASSERT_TRUE(card.compact_shown);
    EXPECT_EQ(shown_lines(card, true), 2);
    EXPECT_TRUE(card.compact_progress->visible);
    card.layout(200, 16 + 36);  // the title alone: no room for the bar
    ASSERT_TRUE(card.compact_shown);
    EXPECT_EQ(shown_lines(card, true), 0);
    EXPECT_FALSE(card.compact_progress->visible);
    card.layout(200, 16 + 35);  // not even the title
    EXPECT_FALSE(card.compact_shown);
}

TEST(StatusCard, ProgressAndPulse) {
    PaneStatusCard card;
    card.show(PaneStatusCard::Loading, u"Reading");
    card.set_progress(5, 10);
    EXPECT_FALSE(card.progress->indeterminate);
    EXPECT_FLOAT_EQ(card.compact_progress->fraction, 0.5f);
    card.set_progress(UINT64_MAX, UINT64_MAX);
    EXPECT_FLOAT_EQ(card.progress->fraction, 1.0f);
    card.set_progress(5, 0);
    EXPECT_TRUE(card.progress->indeterminate);
    EXPECT_EQ(card.progress->fraction, 0.0f);
    card.set_progress(1, 4);
    card.show(PaneStatusCard::Loading, u"Again");  // every show starts endless
    EXPECT_TRUE(card.compact_progress->indeterminate);

    card.layout(1280, 720);
    EXPECT_TRUE(card.pulse(1000));
    EXPECT_EQ(card.progress->clock, 1000u);
    EXPECT_FALSE(card.pulse(1039));
    EXPECT_TRUE(card.pulse(1040));
    EXPECT_EQ(card.compact_progress->clock, 1040u);
    card.show(PaneStatusCard::CannotOpen, u"No bar here");
    card.layout(1280, 720);
    EXPECT_FALSE(card.pulse(5000));
}

// The LOADING card over a 1280 x 720 pane: its bar sweeps between pulses.
TEST(StatusCard, PaintsAnAnimatedBar) {
    PaneStatusCard card;
    card.show(PaneStatusCard::Loading, u"Reading the file");
    card.set_title(u"picture.exr");
    card.layout(1280, 720);
    auto paint_at = [&](uint64_t now) {
        EXPECT_TRUE(card.pulse(now));
        std::vector<uint8_t> px(size_t(1280) * 720 * 4, 0);
        Canvas canvas = Canvas::over(px.data(), 1280, 720);
        PaintOutput out;
        card.paint(canvas, out);
        return std::make_pair(px, out);
    };
    const Rect bar = card.progress->bar(card.full_root.theme);
    const int32_t y = (bar.y0 + bar.y1) / 2;
    auto amber_from = [&](const std::vector<uint8_t>& px) {
        for (int32_t x = bar.x0; x < bar.x1; ++x)
            if (px[(size_t(y) * 1280 + size_t(x)) * 4 + 2] > 0xC0) return x;
        return -1;
    };
    const auto [early, output] = paint_at(400);
    const auto [later, unused] = paint_at(800);
    const int32_t a = amber_from(early), b = amber_from(later);
    EXPECT_GE(a, bar.x0);
    EXPECT_GT(b, a);  // the sweep moved right
    bool title = false, line = false;
    for (const auto& run : output.runs) {
        title = title || run.text == u"picture.exr";
        line = line || run.text == u"Reading the file";
    }
    EXPECT_TRUE(title);
    EXPECT_TRUE(line);
}

}  // namespace

#ifdef TW_ICON_DIR
namespace {

// The layout form's Type and Occupancy choices draw the set's minus and plus
// arrows, small or large by the scale; the card keeps the set they point
// into.
TEST(StatusCard, TheLayoutFormsChoicesShowTheirArrows) {
    auto store = std::make_shared<tarnwick::ui::IconStore>();
    ASSERT_GT(store->load(TW_ICON_DIR), 0);
    const std::weak_ptr<const tarnwick::ui::IconStore> weak = store;
    PaneStatusCard card;
    card.set_icons(store, 1);
    store.reset();
    ASSERT_FALSE(weak.expired());
    for (const tarnwick::ui::Stepper* choice : {card.type_choice, card.occupancy_choice}) {
        EXPECT_EQ(choice->minus_icon.pixels, weak.lock()->mask(105, 1).pixels);
        EXPECT_EQ(choice->plus_icon.pixels, weak.lock()->mask(106, 1).pixels);
        EXPECT_TRUE(tarnwick::ui::has_icon(choice->minus_icon) && tarnwick::ui::has_icon(choice->plus_icon));
        EXPECT_EQ(choice->minus_icon.width, 24);
    }
    EXPECT_EQ(tarnwick::ui::icon_name(105), "minus");
    EXPECT_EQ(tarnwick::ui::icon_name(106), "plus");
    card.set_icons(weak.lock(), 2);
    EXPECT_EQ(card.type_choice->plus_icon.width, 48);
}

}  // namespace
#endif
