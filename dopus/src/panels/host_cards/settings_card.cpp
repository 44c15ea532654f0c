/*
 * Builds the settings card and translates a SettingsInfo into the words, captions and visibility
 * its rows show. build_settings_card must come first, since it stores the row pointers that
 * refresh_settings_card and scroll_settings_card use unchecked. Nothing here changes a setting:
 * buttons carry ids, and the card shows a new state only when a refresh brings it. The label, row,
 * button and separator makers are the ones the about card uses.
 */
#include "tarnwick/panels/host_cards/settings_card.h"

#include <algorithm>
#include <memory>

namespace tarnwick::dopus {
namespace {

// Returns the row so that callers can add buttons to it, either chained on the call or through a
// kept pointer when there are two.
ui::Row* add_button_row(ui::Column& body) {
    auto* row = body.add(std::make_unique<ui::Row>());
    row->fixed_height = 44;
    return row;
}

void add_section(ui::Column& body, std::u16string_view heading) {
    body.add(make_separator());
    body.add(make_card_label(heading, 2, 34));
}

}  // namespace

// Buttons made with an empty caption depend on the current state and get their text in
// refresh_settings_card.
void build_settings_card(SettingsCard& settings) {
    auto card = std::make_unique<ui::Card>();
    card->id = kSettingsCardId;
    ui::Column& body = *card->content;

    auto* heading = body.add(std::make_unique<ui::Row>());
    heading->fixed_height = 30;
    heading->add(make_card_label(u"TARNWICK", 2, 30));
    body.add(make_separator());
    body.add(make_card_label(u"STORED SETUPS", 2, 34));
    settings.files_remembered = body.add(make_card_stat_row(u"Files remembered", 116, 24));

    add_section(body, u"EXPORTS FROM THE PREVIEW PANE");
    settings.export_agent = body.add(make_card_stat_row(u"Export agent", 116, 24));
    settings.exports_folder = body.add(make_card_label(u"", 0, 22));
    ui::Row* exports = add_button_row(body);
    settings.agent_logon = exports->add(make_card_button(kSettingsAgentLogonId, u"", 188, false));
    settings.forget_folder = exports->add(make_card_button(kSettingsForgetFolderId, u"Forget folder", 148, false));

    add_section(body, u"CRASH REPORTS");
    settings.crash_choice = body.add(make_card_stat_row(u"When we crash", 116, 24));
    body.add(make_card_label(u"Sent: the build, Windows, the graphics card, where the fault was.", 0, 22));
    body.add(make_card_label(u"Never a file name, a path, or a memory dump.", 0, 22));
    settings.consent_file = body.add(make_card_label(u"", 0, 22));
    settings.crash_reports = add_button_row(body)->add(make_card_button(kSettingsCrashReportsId, u"", 208, false));

    add_section(body, u"COMMANDS");
    settings.commands = body.add(make_card_stat_row(u"Other programs", 116, 24));
    settings.commands_button = add_button_row(body)->add(make_card_button(kSettingsCommandsId, u"", 208, false));

    add_section(body, u"THUMBNAILS");
    body.add(settings.thumbnails.build());
    body.add(make_separator());
    settings.status = body.add(make_card_label(u"", 0, 22));
    // Hidden until a refresh brings a message.
    settings.status->visible = false;
    add_button_row(body)->add(make_card_button(kSettingsCloseId, u"Close", 88, false));

    // Taken before the move, which leaves `card` empty.
    settings.card = card.get();
    settings.root.set_root(std::move(card));
}

void refresh_settings_card(SettingsCard& settings, const SettingsInfo& info) {
    settings.files_remembered->value = info.files_remembered;

    // Running now and starting at logon are independent, so there are four texts. An agent that is
    // stopped but registered reads "Starts at logon, not running now".
    if (info.agent_running)
        settings.export_agent->value = info.agent_at_logon ? u"Running, starts at logon" : u"Running, but not at logon";
    else
        settings.export_agent->value = info.agent_at_logon ? u"Starts at logon, not running now" : u"Not running";
    // The caption names what a press would do, the opposite of the current state, and depends on
    // the logon flag alone.
    settings.agent_logon->text = info.agent_at_logon ? u"Stop starting at logon" : u"Start at logon";
    // An empty export_folder means none was chosen: the default folder is shown with a "(default)"
    // suffix, and the forget button is hidden because there is nothing to forget.
    const bool chosen = !info.export_folder.empty();
    settings.exports_folder->text =
        chosen ? u"Exports: " + info.export_folder : u"Exports: " + info.default_export_folder + u"  (default)";
    settings.forget_folder->visible = chosen;

    settings.crash_choice->value = info.crash_reports ? u"Send a report" : u"Send nothing  (default)";
    settings.crash_reports->text = info.crash_reports ? u"Stop sending crash reports" : u"Send crash reports";
    settings.consent_file->text =
        info.consent_path.empty() ? u"%APPDATA% could not be resolved on this machine" : info.consent_path;

    settings.commands->value = info.commands ? u"Commands reach the window last used" : u"Take no commands  (default)";
    settings.commands_button->text = info.commands ? u"Stop taking commands" : u"Take commands";

    const ThumbnailBlockInfo& t = info.thumbnails;
    // A negative choice is raised to 0 before the cast; otherwise -1 would turn into 4294967295.
    settings.thumbnails.set({t.stamp_on, uint32_t(std::max(t.choice, 0)), t.agent_ready, t.status});
    settings.status->text = info.status;
    settings.status->visible = !info.status.empty();
}

// Relative scroll: delta is added to the present offset, and the result of set_scroll is returned
// as it is.
bool scroll_settings_card(SettingsCard& settings, int32_t delta) {
    return settings.card->set_scroll(settings.card->scroll_offset + delta);
}

}  // namespace tarnwick::dopus
