#include "viewer_window/state/own_file_choices.h"

#include "tarnwick/base/log.h"
#include "tarnwick/stores/viewer_settings.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/state/user_files_switch.h"

namespace tarnwick::dopus {

void remember_own_file(const std::wstring& file_path, OwnFileChoiceWriters& writers, OwnFile which,
                       const OwnFileChoice& choice) {
    if (file_path.empty() || user_files_disabled()) return;
    const size_t slot = which == OwnFile::Animation ? 1 : 0;
    post_latest_counted(latest_writer_for(writers[slot], file_path), RigChoiceRecord{file_path, which, choice},
                        [](RigChoiceRecord& record) {
                            if (save_own_file_choice(record.own_file, record.model_path, record.choice)) return true;
                            TW_WARN("save: which file the model uses could not be kept");
                            return true;  // logged here, once
                        });
}

void remember_own_rig(const std::wstring& file_path, OwnFileChoiceWriters& writers, const OwnFileChoice& choice) {
    remember_own_file(file_path, writers, OwnFile::Rig, choice);
}

}  // namespace tarnwick::dopus
