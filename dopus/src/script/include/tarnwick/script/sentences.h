// The fixed sentences of activity entries: one step verb with its subject,
// and the sentences of control calls and of job results. Each builds one
// string; the caller picks the entry kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/script/grammar.h"

namespace tarnwick::script {

// Activity entry kinds.
enum ActivityKind : uint32_t {
    activity_applied = 0,
    activity_refused = 1,
    activity_read = 2,
    activity_look = 3,
    activity_job = 4,
    activity_connection = 5,
};

// The sentence of a step of `verb` on `subject`; a word that names no verb
// is the sentence itself.
std::string step_sentence(EditVerb verb, std::string_view subject);
std::string step_sentence(std::string_view word, std::string_view subject);
std::string refused_sentence(std::string_view text);
std::string status_sentence();
std::string read_sentence(std::string_view request, uint64_t lines);
// An applied batch none of whose lines has a sentence of its own: "Applied 1
// line: <first>." or "Applied <n> lines: <first>.", its count and its first
// line; "Applied <n> lines." without a first line.
std::string applied_sentence(uint64_t lines, std::string_view first);
std::string look_sentence(uint32_t width, uint32_t height, int32_t camera, std::string_view name);
std::string look_answer_sentence(uint32_t width, uint32_t height, bool came_back, std::string_view why);
std::string pick_sentence(std::string_view look, int32_t x, int32_t y, std::string_view answer);
std::string job_sentence(std::string_view action, uint64_t id, std::string_view state);
std::string connection_sentence(bool connected, std::string_view name);
std::string capture_result_sentence(std::string_view what, std::string_view written, bool cancelled,
                                    std::string_view reason);
std::string progress_sentence(std::string_view name, uint64_t done, uint64_t total);
std::string run_finished_sentence(std::string_view what, uint64_t files, std::string_view where);
std::string run_stopped_sentence(std::string_view what, std::string_view detail);
std::string script_line_refused_sentence(int64_t line);
// A dry run that passed: "Checked <lines> lines without applying them."
std::string checked_sentence(uint64_t lines);

}  // namespace tarnwick::script
