// Cancellation of long work: a function of the caller's user value that
// returns true when the work should stop. May be null (never cancel).
#pragma once

namespace tarnwick {

using CancelCheck = bool (*)(void* user);

}  // namespace tarnwick
