// The words of `--call`: which request they build, and the usage text a
// word that does not fit gets.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_call.h"

namespace tarnwick::app {

struct CallPlan {
    ToolCall call;
    // An apply's lines: all of standard input, or all bytes of `input_path`
    // (UTF-8), read by the caller into call.lines.
    enum class Input { None, StandardInput, File } input = Input::None;
    std::string input_path;
    // --out: where a look's picture goes (UTF-8); empty: the temporary folder.
    std::string out_path;
};

// The full path of a file named on the command line, resolved against the
// current folder (UTF-8); empty when it cannot be resolved.
using FullPathOf = std::function<std::string(std::string_view)>;

// The request the words build, or nullopt when they do not parse (a usage
// error). Numbers must be whole words of decimal digits (a count or an id is
// never negative); --camera takes an optional sign.
std::optional<CallPlan> parse_call_args(const std::vector<std::string>& words, const FullPathOf& full_path);

// A word for a script line: unchanged when it is not empty and holds no
// space, tab or double quote; otherwise in double quotes, with each double
// quote inside turned into an apostrophe.
std::string quote_word(std::string_view word);

// An apply's lines as the viewer should read them when they come from a
// client in another folder: each "open <path> [replace]" and "script
// run|open <file>" line whose path is relative names it by the full path
// `full_path` gives, since the viewer would take it against its own current
// folder. Every other line, a library name, an absolute path, a device and a
// path `full_path` cannot resolve stay as written; the lines keep their
// numbers.
std::string lines_with_full_paths(std::string_view lines, const FullPathOf& full_path);

// The usage text of --call, ending in a newline.
const std::string& call_usage_text();

}  // namespace tarnwick::app
