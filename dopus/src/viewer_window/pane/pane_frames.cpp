#include "viewer_window/pane/pane_frames.h"

#include <vector>

#include "base/detached_work.h"
#include "stores/recent_files.h"
#include "stores/side_records.h"
#include "viewer_records/writers/latest_writer.h"
#include "viewer_records/writers/writer_records.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// A file is shown: a model or a picture from a path, not the demo scene.
bool file_shown(const ViewerState& s) { return !s.file_path.empty() && !s.demo_scene_shown && s.content_kind != 0; }

}  // namespace

void want_first_frame_thumbnail(ViewerState& s, const std::wstring& path) {
    s.frame_records.thumbnail_wanted = !path.empty();
    s.frame_records.thumbnail_path = path;
}

bool keep_first_frame_thumbnail(ViewerState& s, std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
    PaneFrameRecords& r = s.frame_records;
    if (!r.thumbnail_wanted || r.thumbnail_path.empty() || width == 0 || height == 0 ||
        rgba.size() != size_t(width) * height * 4)
        return false;
    r.thumbnail_wanted = false;
    auto pixels = std::make_shared<const std::vector<uint8_t>>(rgba.begin(), rgba.end());
    // The picture is fitted, encoded and written off the UI thread; without
    // a worker the thumbnail is dropped.
    (void)run_detached([path = r.thumbnail_path, pixels, width, height] {
        save_history_thumbnail(path, *pixels, width, height);
    });
    return true;
}

bool window_shows(HWND window) {
    if (!window || !IsWindowVisible(window)) return false;
    HWND root = GetAncestor(window, GA_ROOT);
    return !root || !IsIconic(root);
}

void write_paint_draft(ViewerState& s, std::shared_ptr<const WeightPaintDraft> draft) {
    PaneFrameRecords& r = s.frame_records;
    if (!file_shown(s) || !draft) {
        r.paint_draft.reset();
        return;
    }
    r.drafts_path = s.file_path;
    r.paint_draft = draft;
    post_latest_counted(latest_writer_for(s.paint_draft_writers, s.file_path),
                        PaintDraftRecord{s.file_path, std::move(draft)}, [](PaintDraftRecord& record) {
                            return save_document_for(rig_record_name(record.model_path, RigFile::Draft),
                                                     *record.draft, paint_draft_codec());
                        });
}

void write_override_rig(ViewerState& s, const RigAsset& rig) {
    if (!file_shown(s)) return;
    s.frame_records.drafts_path = s.file_path;
    s.override_rig_path = s.file_path;
    s.override_rig = rig;
    post_latest_counted(latest_writer_for(s.model_rig_writers, s.file_path), RigRecord{s.file_path, rig},
                        [](RigRecord& record) {
                            return save_document_for(rig_record_name(record.model_path, RigFile::Override),
                                                     record.rig, rig_record_codec());
                        });
}

}  // namespace tarnwick::dopus
