// The records that carry runs and scripts through a viewer window: a run
// of the run queue, one parsed script statement, the scene
// described for the script writer, the answer of a script file read and
// the open journal (the running script is the viewer window's own record).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/script/scene_script.h"

namespace tarnwick::dopus {

// One run of the run queue. Move only: moving hands the claim over and
// leaves the source without one; the claim file goes with its last holder.
struct RunJob {
    std::wstring script;              // the script file: the run's key
    std::wstring destination;         // the shot template's name (job line 1)
    std::wstring edited_destination;  // the edited template file (job line 2); may be empty
    // The claim held on a run taken up from another process (its open
    // ".claim" file, closed by the deleter); empty for a run queued here.
    std::shared_ptr<void> claim;

    RunJob() = default;
    RunJob(const RunJob&) = delete;
    RunJob& operator=(const RunJob&) = delete;
    RunJob(RunJob&&) noexcept = default;
    RunJob& operator=(RunJob&&) noexcept = default;
};

// One validated statement of a parsed script or edit text.
struct ScriptStep {
    int32_t line = 0;  // in the source text
    int32_t kind = 0;  // statement or verb kind given by the parser
    std::string words[4];  // the leading words, missing ones empty
    std::string text;      // the rest of the statement as written
    std::vector<std::pair<int32_t, std::string>> arguments;  // kind number and text
    bool flag = false;
};

// One node of a SceneScript.
struct SceneScriptNode {
    int32_t index = 0;
    int32_t parent = -1;  // "attach $", -1 none
    std::string kind = "model";  // "model", "group", "light", "terrain", "scatter" or "piece"
    std::string texts[3];
    bool flag = false;
    int32_t joint = -1;   // the joint it is attached at, -1 none
    std::string more_texts[5];  // the third is the light specification (".light = ")
    std::string text;
    bool flags[2] = {false, false};
    Mat4 base;                    // ".base = "
    Vec3 translation{0, 0, 0};    // ".t = "
    Vec4 rotation{0, 0, 0, 1};    // ".r = ", quaternion x, y, z, w
    Vec3 scale{1, 1, 1};          // ".s = "
    bool hidden = false;          // ".hidden = 1" when set
};

// 88-byte records of a SceneScript.
struct SceneScriptRecord {
    uint8_t bytes[88] = {};
};

// The scene described as data for the script writer.
struct SceneScript {
    std::string name;  // written in the script's first comment line
    bool has_objects = false;
    std::vector<SceneScriptNode> nodes;  // in statement order
    // Scene-state key lines (no "edit." keys) whose value differs from a
    // default SceneState's.
    std::vector<std::pair<std::string, std::string>> changed_settings;
    // Every scene-state key line but the "edit." keys, when asked for.
    std::vector<std::pair<std::string, std::string>> all_settings;
    std::vector<SceneSourceEntry> sources;
    std::string camera = "Camera";
    std::vector<std::string> list_c;
    bool flag_d = false;
    std::string text_e;
    std::vector<SceneScriptRecord> records;
    std::string text_g;
    bool flag_h = true;
    std::vector<std::string> lines_i, lines_j, lines_k;
};

// A script file above this size is not read.
inline constexpr uint64_t script_file_limit = 4'194'304;

// The answer of a script file read (VWM_SCRIPT_READ, 0x147E).
struct ScriptFileLanded {
    uint64_t value = 0;  // from the request
    std::wstring path;
    std::string text;    // UTF-8, without a leading byte-order mark or any carriage return
    std::string error;   // empty on success
    bool flag = false;   // from the request
    std::wstring second_path;  // from the request
    std::string demo_path;     // with the flag clear: the demo model's file, when it exists

    ScriptFileLanded() = default;
    ScriptFileLanded(const ScriptFileLanded&) = delete;
    ScriptFileLanded& operator=(const ScriptFileLanded&) = delete;
    ScriptFileLanded(ScriptFileLanded&&) noexcept = default;
    ScriptFileLanded& operator=(ScriptFileLanded&&) noexcept = default;
};

// The error when no thread could be had for the read.
inline constexpr std::string_view script_no_thread_error = "no thread could be had to read the script";

// The script's text as the window takes it: a leading UTF-8 byte-order mark
// and every carriage return removed.
std::string clean_script_text(std::string_view bytes);

// The folder TARNWICK_DEMO_DIR names when it is set and is an existing
// folder (logged at warn, since it changes where demo scripts come from);
// none otherwise.
std::optional<std::string> demo_folder_from_environment();

// The journal that records what the user does as a script, shared by the
// window (which only makes it and lets go of it) and its journal writer
// (which alone touches it afterwards).
struct JournalFile {
    std::wstring given_path;  // the file --journal names; empty for the journal verb
    std::wstring stem;        // the verb's name for it ("journal"); empty for --journal
    std::wstring file;        // the file written, settled on the first append
    std::string error;        // the first failure; nothing is written after it
    script::SceneScript last_state;  // what the next step is compared with
    bool started = false;     // the whole scene has been written
    int32_t step_count = 0;   // the number of the last "# step" block
    script::ScriptNames names;  // the names the first block gave the nodes
};

}  // namespace tarnwick::dopus
