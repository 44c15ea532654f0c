// The settings card: the content of the plug-in's configure window. One card
// 600 px wide with what the product keeps and runs outside the viewer (the
// stored setups, the export agent, crash reports, commands from other
// programs) and a button to change each. The window runs the actions and
// refreshes the card with a new SettingsInfo afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tarnwick/panels/cards/thumbnail_stamp.h"
#include "tarnwick/panels/host_cards/about_card.h"
#include "tarnwick/ui/stepper.h"

namespace tarnwick::dopus {

inline constexpr int32_t kSettingsCardId = 60;
inline constexpr int32_t kSettingsCloseId = 67;
inline constexpr int32_t kSettingsAgentLogonId = 68;
inline constexpr int32_t kSettingsForgetFolderId = 69;
inline constexpr int32_t kSettingsCrashReportsId = 70;
inline constexpr int32_t kSettingsCommandsId = 71;
// The thumbnails block is the one the image panel's thumbnails card shows
// (ThumbnailStampSettings): the stamp toggle, the refresh button and the
// three background choices (86 + the stored "thumbnail_background" value).
inline constexpr int32_t kThumbnailStampId = kStampToggleId;
inline constexpr int32_t kThumbnailRefreshId = kStampRefreshId;
inline constexpr int32_t kThumbnailBackgroundFirstId = kStampBackgroundBase;
inline constexpr int32_t kThumbnailBackgroundCount = 3;

// What the thumbnails block shows.
struct ThumbnailBlockInfo {
    bool stamp_on = false;   // new thumbnails carry the size stamp
    int32_t choice = 0;      // the background, 0..2
    bool agent_ready = false;  // the export agent runs
    std::u16string status;   // the last refresh result
};

struct SettingsInfo {
    std::u16string files_remembered;  // "N of 128, oldest dropped first"
    bool agent_running = false;
    bool agent_at_logon = false;
    std::u16string export_folder;  // empty when none is chosen
    std::u16string default_export_folder;
    bool crash_reports = false;
    std::u16string consent_path;  // empty when its folder cannot be resolved
    bool commands = false;
    ThumbnailBlockInfo thumbnails;
    std::u16string status;  // the result of the window's last action; empty for none
};

struct SettingsCard {
    ui::WidgetRoot root;
    ui::Card* card = nullptr;
    ui::StatRow* files_remembered = nullptr;
    ui::StatRow* export_agent = nullptr;
    ui::Label* exports_folder = nullptr;
    ui::Button* agent_logon = nullptr;
    ui::Button* forget_folder = nullptr;
    ui::StatRow* crash_choice = nullptr;
    ui::Label* consent_file = nullptr;
    ui::Button* crash_reports = nullptr;
    ui::StatRow* commands = nullptr;
    ui::Button* commands_button = nullptr;
    ThumbnailStampSettings thumbnails;
    ui::Label* status = nullptr;  // hidden while it has no text
};

// Builds the tree into the card's root; the texts the refresh sets stay empty
// until the first refresh.
void build_settings_card(SettingsCard& settings);
void refresh_settings_card(SettingsCard& settings, const SettingsInfo& info);
inline int32_t layout_settings_card(SettingsCard& settings, int32_t width, int32_t height) {
    return layout_host_card(settings.root, *settings.card, width, height);
}
// Scrolls by a pixel delta; true when the offset changed.
bool scroll_settings_card(SettingsCard& settings, int32_t delta);

}  // namespace tarnwick::dopus
