// The sentences of scene key lines, node key lines and card control lines,
// naming what changed in words and the value before and after, and the
// number formatting every activity phrase shares.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/script/controls.h"
#include "tarnwick/script/script_text.h"

namespace tarnwick::script {

std::string key_line_phrase(std::string_view key, std::string_view before, std::string_view after);
std::string node_line_phrase(std::string_view name, std::string_view leaf, std::string_view before,
                             std::string_view after);
std::string control_line_phrase(const ControlDesc& control, bool press, std::string_view value);
std::string path_line_phrase(const ControlPath& path, bool press, std::string_view value);
std::string control_label(std::string_view page, std::string_view section, std::string_view label);
std::string control_value_text(const ControlDesc& control, double x);
std::string switched_sentence(std::string_view label, std::string_view value);
std::string from_to_text(std::string_view before, std::string_view after, std::string_view unit);
// The numbers of a number list "%.4g" each, joined by ", "; other text as is.
std::string number_list_text(std::string_view text);
bool parse_number_list(std::string_view text, std::vector<double>& numbers);
std::string number_text(double x);
std::string line_value(std::span<const KeyValue> lines, std::string_view key);

}  // namespace tarnwick::script
