// The panel presses whose actions live in units that are not in the tree
// yet: each is named after the action it stands for and answers false
// (refused, nothing changed) until its unit brings the real one; the
// dispatch calls them and reports their answer.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

}  // namespace tarnwick::dopus
