// Turning a script statement into a plain control line: points in braces,
// arithmetic in brackets and $ names replaced by text; and the small text
// tools beside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/script/expressions.h"

namespace tarnwick::script {

// Clears the outputs, then expands; false with one message, or with
// `pending` set and no message when a name's job has not ended.
bool expand_line(std::string_view text, const Evaluator& evaluator, std::string& out, std::string& error,
                 bool& pending);
// The valid $ names of a text outside double quotes, in order, repeats kept.
std::vector<std::string> collect_name_refs(std::string_view text);
// Every "$<loop name>" outside quotes replaced by the value text.
std::string substitute_loop_name(std::string_view text, std::string_view loop_name, std::string_view value);
// Number words holding ".", "e" or "E" rewritten "%.6g".
std::string normalise_number_words(std::string_view text);
// Whether a proposed value has the form of the current one (a number list
// of the same count when the current value is one).
bool value_like(std::string_view current, std::string_view proposed);
// Whether a value read back after a set agrees with what was set.
bool values_agree(std::string_view proposed, std::string_view stored);

}  // namespace tarnwick::script
