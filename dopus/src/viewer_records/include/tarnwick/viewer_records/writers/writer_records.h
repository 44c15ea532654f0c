// The records posted to the per-file writers that no other record group
// defines: camera bookmarks, the journal's appends, the weight-paint draft,
// the scene record and the scene memory (the animation, rig and settings
// records are with their groups). Plain values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/stores/bookmark_text.h"
#include "tarnwick/viewer_records/anim/rig_records.h"
#include "tarnwick/viewer_records/templates/script_records.h"

namespace tarnwick::dopus {

// The three bookmark slots of a model, kept under its path and, when it has
// one, under its content key.
struct BookmarksJob {
    std::wstring model_path;
    BookmarkSlots slots{};
    // "mesh:..." or "capture:..."; empty when the model has none.
    std::wstring content_key;
};

// Steps for the journal. Appends that wait unwritten merge (below) instead
// of replacing each other: the journal loses no step.
struct JournalAppend {
    std::shared_ptr<JournalFile> journal;
    std::vector<script::SceneScript> steps;
    // This append ends the journal.
    bool ends = false;
    // The control job to answer when written (0 none), and its window.
    uint64_t reply_job = 0;
    void* reply_window = nullptr;
};
// The older append's steps go before the newer's; "ends" is either's; a
// newer append without a reply job takes the older one's job and window.
void merge_older_record(JournalAppend& newer, JournalAppend& older);

struct PaintDraftRecord {
    std::wstring model_path;
    std::shared_ptr<const WeightPaintDraft> draft;
};

struct SceneRecordJob {
    std::wstring model_path;
    std::string text;
};

struct SceneMemoryJob {
    std::wstring model_path;
    // The file's remembered settings as (key, value) lines.
    std::vector<std::pair<std::string, std::string>> settings;
};

}  // namespace tarnwick::dopus
