// The scripts list the listing job builds: one entry per file, however its
// path is spelt.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::dopus {

// Appends `path` unless a path already listed has the same path_key (the
// lexical, lower-cased form with "\" separators); true when it was added.
bool add_script_path(std::vector<std::wstring>& scripts, std::wstring path);

}  // namespace tarnwick::dopus
