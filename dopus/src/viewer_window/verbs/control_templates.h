// Templates in a viewer window: the edit-batch verb `template` (list, show,
// drop, save), the background read, save and drop of ".twtemplate" files,
// the window's known templates, and the expansion of `run` lines in edit
// batches and scripts, at most four templates deep. The templates that ship
// with the program are text resources (TEMPLATE_INDEX names them). UI
// thread only, but for the file jobs, which post VWM_TEMPLATE_RESULT.
//
// Answers: "job <id> template list", "template list stands alone",
// "template show \"<name>\"", "template drop \"<name>\"", "no template is
// called <name>; template list names them", "<name> ships with Tarnwick and
// cannot be dropped", "job <id> template drop <name>", "line 1: <name>
// cannot name a file", "a template's lines end with a line end, and it
// holds at least one", "line <n>: a template does not save templates", "the
// template <name> runs itself", "the template <name> runs templates more
// than 4 deep", "job <id> template save <name>", "template save | list |
// show | drop". Job messages: "<n> templates in <folder>" and a summary line
// per template, "saved <name> to <file>", "the template could not be
// written", "dropped <name>", "the file of <name> could not be removed",
// "no thread".
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/platform/control_channel.h"
#include "tarnwick/script/script.h"
#include "tarnwick/script/script_text.h"
#include "tarnwick/script/templates.h"

namespace tarnwick::dopus {

struct ViewerState;
struct ScriptRun;

// The deepest templates run inside one another.
inline constexpr int32_t kTemplateDepthLimit = 4;

// VWM_TEMPLATE_RESULT's record.
struct TemplateResult {
    uint64_t job = 0;  // 0: no job reports it
    bool replace_list = false;
    std::vector<script::ScriptTemplate> templates;
    std::string message;
    bool ok = true;
};

// The verb of a batch whose first line begins "template"; a dry run checks
// it and changes no template and no file.
platform::ControlAnswer control_template(ViewerState& state, HWND window, const std::vector<script::Line>& lines,
                                         bool dry_run);

// Reads every template (the shipped ones, then the folder's files) on a
// detached job and posts the result with replace_list set; `job` 0 when no
// job reports the read.
void read_templates_detached(ViewerState& state, HWND window, uint64_t job);
// The read job's body: the shipped templates and the folder's, sorted.
TemplateResult read_all_templates(uint64_t job);
// The texts of the templates that ship with the program, in index order.
std::vector<std::string> shipped_template_texts();

// VWM_TEMPLATE_RESULT: takes the list and ends the job.
void template_result_landed(ViewerState& state, LPARAM lparam);

// The first known template whose name matches by words, or null.
const script::ScriptTemplate* find_template(const ViewerState& state, std::string_view name);
// The deepest nesting reached from `tpl` at `depth`, or -1 when `saved` is
// called again on the way.
int32_t template_depth(const ViewerState& state, const script::ScriptTemplate& tpl,
                       const script::ScriptTemplate& saved, int32_t depth);

// True when a run line of the text names a known template with a line only
// the script runner takes: one beginning "each " or "twd ", a lone "wait",
// or a "$name = ..." statement (a "$" line with no "." before its first
// "="). Such a text runs as a script rather than as an edit batch.
bool runs_script_template(const ViewerState& state, std::string_view text);

// Rewrites the batch's run lines into their templates' lines; errors go to
// `errors` as "line <n>: <error>\n" and make the result false. Each
// expansion is added to `runs` when given.
bool expand_batch_templates(const ViewerState& state, std::string_view text, std::string& out, std::string& errors,
                            int32_t depth, std::vector<std::pair<std::string, std::string>>* runs);
// A script's run statement (its substituted words) as the steps of its
// template, the template's own names made its call's ("$t<n>_name").
bool expand_template_call(const ViewerState& state, ScriptRun& run, const script::ScriptStep& step,
                          const std::vector<std::string>& words, std::vector<script::ScriptStep>& steps,
                          std::string& error);

}  // namespace tarnwick::dopus
