// The records the window state keeps for viewer_window/verbs/script_runs.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/platform/control_channel.h"
#include "tarnwick/script/expressions.h"
#include "tarnwick/script/script.h"

namespace tarnwick::dopus {

// A name a run has set: kind 0 a node ("#12"), 2 a quoted name, 3 a job
// still running ("job 4"); the value as the line will read it.
struct ScriptName {
    std::string name;  // without the leading '$'
    uint8_t kind = 0;
    std::string value;
};

inline constexpr uint8_t kScriptNameNode = 0;
inline constexpr uint8_t kScriptNameQuoted = 2;
inline constexpr uint8_t kScriptNameJob = 3;

// A script on its way through the check job and back to the window.
struct ScriptParsed {
    std::string text;         // the script, UTF-8
    std::wstring wide_text;   // the script as typed; taken instead of text when not empty
    std::shared_ptr<platform::ControlCall> caller;  // waits for the final answer; may be empty
    bool check_only = false;  // parse and count, run nothing
    uint64_t job = 0;         // the control job that reports the check and the run
    std::wstring script_folder;
    bool card_report = false;  // the scripts card shows the outcome of card_script
    std::wstring card_script;
    bool panel_log = false;    // the panel log shows the outcome under log_label
    std::wstring log_label;
    int32_t cell_line = -1;    // -1 the whole text; else the "##" line of a notebook cell, 0-based
    std::vector<ScriptName> names;  // names set by earlier runs, known to the parser
    bool ok = false;
    std::vector<script::ScriptStep> steps;
    std::string error;  // "line <n>: <message>\n" per fault

    // Replaces wide_text by the notebook cell that starts at cell_line (a
    // line beginning "##"), lines keeping their numbers; empty when that
    // line is no cell header.
    void take_cell();
};

// The most steps one run unrolls to (its own, each loops and templates).
inline constexpr uint64_t kScriptUnrollCap = 4096;

// A script being run; the session's running_script owns it.
struct ScriptRun {
    uint64_t job = 0;
    std::shared_ptr<platform::ControlCall> caller;
    std::deque<script::ScriptStep> steps;  // still to run, the next first
    std::vector<ScriptName> names;
    std::vector<std::pair<uint64_t, std::string>> name_jobs;  // names waiting for a job
    std::vector<uint64_t> waited_jobs;
    std::string transcript;
    std::string failure;  // the first failure, "line <n>: <message>\n"; empty while it goes well
    platform::ControlStatus status = platform::ControlStatus::Refused;
    int32_t failed_line = 0;
    int32_t applied = 0;
    int32_t template_calls = 0;
    uint64_t unrolled = 0;
    uint64_t opening_job = 0;  // all bits while the opening open is applied
    bool reset_before_next = false;
    bool opened_scene_file = false;
    std::wstring script_folder;
    bool card_report = false;
    std::wstring card_script;
    bool panel_log = false;
    std::wstring log_label;
    bool finished = false;

    // Records the first failure; a later one changes nothing.
    void fail(int32_t line, const std::string& message,
              platform::ControlStatus with = platform::ControlStatus::Refused);
    // Counts `count` more unrolled steps; false (and nothing counted) past
    // the cap.
    bool add_unrolled(uint64_t count);
};

}  // namespace tarnwick::dopus
