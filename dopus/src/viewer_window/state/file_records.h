// What the window keeps for its per-file records, its settings writes, its
// recent card and its exports (files/record_flush.h, cards/recent_card.h,
// exports/).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/viewer_records/anim/edited_clip.h"
#include "tarnwick/viewer_records/writers/store_steps.h"

namespace tarnwick::dopus {

// One row of the recent card, in list order.
struct RecentCardItem {
    std::wstring path;
    std::wstring name;     // shown
    std::wstring picture;  // the picture's file, empty for none
    bool is_picture = false;
    bool missing = false;
    bool autosaved = false;  // one of the autosaved scenes put in front
};

struct FileRecords {
    // Failed viewer.ini writes in a row, shared with the settings writer's
    // step.
    std::shared_ptr<SettingsWriteHealth> settings_health = std::make_shared<SettingsWriteHealth>();
    // The arrangement text last posted for `scene_record_path` (empty: none
    // is kept for it).
    std::wstring scene_record_path;
    std::string scene_record_written;
    std::vector<RecentCardItem> recent_card;
    // Where the edited clip was baked into the shown model's clips.
    EditedClipPlace edited_clip;
    // The last bake of it, taken again by a bake of the same keys and clip.
    BakedClipMemo baked_clip;
};

}  // namespace tarnwick::dopus
