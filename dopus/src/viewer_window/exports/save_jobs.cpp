/*
 * Runs a save on a counted detached thread, leaves its note in a shared box and posts a notice so
 * that the window collects it.
 */
#include "viewer_window/exports/save_jobs.h"

#include <utility>

#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/boxes/result_boxes.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"

namespace tarnwick::dopus {

bool save_detached(std::shared_ptr<SaveBox>& save_box, HWND window, std::function<std::unique_ptr<SavedNote>()> job,
                   SavedNote failed) {
    if (!save_box) save_box = std::make_shared<SaveBox>();
    // The job holds its own reference, so the box outlives a window that closes during the save.
    std::shared_ptr<SaveBox> box = save_box;
    return start_counted(box->in_flight, [box, window, job = std::move(job), failed = std::move(failed)] {
        InJobScope in_job;
        std::unique_ptr<SavedNote> note;
        try {
            note = job();
        } catch (...) {
            note.reset();
        }
        // Covers a job that returned null as well as one that threw.
        if (!note) note = std::make_unique<SavedNote>(failed);
        // The note goes in before the count drops and the notice is posted, so whoever reacts to
        // either finds it there.
        box->put(std::move(note));
        count_job_out(box->in_flight);
        post_notice(window, VWM_SAVED);
    });
}

}  // namespace tarnwick::dopus
