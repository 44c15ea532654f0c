// The settings card: the texts its refresh sets for each state of the agent,
// the export folder, crash reports and commands, and a repeated refresh.
#include <gtest/gtest.h>

#include "tarnwick/panels/host_cards/settings_card.h"
#include "tarnwick/ui/tiles.h"

namespace {

using namespace tarnwick::dopus;
namespace ui = tarnwick::ui;

// Builds the settings card once per test, refreshes it from a plain record and compares the texts,
// visibility and enabled states that result. Data flows one way, from the record to the widgets,
// so a test changes the record and refreshes again. This helper gives the base record, with only
// the remembered files, the default export folder and the consent path filled in; the tests switch
// on what they need from there.
SettingsInfo nothing_chosen() {
    SettingsInfo info;
    info.files_remembered = u"3 of 256, oldest dropped first";
    info.default_export_folder = u"C:\\Users\\me\\Pictures\\Tarnwick";
    info.consent_path = u"C:\\Users\\me\\AppData\\Roaming\\Tarnwick\\crash-consent";
    return info;
}

TEST(SettingsCard, NothingChosenAndNothingRunning) {
    SettingsCard s;
    build_settings_card(s);
    EXPECT_EQ(s.root.root.get(), s.card);
    EXPECT_EQ(s.card->id, kSettingsCardId);
    // Building alone leaves the state texts empty; they come from the first refresh.
    EXPECT_TRUE(s.agent_logon->text.empty());
    refresh_settings_card(s, nothing_chosen());
    EXPECT_EQ(s.files_remembered->value, u"3 of 256, oldest dropped first");
    EXPECT_EQ(s.export_agent->value, u"Not running");
    EXPECT_EQ(s.agent_logon->text, u"Start at logon");
    // With no export folder chosen the default one is shown and marked, and there is nothing for
    // the forget button to undo.
    EXPECT_EQ(s.exports_folder->text, u"Exports: C:\\Users\\me\\Pictures\\Tarnwick  (default)");
    EXPECT_FALSE(s.forget_folder->visible);
    EXPECT_EQ(s.crash_choice->value, u"Send nothing  (default)");
    EXPECT_EQ(s.crash_reports->text, u"Send crash reports");
    EXPECT_EQ(s.consent_file->text, u"C:\\Users\\me\\AppData\\Roaming\\Tarnwick\\crash-consent");
    EXPECT_EQ(s.commands->value, u"Take no commands  (default)");
    EXPECT_EQ(s.commands_button->text, u"Take commands");
}

TEST(SettingsCard, AgentStates) {
    struct Case {
        bool running, at_logon;
        const char16_t* value;
        const char16_t* button;
    } cases[] = {
        {true, true, u"Running, starts at logon", u"Stop starting at logon"},
        {true, false, u"Running, but not at logon", u"Start at logon"},
        {false, true, u"Starts at logon, not running now", u"Stop starting at logon"},
        {false, false, u"Not running", u"Start at logon"},
    };
    // The card is kept across the four states, so each refresh must replace both texts. The button
    // names the action that changes the logon setting, whether or not the agent is running now.
    SettingsCard s;
    build_settings_card(s);
    for (const Case& c : cases) {
        SettingsInfo info = nothing_chosen();
        info.agent_running = c.running;
        info.agent_at_logon = c.at_logon;
        refresh_settings_card(s, info);
        EXPECT_EQ(s.export_agent->value, c.value);
        EXPECT_EQ(s.agent_logon->text, c.button);
    }
}

TEST(SettingsCard, EverythingOnAndARepeatedRefresh) {
    SettingsCard s;
    build_settings_card(s);
    SettingsInfo info = nothing_chosen();
    info.export_folder = u"D:\\exports";
    info.crash_reports = true;
    // An empty path means that no place for the consent file was found, which the card states in
    // the path's place.
    info.consent_path.clear();
    info.commands = true;
    for (int round = 0; round < 2; ++round) {  // the same record twice leaves every text as it was
        refresh_settings_card(s, info);
        EXPECT_EQ(s.exports_folder->text, u"Exports: D:\\exports");
        EXPECT_TRUE(s.forget_folder->visible);
        EXPECT_EQ(s.crash_choice->value, u"Send a report");
        EXPECT_EQ(s.crash_reports->text, u"Stop sending crash reports");
        EXPECT_TRUE(s.crash_reports->enabled);  // the button still works without a consent path
        EXPECT_EQ(s.consent_file->text, u"%APPDATA% could not be resolved on this machine");
        EXPECT_EQ(s.commands->value, u"Commands reach the window last used");
        EXPECT_EQ(s.commands_button->text, u"Stop taking commands");
    }
    // Back to no folder: "Forget folder" hides again.
    refresh_settings_card(s, nothing_chosen());
    EXPECT_FALSE(s.forget_folder->visible);
}

TEST(SettingsCard, LayoutScrollsInAShortWindow) {
    SettingsCard s;
    build_settings_card(s);
    refresh_settings_card(s, nothing_chosen());
    // The result is the height the whole card needs, including a margin of 18 above and below. In
    // a window of 4000 the card gets all of it, so its own height is the result less 36.
    const int32_t needed = layout_settings_card(s, 636, 4000);
    EXPECT_EQ(s.card->rect.x0, 18);
    EXPECT_EQ(s.card->rect.y1 - s.card->rect.y0, needed - 36);
    // The needed height does not depend on the window's. Only the card shrinks, to 300 - 36 = 264,
    // which leaves content to scroll.
    EXPECT_EQ(layout_settings_card(s, 636, 300), needed);
    EXPECT_EQ(s.card->rect.y1 - s.card->rect.y0, 264);
    EXPECT_TRUE(scroll_settings_card(s, 30));
}

TEST(SettingsCard, ThumbnailsBlockAndStatusLine) {
    // Without the agent, the first case's started message must give way to the note that the agent
    // is needed. With the agent, the status passes through as it is, empty included.
    struct Case {
        bool stamp;
        int32_t choice;
        bool agent;
        const char16_t* status;
        const char16_t* shown;
    } cases[] = {
        {false, 0, false, u"Refresh started for the open folders", u"Refresh needs the export agent"},
        {true, 1, true, u"A refresh is already running", u"A refresh is already running"},
        {false, 2, true, u"", u""},
        {true, 0, true, u"Refresh started for the open folders", u"Refresh started for the open folders"},
    };
    SettingsCard s;
    build_settings_card(s);
    EXPECT_EQ(s.thumbnails.stamp_toggle->id, kThumbnailStampId);
    EXPECT_EQ(s.thumbnails.refresh_button->id, kThumbnailRefreshId);
    for (const Case& c : cases) {
        SettingsInfo info = nothing_chosen();
        info.thumbnails = {c.stamp, c.choice, c.agent, c.status};
        refresh_settings_card(s, info);
        EXPECT_EQ(s.thumbnails.stamp_toggle->on, c.stamp);
        // The tile ids run on from the first one, so the stored choice 2 selects the first id plus
        // 2.
        EXPECT_EQ(s.thumbnails.background_choice->selected_id, kThumbnailBackgroundFirstId + c.choice);
        EXPECT_EQ(s.thumbnails.refresh_button->enabled, c.agent);
        EXPECT_EQ(s.thumbnails.stamp_note->text, c.shown);
    }
    // The backgrounds read as on the image panel's thumbnails card, which
    // sets the same stored value.
    ThumbnailStampSettings card_block;
    // The returned column owns the tiles that card_block only points to, so it has to stay alive
    // through the loop below.
    const std::unique_ptr<ui::Column> card_rows = card_block.build();
    // Stops the test on a different count, since the loop uses one index for both lists.
    ASSERT_EQ(s.thumbnails.background_choice->children.size(), card_block.background_choice->children.size());
    for (size_t i = 0; i < card_block.background_choice->children.size(); ++i) {
        const auto* here = dynamic_cast<const ui::Tile*>(s.thumbnails.background_choice->children[i].get());
        const auto* there = dynamic_cast<const ui::Tile*>(card_block.background_choice->children[i].get());
        ASSERT_TRUE(here && there);
        // Equal ids and captions at the same position mean that a choice stored from one card
        // selects the same background on the other.
        EXPECT_EQ(here->id, there->id);
        EXPECT_EQ(here->caption, there->caption) << "background " << i;
    }
    // The window's own status line shows only while it has a text.
    SettingsInfo info = nothing_chosen();
    refresh_settings_card(s, info);
    EXPECT_FALSE(s.status->visible);
    info.status = u"Export folder forgotten";
    refresh_settings_card(s, info);
    EXPECT_TRUE(s.status->visible);
    EXPECT_EQ(s.status->text, u"Export folder forgotten");
}

}  // namespace
