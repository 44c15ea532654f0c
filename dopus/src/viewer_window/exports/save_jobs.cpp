#include "viewer_window/exports/save_jobs.h"

#include <utility>

#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool save_detached(ViewerState& s, HWND window, std::function<std::unique_ptr<SavedNote>()> job, SavedNote failed) {
    if (!s.save_box) s.save_box = std::make_shared<SaveBox>();
    std::shared_ptr<SaveBox> box = s.save_box;
    return start_counted(box->in_flight, [box, window, job = std::move(job), failed = std::move(failed)] {
        InJobScope in_job;
        std::unique_ptr<SavedNote> note;
        try {
            note = job();
        } catch (...) {
            note.reset();
        }
        if (!note) note = std::make_unique<SavedNote>(failed);
        box->put(std::move(note));
        count_job_out(box->in_flight);
        post_notice(window, VWM_SAVED);
    });
}

}  // namespace tarnwick::dopus
