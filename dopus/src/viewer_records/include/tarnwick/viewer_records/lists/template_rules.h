// The template catalogue of the control language: its record, its order, how
// the listing job builds it from the program's own templates and the
// templates folder, and how a save or a drop changes a kept copy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/script/templates.h"

namespace tarnwick::dopus {

// One template of the script language; `shipped` is set for the templates
// that come with the program.
using ControlTemplate = script::ScriptTemplate;

// By name, byte by byte as unsigned bytes, a prefix first. Not a stable
// order for equal names.
bool template_name_order(const ControlTemplate& a, const ControlTemplate& b);

// The listing job's catalogue: the program's templates in their order with
// the shipped flag set; then each file template in reading order, after
// every template whose name has the same words (words_match) left the list,
// with the flag clear; then sorted by template_name_order.
std::vector<ControlTemplate> build_template_catalogue(std::vector<ControlTemplate> built_in,
                                                      std::vector<ControlTemplate> from_files);

// "template save": every template with the same words leaves, the saved one
// goes to the end (no sort).
void save_control_template(std::vector<ControlTemplate>& templates, ControlTemplate saved);

enum class TemplateDrop { Dropped, Built_In, Not_Found };
// "template drop": the template is the first whose name has the same words
// as `name`; a built-in one is refused, else every template whose name is
// exactly the found one's leaves.
TemplateDrop drop_control_template(std::vector<ControlTemplate>& templates, std::string_view name);

}  // namespace tarnwick::dopus
