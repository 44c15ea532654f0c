// The lines the logger took since a capture began, for the window tests:
// the project's one capture (the services tests keep a header of the same
// name for their warnings, which comes first on these tests' include path).
#pragma once

#include "../../../../testing/log_capture.h"

namespace tarnwick::dopus::testing {

using InfoLines = tw_test::LogCapture;

}  // namespace tarnwick::dopus::testing
