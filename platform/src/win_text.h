// The conversions live in the public header, which the viewer services share.
#pragma once

#include "tarnwick/platform/win_text.h"
