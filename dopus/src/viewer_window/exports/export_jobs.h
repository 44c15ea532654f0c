// Exports into the user's export folder, each under a free name so that
// nothing is ever overwritten: base + extension, then base_1 ... base_999,
// taken by exclusive creation. The jobs here reserve a name for a capture
// made afterwards, write the scene, the model (GLB or binary FBX) or a
// rendered still, and report with an ExportLanded record
// (VWM_EXPORT_LANDED). A reserved name is an empty file (or folder) until
// its capture is written into it; a reservation whose capture never comes
// is removed (drop_reservation), so the folder keeps no empty picture.
//
// Error texts: "there is no export folder", "the export folder <path>
// cannot be written", "no free name for <base> in the export folder", "the
// scene could not be written", "the model could not be encoded[: <why>]",
// "the model could not be written into the export folder", "the still
// could not be written into the export folder", "the script could not be
// written into the export folder".
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

// What every export job posts (VWM_EXPORT_LANDED, the receiver frees it).
struct ExportLanded {
    uint64_t request = 0;
    // True: written, or failed; false: a name was reserved and the capture
    // is to be made into it now.
    bool final = false;
    std::wstring folder;
    std::wstring path;  // written or reserved; empty on failure
    std::string error;  // empty on success
};

// The export folder, or why there is none to write into.
struct ExportFolder {
    std::wstring path;
    std::string error;
};
// `folder` checked: empty gives "there is no export folder", one that takes
// no file "the export folder <path> cannot be written".
ExportFolder checked_export_folder(const std::wstring& folder);
// The viewer's export folder (the settings' folder, else the documents'),
// checked.
ExportFolder look_up_export_folder();

// The job bodies; each runs on its job's thread and touches no window.
// A name (an empty file with `extension`, or with `as_folder` a new folder)
// reserved for a capture; `final` stays false.
ExportLanded reserve_export_name(uint64_t request, const ExportFolder& folder, const std::wstring& base,
                                 const std::wstring& extension, bool as_folder);
// The scene file under a free ".twscene" name; a scene that could not be
// written is removed again.
ExportLanded export_scene(uint64_t request, const ExportFolder& folder, const std::wstring& base,
                          const SceneState& state, const SceneExtras& extras);
// The model encoded as binary FBX (`fbx`) or GLB and written under a free
// ".fbx" or ".glb" name.
ExportLanded export_model(uint64_t request, const ExportFolder& folder, const std::wstring& base, const Scene& model,
                          bool fbx);
// The scene written as a twd script under a free ".twds" name.
ExportLanded export_scene_script(uint64_t request, const ExportFolder& folder, const std::wstring& base,
                                 const std::string& script_text);
// A rendered still's PNG bytes under a free ".png" name.
ExportLanded export_still(uint64_t request, const ExportFolder& folder, const std::wstring& base,
                          std::span<const uint8_t> png);

// Removes a reservation that was never written: an empty file, or an empty
// folder. Anything holding data is left. True when removed.
bool drop_reservation(const std::wstring& path);

// Runs `job` on a detached thread and posts its record to `window` (freed,
// and a reservation in it dropped, when the post fails). False when no
// thread could be had.
bool start_export_job(HWND window, std::function<ExportLanded()> job);

// VWM_EXPORT_LANDED's record (null for one not in flight).
std::unique_ptr<ExportLanded> take_export_landed(LPARAM lparam);

}  // namespace tarnwick::dopus
