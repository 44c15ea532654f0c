// The platform's names for the tree's one UTF-8/UTF-16 pair (U+FFFD for
// what either side cannot carry; see tarnwick/base/utf16.h), which the
// viewer services call as platform::narrow and platform::widen.
#pragma once

#include "tarnwick/base/utf16.h"

namespace tarnwick::platform {

using tarnwick::narrow;
using tarnwick::widen;

}  // namespace tarnwick::platform
