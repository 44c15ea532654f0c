/*
 * Folds an older record into a newer one, placing its steps ahead so that they keep their order.
 */
#include "tarnwick/viewer_records/writers/writer_records.h"

#include <iterator>

namespace tarnwick::dopus {

void merge_older_record(JournalAppend& newer, JournalAppend& older) {
    newer.steps.insert(newer.steps.begin(), std::make_move_iterator(older.steps.begin()),
                       std::make_move_iterator(older.steps.end()));
    older.steps.clear();
    newer.ends = newer.ends || older.ends;
    // Job 0 counts as no reply; job and window move together.
    if (newer.reply_job == 0) {
        newer.reply_job = older.reply_job;
        newer.reply_window = older.reply_window;
    }
}

}  // namespace tarnwick::dopus
