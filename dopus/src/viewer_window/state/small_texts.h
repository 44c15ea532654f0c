// Small texts and line tests of the viewer window: whether a control line
// is a template call, which settings keys take one of the viewer's current
// choices, the names of the render features a frame dropped, and numbers
// with thousands separators; the warning of a model that turns slowly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::dopus {

// A control line that calls a template: its first word (up to a space, tab
// or "=") holds no ".", it is not followed by "=", and a "{" or "(" stands
// outside double quotes (a backslash escapes the character after it:
// "orbit {" and "f(1)" are calls, "x = f(1)" and "scene.variant = (\"b\")"
// are not).
bool is_template_call_line(std::string_view line);

// "env.id", "floor.material", "floor.user_hash", "scene.variant" and
// "scene.display_mode": keys whose value must be one of the current choices.
bool is_choice_key(std::string_view key);

// The names of the set bits 4, 8 and 16 ("haze", "depth of field and soft
// shadows", "global illumination"), joined by ", ".
std::string dropped_features_text(uint32_t features);

// The number in decimal with a "," between groups of three digits counted
// from the right (1234567 gives "1,234,567").
std::string thousands_text(uint64_t number);

// The model status line with the warning for a model of 9,548,023 triangles
// (28,644,069 indices) or more: text + " " + the triangles with thousands
// separators + " triangles: this model will be slow to turn."; below that
// the text as it is.
std::wstring slow_model_warning(uint64_t index_count, std::wstring text);

// True when the path ends in ".twds", its letters A to Z taken as lower
// case ("house.TWDS" is one, "house.twds " is not).
bool is_script_path(std::wstring_view path);

// A control job's state in words: 0 "running", 1 "done", 2 "failed",
// 3 "cancelled", anything else "?".
const char* job_state_name(int32_t state);

}  // namespace tarnwick::dopus
