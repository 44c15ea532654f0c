/*
 * Gives a bodiless clip a body: a library character is loaded, the clip is retargeted onto its
 * skeleton, and the result is a whole scene that can replace the shown one. The file step calls
 * the choice step, which tries the picked character and then, if that one fails and is not itself
 * the mannequin, the mannequin. Every attempt goes through the same load, retarget and check
 * sequence, and hands over a scene only when all of it succeeded.
 */
#include "viewer_window/characters/character_play.h"

#include <utility>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"
#include "viewer_window/anim/clip_mending.h"

namespace tarnwick::dopus {

bool drive_character(const CharacterEntry& entry, const Scene& clip_source, Scene& out, RetargetResult& result,
                     bool hold_feet, const CharacterLoaded& on_loaded) {
    Result<Scene> loaded = load_character(widen(entry.path), 0);
    if (!loaded.ok()) {
        TW_WARN("characters: {} could not be loaded: {}", entry.name, loaded.error());
        return false;
    }
    // The callback has to run before the next line, which moves the scene out of the loaded value.
    if (on_loaded) on_loaded(loaded.value());
    Scene driven = std::move(loaded.value());
    // Cleared only after a successful load, so a file that cannot be read leaves the caller's
    // result as it was passed in.
    result = RetargetResult{};
    if (!retarget_clips(driven, clip_source, &result) || driven.clips.empty()) {
        TW_WARN("characters: nothing in this file maps onto {}", entry.name);
        return false;
    }
    if (!result.missing.empty()) {
        TW_WARN("characters: {} would be driven at {} joints but not at its {}", entry.name, result.matched,
                retarget_missing_text(result));
        return false;
    }
    if (hold_feet) mend_retargeted_clips(driven, entry.name);
    // Assigned last, so a failed attempt leaves nothing behind and the mannequin's attempt can
    // reuse the same target.
    out = std::move(driven);
    return true;
}

CharacterDrive play_clip_on_character(const Scene& clip_scene, std::string_view name, bool repair,
                                      const CharacterLoaded& loaded) {
    CharacterDrive drive;
    const std::vector<CharacterEntry> list = list_characters();
    const CharacterEntry* chosen = find_character(list, name);
    if (!chosen) {
        TW_WARN("characters: none installed, so the clip plays on its own rig");
        return drive;
    }
    RetargetResult report;
    const CharacterEntry* driven = nullptr;
    if (drive_character(*chosen, clip_scene, drive.scene, report, repair, loaded)) {
        driven = chosen;
    } else if (!is_mannequin(*chosen)) {
        const std::string first_missing = retarget_missing_text(report);
        for (const CharacterEntry& e : list) {
            if (!is_mannequin(e)) continue;
            // The mannequin gets a report of its own: if it fails too, the note below still names
            // the joints the picked character lacked.
            RetargetResult mannequin_report;
            if (drive_character(e, clip_scene, drive.scene, mannequin_report, repair, loaded)) {
                driven = &e;
                drive.note = L"Played on the mannequin instead of " + widen(chosen->name) +
                             L", which this clip cannot drive at the " + widen(first_missing);
                report = mannequin_report;
            }
            // The first mannequin in the list is the only one tried, driven or not.
            break;
        }
    }
    if (!driven) {
        if (!report.missing.empty())
            drive.note = L"No character could be driven by this clip at the " + widen(retarget_missing_text(report));
        return drive;
    }
    drive.mannequin_index = is_mannequin(*driven) ? 0 : -1;
    drive.name = widen(driven->name);
    drive.ok = true;
    TW_INFO("characters: {} joints matched on {}, {} left in bind pose, hip scale {:.4f}", report.matched,
            driven->name, report.left_in_bind_pose, report.hip_scale);
    return drive;
}

void play_motion_file_on_character(LoadedFile& file, std::string_view name) {
    if (!is_motion_without_body(file.scene)) return;
    // Copied before the driven scene can replace it, since later choices of character start again
    // from this clip.
    file.second_scene = file.scene;
    CharacterDrive drive = play_clip_on_character(file.scene, name, false);
    auto record = std::make_unique<CharacterRecord>();
    record->driven = drive.ok;
    record->name = std::move(drive.name);
    record->note = std::move(drive.note);
    record->mannequin_index = drive.mannequin_index;
    file.character = std::move(record);
    if (drive.ok) file.scene = std::move(drive.scene);
}

bool is_motion_without_body(const Scene& scene) {
    return scene.positions.empty() && !scene.bones.empty() && !scene.clips.empty();
}

}  // namespace tarnwick::dopus
