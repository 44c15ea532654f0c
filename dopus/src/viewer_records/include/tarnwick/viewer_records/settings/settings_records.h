// The records that carry the viewer settings between a window and the
// settings store: the job a window hands to the settings writer on every
// change, and the seed the start-up read hands to a new window (message
// 0x1477). Plain values; the store owns what the pending change points at.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tarnwick/stores/viewer_settings.h"

namespace tarnwick::dopus {

struct PendingSettingsChange;  // an entry of the store's table of pending changes
struct PrinterVolume;          // one printer volume of the printers file

// What the window hands to the settings writer each time its settings change.
struct SettingsJob {
    ViewerSettings settings;  // as they are now
    ViewerSettings previous;  // as last handed to the writer
    void* window = nullptr;   // the window that made the change
    // The change registered with begin_settings_change, or null when the
    // store's table was full; ended by whoever finishes the job.
    PendingSettingsChange* pending_change = nullptr;
};

// The result of the start-up read of the settings.
struct SettingsSeed {
    ViewerSettings settings;  // as read, or the defaults when the store was not read
    int32_t environment_position = 0;  // 1-based position of env_name in the library, 0 absent
    int32_t floor_picture_found = 0;   // 1 when the floor picture floor_user_hash names is there
    std::vector<std::shared_ptr<const PrinterVolume>> printers;

    SettingsSeed() = default;
    SettingsSeed(SettingsSeed&&) noexcept = default;
    SettingsSeed& operator=(SettingsSeed&&) noexcept = default;
    SettingsSeed(const SettingsSeed&) = delete;
    SettingsSeed& operator=(const SettingsSeed&) = delete;
};

}  // namespace tarnwick::dopus
