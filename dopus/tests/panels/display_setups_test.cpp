// The setups card's buttons and status line, and the names it lets reach
// the store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/setups_card.h"
#include "tarnwick/panels/ids/setups_ids.h"
#include "tarnwick/scene_state/scene_state_lists.h"

namespace {

using namespace tarnwick::dopus;

// Each row feeds one set of inputs to setups_card_view and checks the three buttons, the save
// caption and the status together. The rows pin an order for the status: a pending message wins
// over anything the typed name would say. The "Saved as" and "Replaced" texts hold only while the
// trimmed name still equals last_saved exactly, so " Night " after saving "Night" reads as saved,
// but "night" goes back to "Will replace".
TEST(SetupsCard, ButtonsAndStatusFollowTheTypedName) {
    const std::vector<std::u16string> saved = {u"Studio", u"Night"};
    struct Case {
        const char* what;
        std::vector<std::u16string> names;
        // Index into names, with -1 for no selection. The "nothing typed" row passes 5 against two
        // names and expects load to stay off, so an index past the end counts as no selection.
        int32_t selected;
        std::u16string typed, message, last_saved;
        bool replaced;
        std::u16string caption;
        bool save, rename, load;
        std::u16string status;
    } const cases[] = {
        {"spaces only", saved, -1, u"   ", u"", u"", false, u"Save", false, false, false,
         u"That name is empty once trimmed"},
        {"case only", saved, -1, u"STUDIO", u"", u"", false, u"Replace", true, false, false,
         u"Will replace \u201CSTUDIO\u201D"},
        {"just saved", saved, -1, u" Night ", u"", u"Night", false, u"Replace", true, false, false,
         u"Saved as \u201CNight\u201D"},
        {"just replaced", saved, -1, u"Night", u"", u"Night", true, u"Replace", true, false, false,
         u"Replaced \u201CNight\u201D"},
        {"retyped in another case", saved, -1, u"night", u"", u"Night", false, u"Replace", true, false, false,
         u"Will replace \u201Cnight\u201D"},
        {"rename onto another", saved, 0, u"Night", u"", u"", false, u"Replace", true, false, true,
         u"Will replace \u201CNight\u201D"},
        {"rename onto itself", saved, 1, u"NIGHT", u"", u"", false, u"Replace", true, true, true,
         u"Will replace \u201CNIGHT\u201D"},
        {"new name", saved, 1, u"Dawn", u"", u"", false, u"Save", true, true, true, u"Will save as \u201CDawn\u201D"},
        {"a message first", saved, -1, u"Dawn", u"The setups could not be written", u"", false, u"Save", true, false,
         false, u"The setups could not be written"},
        {"nothing typed", saved, 5, u"", u"", u"", false, u"Save", false, false, false,
         u"Type a name to save this scene"},
        {"none saved", {}, -1, u"", u"", u"", false, u"Save", false, false, false, u"No setups saved yet"},
    };
    for (const Case& c : cases) {
        SetupsCardInputs in;
        // The view reads the names through a pointer, so the list has to outlive the call; here it
        // lives in the static-sized case table.
        in.names = &c.names;
        in.selected = c.selected;
        in.typed = c.typed;
        in.last_message = c.message;
        in.last_saved = c.last_saved;
        in.last_replaced = c.replaced;
        const SetupsCardView v = setups_card_view(in);
        // EXPECT rather than ASSERT, so one run reports every mismatch in every row, labelled by
        // its what text.
        EXPECT_EQ(v.save_caption, c.caption) << c.what;
        EXPECT_EQ(v.save_enabled, c.save) << c.what;
        EXPECT_EQ(v.rename_enabled, c.rename) << c.what;
        EXPECT_EQ(v.load_enabled, c.load) << c.what;
        EXPECT_EQ(v.status, c.status) << c.what;
    }
}

// The length limit is checked on both sides: 64 units pass and 65 are refused. Control characters
// are refused in the middle of a name, both below U+0020 (U+0007) and in the upper range (U+0085),
// while accented letters pass.
TEST(SetupsCard, NamesRefusedBeforeTheStore) {
    struct Case {
        std::u16string typed;
        bool refused;
    } const cases[] = {
        {u"Studio", false},       {u"  Studio  ", false},        {u"", true},
        {u" \t ", true},          {u"a\u0007b", true},           {u"a\u0085b", true},
        {std::u16string(64, u'x'), false}, {std::u16string(65, u'x'), true}, {u"\u00C9t\u00E9", false},
    };
    // The refusal is a text, and an empty one means the name is accepted. A failure prints the
    // length of the typed name, since the name itself may not be printable.
    for (const Case& c : cases) EXPECT_EQ(!setup_name_refusal(c.typed).empty(), c.refused) << c.typed.size();
    EXPECT_TRUE(same_setup_name(u"Key Light", u"key LIGHT"));
    EXPECT_FALSE(same_setup_name(u"\u00C9", u"\u00E9"));  // only A-Z fold
    EXPECT_FALSE(same_setup_name(u"ab", u"abc"));
}

// A panel whose setups writer records what it was given and answers as
// told.
std::vector<std::string> lines_of(const SceneState& s) {
    std::vector<std::string> out;
    // Flattening each line to key=value lets two states be compared as plain string vectors, and a
    // mismatch prints readable text.
    for (const SceneLine& l : write_scene_state(s)) out.push_back(l.key + "=" + l.value);
    return out;
}

// The writer lambda captures this, so a SetupsPanel must stay where it was built: a copy or a move
// would leave the lambda pointing at the old object.
struct SetupsPanel {
    DisplayPanel panel;
    std::vector<std::vector<NamedSetup>> writes;
    bool refuse = false;
    SetupsPanel() {
        panel.write_setups = [this](const std::vector<NamedSetup>& list) {
            // Recorded before answering, so refused writes are counted in writes as well.
            writes.push_back(list);
            return !refuse;
        };
    }
    // The result tells whether the click was handled, not whether it succeeded: a save with a bad
    // name still returns true.
    bool press(int32_t id, bool* applied = nullptr) {
        bool dummy = false;
        return panel.on_setups_click(id, applied ? *applied : dummy);
    }
    // Sets the text only. Button states and the note stay as they were until a click or
    // refresh_setups recomputes them.
    void type(std::u16string name) { panel.lists.setup_name->text = std::move(name); }
    std::vector<std::u16string> names() const {
        std::vector<std::u16string> out;
        for (const NamedSetup& s : panel.setups) out.push_back(s.name);
        return out;
    }
};

TEST(SetupsActions, SaveReplaceRenameAndDelete) {
    SetupsPanel p;
    EXPECT_EQ(p.panel.lists.setups_note->text, u"No setups saved yet");
    EXPECT_FALSE(p.panel.lists.setup_save->enabled);
    // Spaces only: nothing saved, nothing written.
    p.type(u"   ");
    EXPECT_TRUE(p.press(setups_ids::kSave));
    EXPECT_TRUE(p.panel.setups.empty());
    EXPECT_TRUE(p.writes.empty());
    EXPECT_EQ(p.panel.lists.setups_note->text, u"That name is empty once trimmed");

    p.type(u"  Studio ");
    EXPECT_TRUE(p.press(setups_ids::kSave));
    EXPECT_EQ(p.names(), (std::vector<std::u16string>{u"Studio"}));
    ASSERT_EQ(p.writes.size(), 1u);
    EXPECT_EQ(p.panel.selected_setup, 0);
    EXPECT_EQ(p.panel.lists.setups_note->text, u"Saved as \u201CStudio\u201D");
    // A tile's id is kSetupTileFamily plus its index, so the setup at index 0 has the base id
    // itself.
    EXPECT_EQ(p.panel.lists.setups_list->selected_id, kSetupTileFamily);

    p.type(u"Night");
    EXPECT_TRUE(p.press(setups_ids::kSave));
    // A name that differs only in case replaces in place.
    p.type(u"STUDIO");
    EXPECT_TRUE(p.press(setups_ids::kSave));
    // The replaced setup keeps its place at index 0 but takes the newly typed spelling.
    EXPECT_EQ(p.names(), (std::vector<std::u16string>{u"STUDIO", u"Night"}));
    EXPECT_TRUE(p.panel.last_setup_replaced);
    EXPECT_EQ(p.panel.lists.setups_note->text, u"Replaced \u201CSTUDIO\u201D");
    EXPECT_EQ(p.panel.selected_setup, 0);

    // Renaming onto the other setup's name is not offered.
    p.type(u"night");
    // Needed because no click follows the typing; without it the check would read the button state
    // left by the last save.
    p.panel.refresh_setups();
    EXPECT_FALSE(p.panel.lists.setup_rename->enabled);
    p.type(u"Day");
    EXPECT_TRUE(p.press(setups_ids::kRename));
    EXPECT_EQ(p.names(), (std::vector<std::u16string>{u"Day", u"Night"}));
    // A control character never reaches the list.
    p.type(u"bad\u0001name");
    const size_t writes = p.writes.size();
    EXPECT_TRUE(p.press(setups_ids::kSave));
    EXPECT_EQ(p.writes.size(), writes);
    EXPECT_EQ(p.panel.lists.setups_note->text, u"That name holds a control character");

    // Delete: the selection goes, the list is written again.
    EXPECT_TRUE(p.press(kSetupTileFamily + 1));
    EXPECT_TRUE(p.press(setups_ids::kDelete));
    EXPECT_EQ(p.names(), (std::vector<std::u16string>{u"Day"}));
    EXPECT_EQ(p.panel.selected_setup, -1);
    // With nothing selected, delete and load are not handled, and neither is a tile id beyond the
    // list's end.
    EXPECT_FALSE(p.press(setups_ids::kDelete));
    EXPECT_FALSE(p.press(setups_ids::kLoad));
    EXPECT_FALSE(p.press(kSetupTileFamily + 5));
    EXPECT_FALSE(p.press(387));
}

TEST(SetupsActions, AFailedWriteKeepsTheListAndSaysSo) {
    SetupsPanel p;
    p.refuse = true;
    p.type(u"Studio");
    EXPECT_TRUE(p.press(setups_ids::kSave));
    EXPECT_EQ(p.names(), (std::vector<std::u16string>{u"Studio"}));  // kept in memory
    EXPECT_EQ(p.panel.lists.setups_note->text, u"The setups file could not be written");
    EXPECT_TRUE(p.panel.last_saved_setup.empty());  // never reported as saved
    p.refuse = false;
    // The retry says "Replaced" because the failed save left the setup in the in-memory list, so
    // the same name now matches it.
    EXPECT_TRUE(p.press(setups_ids::kSave));
    EXPECT_EQ(p.panel.lists.setups_note->text, u"Replaced \u201CStudio\u201D");
    // A panel without a writer refuses like a host that cannot write.
    DisplayPanel bare;
    bare.lists.setup_name->text = u"x";
    bool applied = false;
    EXPECT_TRUE(bare.on_setups_click(setups_ids::kSave, applied));
    EXPECT_EQ(bare.lists.setups_note->text, u"The setups file could not be written");
}

TEST(SetupsActions, ASixtyFifthSetupIsRefusedAndNothingIsDropped) {
    SetupsPanel p;
    for (int i = 0; i < 64; ++i) {
        // Gives names that stay distinct when case is ignored: i = 0 is "Setup Aa", 25 is "Setup
        // Az", 26 is "Setup Ba" and 63 is "Setup Cl".
        p.type(u"Setup " + std::u16string(1, char16_t(u'A' + i / 26)) + std::u16string(1, char16_t(u'a' + i % 26)));
        ASSERT_TRUE(p.press(setups_ids::kSave));
    }
    ASSERT_EQ(p.panel.setups.size(), 64u);
    const std::vector<std::u16string> before = p.names();
    const size_t writes = p.writes.size();
    p.type(u"One more");
    EXPECT_TRUE(p.press(setups_ids::kSave));
    // Comparing the whole list, not its size, would catch an old setup being dropped to make room.
    EXPECT_EQ(p.names(), before);
    EXPECT_EQ(p.writes.size(), writes);
    EXPECT_EQ(p.panel.lists.setups_note->text, u"The list holds 64 setups: delete one to save another");
    // Replacing one of the 64 still works, and so does a new one after a delete.
    p.type(u"setup aa");
    EXPECT_TRUE(p.press(setups_ids::kSave));
    EXPECT_EQ(p.panel.setups.size(), 64u);
    EXPECT_EQ(p.writes.size(), writes + 1);
    // No tile click is needed first, since replacing "Setup Aa" selected it. The list goes from 64
    // to 63, and the next save fills it again at the end.
    EXPECT_TRUE(p.press(setups_ids::kDelete));
    p.type(u"One more");
    EXPECT_TRUE(p.press(setups_ids::kSave));
    EXPECT_EQ(p.panel.setups.size(), 64u);
    EXPECT_EQ(p.panel.setups.back().name, u"One more");
}

TEST(SetupsActions, LoadingGivesBackTheSavedState) {
    SetupsPanel p;
    SceneState s;
    s.exposure_ev = 1.5f;
    s.look.bloom.strength = 0.4f;
    s.display_mode = 16;
    s.cam_fov = 0.5f;
    p.panel.take_view(s);
    // Read back from the panel, so the final comparison is against what the panel itself reports
    // rather than the raw input.
    const SceneState saved = p.panel.take_view_state();
    p.type(u"Bright");
    ASSERT_TRUE(p.press(setups_ids::kSave));

    // Another panel (the window made again) takes the written list and
    // loads the setup over a different state.
    DisplayPanel again;
    again.set_setups(p.writes.back());
    SceneState other;
    // Differs from the saved 1.5, so a load that changed nothing would fail the last check.
    other.exposure_ev = -2;
    again.take_view(other);
    bool applied = false;
    ASSERT_TRUE(again.on_setups_click(kSetupTileFamily, applied));
    // Clicking a tile only selects it; applied turns true when load changes the scene state.
    EXPECT_FALSE(applied);
    ASSERT_TRUE(again.on_setups_click(setups_ids::kLoad, applied));
    EXPECT_TRUE(applied);
    EXPECT_EQ(lines_of(again.take_view_state()), lines_of(saved));
}

}  // namespace
