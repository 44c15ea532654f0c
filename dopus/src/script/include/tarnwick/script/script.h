// twd scripts: the header, wait, each loops over a scene query or a number
// range, named results, the 4096-step limit, the two checking passes and the
// sorted error list.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/script/script_text.h"

namespace tarnwick::script {

// One line of a script text.
struct ScriptLine {
    int32_t number = 0;
    bool indented = false;
    std::string text;
};

enum StepKind : int32_t { Statement = 0, Wait = 1, EachQuery = 2 };

// One executable step of a checked script.
struct ScriptStep {
    int32_t kind = Statement;
    int32_t line = 0;
    std::string name;   // the name a statement sets, or the loop name
    std::string text;   // a statement's text
    std::string query;  // "objects", "models", "lights", "groups", "cameras" or "bones"
    std::string op;     // "~", "=" or empty
    std::string match;
    std::vector<Line> body;  // a query loop's lines, unexpanded
    uint8_t depth = 0;       // template levels the step comes from
};

// The most steps a script unrolls to.
inline constexpr size_t script_step_limit = 4096;

// Clears `steps`, then fills it; appends "line <n>: <message>\n" per fault,
// sorted by line, to `errors`; true when there is none. `set_names` count as
// set before line 1, `outside_names` may be used without being set.
bool parse_script(std::string_view text, std::vector<ScriptStep>& steps, std::string& errors,
                  std::span<const std::string> set_names = {}, std::span<const std::string> outside_names = {});
std::vector<ScriptLine> split_script_lines(std::string_view text);
// Whether an applied text is a script rather than a plain Edit batch.
bool is_script(std::string_view text);
// The "where name ~|= <text>" filter of a query loop.
bool where_name_matches(std::string_view op, std::string_view pattern, std::string_view name);

}  // namespace tarnwick::script
