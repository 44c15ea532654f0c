// The launcher's one lookup: a file in the folder of the running program.
#pragma once

#include <string>

namespace tarnwick::app {

// The full path of `name` in the folder of the running executable; empty
// when the executable's path cannot be had or holds no backslash. Paths
// longer than 260 characters are found too.
std::wstring path_beside_module(const std::wstring& name);

}  // namespace tarnwick::app
