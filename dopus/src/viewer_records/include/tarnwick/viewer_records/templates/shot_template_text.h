// The text of the shot-template store (templates.ini): the preset record
// text with one record per template, each field a "f." line, a shot's
// fields under its "s<n>." prefix. Reading is lenient key by key: a missing
// or malformed value keeps the field's default.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/viewer_records/templates/shot_template.h"

namespace tarnwick::dopus {

// The store's file name.
inline constexpr std::wstring_view shot_template_store_file = L"templates.ini";

// The templates of a text; empty when its first key line is not
// "version = 1", and when anything fails. At most 64 templates of at most
// 32 shots; of two templates with the same name (A-Z taken as a-z) the later
// one replaces the earlier at its place.
std::vector<ShotTemplate> parse_shot_templates(std::string_view text);
// The text of the templates; empty only when something failed.
std::string format_shot_templates(const std::vector<ShotTemplate>& templates);

}  // namespace tarnwick::dopus
