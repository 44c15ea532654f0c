// The activity window's panel: the list built from the entries, the count,
// search, pause, command links, headings, job bars and the list's pinning
// to its end.
#include <gtest/gtest.h>

#include "tarnwick/panels/activity/activity_panel.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// The id doubles as the revision and the duration is fixed at 1500 us, so the heading of an entry
// with id 1 reads "Revision 1", a separator and "1.50 ms". Job, kind and finished keep their
// defaults; tests that need them set them afterwards.
platform::ActivityEntry entry(uint64_t id, uint64_t group, std::string phrase, std::string detail = {}) {
    platform::ActivityEntry e;
    e.id = id;
    e.group = group;
    e.revision = id;
    e.duration_us = 1500;
    e.phrase = std::move(phrase);
    e.detail = std::move(detail);
    return e;
}

// The list's rows as "kind:text".
std::vector<std::string> rows(const ActivityPanel& p) {
    std::vector<std::string> out;
    auto narrow = [](const std::u16string& s) {
        std::string t;
        // Each UTF-16 unit outside ASCII becomes one '?', which is why the expected headings hold
        // a '?' between the revision and the duration.
        for (char16_t c : s) t += c < 128 ? char(c) : '?';
        return t;
    };
    for (const auto& child : p.list->children) {
        if (auto* l = dynamic_cast<const ui::Label*>(child.get())) out.push_back("label:" + narrow(l->text));
        else if (auto* pr = dynamic_cast<const ui::Prose*>(child.get())) out.push_back("prose:" + narrow(pr->text));
        else if (auto* k = dynamic_cast<const ui::Link*>(child.get())) out.push_back("link:" + narrow(k->text));
        else if (dynamic_cast<const ui::Progress*>(child.get())) out.push_back("bar");
        else if (dynamic_cast<const ui::Figure*>(child.get())) out.push_back("figure");
        else out.push_back("?");
    }
    return out;
}

// Narrows unit by unit, which keeps the text intact only while the chip is plain ASCII.
std::string chip(const ActivityPanel& p) { return std::string(p.count_chip->text.begin(), p.count_chip->text.end()); }

}  // namespace

TEST(ActivityPanel, StartsEmptyAndCountsEntries) {
    ActivityPanel p;
    EXPECT_EQ(rows(p), std::vector<std::string>{"label:Nothing has happened yet."});
    EXPECT_EQ(chip(p), "0 entries");
    p.add_entries({entry(1, 1, "Moved Chair.")});
    EXPECT_EQ(chip(p), "1 entry");
    EXPECT_EQ(rows(p), (std::vector<std::string>{"label:Revision 1 ? 1.50 ms", "prose:Moved Chair."}));
}

TEST(ActivityPanel, GroupsByCallAndShowsCommandsOnDemand) {
    ActivityPanel p;
    p.add_entries({entry(1, 1, "A."), entry(2, 1, "B.", "undo"), entry(3, 2, "C."), entry(4, 1, "D.")});
    // Only neighbours of the same group share a heading, and it carries the revision of the first
    // of them: entries 1 and 2 sit under "Revision 1". Entry 4 is in group 1 too, but entry 3 came
    // between, so it gets a heading of its own. Only entry 2 has a detail, so only it gets a link.
    EXPECT_EQ(rows(p), (std::vector<std::string>{"label:Revision 1 ? 1.50 ms", "prose:A.", "prose:B.",
                                                 "link:Show the command", "label:Revision 3 ? 1.50 ms", "prose:C.",
                                                 "label:Revision 4 ? 1.50 ms", "prose:D."}));
    // The click below aims at the middle of the link's rect, so the list must be laid out first.
    p.resize(720, 640);
    // A click on the link (id 1000) shows the command and stops following.
    const ui::Widget* link = ui::find_widget(p.root.root.get(), activity_link_base);
    ASSERT_NE(link, nullptr);
    const int32_t x = (link->rect.x0 + link->rect.x1) / 2, y = (link->rect.y0 + link->rect.y1) / 2;
    p.root.press(x, y);
    EXPECT_TRUE(p.release(x, y));
    EXPECT_FALSE(p.follow);
    EXPECT_EQ(rows(p)[3], "link:Hide the command");
    EXPECT_EQ(rows(p)[4], "prose:undo");
    // Looked up afresh because the click changed the list's rows; the earlier pointer and its rect
    // can't be relied on.
    link = ui::find_widget(p.root.root.get(), activity_link_base);
    p.root.press((link->rect.x0 + link->rect.x1) / 2, (link->rect.y0 + link->rect.y1) / 2);
    p.release((link->rect.x0 + link->rect.x1) / 2, (link->rect.y0 + link->rect.y1) / 2);
    EXPECT_EQ(rows(p)[3], "link:Show the command");
    EXPECT_FALSE(p.follow);
}

TEST(ActivityPanel, KeepsTheNewest400AndForgetsWhatFellOut) {
    ActivityPanel p;
    std::vector<platform::ActivityEntry> many;
    for (uint64_t n = 1; n <= 450; ++n) many.push_back(entry(n, n, "Step.", "cmd"));
    // Both are marked expanded before any entry exists. Of 450 entries the oldest 50 are dropped,
    // so the front is 51: the mark for 10 goes with its entry, the one for 449 stays.
    p.expanded.insert(10);
    p.expanded.insert(449);
    p.add_entries(std::move(many));
    EXPECT_EQ(chip(p), "400 entries");
    EXPECT_EQ(p.entries.front().id, 51u);
    EXPECT_FALSE(p.expanded.count(10));
    EXPECT_TRUE(p.expanded.count(449));
    // Every entry here has a command, so one serial is left for each of the 400 kept.
    EXPECT_EQ(p.command_serials.size(), 400u);
}

TEST(ActivityPanel, SearchFiltersPhrasesAndCommandsButNotHeadings) {
    ActivityPanel p;
    p.add_entries({entry(1, 1, "Moved Chair.", "obj.#3.t = 1 0 0"), entry(2, 2, "Turned Lamp.")});
    p.resize(720, 640);
    ASSERT_TRUE(p.root.set_focus(activity_search_id));
    // Typed in capitals to show that matching ignores case. The three rows left are the heading,
    // the phrase and the command link of entry 1.
    for (char16_t c : std::u16string(u"CHAIR")) EXPECT_TRUE(p.on_char(c));
    EXPECT_EQ(rows(p)[1], "prose:Moved Chair.");
    EXPECT_EQ(rows(p).size(), 3u);
    // One Backspace per typed character empties the search again; the counts must match the
    // lengths of the strings, or the next search starts with leftovers.
    for (int i = 0; i < 5; ++i) p.key(ui::Key::Backspace);
    for (char16_t c : std::u16string(u"#3.T")) p.on_char(c);
    EXPECT_EQ(rows(p)[1], "prose:Moved Chair.") << "the command matches too";
    for (int i = 0; i < 4; ++i) p.key(ui::Key::Backspace);
    // This word occurs only in the headings, so nothing matches, while the chip goes on counting
    // both entries rather than the matches.
    for (char16_t c : std::u16string(u"revision")) p.on_char(c);
    EXPECT_EQ(rows(p), std::vector<std::string>{"label:No entry matches."});
    EXPECT_EQ(chip(p), "2 entries");
    // A key that leaves the text as it was rebuilds nothing.
    const ui::Widget* first = p.list->children.front().get();
    // The key is handled, yet the first row is still the same object, which shows that the list
    // was not built again.
    EXPECT_TRUE(p.key(ui::Key::Left));
    EXPECT_EQ(p.list->children.front().get(), first);
    p.root.set_focus(0);
    EXPECT_FALSE(p.on_char(u'x')) << "nothing focused";
}

TEST(ActivityPanel, PauseHoldsNewEntriesBackUntilResumed) {
    ActivityPanel p;
    p.add_entries({entry(1, 1, "A.")});
    p.toggle_pause();
    EXPECT_EQ(std::string(p.pause_button->text.begin(), p.pause_button->text.end()), "Resume");
    std::vector<platform::ActivityEntry> five;
    for (uint64_t n = 2; n <= 6; ++n) five.push_back(entry(n, n, "New."));
    p.add_entries(std::move(five));
    // The chip counts held entries at once, while the list still has only the heading and phrase
    // of entry 1.
    EXPECT_EQ(chip(p), "6 entries");
    EXPECT_EQ(rows(p).size(), 2u);
    // Cleared by hand so that the check below proves resuming turns following back on. Six entries
    // in six groups then give 6 x 2 = 12 rows.
    p.follow = false;
    p.toggle_pause();
    EXPECT_TRUE(p.follow);
    EXPECT_EQ(rows(p).size(), 12u);
}

TEST(ActivityPanel, JobBarsRunUntilTheJobsDoneEntry) {
    ActivityPanel p;
    platform::ActivityEntry start = entry(1, 1, "Started rendering the still front.");
    start.job = 4;
    start.kind = 4;
    p.add_entries({start});
    EXPECT_EQ(rows(p).back(), "bar");
    EXPECT_TRUE(p.tick_progress(1234));
    EXPECT_EQ(p.progress_bars[0]->clock, 1234u);
    platform::ActivityEntry done = entry(2, 1, "The still was not written.");
    // The same job number together with the finished flag is what ends the bar of entry 1. With no
    // bar left, tick_progress returns false.
    done.job = 4;
    done.finished = true;
    done.kind = 1;
    p.add_entries({done});
    for (const std::string& r : rows(p)) EXPECT_NE(r, "bar");
    EXPECT_FALSE(p.tick_progress(2000));
    // The closing entry has no command, so its phrase is the last row; its kind gives that text a
    // colour of its own.
    const auto* refused = dynamic_cast<const ui::Prose*>(p.list->children.back().get());
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->own_colour);
    EXPECT_EQ(refused->colour.r, 236);
}

TEST(ActivityPanel, LaysOutScrollsAndFollowsTheEnd) {
    ActivityPanel p;
    p.resize(720, 100);
    // The list gets the panel's height less 60 px: 100 gives 40 and 92 gives 32.
    EXPECT_EQ(p.list_card->fixed_height, 40);
    p.resize(720, 92);
    EXPECT_EQ(p.list_card->fixed_height, 32);
    std::vector<platform::ActivityEntry> many;
    for (uint64_t n = 1; n <= 60; ++n) many.push_back(entry(n, n, "A long enough phrase to take a row."));
    p.add_entries(std::move(many));
    p.resize(720, 400);
    // Without an overflow the scroll checks below would prove nothing, hence the assert.
    ASSERT_GT(p.list_card->max_scroll(), 0);
    EXPECT_EQ(p.list_card->scroll_offset, p.list_card->max_scroll()) << "pinned to the newest entry";
    EXPECT_TRUE(p.scroll_by(-96));
    EXPECT_FALSE(p.follow);
    EXPECT_FALSE(p.scroll_by(0 * 48)) << "a wheel delta below one notch scrolls nothing";
    // Far more than the list holds: the offset stops at the end, and reaching the end turns
    // following on again.
    p.scroll_by(100000);
    EXPECT_TRUE(p.follow);
}

TEST(ActivityPanel, WidensUtf8Leniently) {
    EXPECT_EQ(widen_lenient("a\xC3\xA9"), u"a\u00e9");
    // Beyond the 16-bit range, so the result is a surrogate pair, two char16_t units.
    EXPECT_EQ(widen_lenient("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(widen_lenient("\xC3"), u"\u00c3") << "a lead byte at the end stands for itself";
    // A three-byte lead with one byte after it is read as a two-byte pair.
    EXPECT_EQ(widen_lenient("\xE2\x82"), std::u16string(1, char16_t(0x82)));
    EXPECT_EQ(lowered(u"ABC"), u"abc");
}
